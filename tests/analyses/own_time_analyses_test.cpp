// The amplitude distributions of a sorted unit and of its deviations from
// its template, and the template deviation image, on a spike-only
// recording laid out in waveform records (tests/own_time_recording.h):
// each reads a unit's events on its channel only in their own records, and
// leaves out the events that channel holds none of. Expected
// counts come from the recording's table and samples.
#include <gtest/gtest.h>

#include <cmath>
#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "analyses/ampdist_state.h"
#include "analyses/amplitude_histogram_builder.h"
#include "analyses/template_deviations.h"
#include "core/display_settings.h"
#include "detection/amplitude_histogram.h"
#include "graphics/off_screen_image.h"
#include "own_time_recording.h"
#include "platform/headless/headless.h"
#include "platform/platform.h"
#include "resources.h"

namespace {

using own_time::position_on;
using own_time::RecordsLayoutTest;

constexpr int32_t lo = -9, hi = 16;  // the template window's offsets

class OwnTimeAnalyses : public RecordsLayoutTest {
 protected:
  void SetUp() override {
    RecordsLayoutTest::SetUp();
    keep(ampdist_analysis_type);
    keep(ampdist_bin_width);
    ampdist_bin_width = 3;
    n_clusters = 2;
    // Main channel 2 holds events 3 and 4; events 1, 2 and 5 are channel 1's
    // (channel 2's record of event 2's time stamp is event 3's spike).
    set_list(1, {2, 1});
    for (int32_t c = 1; c <= own_time::channels; ++c)
      for (int32_t p = 1; p <= n_template_points; ++p) cluster_templates.at(1, c, p) = float((p * 11 + c * 5) % 23) - 11.5f;
  }
  // The histogram of value(i, offset) over cluster 1's events that channel
  // c holds, at every offset of the window whose sample lies in the record.
  template <class F>
  std::vector<int32_t> brute(int32_t c, F value) const {
    std::vector<int32_t> bins(2 * max_ea_bins + 1, 0);
    for (int32_t i : events_of(1)) {
      const int64_t at = position_on(*rec_, i, c);
      if (at < 0) continue;
      for (int32_t o = lo; o <= hi; ++o) {
        if (at + o < 1 || at + o > n_samples) continue;
        const int32_t b = histogram_bin_of(value(int32_t(at + o), o), ampdist_bin_width);
        if (b >= -max_ea_bins && b <= max_ea_bins) ++bins[size_t(b + max_ea_bins)];
      }
    }
    return bins;
  }
  static std::vector<int32_t> built() {
    std::vector<int32_t> bins;
    for (int32_t b = -max_ea_bins; b <= max_ea_bins; ++b) bins.push_back(amplitude_histogram[b]);
    return bins;
  }
};

TEST_F(OwnTimeAnalyses, UnitDistributionsReadOnlyTheRecordsOfTheEventsTimes) {
  // "Sorted unit": the samples of the unit's spikes on a channel.
  ampdist_analysis_type = ampdist_sorted_unit;
  int32_t channel = 2, n = 0;
  build_amplitude_histogram(1, false, channel, n, 1);
  EXPECT_EQ(built(), brute(2, [](int32_t t, int32_t) { return int32_t(voltage_data(t, 2)); }));
  EXPECT_EQ(n, 2 * (hi - lo + 1)) << "events 3 and 4";
  // "Template deviations": each sample less the template's point, on the
  // unit's main channel.
  ampdist_analysis_type = ampdist_template_deviations;
  channel = 0;
  build_amplitude_histogram(1, false, channel, n, 1);
  EXPECT_EQ(channel, 2);
  EXPECT_EQ(built(), brute(2, [](int32_t t, int32_t o) {
              return int32_t(std::lround(float(voltage_data(t, 2)) - cluster_templates(1, 2, o - lo + 1)));
            }));
}

// "Detected events": the samples of a channel within the windows of the
// sorted events whose clusters list it, each sample once, read in the
// events' own records.
TEST_F(OwnTimeAnalyses, DetectedEventSamplesAreThoseOfTheRecordsOfTheEventsTimes) {
  set_list(2, {3});
  ampdist_analysis_type = ampdist_detected_events;
  for (int32_t c : {1, 2, 3}) {
    SCOPED_TRACE("channel " + std::to_string(c));
    std::vector<uint8_t> used(size_t(n_samples) + 1, 0);
    std::vector<int32_t> bins(2 * max_ea_bins + 1, 0);
    for (int32_t i = 1; i <= n_events; ++i) {
      const int32_t k = event_cluster[i];
      bool listed = false;
      for (int32_t j = 1; j <= n_template_channels[k]; ++j) listed = listed || template_channels(k, j) == c;
      const int64_t at = position_on(*rec_, i, c);
      if (!listed || at < 0) continue;
      for (int64_t t = std::max<int64_t>(at + lo, 1); t <= std::min<int64_t>(at + hi, n_samples); ++t) {
        if (used[size_t(t)]) continue;
        used[size_t(t)] = 1;
        const int32_t b = histogram_bin_of(voltage_data(t, c), ampdist_bin_width);
        if (b >= -max_ea_bins && b <= max_ea_bins) ++bins[size_t(b + max_ea_bins)];
      }
    }
    int32_t channel = c, n = 0;
    build_amplitude_histogram(1, false, channel, n, 1);
    EXPECT_EQ(built(), bins);
  }
}

TEST_F(OwnTimeAnalyses, TemplateDeviationImageReadsOnlyTheRecordsOfTheEventsTimes) {
  platform::headless::ScriptedResponder responder;
  platform::headless::HeadlessFrontEnd fe(&responder);
  platform::set_front_end(&fe);
  keep(time_plot_rect);
  int32_t low = 0, high = 0;
  analyse_template_deviations(1, low, high);
  const int32_t w = std::max(ampdist_bin_width, 1);
  for (int32_t p = 1; p <= n_template_points; ++p) {
    std::vector<int32_t> expected(401, 0);
    for (int32_t i : events_of(1)) {
      const int64_t at = position_on(*rec_, i, 2);
      if (at < 0) continue;
      const float d = float(voltage_data(at + lo + p - 1, 2)) - cluster_templates(1, 2, p);
      const int32_t v = deviation_bin_of(d, w);
      if (v >= -200 && v <= 200) ++expected[size_t(v + 200)];
    }
    for (int32_t v = -200; v <= 200; ++v)
      ASSERT_EQ(deviation_histogram(p, v), expected[size_t(v + 200)]) << "point " << p << " bin " << v;
  }
  for (int u : platform::open_units()) platform::close_unit(u);
  set_active_graphics_unit(-1);
  platform::set_front_end(nullptr);
}

}  // namespace
