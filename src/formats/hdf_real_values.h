// Data sets of real values, as NWB files store their voltages: 32- or
// 64-bit floating-point numbers that, times the series' "conversion"
// attribute plus its "offset", are volts. The voltage record holds 16-bit
// A/D units, so such a data set is read at a scale chosen for it: the one
// that puts its largest value at about 30,000 units, most of the 16-bit
// range, unless the user states another. The browser scans the data set
// for its range when it is chosen and asks before it is read; the NWB
// reader converts the values block by block.
#pragma once

#include <hdf5.h>

#include <cstdint>
#include <functional>

// What a data set of real values holds.
struct HdfRealValues {
  int32_t bits = 0;          // 32 or 64 (16 for half floats)
  double conversion = 1.0;   // its "conversion" attribute (1 when absent)
  double offset = 0.0;       // its "offset" attribute, volts (0 when absent)
  double largest_uv = 0.0;   // the largest magnitude of value x conversion + offset, µV
  int64_t not_finite = 0;    // values that are not numbers or infinite (stored as 0, or clipped)
};

// A-D units the largest value is put at by the chosen scale.
constexpr double hdf_real_target_units = 30000.0;

// True when the data set's values are floating-point numbers.
bool hdf_dataset_is_real(hid_t ds);
// Reads the attributes and scans every value of the two-dimensional data
// set ds (dims[0] x dims[1]). False when the library reports an error.
bool scan_hdf_real_values(hid_t ds, const hsize_t dims[2], HdfRealValues& r);
// µV per A/D unit that puts the largest value at about 30,000 units,
// rounded up to three significant digits; 0 when every value is 0 or the
// largest is beyond 3 x 10^34 µV (a file of nonsense values).
float suggested_hdf_real_scale(const HdfRealValues& r);
// The A/D unit of value v at uv_per_bit: the nearest integer to
// (v x conversion + offset) x 10^6 / uv_per_bit, clipped to 16 bits; 0 for
// a value that is not a number.
int16_t hdf_real_to_units(double v, double conversion, double offset, double uv_per_bit);
// Visits the values of a two-dimensional data set in tiles of about a
// million values read as doubles: visit(first row, rows, first column,
// columns, values row by row). False when a read fails or visit returns
// false.
bool for_each_hdf_real_tile(hid_t ds, const hsize_t dims[2],
                            const std::function<bool(int64_t, int64_t, int64_t, int64_t, const double*)>& visit);
