// A recording file read by position: the readers of block-structured
// formats step from one record or block header to the next by byte
// offsets computed from the file's own fields. Reads go through a 1 MiB
// window, so stepping over many small headers costs few system calls;
// positions are 64-bit, and a read past the end returns what the file
// holds, never more.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class ByteFile {
 public:
  ByteFile() = default;
  ByteFile(const ByteFile&) = delete;
  ByteFile& operator=(const ByteFile&) = delete;
  ~ByteFile() { close(); }

  // Opens for reading; false with the system's reason (a folder is refused).
  bool open(const std::string& path, std::string& reason);
  void close();
  bool is_open() const { return fd_ >= 0; }
  int64_t size() const { return size_; }
  int64_t position() const { return pos_; }
  void seek(int64_t pos) { pos_ = pos < 0 ? 0 : pos; }
  void skip(int64_t n) { seek(pos_ + n); }
  int64_t remaining() const { return pos_ >= size_ ? 0 : size_ - pos_; }
  // Reads up to n bytes at the position and moves past them; returns the
  // count read (short only at the end of the file or on a read error).
  int64_t read(void* buf, int64_t n);
  // Reads exactly n bytes, or returns false (the position then stays).
  bool read_exact(void* buf, int64_t n);

 private:
  bool fill(int64_t at);
  int fd_ = -1;
  int64_t size_ = 0;
  int64_t pos_ = 0;
  std::vector<unsigned char> window_;
  int64_t window_start_ = 0;
  int64_t window_len_ = 0;
};
