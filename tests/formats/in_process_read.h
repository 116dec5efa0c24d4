// Helpers of the real-file rows that check samples: the bytes of a file,
// and a headless front end under which a reader runs in the test process
// (the scenario run checks what a user sees, the direct read checks every
// sample against the file's own bytes).
#pragma once

#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>

#include "app/close_recording.h"
#include "core/recording_model.h"
#include "platform/headless/headless.h"
#include "platform/platform.h"

inline std::string file_bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

inline int16_t bytes_i16(const std::string& b, int64_t at) {
  return int16_t(uint16_t(uint8_t(b[size_t(at)]) | (uint8_t(b[size_t(at) + 1]) << 8)));
}

// A front end for one in-process read; the recording is closed before and
// after.
struct InProcessRead {
  platform::headless::ScriptedResponder responder;
  platform::headless::HeadlessFrontEnd front_end{&responder};
  InProcessRead() {
    platform::set_front_end(&front_end);
    close_recording();
    no_config_file = true;
  }
  ~InProcessRead() {
    close_recording();
    platform::set_front_end(nullptr);
  }
};
