// Fuzz target: the .mcd reader over the values a Neuroshare library hands
// back. The seven functions of a fake library take their results, records,
// counts and samples from the input, so every path of the reader's checks
// is exercised without any real library or .mcd file.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>

#include "core/recording_model.h"
#include "formats/mcd_reader.h"
#include "fuzz_support.h"

namespace {

const uint8_t* input = nullptr;
size_t input_size = 0, at = 0;

uint8_t byte() { return at < input_size ? input[at++] : 0; }
template <class T>
T value() {
  T v{};
  unsigned char b[sizeof(T)];
  for (auto& x : b) x = byte();
  std::memcpy(&v, b, sizeof(T));
  return v;
}
void fill(void* out, uint32_t n) {
  auto* p = static_cast<unsigned char*>(out);
  for (uint32_t i = 0; i < n; ++i) p[i] = byte();
}
// Mostly success, sometimes an error code.
int32_t result() {
  uint8_t b = byte();
  return b < 240 ? 0 : -int32_t(b - 239);
}

int32_t open_file(const char*, uint32_t* file) {
  *file = 7;
  return byte() < 250 ? 0 : -1;
}
int32_t file_info(uint32_t, void* info, uint32_t size) {
  fill(info, size);
  uint32_t entities = byte() % 24;  // a few entities; large counts are refused up front
  if (byte() == 255) entities = value<uint32_t>();
  std::memcpy(static_cast<unsigned char*>(info) + 32, &entities, 4);
  return result();
}
int32_t entity_info(uint32_t, uint32_t, void* info, uint32_t size) {
  fill(info, size);
  uint32_t type = byte() % 3;
  // Mostly a few hundred samples (every sample the library returns is
  // converted and stored, so large counts only make an input slower),
  // sometimes up to 65535, now and then any count.
  const uint8_t spread = byte();
  uint32_t items = spread < 150   ? uint32_t(value<uint8_t>()) * 2
                   : spread < 230 ? uint32_t(value<uint16_t>())
                                  : value<uint32_t>();
  std::memcpy(static_cast<unsigned char*>(info) + 32, &type, 4);
  std::memcpy(static_cast<unsigned char*>(info) + 36, &items, 4);
  return result();
}
int32_t event_info(uint32_t, uint32_t, void*, uint32_t) { return -1; }
int32_t analog_info(uint32_t, uint32_t, void* info, uint32_t size) {
  fill(info, size);
  static const double rates[] = {10000.0, 20000.0, 0.0, -1.0, 1e7, std::numeric_limits<double>::quiet_NaN(), 25000.5};
  double rate = rates[byte() % 7];
  std::memcpy(info, &rate, 8);
  return result();
}
// A library returns the samples its file holds: here at most as many as
// the input has bytes left for (and 16 more, which read as zeros at its
// end), so that a count declared large costs what the input gives, as a
// real file's would. Now and then the count returned is any number (the
// reader keeps to what it asked for; for a large request, no more than the
// samples given).
int32_t analog_data(uint32_t, uint32_t, uint32_t, uint32_t count, uint32_t* returned, double* data) {
  const uint32_t backed = uint32_t(std::min<size_t>(count, 16 + (input_size - std::min(at, input_size)) / 8));
  for (uint32_t i = 0; i < backed; ++i) data[i] = value<double>();
  if (byte() < 200) {
    *returned = backed;
  } else {
    const uint32_t any = value<uint32_t>();
    *returned = count <= 4096 ? any : std::min(any, backed);
  }
  return result();
}
int32_t close_file(uint32_t) { return result(); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz_init();
  input = data;
  input_size = size;
  at = 0;
  recording_format = format_mcd;
  // Half the inputs read with a configuration that maps a few entities.
  if (byte() & 1) {
    no_config_file = false;
    channel_map.fill(0);
    n_channels = byte() % 6;
    for (int k = 1; k <= 8; ++k) channel_map[k] = byte() % 7;
  }
  NeuroshareApi api;
  api.ns_OpenFile = open_file;
  api.ns_GetFileInfo = file_info;
  api.ns_GetEntityInfo = entity_info;
  api.ns_GetEventInfo = event_info;
  api.ns_GetAnalogInfo = analog_info;
  api.ns_GetAnalogData = analog_data;
  api.ns_CloseFile = close_file;
  int32_t code = 0;
  bool allocation_failed = false;
  read_mcd_file(api, "input.mcd", code, allocation_failed, nullptr, 0);
  fuzz_end_input();
  return 0;
}
