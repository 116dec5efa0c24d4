// A positioned little-endian reader of one recording file that knows the
// file's length: every read says whether the bytes were there, so a reader
// built on it never reads past the end of a cut file, and every count it
// takes from the file can be checked against what remains before it is
// used. Reads go through a large stdio buffer; sample blocks are read
// straight into the caller's memory. Also the little-endian field decoders
// for records read whole into a byte buffer.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

inline int16_t le_i16_at(const unsigned char* p) { return int16_t(uint16_t(p[0] | (p[1] << 8))); }
inline int32_t le_i32_at(const unsigned char* p) {
  return int32_t(uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24));
}
inline uint32_t le_u32_at(const unsigned char* p) { return uint32_t(le_i32_at(p)); }
inline int64_t le_i64_at(const unsigned char* p) {
  return int64_t(uint64_t(uint32_t(le_i32_at(p))) | (uint64_t(uint32_t(le_i32_at(p + 4))) << 32));
}
inline float le_f32_at(const unsigned char* p) {
  uint32_t u = le_u32_at(p);
  float f;
  std::memcpy(&f, &u, 4);
  return f;
}
inline double le_f64_at(const unsigned char* p) {
  uint64_t u = uint64_t(le_i64_at(p));
  double d;
  std::memcpy(&d, &u, 8);
  return d;
}
// A fixed-width text field as far as its first NUL.
inline std::string text_at(const unsigned char* p, size_t n) {
  std::string s(reinterpret_cast<const char*>(p), n);
  return s.substr(0, s.find('\0'));
}

class BoundedFileReader {
 public:
  BoundedFileReader() = default;
  ~BoundedFileReader() { close(); }
  BoundedFileReader(const BoundedFileReader&) = delete;
  BoundedFileReader& operator=(const BoundedFileReader&) = delete;

  // Opens for reading and learns the length; false when it cannot.
  bool open(const std::string& path);
  // Reads from bytes in memory instead (fuzzing and tests); the bytes must
  // outlive the reader.
  bool open_memory(const void* data, int64_t n);
  void close();
  bool is_open() const { return f_ != nullptr; }
  int64_t size() const { return size_; }
  int64_t pos() const { return pos_; }
  int64_t remaining() const { return size_ - pos_; }

  // Each of these reads or skips exactly n bytes and returns true, or
  // returns false without reading when fewer than n remain (or the read
  // fails); the position is then unspecified.
  bool read(void* destination, int64_t n);
  bool skip(int64_t n);
  bool seek(int64_t position);
  bool u8(uint8_t& v);
  bool i16(int16_t& v);
  bool i32(int32_t& v);
  bool i64(int64_t& v);
  bool f32(float& v);
  bool f64(double& v);
  bool text(std::string& s, int64_t n);  // n raw bytes (NULs kept)

 private:
  std::FILE* f_ = nullptr;
  int64_t size_ = 0;
  int64_t pos_ = 0;
  char* buffer_ = nullptr;
};
