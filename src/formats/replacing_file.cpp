// ReplacingFile: mkstemp in the target's folder, buffered checked writes,
// fsync, rename, fsync of the folder.
#include "formats/replacing_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>

namespace {
constexpr size_t buffer_bytes = 1 << 20;

// A bare file name has no parent path and gives ".". The temporary file must share the target's
// folder because rename cannot cross file systems.
std::string folder_of(const std::string& path) {
  std::filesystem::path p(path);
  std::string f = p.parent_path().string();
  return f.empty() ? "." : f;
}
}  // namespace

bool ReplacingFile::open(const std::string& target, std::string& reason) {
  abandon();
  failed_ = false;
  error_.clear();
  written_ = 0;
  target_ = target;
  std::string name = std::filesystem::path(target).filename().string();
  // For "/data/a.plx" this gives "/data/.a.plx.XXXXXX"; mkstemp overwrites the six X's in place,
  // hence the writable, NUL-terminated copy.
  std::string pattern = folder_of(target) + "/." + name + ".XXXXXX";
  std::vector<char> buf(pattern.begin(), pattern.end());
  buf.push_back('\0');
  int fd = ::mkstemp(buf.data());
  if (fd < 0) {
    reason = "cannot create a file in " + folder_of(target) + ": " + std::strerror(errno);
    return false;
  }
  ::fchmod(fd, 0644);
  fd_ = fd;
  temporary_ = buf.data();
  buffer_.clear();
  buffer_.reserve(buffer_bytes);
  return true;
}

void ReplacingFile::fail(const std::string& what) {
  // Only the first failure's text is kept, as later ones may merely follow from it. errno must
  // still be that of the failed call.
  if (!failed_) error_ = what + ": " + std::strerror(errno);
  failed_ = true;
}

bool ReplacingFile::flush() {
  size_t done = 0;
  while (done < buffer_.size()) {
    // The system may take fewer bytes than offered, so the loop goes on from what was done.
    ssize_t n = ::write(fd_, buffer_.data() + done, buffer_.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // A write of zero bytes sets no errno; this gives the message a reason.
      if (n == 0) errno = ENOSPC;
      fail("writing " + temporary_);
      buffer_.clear();
      return false;
    }
    done += size_t(n);
  }
  buffer_.clear();
  return true;
}

bool ReplacingFile::write(const void* bytes, int64_t n) {
  if (fd_ < 0 || failed_) return false;
  const auto* p = static_cast<const unsigned char*>(bytes);
  while (n > 0) {
    size_t room = buffer_bytes - buffer_.size();
    size_t k = size_t(std::min<int64_t>(n, int64_t(room)));
    buffer_.insert(buffer_.end(), p, p + k);
    p += k;
    n -= int64_t(k);
    // Counts bytes still in the buffer too, so it is the file's logical length.
    written_ += int64_t(k);
    if (buffer_.size() == buffer_bytes && !flush()) return false;
  }
  return true;
}

bool ReplacingFile::write_at(int64_t offset, const void* bytes, int64_t n) {
  if (fd_ < 0 || failed_) return false;
  // Only existing bytes can be replaced: with 100 written, 4 bytes at 96 pass and 5 are refused.
  if (offset < 0 || offset + n > written_) {
    errno = EINVAL;
    fail("writing " + temporary_ + " outside what was written");
    return false;
  }
  // Buffered bytes go out first; otherwise a later flush would write the old ones over the patch.
  // pwrite leaves the file position alone, so appending continues at the end.
  if (!flush()) return false;
  const auto* p = static_cast<const unsigned char*>(bytes);
  int64_t done = 0;
  while (done < n) {
    ssize_t k = ::pwrite(fd_, p + done, size_t(n - done), off_t(offset + done));
    if (k < 0 && errno == EINTR) continue;
    if (k <= 0) {
      if (k == 0) errno = ENOSPC;
      fail("writing " + temporary_);
      return false;
    }
    done += k;
  }
  return true;
}

bool ReplacingFile::commit(std::string& reason) {
  if (fd_ < 0) {
    reason = "the file was not opened";
    return false;
  }
  if (!failed_) flush();
  // The data reach the disk before the rename, so a crash cannot leave the target's name on an
  // incomplete file.
  if (!failed_ && ::fsync(fd_) != 0) fail("flushing " + temporary_ + " to disk");
  if (::close(fd_) != 0 && !failed_) fail("closing " + temporary_);
  fd_ = -1;
  if (!failed_ && ::rename(temporary_.c_str(), target_.c_str()) != 0) fail("renaming it to " + target_);
  if (failed_) {
    reason = error_;
    ::unlink(temporary_.c_str());
    temporary_.clear();
    return false;
  }
  // With the name cleared, a later abandon has nothing to delete.
  temporary_.clear();
  // Syncing the folder makes the rename itself durable. Failure here is not reported, since the
  // target is already replaced.
  int dir = ::open(folder_of(target_).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
  return true;
}

// Does nothing to a committed file, and may be called repeatedly or before any open.
void ReplacingFile::abandon() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  if (!temporary_.empty()) ::unlink(temporary_.c_str());
  temporary_.clear();
  buffer_.clear();
}
