// Fuzz target: what the HDF5 readers and the browser compute from the
// values the library hands them, never from fuzzed HDF5 files: the Read
// checks of dimensions, rate and scale fields, the InfoChannel table's rows,
// the MCS date text, the path rules and the text forms of the displays.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "formats/hdf_browser.h"
#include "formats/hdf_member_display.h"
#include "formats/hdf_readers.h"
#include "formats/hdf_real_values.h"
#include "fuzz_support.h"

namespace {

template <class T>
T take(const uint8_t*& p, const uint8_t* end) {
  T v{};
  size_t n = std::min<size_t>(sizeof(T), size_t(end - p));
  std::memcpy(&v, p, n);
  p += n;
  return v;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz_init();
  const uint8_t* p = data;
  const uint8_t* end = data + size;
  const std::string text(reinterpret_cast<const char*>(data), std::min<size_t>(size, 300));

  // The fields and texts.
  int32_t rate = 0;
  float scale = 0;
  check_hdf_rate_text(text, rate);
  check_hdf_scale_text(text, scale);
  int32_t day = 0, month = 0, year = 0;
  mcs_date_from_text(text, day, month, year);
  std::string path = parent_hdf_path(text);
  join_hdf_path(path, text);
  left_justified(text);

  // Dimensions, ranks and values as the library reports them.
  const int rank = take<uint8_t>(p, end) % 5;
  hsize_t dims[2] = {take<uint64_t>(p, end), take<uint64_t>(p, end)};
  check_hdf_dimensions(rank, dims);
  hdf_dimensions_text(rank, dims);
  const size_t sizes[] = {1, 2, 4, 8};
  const size_t sz = sizes[take<uint8_t>(p, end) % 4];
  const int64_t i = take<int64_t>(p, end);
  const double d = take<double>(p, end);
  hdf_value_line(i, hdf_integer_value_text(i, sz, true));
  hdf_value_line(i % 1000, i % 7, hdf_real_value_text(d, sz));
  hdf_attribute_integer_text(i, sz);
  hdf_attribute_real_text(d, sz);

  // Floating-point volts: the scale suggested for their range, and each
  // value's conversion to units at a scale the field accepts.
  HdfRealValues real;
  real.largest_uv = take<double>(p, end);
  suggested_hdf_real_scale(real);
  const double conversion = take<double>(p, end), offset = take<double>(p, end);
  const float field = scale > 0.0f ? scale : 1.0f;
  hdf_real_to_units(d, conversion, offset, field);

  // InfoChannel rows.
  std::vector<InfoChannelRow> rows;
  while (end - p >= 20 && rows.size() < 300)
    rows.push_back({take<int64_t>(p, end), take<int32_t>(p, end), take<int64_t>(p, end)});
  bool variable = false;
  info_channel_values(rows, rate, scale, variable);
  return 0;
}
