// DUVA (.srf) fixtures written from the byte layouts: the 2050-byte file
// header, descriptor blocks, and the layout, voltage, message, digital and
// display records.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "byte_builder.h"

struct SrfBuilder {
  ByteBuilder b;

  explicit SrfBuilder(int descriptor_blocks = 0) {
    b.zeros(2050);
    for (int k = 0; k < descriptor_blocks; ++k) b.u8(2).zeros(2207);
  }

  // Layout record (1728 bytes).
  SrfBuilder& layout(int16_t channels, int32_t frequency, int16_t internal_gain = 500, int16_t external_gain = 10,
                     const std::string& name = "pt16b_HS27", const std::string& description = "probe",
                     int16_t probe = 1, int32_t layout_value = 0) {
    ByteBuilder r;
    r.u8('L').u8(0).zeros(6).i64(0).zeros(4).i32(layout_value).i32(0).zeros(2).i16(probe).zeros(2).i16(channels);
    r.zeros(14).zeros(6).i32(frequency);
    for (int i = 0; i < 64; ++i) r.i16(i == 0 ? external_gain : int16_t(external_gain + i));
    r.i16(internal_gain).zeros(128).zeros(1).text(description, 256).text(name, 256).zeros(1).zeros(16).zeros(880);
    b.bytes += r.bytes;
    return *this;
  }
  // Voltage record: P S (spike band) or P C (LFP), n samples from value(i).
  SrfBuilder& voltage(char sub, int64_t time, int32_t n, const std::function<int16_t(int32_t)>& value) {
    b.u8('P').u8(uint8_t(sub)).zeros(6).i64(time).i16(1).i16(0).i32(0).i32(n);
    for (int32_t i = 0; i < n; ++i) b.i16(value(i));
    return *this;
  }
  // A spike-band record whose block c (1-based) holds 2048 + tag + c * 10 + j % 7.
  SrfBuilder& spikes(int64_t time, int32_t n, int tag = 0) {
    return voltage('S', time, n, [tag](int32_t i) { return int16_t(2048 + tag + (i / 2500 + 1) * 10 + (i % 2500) % 7); });
  }
  SrfBuilder& message(char sub, int64_t time, const std::string& text, int32_t length = -1) {
    b.u8('M').u8(uint8_t(sub)).zeros(6).i64(time).f64(39500.5).i32(length >= 0 ? length : int32_t(text.size()));
    b.bytes += text;
    return *this;
  }
  SrfBuilder& digital(int64_t time, int16_t value) {
    b.u8('V').u8('D').zeros(6).i64(time).i16(value).zeros(6);
    return *this;
  }
  SrfBuilder& display(int16_t version, const std::string& name, const std::string& text = "") {
    b.u8('D').u8(0).zeros(6).i64(5).i64(0).zeros(2).i16(version);
    if (version == 100) {
      b.text(name, 16).zeros(4).zeros(2996).zeros(24).zeros(4);
    } else if (version == 110) {
      b.text(name, 64).zeros(2996).text(text, 50000).zeros(24).zeros(8);
    }
    return *this;
  }
  SrfBuilder& raw(const std::string& bytes) {
    b.bytes += bytes;
    return *this;
  }
  const std::string& bytes() const { return b.bytes; }
};

// The name of a Map54 probe as files store it: 0xB5, 8 letters, NUL.
inline std::string map54(const char* letters) { return std::string("\xB5") + letters + std::string(1, '\0'); }
