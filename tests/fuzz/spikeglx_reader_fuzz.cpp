// Fuzz target: the SpikeGLX reader on three files made from one input: a
// 16-bit length and the .meta text, a 16-bit length and geometry.txt, then
// the .bin samples; the recording is closed again after each input.
#include <cstddef>
#include <cstdint>
#include <string>

#include "core/recording_model.h"
#include "formats/spikeglx.h"
#include "fuzz_support.h"

namespace {

// The next part of the input: a 16-bit little-endian length and as many
// bytes (cut at the end of the input).
const uint8_t* take(const uint8_t*& p, const uint8_t* end, size_t& n) {
  n = 0;
  if (end - p < 2) {
    p = end;
    return p;
  }
  n = size_t(p[0] | (p[1] << 8));
  p += 2;
  if (size_t(end - p) < n) n = size_t(end - p);
  const uint8_t* part = p;
  p += n;
  return part;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz_init();
  const uint8_t* p = data;
  const uint8_t* end = data + size;
  size_t meta_n = 0, geometry_n = 0;
  const uint8_t* meta = take(p, end, meta_n);
  const uint8_t* geometry = take(p, end, geometry_n);
  fuzz_file(meta, meta_n, "input.meta");
  fuzz_file(geometry, geometry_n, "geometry.txt");
  data_file_path = fuzz_file(p, size_t(end - p), "input.bin");
  recording_format = format_spikeglx;
  bool failed = false, aborted = false;
  const std::string problem = spikeglx_file_problem(data_file_path);
  read_neuropixels_file(failed, aborted, nullptr, 0);
  fuzz_expect_refused(problem, !failed);
  fuzz_end_input();
  return 0;
}
