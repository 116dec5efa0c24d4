// find_event_peak: plateaus, ties, empty windows.
#include <gtest/gtest.h>

#include <vector>

#include "detection/event_peak.h"
#include "core/recording_model.h"
#include "core/template_settings.h"

namespace {

// Channel 1 holds the given samples from sample 1 on.
void load(const std::vector<int16_t>& v) {
  recording_format = format_ncs;
  n_channels = 1;
  n_samples = int32_t(v.size());
  // The search window reaches ten samples either side of t0, so with t0 = 2 it runs from -8 to 12.
  // The margins keep those indices inside the array, and the cases count on them reading as zero.
  ASSERT_TRUE(voltage_data.allocate({-250, 1}, {int64_t(v.size()) + 1000, 2}));
  for (size_t i = 0; i < v.size(); ++i) voltage_data(int64_t(i) + 1, 1) = v[i];
}

TEST(FindEventPeak, Table) {
  sampling_frequency = 1000;  // window -0.8..0.8 ms: trunc gives 0..0 samples
  // At 1000 Hz one millisecond is one sample, so these limits are sample offsets too.
  template_window_start_ms = -10.0f;
  template_window_end_ms = 10.0f;  // t0 - 10 .. t0 + 10
  struct Case {
    std::vector<int16_t> v;
    int32_t t0;
    int32_t i_peak, v_peak, i_trough, v_trough;
    const char* why;
  };
  // A side with no extreme reports position t0 and value 0, not the voltage there: the
  // plateau-of-6 case expects 0 at sample 2, which holds 5.
  const Case cases[] = {
      {{0, 0, 5, 0, 0}, 3, 3, 5, 3, 0, "simple peak; the flat run after it is no trough"},
      {{0, 5, 5, 5, 5, 5, 5, 0}, 2, 2, 5, 2, 0, "plateau of 5 after the peak still counts; no trough"},
      {{0, 5, 5, 5, 5, 5, 5, 5, 0}, 2, 2, 0, 2, 0, "plateau of 6 after it does not"},
      {{0, 7, 0, 7, 0}, 3, 2, 7, 3, 0, "earliest of equal peaks wins"},
      {{0, -4, 0, -9, 0}, 3, 3, 0, 4, -9, "deepest trough; the rise between is a peak of 0"},
      {{0, 0, 0, 0}, 2, 2, 0, 2, 0, "flat: no extreme"},
      {{3, 3, 3}, 2, 1, 3, 2, 0, "a rise from the zero before sample 1 counts"},
  };
  for (const auto& c : cases) {
    load(c.v);
    int32_t ip, it, vp, vt;
    // Both positions come back before both values, unlike the table's position, value pairs.
    find_event_peak(1, c.t0, ip, it, vp, vt);
    EXPECT_EQ(ip, c.i_peak) << c.why;
    EXPECT_EQ(vp, c.v_peak) << c.why;
    EXPECT_EQ(it, c.i_trough) << c.why;
    EXPECT_EQ(vt, c.v_trough) << c.why;
  }
  voltage_data.free();
  // These settings are globals and would otherwise carry over into later tests.
  sampling_frequency = 25000;
  template_window_start_ms = -0.8f;
  template_window_end_ms = 0.8f;
}

}  // namespace
