/*
 * Reads floating-point data sets through the HDF5 library as doubles, one tile at a time, so
 * memory use stays bounded whatever the data set's size. The scan takes conversion and offset from
 * the attributes and walks the tiles for the largest magnitude, from which the suggested scale is
 * derived. The unit conversion works on single values and needs the scan's conversion and offset
 * again, with the scale finally chosen. Nothing is kept between calls.
 */
#include "formats/hdf_real_values.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <vector>

#include "formats/hdf_handles.h"

namespace {

constexpr int64_t tile_values = int64_t(1) << 20;

// A numeric attribute of one value (false when absent or of another kind).
bool number_attribute(hid_t ds, const char* name, double& value) {
  // A negative answer (library error) counts as absent too. On every failure value is left
  // untouched, so callers keep their defaults.
  if (H5Aexists(ds, name) <= 0) return false;
  HdfId attr = hdf_attribute(H5Aopen(ds, name, H5P_DEFAULT));
  HdfId type = attr ? hdf_type(H5Aget_type(attr.get())) : HdfId();
  HdfId space = attr ? hdf_space(H5Aget_space(attr.get())) : HdfId();
  // The read below fills a single double; an attribute with more elements would write past it.
  if (!type || !space || H5Sget_simple_extent_npoints(space.get()) != 1) return false;
  const H5T_class_t kind = H5Tget_class(type.get());
  if (kind != H5T_FLOAT && kind != H5T_INTEGER) return false;
  double v = 0.0;
  if (H5Aread(attr.get(), H5T_NATIVE_DOUBLE, &v) < 0 || !std::isfinite(v)) return false;
  value = v;
  return true;
}

}  // namespace

bool hdf_dataset_is_real(hid_t ds) {
  HdfId type = hdf_type(H5Dget_type(ds));
  return type && H5Tget_class(type.get()) == H5T_FLOAT;
}

bool for_each_hdf_real_tile(hid_t ds, const hsize_t dims[2],
                            const std::function<bool(int64_t, int64_t, int64_t, int64_t, const double*)>& visit) {
  const int64_t rows = int64_t(dims[0]), columns = int64_t(dims[1]);
  // An empty data set succeeds without a visit, and the division below never meets zero columns.
  if (rows < 1 || columns < 1) return true;
  // Whole rows are taken while they fit: 64 columns give tiles of 16384 rows. With 3,000,000
  // columns a tile is one row of at most 1,048,576 values, so each row takes three tiles.
  const int64_t tile_columns = std::min(columns, tile_values);
  const int64_t tile_rows = std::max<int64_t>(1, std::min(rows, tile_values / tile_columns));
  std::vector<double> values;
  try {
    values.resize(size_t(tile_rows * tile_columns));
  } catch (const std::bad_alloc&) {
    return false;
  }
  HdfId file_space = hdf_space(H5Dget_space(ds));
  if (!file_space) return false;
  for (int64_t r = 0; r < rows; r += tile_rows) {
    const int64_t nr = std::min(tile_rows, rows - r);
    for (int64_t c = 0; c < columns; c += tile_columns) {
      const int64_t nc = std::min(tile_columns, columns - c);
      hsize_t start[2] = {hsize_t(r), hsize_t(c)}, count[2] = {hsize_t(nr), hsize_t(nc)};
      // Sized to this tile, so edge tiles are packed too: the row stride in values is nc, not
      // tile_columns.
      HdfId mem = hdf_space(H5Screate_simple(2, count, nullptr));
      if (!mem || H5Sselect_hyperslab(file_space.get(), H5S_SELECT_SET, start, nullptr, count, nullptr) < 0 ||
          H5Dread(ds, H5T_NATIVE_DOUBLE, mem.get(), file_space.get(), H5P_DEFAULT, values.data()) < 0)
        return false;
      if (!visit(r, nr, c, nc, values.data())) return false;
    }
  }
  return true;
}

bool scan_hdf_real_values(hid_t ds, const hsize_t dims[2], HdfRealValues& r) {
  r = HdfRealValues{};
  {
    HdfId type = hdf_type(H5Dget_type(ds));
    if (type) r.bits = int32_t(8 * H5Tget_size(type.get()));
  }
  double v = 0.0;
  if (number_attribute(ds, "conversion", v) && v != 0.0) r.conversion = v;
  if (number_attribute(ds, "offset", v)) r.offset = v;
  double largest = 0.0;
  int64_t not_finite = 0;
  const double conversion = r.conversion, offset = r.offset;
  bool ok = for_each_hdf_real_tile(ds, dims, [&](int64_t, int64_t nr, int64_t, int64_t nc, const double* x) {
    for (int64_t k = 0; k < nr * nc; ++k) {
      const double volts = x[k] * conversion + offset;
      // Tested after scaling, so a finite value that overflows here is also counted.
      if (std::isfinite(volts))
        largest = std::max(largest, std::fabs(volts));
      else
        ++not_finite;
    }
    return true;
  });
  r.largest_uv = largest * 1.0e6;
  r.not_finite = not_finite;
  return ok;
}

float suggested_hdf_real_scale(const HdfRealValues& r) {
  const double raw = r.largest_uv / hdf_real_target_units;
  // Values so large that no scale the field accepts fits them (and that a
  // float cannot hold) get no suggestion: the user states a scale.
  if (!(raw > 0.0) || !(raw <= 1.0e30)) return 0.0f;
  // Three significant digits, rounded up, so that the largest value stays
  // at (or, by its single-precision storage, a hair above) the target.
  const double unit = std::pow(10.0, std::floor(std::log10(raw)) - 2.0);
  // For 5000 µV, raw is 0.16667 and unit 0.001, giving 0.167 (about 29940 units). The factor just
  // below 1 keeps rounding noise from lifting an exact 200 to 201.
  return float(std::ceil(raw / unit * (1.0 - 1e-6)) * unit);
}

int16_t hdf_real_to_units(double v, double conversion, double offset, double uv_per_bit) {
  const double units = (v * conversion + offset) * 1.0e6 / uv_per_bit;
  if (std::isnan(units)) return 0;
  // Clipping comes before rounding so that the result fits 16 bits.
  if (units >= 32767.0) return 32767;
  if (units <= -32768.0) return -32768;
  return int16_t(std::lround(units));
}
