// Fixed-width fields of formatted run-log and .log-file lines, written as
// the integer (Iw) and fixed-point (Fw.d) edit descriptors write them: the
// number right-justified in w characters, or w asterisks when it does not
// fit. Tables of trials and conversion summaries are built from them.
#pragma once

#include <cstdint>
#include <string>

// Iw: the integer right-justified in w characters.
std::string format_i(int64_t value, int width);
// Fw.d: the value rounded to d decimals, right-justified in w characters.
std::string format_f(double value, int width, int decimals);
