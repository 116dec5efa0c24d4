// A window's drawn record holds what its drawing read: a change of the
// state that a drawing read makes its record stale (the window is drawn
// again), one it did not read leaves the record holding (the picture
// stays). Four clusters on sixteen channels, every template and spread
// written on every channel (the spatio-temporal view and the sorted
// waveforms draw every channel of a template), clusters 2 to 4 listing
// eight channels each; the status lists of the six pairs, the pair (2, 3) shifted.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <functional>
#include <string>
#include <vector>

#include "core/cluster_arrays.h"
#include "core/event_list.h"
#include "core/pair_index.h"
#include "core/pair_lists.h"
#include "core/template_arrays.h"
#include "core/template_settings.h"
#include "graphics/clusters_drawn.h"

namespace {

constexpr int32_t channels = 16, clusters = 4, unit = 34;

// The pair (a, b)'s entry in the status lists.
int64_t pair_entry(int32_t a, int32_t b) { return cluster_pair_index(a, b, n_clusters); }

// The first event of cluster k.
int32_t first_event_of(int32_t k) {
  for (int32_t e = 1; e <= n_events; ++e)
    if (event_cluster[e] == k) return e;
  ADD_FAILURE() << "cluster " << k << " has no event";
  return 1;
}

class ClustersDrawn : public ::testing::Test {
 protected:
  void SetUp() override {
    kept_ = {n_clusters, n_template_points, n_bw_pairs};
    lists_were_allocated_ = template_channels.allocated();
    make_state();
  }
  void TearDown() override {
    forget_clusters_drawn(unit);
    clear_event_list();
    cluster_templates.reset(0);
    template_sd.reset(0);
    for (int32_t k = 1; k <= clusters; ++k) n_template_channels[k] = 0;
    if (!lists_were_allocated_) template_channels.free();
    reset_pair_status_lists();
    n_clusters = kept_[0];
    n_template_points = kept_[1];
    n_bw_pairs = kept_[2];
  }

  // Events 1..40 in clusters 1..4 in turn, 30 samples apart, their
  // offsets 0; every template and spread on every channel; cluster 1
  // lists channels 1 and 2, each other cluster k the eight channels from
  // channel k on; the status lists of the six pairs, the pair (2, 3) with
  // the shift 0.5 applied to cluster 3.
  static void make_state() {
    clear_event_list();
    ASSERT_TRUE(ensure_event_capacity(40));
    for (int32_t e = 1; e <= 40; ++e) {
      event_time[e] = 100 + 30 * e;
      event_time_offset[e] = 0.0f;
      event_cluster[e] = 1 + (e - 1) % clusters;
    }
    n_events = 40;
    n_clusters = clusters;
    n_template_points = 31;
    cluster_templates.reset(channels);
    template_sd.reset(channels);
    ASSERT_TRUE(ensure_template_channels());
    for (int32_t k = 1; k <= clusters; ++k) {
      for (int32_t c = 1; c <= channels; ++c)
        for (int32_t p = 1; p <= n_template_points; ++p) {
          cluster_templates.at(k, c, p) = float(k * 100 + c) - float(p);
          template_sd.at(k, c, p) = float(k + c) * 0.5f;
        }
      n_template_channels[k] = k == 1 ? 2 : 8;
      for (int32_t j = 1; j <= n_template_channels[k]; ++j) template_channels(k, j) = k + j - 1;
    }
    ASSERT_TRUE(ensure_pair_capacity(6));
    n_bw_pairs = 6;
    for (int64_t p = 1; p <= 6; ++p) {
      rms_template_shift[p] = 0.0f;
      n_shift_template[p] = 0;
    }
    rms_template_shift[pair_entry(2, 3)] = 0.5f;
    n_shift_template[pair_entry(2, 3)] = 3;
  }

