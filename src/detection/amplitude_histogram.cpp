// Storage of the amplitude histogram and its correction setting.
#include "detection/amplitude_histogram.h"

FixedTable<int32_t, -2000, 2000> amplitude_histogram;
bool ampdist_correct_truncation = false;
