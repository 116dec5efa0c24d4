// Support of the reader tests: a little-endian byte builder for fixtures,
// and a fixture that gives each test a scratch folder, a scripted headless
// front end, an empty recording model and look-ups in the message and run
// logs.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

#include "app/close_recording.h"
#include "core/message_log.h"
#include "core/recording_model.h"
#include "platform/headless/headless.h"
#include "platform/platform.h"
#include "platform/run_log.h"

// Bytes of a fixture, appended field by field.
struct Bytes {
  std::string b;
  Bytes& u8(uint8_t v) {
    b.push_back(char(v));
    return *this;
  }
  Bytes& i16(int32_t v) {
    b.push_back(char(uint32_t(v) & 0xFF));
    b.push_back(char((uint32_t(v) >> 8) & 0xFF));
    return *this;
  }
  Bytes& i32(int64_t v) {
    for (int i = 0; i < 4; ++i) b.push_back(char((uint64_t(v) >> (8 * i)) & 0xFF));
    return *this;
  }
  Bytes& f32(float v) {
    uint32_t u;
    std::memcpy(&u, &v, 4);
    return i32(u);
  }
  Bytes& text(const std::string& s, size_t width) {  // fixed width, NUL padded
    std::string t = s.substr(0, width);
    t.resize(width, '\0');
    b += t;
    return *this;
  }
  Bytes& raw(const std::string& s) {
    b += s;
    return *this;
  }
  size_t size() const { return b.size(); }
};

inline void put_i16_at(std::string& s, size_t at, int32_t v) {
  s[at] = char(uint32_t(v) & 0xFF);
  s[at + 1] = char((uint32_t(v) >> 8) & 0xFF);
}
inline void put_i32_at(std::string& s, size_t at, int64_t v) {
  for (int i = 0; i < 4; ++i) s[at + size_t(i)] = char((uint64_t(v) >> (8 * i)) & 0xFF);
}

class ReaderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = std::filesystem::temp_directory_path() /
              ("bw_reader_" + std::to_string(::getpid()) + "_" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(folder_);
    std::filesystem::create_directories(folder_);
    platform::set_front_end(&fe_);
    close_recording();
    clear_message_log();
    platform::run_log_clear();
    no_config_file = true;
    treat_event_based_as_continuous = false;
    recording_allocation_limit_bytes = std::numeric_limits<int64_t>::max();
  }
  void TearDown() override {
    close_recording();
    recording_allocation_limit_bytes = std::numeric_limits<int64_t>::max();
    treat_event_based_as_continuous = false;
    EXPECT_TRUE(responder_.all_used()) << responder_.unused();
    platform::set_front_end(nullptr);
    std::filesystem::remove_all(folder_);
  }
  std::string write(const std::string& name, const std::string& bytes) {
    // A file is replaced by a new one rather than truncated (truncation is
    // slow on some file systems).
    std::filesystem::path p = folder_ / name;
    std::error_code ec;
    std::filesystem::remove(p, ec);
    std::ofstream(p, std::ios::binary | std::ios::trunc).write(bytes.data(), std::streamsize(bytes.size()));
    return p.string();
  }
  bool has_message(const std::string& text) const {
    for (int k = 1; k <= n_message_lines; ++k)
      if (message_line_trimmed(k) == text) return true;
    return false;
  }
  bool message_contains(const std::string& text) const {
    for (int k = 1; k <= n_message_lines; ++k)
      if (message_line_trimmed(k).find(text) != std::string::npos) return true;
    return false;
  }
  int count_messages(const std::string& text) const {
    int n = 0;
    for (int k = 1; k <= n_message_lines; ++k) n += message_line_trimmed(k) == text;
    return n;
  }
  bool run_log_contains(const std::string& text) const {
    for (const auto& l : platform::run_log_lines())
      if (l.find(text) != std::string::npos) return true;
    return false;
  }
  // Bytes one allocation of the recording model may take for n channels,
  // n_samples samples and the given time-stamp records per channel: the
  // larger of the voltage record and the time-stamp map, which is what a
  // file of that shape justifies (templates take memory only when built).
  static int64_t allocation_for(int64_t channels, int64_t samples, int64_t records = 0) {
    int64_t voltage = (samples + 1000 + 251) * (channels + 1) * 2;
    int64_t stamps = (records + 1) * channels * 8;
    return std::max({voltage, stamps});
  }

  std::filesystem::path folder_;
  platform::headless::ScriptedResponder responder_;
  platform::headless::HeadlessFrontEnd fe_{&responder_};
};
