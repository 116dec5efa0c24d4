// A sorted tetrode recording for the pair review on tetrodes: a Neuralynx
// single-tetrode file (.ntt, 32 kHz, 32-sample waveforms, 0.1 µV per A/D
// unit) whose records carry their units as cell numbers, so that it opens
// with its clusters. Three units, 150 spikes each, in random order:
//   1 and 2 lie beside site 1 (largest there), nearly the same place, size
//     and shape, so that the pair (1, 2) overlaps (one unit cut in two);
//   3 lies beside site 3.
// The tetrode's sites open in the diamond layout (site 1 at (0, -50), 2 at
// (-50, 0), 3 at (50, 0), 4 at (0, 50) µm), so its middle (0, 0) is no
// site. Each waveform is a realistic extracellular spike (a trough 0.2-0.3
// ms wide at half depth and a smaller, slower rebound) scaled down with
// the distance from each site, its trough at sample 17 within a quarter
// sample, on Gaussian noise of 10 µV. The same file results on every call.
#pragma once

#include <cstdint>
#include <string>

// Writes the recording to path (under a temporary name, then renamed);
// false when it cannot be written. Its records' time stamps start a second
// into the acquisition clock; moved_by_us moves every one of them on by
// that many µs (a clock that counts from 1970 gives 1,698,932,395,972,006
// for a recording of November 2023), all else the same; later_half_by_us
// moves the second half of the records (225 of its 450) on by that many µs
// more, as a recording that went on weeks later.
bool write_tetrode_demo_recording(const std::string& path, int64_t moved_by_us = 0, int64_t later_half_by_us = 0);
