// Template shift between two clusters: Gaussian templates displaced by a
// known number of points, the search range at 30 and 60 kHz, the template
// window limit, the cluster named, and the move of a cluster's events.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "core/pair_lists.h"
#include "core/pair_settings.h"
#include "pc_fixture.h"
#include "platform/run_log.h"
#include "templates/template_shift.h"

namespace {

using namespace pc_test;

class TemplateShift : public ::testing::Test {
 protected:
  void SetUp() override { setup(30000, -0.8f, 0.8f); }
  void TearDown() override {
    cluster_test::close_all();
    pair_shift_alignment = true;
    n_bw_pairs = 0;
  }
  // Two clusters (1 with 20 events, 2 with 10) on channels 1..3.
  void setup(int32_t fs, float start_ms, float end_ms) {
    cluster_test::make_line_recording(4, 3000, 25.0f, 0.0f, fs);
    template_window_start_ms = start_ms;
    template_window_end_ms = end_ms;
    set_template_length();
    pair_shift_alignment = true;
    for (int32_t i = 0; i < 30; ++i) cluster_test::add_event(100 + 50 * i, 0.0f, 1, i < 20 ? 1 : 2);
    n_clusters = 2;
    set_list(1, {1, 2, 3});
    set_list(2, {2, 3});
  }
  // Gaussian templates of amplitude 100 centred on the middle point; the
  // second cluster's displaced by `delay` points: T(2, p) = T(1, p - delay).
  void gaussian_pair(float delay, float centre = 0.0f) {
    const float mid = centre > 0.0f ? centre : float(n_template_points + 1) / 2.0f;
    const int32_t second = 2;
    for (int32_t ch = 1; ch <= 3; ++ch) {
      set_template(1, ch, [&](int32_t p) { return 100.0f * std::exp(-std::pow(float(p) - mid, 2.0f) / 8.0f); });
      set_template(second, ch,
                   [&](int32_t p) { return 100.0f * std::exp(-std::pow(float(p) - delay - mid, 2.0f) / 8.0f); });
    }
  }
};

TEST_F(TemplateShift, DisplacedGaussiansAndTheClusterNamed) {
  struct Case {
    float delay;
    float expected;
  };
  for (Case c : {Case{0.0f, 0.0f}, Case{3.0f, 3.0f}, Case{-3.0f, -3.0f}, Case{1.5f, 1.5f}}) {
    gaussian_pair(c.delay);
    float shift = 99.0f;
    int32_t named = 0;
    get_template_shift(1, 2, shift, named);
    EXPECT_NEAR(shift, c.expected, c.delay == 1.5f ? 0.1f : 1e-5f) << c.delay;
    EXPECT_EQ(named, 2);  // the smaller cluster
    get_template_shift(2, 1, shift, named);
    EXPECT_EQ(named, 2);
  }
}

TEST_F(TemplateShift, EqualCountsNoCommonChannelAndSwitchedOff) {
  gaussian_pair(3.0f);
  for (int32_t e = 1; e <= 30; ++e) event_cluster[e] = e <= 15 ? 1 : 2;  // 15 and 15
  float shift = 0.0f;
  int32_t named = 0;
  get_template_shift(2, 1, shift, named);  // the first argument counts as the larger
  EXPECT_EQ(named, 1);
  EXPECT_NEAR(shift, -3.0f, 1e-5f);
  set_list(2, {4});
  get_template_shift(1, 2, shift, named);
  EXPECT_EQ(shift, 0.0f);
  EXPECT_EQ(named, 1);  // no common channel: the larger one
  set_list(2, {2, 3});
  pair_shift_alignment = false;
  get_template_shift(2, 1, shift, named);
  EXPECT_EQ(shift, 0.0f);
  EXPECT_EQ(named, 1);  // switched off: the second argument
}

TEST_F(TemplateShift, SearchRangeAndTemplateWindow) {
  // At 30 kHz the search covers +-30 samples, at 60 kHz +-50, not +-60: a
  // delay beyond finds no minimum, and only the refinement around 0 is
  // made (expected 99: |shift| < 1). A best match outside the template
  // window (pre, post) = (-24, 24) gives 0.
  struct Case {
    int32_t fs;
    float window;  // template window -window..window ms
    float delay;
    float centre;  // of the first template (0: the middle point)
    float expected;
  };
  for (Case c : {Case{30000, 2.4f, 25.0f, 0.0f, 25.0f}, Case{30000, 2.4f, -29.0f, 0.0f, -29.0f},
                 Case{30000, 2.4f, 35.0f, 0.0f, 99.0f}, Case{60000, 1.2f, 45.0f, 0.0f, 45.0f},
                 Case{60000, 1.2f, 55.0f, 0.0f, 99.0f}, Case{30000, 0.8f, 23.0f, 12.0f, 23.0f},
                 Case{30000, 0.8f, 25.0f, 12.0f, 0.0f}}) {
    cluster_test::close_all();
    setup(c.fs, -c.window, c.window);
    gaussian_pair(c.delay, c.centre);
    float shift = 99.0f;
    int32_t named = 0;
    get_template_shift(1, 2, shift, named);
    if (c.expected == 99.0f)
      EXPECT_LT(std::fabs(shift), 1.0f) << c.fs << " Hz, delay " << c.delay;
    else
      EXPECT_NEAR(shift, c.expected, 1e-4f) << c.fs << " Hz, delay " << c.delay;
  }
}

TEST_F(TemplateShift, ApplyingAStoredShift) {
  ensure_pair_capacity(1);
  n_bw_pairs = 1;
  rms_template_shift[1] = 2.5f;
  n_shift_template[1] = 2;
  event_time_offset[25] = 0.7f;
  apply_template_shift(1, 2, 1);
  EXPECT_EQ(event_time[25], 100 + 50 * 24 + 3);  // 0.7 + 2.5 carries into the sample
  EXPECT_NEAR(event_time_offset[25], 0.2f, 1e-5);
  EXPECT_EQ(event_time[1], 100);  // cluster 1 stays
  // A stale entry naming neither cluster moves nothing.
  platform::run_log_clear();
  n_shift_template[1] = 7;
  apply_template_shift(1, 2, 1);
  EXPECT_EQ(event_time[25], 100 + 50 * 24 + 3);
  auto lines = platform::run_log_lines();
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back(), " Error applying template shift 7 1 2");
}

