// ByteFile: positioned reads through a 1 MiB window over a file opened
// read-only with POSIX calls (pread, so the position is ours alone).
#include "formats/byte_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace {
// Serves reads at a movable position, copying small ones out of a cached stretch of the file and
// sending pieces of a full window or more straight to the caller. The read loop calls the refill
// step when the position falls outside the cached stretch, and advances the position once at the
// end by what was copied. The file size is taken at open and bounds later reads, so growth
// afterwards is not seen.
constexpr int64_t window_bytes = 1 << 20;
}

bool ByteFile::open(const std::string& path, std::string& reason) {
  close();
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    reason = std::strerror(errno);
    return false;
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    reason = std::strerror(errno);
    ::close(fd);
    return false;
  }
  if (!S_ISREG(st.st_mode)) {
    reason = "it is not a regular file";
    ::close(fd);
    return false;
  }
  fd_ = fd;
  size_ = int64_t(st.st_size);
  pos_ = 0;
  window_start_ = 0;
  window_len_ = 0;
  return true;
}

void ByteFile::close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  size_ = 0;
  pos_ = 0;
  window_len_ = 0;
  // Swapping with an empty vector gives the memory back; clear() would keep the capacity.
  std::vector<unsigned char>().swap(window_);
}

bool ByteFile::fill(int64_t at) {
  // A small file needs no more window than its own size.
  const int64_t capacity = std::max<int64_t>(1, std::min(window_bytes, size_));
  if (int64_t(window_.size()) < capacity) window_.resize(size_t(capacity));
  window_start_ = at;
  // Starting from zero means a failed refill leaves an empty window, which matches no position, so
  // stale bytes cannot be served.
  window_len_ = 0;
  while (window_len_ < capacity) {
    ssize_t got = ::pread(fd_, window_.data() + window_len_, size_t(capacity - window_len_),
                          off_t(at + window_len_));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    window_len_ += got;
  }
  return window_len_ > 0;
}

int64_t ByteFile::read(void* buf, int64_t n) {
  if (fd_ < 0 || n <= 0) return 0;
  auto* out = static_cast<unsigned char*>(buf);
  int64_t done = 0;
  while (done < n) {
    int64_t at = pos_ + done;
    if (at >= size_) break;
    if (n - done >= window_bytes) {
      // Large pieces go straight into the caller's buffer.
      ssize_t got = ::pread(fd_, out + done, size_t(std::min<int64_t>(n - done, int64_t(1) << 30)), off_t(at));
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) break;
      done += got;
      continue;
    }
    if (at < window_start_ || at >= window_start_ + window_len_) {
      if (!fill(at)) break;
    }
    // A request that crosses the window's end takes what is left here, and the next turn refills
    // from there.
    int64_t k = std::min(n - done, window_start_ + window_len_ - at);
    std::memcpy(out + done, window_.data() + (at - window_start_), size_t(k));
    done += k;
  }
  pos_ += done;
  return done;
}

bool ByteFile::read_exact(void* buf, int64_t n) {
  int64_t start = pos_;
  if (read(buf, n) == n) return true;
  pos_ = start;
  return false;
}
