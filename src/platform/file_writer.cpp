// The streaming file writer: unique temporary file beside the target,
// checked writes, fsync, rename, fsync of the folder; and the removal of
// temporaries that a killed process left behind.
#include "platform/file_writer.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <new>
#include <random>

namespace fs = std::filesystem;

namespace platform {

namespace {

// The buffer starts small and doubles as a file needs it, up to the
// largest: a small file then costs no large block of memory (which the
// system maps in and out again at every save).
constexpr std::size_t buffer_size = std::size_t(1) << 20;
constexpr std::size_t first_buffer_size = std::size_t(1) << 16;
constexpr const char* temporary_suffix = ".bwtmp";

std::atomic<std::int64_t> g_fail_after{-1};

std::string system_reason(int err) { return std::strerror(err); }

// ".NAME.PID.XXXXXX.bwtmp" in the target's folder.
std::string temporary_name_for(const fs::path& target) {
  static const char alphabet[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  thread_local std::mt19937_64 rng{std::random_device{}() ^
                                   (std::uint64_t(::getpid()) << 32) ^
                                   std::uint64_t(std::chrono::steady_clock::now().time_since_epoch().count())};
  std::string tag;
  for (int i = 0; i < 6; ++i) tag += alphabet[rng() % (sizeof(alphabet) - 1)];
  return "." + target.filename().string() + "." + std::to_string(::getpid()) + "." + tag + temporary_suffix;
}

double seconds_since(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// The process id in a temporary's name, or -1 when the name is not one.
long temporary_owner_pid(const std::string& name) {
  if (!is_writer_temporary_name(name)) return -1;
  std::string stem = name.substr(0, name.size() - std::strlen(temporary_suffix));
  std::size_t dot_tag = stem.rfind('.');
  std::size_t dot_pid = stem.rfind('.', dot_tag - 1);
  std::string digits = stem.substr(dot_pid + 1, dot_tag - dot_pid - 1);
  if (digits.size() > 10) return -1;
  long long pid = std::strtoll(digits.c_str(), nullptr, 10);
  return (pid > 0 && pid <= 0x7fffffffLL) ? long(pid) : -1;
}

// Whether the writer that named a temporary after pid may still be writing
// it: this process, or one that still runs (or that we may not signal).
bool writer_may_run(long pid) {
  if (pid == long(::getpid())) return true;
  return ::kill(pid_t(pid), 0) == 0 || errno == EPERM;
}

// "PID.XXXXXX.bwtmp": what follows the target's name in its temporaries.
bool is_pid_tag_suffix(const std::string& rest) {
  const std::size_t n = std::strlen(temporary_suffix);
  if (rest.size() < n + 9 || rest.compare(rest.size() - n, n, temporary_suffix) != 0) return false;
  const std::string stem = rest.substr(0, rest.size() - n);
  const std::size_t dot = stem.find('.');
  if (dot == std::string::npos || dot == 0 || dot > 10 || stem.size() - dot - 1 != 6) return false;
  for (std::size_t i = 0; i < dot; ++i)
    if (stem[i] < '0' || stem[i] > '9') return false;
  for (std::size_t i = dot + 1; i < stem.size(); ++i)
    if (!std::isalnum(static_cast<unsigned char>(stem[i]))) return false;
  return true;
}

// Temporaries older than this whose writer no longer runs are left-overs.
constexpr std::chrono::seconds stale_after{120};

// Removes the left-over temporaries of target from its folder: only names
// of our own pattern made for this very file name, only regular files of
// this user (no links), whose writer no longer runs and that nothing has
// written for a while (a folder shared with another computer may hold the
// temporary of a writer running there).
void remove_stale_temporaries_of(const fs::path& folder, const std::string& target_name) {
  const std::string prefix = "." + target_name + ".";
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (name.compare(0, prefix.size(), prefix) != 0) continue;
    if (!is_pid_tag_suffix(name.substr(prefix.size()))) continue;
    const long pid = temporary_owner_pid(name);
    if (pid < 0 || writer_may_run(pid)) continue;
    struct stat st {};
    if (::lstat(it->path().c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::getuid()) continue;
    const auto age = std::chrono::system_clock::now() - std::chrono::system_clock::from_time_t(st.st_mtime);
    if (age < stale_after) continue;
    std::error_code rm;
    fs::remove(it->path(), rm);
  }
}

}  // namespace

FileWriter::~FileWriter() { abandon(); }

void FileWriter::fail(const std::string& what, int err) {
  if (error_.empty()) error_ = what + (err != 0 ? ": " + system_reason(err) : std::string());
}

bool FileWriter::open(const std::string& path) {
  abandon();
  error_.clear();
  bytes_ = 0;
  buffered_ = 0;
  sync_seconds_ = 0.0;
  target_ = path;
  fs::path target(path);
  if (target.filename().empty()) {
    fail("Cannot write " + path + ": not a file name", 0);
    return false;
  }
  fs::path folder = target.has_parent_path() ? target.parent_path() : fs::path(".");
  // A writer of this file killed in the middle of a save left its temporary
  // here: it goes before the new one takes room.
  remove_stale_temporaries_of(folder, target.filename().string());
  for (int attempt = 0; attempt < 100; ++attempt) {
    fs::path tmp = folder / temporary_name_for(target);
    int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0) {
      fd_ = fd;
      temporary_ = tmp.string();
      // A replaced file keeps its permissions.
      struct stat st {};
      if (::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) (void)::fchmod(fd_, st.st_mode & 07777);
      // Not zeroed: only what write() puts in it is ever written out.
      buffer_.reset(new char[first_buffer_size]);
      capacity_ = first_buffer_size;
      return true;
    }
    if (errno != EEXIST) {
      fail("Cannot create a file in " + folder.string(), errno);
      return false;
    }
  }
  fail("Cannot create a file in " + folder.string() + ": no free temporary name", 0);
  return false;
}

bool FileWriter::write_through(const char* p, std::size_t n) {
  while (n > 0) {
    std::size_t chunk = n;
    std::int64_t limit = g_fail_after.load();
    if (limit >= 0) {
      std::int64_t room = limit - std::int64_t(bytes_);
      if (room <= 0) {
        fail("Cannot write " + temporary_, ENOSPC);
        return false;
      }
      if (std::int64_t(chunk) > room) chunk = std::size_t(room);
    }
    ssize_t w = ::write(fd_, p, chunk);
    if (w < 0) {
      if (errno == EINTR) continue;
      fail("Cannot write " + temporary_, errno);
      return false;
    }
    if (w == 0) {
      fail("Cannot write " + temporary_, ENOSPC);
      return false;
    }
    p += w;
    n -= std::size_t(w);
    bytes_ += std::uint64_t(w);
  }
  return true;
}

bool FileWriter::flush_buffer() {
  std::size_t n = buffered_;
  buffered_ = 0;
  return write_through(buffer_.get(), n);
}

bool FileWriter::write(const void* data, std::size_t n) {
  if (fd_ < 0 || failed()) {
    if (!failed()) fail("Cannot write " + target_ + ": the file is not open", 0);
    return false;
  }
  const char* p = static_cast<const char*>(data);
  if (buffered_ + n > capacity_ && capacity_ < buffer_size) {
    std::size_t grown = capacity_;
    while (grown < buffer_size && grown < buffered_ + n) grown *= 2;
    std::unique_ptr<char[]> larger(new (std::nothrow) char[grown]);
    if (larger) {
      std::memcpy(larger.get(), buffer_.get(), buffered_);
      buffer_ = std::move(larger);
      capacity_ = grown;
    }
  }
  if (buffered_ + n <= capacity_) {
    std::memcpy(buffer_.get() + buffered_, p, n);
    buffered_ += n;
    return true;
  }
  if (!flush_buffer()) return false;
  if (n >= capacity_ / 2) return write_through(p, n);
  std::memcpy(buffer_.get(), p, n);
  buffered_ = n;
  return true;
}

bool FileWriter::finish() {
  if (finished_) return true;
  if (fd_ < 0) {
    if (!failed()) fail("Cannot write " + target_ + ": the file is not open", 0);
    return false;
  }
  bool ok = !failed() && flush_buffer();
  if (ok) {
    auto t0 = std::chrono::steady_clock::now();
    if (::fsync(fd_) != 0) {
      fail("Cannot write " + temporary_ + " to the disk", errno);
      ok = false;
    }
    sync_seconds_ += seconds_since(t0);
  }
  int fd = fd_;
  fd_ = -1;
  if (::close(fd) != 0 && ok) {
    fail("Cannot write " + temporary_, errno);
    ok = false;
  }
  buffer_.reset();
  capacity_ = 0;
  if (!ok) {
    ::unlink(temporary_.c_str());
    temporary_.clear();
    return false;
  }
  finished_ = true;
  return true;
}

bool FileWriter::commit() {
  if (!finish()) return false;
  finished_ = false;
  if (::rename(temporary_.c_str(), target_.c_str()) != 0) {
    fail("Can't rename file " + temporary_ + " to " + target_, errno);
    ::unlink(temporary_.c_str());
    temporary_.clear();
    return false;
  }
  // The rename itself reaches the disk with the folder.
  fs::path target(target_);
  fs::path folder = target.has_parent_path() ? target.parent_path() : fs::path(".");
  auto t0 = std::chrono::steady_clock::now();
  int dfd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd >= 0) {
    (void)::fsync(dfd);
    ::close(dfd);
  }
  sync_seconds_ += seconds_since(t0);
  temporary_.clear();
  return true;
}

void FileWriter::abandon() {
  finished_ = false;
  if (fd_ >= 0) {
    ::close(fd_);
    fd_ = -1;
  }
  if (!temporary_.empty()) {
    ::unlink(temporary_.c_str());
    temporary_.clear();
  }
  buffer_.reset();
  capacity_ = 0;
  buffered_ = 0;
}

bool write_file(const std::string& path, std::string_view bytes, std::string& error) {
  FileWriter w;
  if (w.open(path) && w.write(bytes) && w.commit()) return true;
  error = w.error();
  return false;
}

bool is_writer_temporary_name(const std::string& name) {
  // ".NAME.PID.XXXXXX.bwtmp"
  const std::string suffix = temporary_suffix;
  if (name.size() < suffix.size() + 12 || name[0] != '.') return false;
  if (name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0) return false;
  std::string stem = name.substr(0, name.size() - suffix.size());
  std::size_t dot_tag = stem.rfind('.');
  if (dot_tag == std::string::npos || stem.size() - dot_tag - 1 != 6) return false;
  std::size_t dot_pid = stem.rfind('.', dot_tag - 1);
  if (dot_pid == std::string::npos || dot_pid == 0 || dot_tag - dot_pid - 1 == 0) return false;
  for (std::size_t i = dot_pid + 1; i < dot_tag; ++i)
    if (stem[i] < '0' || stem[i] > '9') return false;
  return true;
}

int remove_leftover_temporaries(const std::string& folder) {
  int removed = 0;
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const long pid = temporary_owner_pid(it->path().filename().string());
    if (pid == -1 && !is_writer_temporary_name(it->path().filename().string())) continue;
    // A temporary of a process that still runs (this one, or another
    // instance sharing the folder) may be in the middle of its write.
    if (pid > 0 && writer_may_run(pid)) continue;
    std::error_code rm;
    if (fs::remove(it->path(), rm)) ++removed;
  }
  return removed;
}

void set_write_failure_after_bytes_for_tests(std::int64_t n) { g_fail_after.store(n); }

}  // namespace platform
