// Little-endian fields of the binary recording formats: reading and
// writing integers and reals of explicit width at a byte offset of a
// buffer, so that file layouts never depend on how the compiler lays out a
// struct. Used by the Plexon and Neuralynx readers and writers.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>

namespace le {

inline uint16_t u16(const unsigned char* p) { return uint16_t(p[0] | (p[1] << 8)); }
inline int16_t i16(const unsigned char* p) { return int16_t(u16(p)); }
inline uint32_t u32(const unsigned char* p) {
  return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}
inline int32_t i32(const unsigned char* p) { return int32_t(u32(p)); }
inline int64_t i64(const unsigned char* p) { return int64_t(uint64_t(u32(p)) | (uint64_t(u32(p + 4)) << 32)); }
inline double f64(const unsigned char* p) {
  uint64_t bits = uint64_t(u32(p)) | (uint64_t(u32(p + 4)) << 32);
  double d;
  std::memcpy(&d, &bits, 8);
  return d;
}

inline void put16(unsigned char* p, int32_t v) {
  p[0] = (unsigned char)(uint32_t(v) & 0xFF);
  p[1] = (unsigned char)((uint32_t(v) >> 8) & 0xFF);
}
inline void put32(unsigned char* p, int64_t v) {
  for (int i = 0; i < 4; ++i) p[i] = (unsigned char)((uint64_t(v) >> (8 * i)) & 0xFF);
}
inline void put64(unsigned char* p, int64_t v) {
  for (int i = 0; i < 8; ++i) p[i] = (unsigned char)((uint64_t(v) >> (8 * i)) & 0xFF);
}
inline void put_f64(unsigned char* p, double d) {
  uint64_t bits;
  std::memcpy(&bits, &d, 8);
  put64(p, int64_t(bits));
}

// A text field of n bytes as far as its first NUL, trailing blanks cut.
inline std::string text(const unsigned char* p, size_t n) {
  std::string s(reinterpret_cast<const char*>(p), n);
  s = s.substr(0, s.find('\0'));
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

// The program's fixed-length text in a field of n bytes: the characters
// (at most n - 1), one NUL, then blanks to the end of the field.
inline void put_text(unsigned char* p, size_t n, const std::string& s) {
  if (n == 0) return;
  size_t k = std::min(s.size(), n - 1);
  std::memcpy(p, s.data(), k);
  p[k] = 0;
  for (size_t i = k + 1; i < n; ++i) p[i] = ' ';
}

}  // namespace le