TEST_F(TemplateShift, AShiftNeverCarriesAnEventOffTheRecord) {
  // Cluster 2's events at samples 3, 1300 and 2998 of a 3000-sample record:
  // -5.5 takes the first below sample 1, +5.5 the last beyond 3000. Those
  // stay where they are (counted in the run log); the others move.
  ensure_pair_capacity(1);
  n_bw_pairs = 1;
  n_shift_template[1] = 2;
  struct Case {
    float shift;
    int32_t start[3], want[3];
    float want_offset[3];
  };
  const Case cases[] = {
      {-5.5f, {3, 1300, 2998}, {3, 1294, 2992}, {0.0f, 0.5f, 0.5f}},
      {5.5f, {3, 1300, 2998}, {8, 1305, 2998}, {0.5f, 0.5f, 0.0f}},
  };
  for (const Case& c : cases) {
    for (int32_t e = 1; e <= n_events; ++e) event_cluster[e] = 1;
    for (int32_t j = 0; j < 3; ++j) {
      event_time[21 + j] = c.start[j];
      event_time_offset[21 + j] = 0.0f;
      event_cluster[21 + j] = 2;
    }
    rms_template_shift[1] = c.shift;
    platform::run_log_clear();
    apply_template_shift(1, 2, 1);
    for (int32_t j = 0; j < 3; ++j) {
      EXPECT_EQ(event_time[21 + j], c.want[j]) << c.shift << " event " << j;
      EXPECT_NEAR(event_time_offset[21 + j], c.want_offset[j], 1e-5f) << c.shift << " event " << j;
    }
    const auto lines = platform::run_log_lines();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), "1 events of cluster 2 left in place: the template shift would move them outside the recording");
  }
  // A pair the lists do not hold (n_bw_pairs 0) moves nothing.
  n_bw_pairs = 0;
  event_time[22] = 1300;
  apply_template_shift(1, 2, 1);
  EXPECT_EQ(event_time[22], 1300);
}

}  // namespace
