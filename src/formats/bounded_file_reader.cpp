// The length-bounded file reader: stdio with a buffer of up to 1 MB, 64-bit
// positions, and a check of the remaining length before every read.
#include "formats/bounded_file_reader.h"

#include <algorithm>
#include <cstdlib>
#include <sys/stat.h>

namespace {
// Serves bytes from a regular file or from a block of memory through one stdio stream, so the
// decoding calls work the same on both. The length is taken once, at opening, and a read, skip or
// seek that would pass it is refused before the stream is touched. The typed readers fetch their
// bytes through read, which moves the position on.
constexpr size_t buffer_bytes = 1 << 20;
}

bool BoundedFileReader::open(const std::string& path) {
  close();
  f_ = std::fopen(path.c_str(), "rb");
  if (!f_) return false;
  struct stat st {};
  // Only a regular file has a length that can bound the reads; a pipe or directory is turned away.
  if (fstat(fileno(f_), &st) != 0 || !S_ISREG(st.st_mode)) {
    close();
    return false;
  }
  size_ = int64_t(st.st_size);
  pos_ = 0;
  // The read buffer follows the file: a small file takes a small buffer.
  const size_t bytes = size_t(std::clamp<int64_t>(size_, 4096, int64_t(buffer_bytes)));
  buffer_ = static_cast<char*>(std::malloc(bytes));
  // The buffer must be set before the first read. If malloc failed, stdio keeps its own buffer.
  if (buffer_) std::setvbuf(f_, buffer_, _IOFBF, bytes);
  return true;
}

bool BoundedFileReader::open_memory(const void* data, int64_t n) {
  close();
  if (n <= 0) {
    // fmemopen refuses an empty buffer: an empty file reads nothing anyway.
    static char none = 0;
    f_ = fmemopen(&none, 1, "rb");
    size_ = 0;
  } else {
    // The stream reads the caller's memory in place, so that memory must outlive it; mode "rb"
    // never writes through the cast pointer.
    f_ = fmemopen(const_cast<void*>(data), size_t(n), "rb");
    size_ = n;
  }
  pos_ = 0;
  return f_ != nullptr;
}

void BoundedFileReader::close() {
  // fclose comes before free, because the stream owns no copy of buffer_ and may use it until
  // closed.
  if (f_) std::fclose(f_);
  f_ = nullptr;
  std::free(buffer_);
  buffer_ = nullptr;
  size_ = 0;
  pos_ = 0;
}

bool BoundedFileReader::read(void* destination, int64_t n) {
  if (!f_ || n < 0 || n > remaining()) return false;
  if (n == 0) return true;
  size_t got = std::fread(destination, 1, size_t(n), f_);
  // A short read still advances the position: 3 bytes got of 8 moves it by 3 and returns false.
  pos_ += int64_t(got);
  return int64_t(got) == n;
}

bool BoundedFileReader::skip(int64_t n) {
  // Comparing n with what remains keeps a huge n from overflowing pos_ + n.
  if (!f_ || n < 0 || n > remaining()) return false;
  return seek(pos_ + n);
}

bool BoundedFileReader::seek(int64_t position) {
  if (!f_ || position < 0 || position > size_) return false;
  if (fseeko(f_, off_t(position), SEEK_SET) != 0) return false;
  pos_ = position;
  return true;
}

bool BoundedFileReader::u8(uint8_t& v) { return read(&v, 1); }

bool BoundedFileReader::i16(int16_t& v) {
  unsigned char b[2];
  // On failure v keeps its old value.
  if (!read(b, 2)) return false;
  v = le_i16_at(b);
  return true;
}

bool BoundedFileReader::i32(int32_t& v) {
  unsigned char b[4];
  if (!read(b, 4)) return false;
  v = le_i32_at(b);
  return true;
}

bool BoundedFileReader::i64(int64_t& v) {
  unsigned char b[8];
  if (!read(b, 8)) return false;
  v = le_i64_at(b);
  return true;
}

bool BoundedFileReader::f32(float& v) {
  unsigned char b[4];
  if (!read(b, 4)) return false;
  v = le_f32_at(b);
  return true;
}

bool BoundedFileReader::f64(double& v) {
  unsigned char b[8];
  if (!read(b, 8)) return false;
  v = le_f64_at(b);
  return true;
}

bool BoundedFileReader::text(std::string& s, int64_t n) {
  // Checked before the string is sized, so a corrupt length cannot cause a huge allocation.
  if (n < 0 || n > remaining()) return false;
  s.assign(size_t(n), '\0');
  return read(s.data(), n);
}
