// What the HDF folder browser shows about the member selected in its member
// list (its kind, the dimensions of a data set and its first values) and
// about the attribute selected in its attribute list (its value), so that
// the user recognises the data set of voltage samples. Both run with the
// browser's dialog and change nothing but its fields, the run log and the
// browser's identifiers. The text forms are separate routines so that they
// can be checked without a file.
#pragma once

#include <hdf5.h>

#include <cstdint>
#include <string>

#include "platform/dialog.h"

// Run by a selection change in the member list.
void show_hdf_member(platform::Dialog& d);
// Run by a selection change in the attribute list.
void read_hdf_attribute(platform::Dialog& d);

// Text forms.
// A field of n characters with its leading blanks moved to its end.
std::string left_justified(const std::string& field);
// The dimensions field: rank 0 "0"; rank 1 the extent in 8 characters; rank
// 2 the last (fastest) extent in 8 characters, " x", the first in 8; all
// left-justified; nothing for higher ranks.
std::string hdf_dimensions_text(int rank, const hsize_t* dims);
// A line of the data values list: "[" index (3 wide) "]  " value, or
// "[" i "," j "]  " value for two-dimensional data sets.
std::string hdf_value_line(int64_t i, const std::string& value);
std::string hdf_value_line(int64_t i, int64_t j, const std::string& value);
// An integer data value of `size` bytes (2, 4 or 8) in a one- or
// two-dimensional listing (widths 8/8/20 and 6/10/20).
std::string hdf_integer_value_text(int64_t v, size_t size, bool two_dimensional);
// A real data value of 4 or 8 bytes (8 characters, or 10 with an exponent
// outside 1e-6 < |v| <= 1e6 for 8 bytes).
std::string hdf_real_value_text(double v, size_t size);
// An attribute value: integers of 2 or 4 bytes in 12 characters, 8 bytes in
// 20; reals in 10, with an exponent outside 0.001 < |v| < 1e6.
std::string hdf_attribute_integer_text(int64_t v, size_t size);
std::string hdf_attribute_real_text(double v, size_t size);
