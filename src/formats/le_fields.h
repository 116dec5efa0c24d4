// Little-endian fields of the binary formats, taken from and put into byte
// buffers (the readers check lengths before they look).
#pragma once

#include <cstdint>
#include <cstring>

inline uint16_t le_u16(const unsigned char* p) { return uint16_t(p[0] | (p[1] << 8)); }
inline int16_t le_i16(const unsigned char* p) { return int16_t(le_u16(p)); }
inline uint32_t le_u32(const unsigned char* p) {
  return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}
inline int32_t le_i32(const unsigned char* p) { return int32_t(le_u32(p)); }
inline float le_f32(const unsigned char* p) {
  uint32_t u = le_u32(p);
  float f;
  std::memcpy(&f, &u, 4);
  return f;
}