  std::array<int32_t, 3> kept_{};
  bool lists_were_allocated_ = false;
};

// What a window noted and a change of the state after its drawing.
struct Case {
  std::string what;
  bool every;  // noted every cluster, else `shows`
  std::vector<int32_t> shows;
  DrawnFrom from;
  std::function<void()> change;
  bool holds;  // its record still holds after the change
};

TEST_F(ClustersDrawn, ARecordHoldsExactlyWhileWhatItsDrawingReadIsAsItWas) {
  const DrawnFrom templates{.templates = true}, lists{.channel_lists = true}, events{},
      offsets{.event_offsets = true}, pair_shift{.pair_shift = true},
      sorted_events{.channel_lists = true, .samples = true, .masks = true, .event_offsets = true};
  // Cluster 2's j-th listed channel.
  const auto listed = [](int32_t j) {
    EXPECT_LE(j, n_template_channels[2]);
    return template_channels(2, j);
  };
  const std::vector<Case> cases = {
      {"nothing changed", false, {2}, templates, [] {}, true},
      {"cluster 2's template written again with the values it held",
       false,
       {2},
       templates,
       [] {
         for (int32_t c = 1; c <= channels; ++c)
           for (int32_t p = 1; p <= n_template_points; ++p) {
             const float v = cluster_templates(2, c, p);
             cluster_templates.at(2, c, p) = v;
           }
       },
       true},
      {"a value of cluster 2's template on the first channel of its list", false, {2}, templates,
       [&] { cluster_templates.at(2, listed(1), 10) += 1.0f; }, false},
      {"a value on the fifth channel of its list", false, {2}, templates,
       [&] { cluster_templates.at(2, listed(5), 10) += 1.0f; }, false},
      {"a value on the last (eighth) channel of its list", false, {2}, templates,
       [&] { cluster_templates.at(2, listed(8), 1) -= 2.0f; }, false},
      {"a value on a channel its list does not hold (the spatio-temporal view draws every channel)", false, {2},
       templates, [] { cluster_templates.at(2, 16, 20) *= 2.0f; }, false},
      {"its spread on the sixth channel of its list", false, {2}, templates,
       [&] { template_sd.at(2, listed(6), 3) += 1.0f; }, false},
      {"a value on the fifth channel of cluster 4's list, every template drawn (the Templates view)", true, {},
       templates, [] { cluster_templates.at(4, template_channels(4, 5), 7) += 0.25f; }, false},
      {"a value on the seventh channel of cluster 4's list, the pair 2 and 3 drawn", false, {2, 3}, templates,
       [] { cluster_templates.at(4, template_channels(4, 7), 7) += 0.25f; }, true},
      {"a value on the fifth channel of cluster 2's list, its channel list alone drawn", false, {2}, lists,
       [&] { cluster_templates.at(2, listed(5), 10) += 1.0f; }, true},
      {"the pair's template shift", false, {2, 3}, pair_shift,
       [] { rms_template_shift[pair_entry(2, 3)] = -0.25f; }, false},
      {"the cluster the pair's shift moves", false, {2, 3}, pair_shift,
       [] { n_shift_template[pair_entry(2, 3)] = 2; }, false},
      {"the pair's entry dropped (the lists reset)", false, {2, 3}, pair_shift, [] { reset_pair_status_lists(); },
       false},
      {"another pair's template shift", false, {2, 3}, pair_shift, [] { rms_template_shift[pair_entry(1, 2)] = 0.75f; },
       true},
      {"the pair's template shift, the pair drawn from its events only (cross-correlograms)", false, {2, 3}, events,
       [] { rms_template_shift[pair_entry(2, 3)] = -0.25f; }, true},
      {"the pair's template shift, its principal components drawn", false, {2, 3}, pair_principal_components_read,
       [] { rms_template_shift[pair_entry(2, 3)] = -0.25f; }, false},
      {"the sub-sample offset of one of cluster 3's events", false, {3}, offsets,
       [] { event_time_offset[first_event_of(3)] = 0.4f; }, false},
      {"that offset, cluster 3's principal components drawn", false, {3}, principal_components_read,
       [] { event_time_offset[first_event_of(3)] = 0.4f; }, false},
      {"that offset, every cluster's events drawn (the sorted waveforms' Events view)", true, {}, sorted_events,
       [] { event_time_offset[first_event_of(3)] = -0.4f; }, false},
      {"that offset, cluster 3 drawn from its events' times only (correlograms)", false, {3}, events,
       [] { event_time_offset[first_event_of(3)] = 0.4f; }, true},
      {"the offset of one of cluster 4's events, cluster 3 drawn", false, {3}, offsets,
       [] { event_time_offset[first_event_of(4)] = 0.4f; }, true},
      {"the time of one of cluster 3's events (as before)", false, {3}, events, [] { ++event_time[first_event_of(3)]; },
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    make_state();
    if (c.every)
      note_every_cluster_drawn(unit, c.from);
    else
      note_clusters_drawn(unit, c.shows, c.from);
    ASSERT_TRUE(drawn_clusters_unchanged(unit)) << "the record does not hold as it is made";
    c.change();
    EXPECT_EQ(drawn_clusters_unchanged(unit), c.holds);
    const std::vector<int32_t> changed = windows_whose_clusters_changed();
    EXPECT_EQ(std::find(changed.begin(), changed.end(), unit) == changed.end(), c.holds)
        << "the check of every window says otherwise";
    forget_clusters_drawn(unit);
  }
}

}  // namespace
