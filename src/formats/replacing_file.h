// A file written as a whole or not at all: the bytes go to a new file of a
// unique temporary name in the target's folder; every write is checked;
// commit flushes it to disk, renames it over the target and flushes the
// folder. Until the rename the target (which may be the very file the
// writer copies from) stays as it was; an abandoned or failed writer
// removes its temporary file.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class ReplacingFile {
 public:
  ReplacingFile() = default;
  ReplacingFile(const ReplacingFile&) = delete;
  ReplacingFile& operator=(const ReplacingFile&) = delete;
  ~ReplacingFile() { abandon(); }

  // Creates the temporary file beside target. False with the reason.
  bool open(const std::string& target, std::string& reason);
  // Appends bytes (buffered). False once any write has failed; later
  // writes then do nothing.
  bool write(const void* bytes, int64_t n);
  // Writes bytes at an offset already written (a header completed last).
  bool write_at(int64_t offset, const void* bytes, int64_t n);
  int64_t size() const { return written_; }
  bool failed() const { return failed_; }
  const std::string& error() const { return error_; }
  // Flush, sync, close, rename over the target, sync the folder. False
  // with the reason when any step or an earlier write failed (the target
  // is then untouched and the temporary file removed).
  bool commit(std::string& reason);
  // Drops the temporary file.
  void abandon();

 private:
  bool flush();
  void fail(const std::string& what);
  int fd_ = -1;
  std::string target_, temporary_;
  std::vector<unsigned char> buffer_;
  int64_t written_ = 0;  // bytes appended, buffered ones included
  bool failed_ = false;
  std::string error_;
};
