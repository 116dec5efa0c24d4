// Little-endian byte strings for the fixtures of the format readers: each
// field is appended with its explicit width, as the file layouts give them.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>

struct ByteBuilder {
  std::string bytes;

  ByteBuilder& u8(uint8_t v) {
    bytes.push_back(char(v));
    return *this;
  }
  ByteBuilder& i16(int16_t v) { return raw_le(uint64_t(uint16_t(v)), 2); }
  ByteBuilder& i32(int32_t v) { return raw_le(uint64_t(uint32_t(v)), 4); }
  ByteBuilder& u32(uint32_t v) { return raw_le(v, 4); }
  ByteBuilder& i64(int64_t v) { return raw_le(uint64_t(v), 8); }
  ByteBuilder& f32(float v) {
    uint32_t u;
    std::memcpy(&u, &v, 4);
    return raw_le(u, 4);
  }
  ByteBuilder& f64(double v) {
    uint64_t u;
    std::memcpy(&u, &v, 8);
    return raw_le(u, 8);
  }
  // A text field of exactly n bytes, filled with `fill` after the text.
  ByteBuilder& text(const std::string& s, size_t n, char fill = '\0') {
    std::string f = s.substr(0, n);
    f.resize(n, fill);
    bytes += f;
    return *this;
  }
  ByteBuilder& zeros(size_t n) {
    bytes.append(n, '\0');
    return *this;
  }
  size_t size() const { return bytes.size(); }

 private:
  ByteBuilder& raw_le(uint64_t v, int n) {
    for (int i = 0; i < n; ++i) bytes.push_back(char((v >> (8 * i)) & 0xFF));
    return *this;
  }
};

// Overwrites n little-endian bytes of v at offset `at`.
inline void put_le(std::string& s, size_t at, uint64_t v, int n) {
  for (int i = 0; i < n; ++i) s[at + size_t(i)] = char((v >> (8 * i)) & 0xFF);
}
