// On a continuous recording every channel holds every event where it lies,
// so the readers of an event's samples must give, bit for bit, what they
// gave before they learnt to read an event-based recording's records of
// each event's own time: templates, feature points and their entropy
// scores, principal components of a cluster and of a pair, the overlap
// measure, matching and realignment, marking scores and windows, the
// sharpness measures, reclaiming and re-matching. Each is hashed (FNV-1a
// over the bytes of its results) on the lost-events recording (two units
// on 16 channels, lost spikes and noise events) and compared with the
// hash the readers gave before that change.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "autosort/pair_overlap.h"
#include "core/channel_neighbour_tables.h"
#include "core/cluster_events.h"
#include "core/review_settings.h"
#include "core/waveform_marks.h"
#include "lost_events_fixture.h"
#include "review/alignment_sharpness.h"
#include "review/cluster_measures.h"
#include "review/event_marking.h"
#include "review/reclaim_lost_events.h"
#include "review/rematch_lost_events.h"
#include "templates/event_realignment.h"
#include "templates/pair_events.h"
#include "templates/pc_points.h"
#include "templates/principal_components.h"
#include "templates/template_builds.h"

namespace {

using lost_events_test::capture_events;
using lost_events_test::EventState;
using lost_events_test::restore_events;

struct Fnv {
  uint64_t h = 1469598103934665603ULL;
  void bytes(const void* p, size_t n) {
    const auto* b = static_cast<const unsigned char*>(p);
    for (size_t i = 0; i < n; ++i) {
      h ^= b[i];
      h *= 1099511628211ULL;
    }
  }
  template <class T>
  void add(const T& v) {
    bytes(&v, sizeof v);
  }
  template <class T>
  void add(const std::vector<T>& v) {
    bytes(v.data(), v.size() * sizeof(T));
  }
};

class ContinuousReaders : public ::testing::Test {
 protected:
  void SetUp() override {
    kept_neighbours_ = channel_neighbours;
    lost_events_test::make_lost_events_recording();
    ASSERT_TRUE(make_channel_neighbours());
    kept_cluster_ = current_cluster;
    kept_selection_ = pc_point_selection;
  }
  void TearDown() override {
    channel_neighbours = kept_neighbours_;
    pc_point_selection = kept_selection_;
    current_cluster = kept_cluster_;
    clear_waveform_marks();
    for (int32_t i = 1; i <= n_events; ++i) sub_cluster_assignments[i] = 0;
    cluster_test::close_all();
  }
  static void templates(Fnv& f) {
    for (int32_t k = 1; k <= n_clusters; ++k) {
      for (int32_t c = 1; c <= n_channels; ++c)
        for (int32_t p = 1; p <= n_template_points; ++p) {
          f.add(cluster_templates(k, c, p));
          f.add(template_sd(k, c, p));
        }
      for (int32_t j = 1; j <= n_template_channels[k]; ++j) f.add(template_channels(k, j));
    }
  }
  static void points(Fnv& f, const FeaturePoints& p) {
    f.add(p.offsets);
    f.add(p.channels);
  }
  static void events(Fnv& f) {
    const EventState s = capture_events();
    f.add(s.time);
    f.add(s.cluster);
    f.add(s.offset);
    f.add(s.label);
  }

 private:
  int32_t kept_cluster_ = 0, kept_selection_ = 0;
  decltype(channel_neighbours) kept_neighbours_;
};

TEST_F(ContinuousReaders, EveryReaderGivesWhatItGaveBefore) {
  const EventState start = capture_events();
  std::vector<std::pair<std::string, uint64_t>> got;
  auto done = [&got](const char* what, const Fnv& f) { got.emplace_back(what, f.h); };

  {  // Templates, interpolated and raw, and their channel lists.
    Fnv f;
    templates(f);
    for (int32_t k = 1; k <= n_clusters; ++k) make_cluster_template_raw(k);
    templates(f);
    for (int32_t k = 1; k <= n_clusters; ++k) make_cluster_template(k);
    templates(f);
    done("templates", f);
  }
  {  // Feature points by every method, and the entropy scores.
    Fnv f;
    for (int32_t method = pc_points_max_variance; method <= pc_points_voltage_plus_gradient; ++method) {
      pc_point_selection = method;
      for (int32_t k = 1; k <= n_clusters; ++k) {
        FeaturePoints p;
        select_pc_points(p, k);
        points(f, p);
      }
    }
    FeaturePoints p;
    std::vector<float> scores;
    get_pc_candidate_points(0, 0, p, 1, false, &scores);
    points(f, p);
    f.add(scores);
    get_pc_candidate_points(1, 2, p, n_clusters + 1, true, &scores);
    points(f, p);
    f.add(scores);
    for (UnionPointSelection how : {UnionPointSelection::amplitude_entropy, UnionPointSelection::voltage_plus_gradient}) {
      select_pair_pc_points_on_union(1, 2, 0.0f, 0, how, p);
      points(f, p);
    }
    done("feature points", f);
  }
  {  // Principal components of a cluster and a pair, and the overlap.
    Fnv f;
    for (int32_t method : {int32_t(pc_points_max_entropy), int32_t(pc_points_voltage_plus_gradient)}) {
      pc_point_selection = method;
      for (int32_t k = 1; k <= n_clusters; ++k) {
        const int32_t m = count_cluster_events(k);
        std::vector<float> pc(size_t(m) * 2);
        ASSERT_TRUE(cluster_principal_components(pc.data(), m, k, 2));
        f.add(pc);
      }
      int32_t rows = count_cluster_events(1) + count_cluster_events(2);
      std::vector<float> pc(size_t(rows) * 2);
      ASSERT_TRUE(pair_principal_components(pc.data(), rows, 1, 2, 0, 2));
      f.add(rows);
      f.add(pc);
      float overlap = 0.0f;
      compute_pair_overlap(1, 2, n_clusters + 1, overlap, 0.0f, 0);
      f.add(overlap);
      compute_pair_overlap(1, 2, n_clusters + 1, overlap, 0.7f, 2);
      f.add(overlap);
    }
    done("principal components", f);
  }
  {  // Matching every event against cluster 1, then each realignment.
    Fnv f;
    for (int32_t i = 1; i <= n_events; ++i) {
      int32_t t = 0;
      float x = 0.0f;
      f.add(matched_event_time(i, 1, t, x));
      f.add(t);
      f.add(x);
    }
    for (int32_t method = 1; method <= 10; ++method) {
      realign_events_in_cluster(1, method);
      events(f);
      restore_events(start);
    }
    done("matching", f);
  }
  {  // Marking scores, windows, and the sharpness measures.
    Fnv f;
    for (int32_t method = 2; method <= 5; ++method)
      for (int32_t choice = 1; choice <= 3; ++choice) {
        std::vector<int32_t> channels;
        marking_channel_set(1, choice, channels);
        const TemplateMatchScorer scorer(1, method, channels);
        for (int32_t i = 1; i <= n_events; ++i) f.add(scorer.score(i));
      }
    current_cluster = 1;
    const int32_t centre = template_channels(1, 1);
    n_waveform_marks[1] = 1;
    waveform_mark_channel[1][0] = centre;
    waveform_mark_time[1][0] = 0.4f;
    waveform_mark_limits[1][0] = {-120, -40};
    mark_events_outside_windows();
    events(f);
    for (int32_t i = 1; i <= n_events; ++i) {
      int32_t k = 0;
      float c = 0.0f, a = 0.0f, b = 0.0f;
      f.add(cluster_sharpness(i, k, c));
      f.add(c);
      event_alignment_sharpness(i, 1, cluster_channel_list(1), a);
      event_alignment_sharpness_correlation(i, cluster_channel_list(1), b);
      f.add(a);
      f.add(b);
    }
    restore_events(start);
    done("marking and measures", f);
  }
  {  // Reclaiming into cluster 1, and re-matching.
    Fnv f;
    reclaim_selectivity = 2;
    int32_t n = 0;
    std::vector<int32_t> accepted;
    reclaim_cluster_lost_events(1, n, &accepted);
    f.add(n);
    f.add(accepted);
    events(f);
    restore_events(start);
    f.add(rematch_lost_events(1, 5));
    events(f);
    restore_events(start);
    done("lost events", f);
  }

  // The hashes before the readers learnt the records of an event's time.
  const std::vector<std::pair<std::string, uint64_t>> before = {
      {"templates", 10751411381718020902ULL},
      {"feature points", 8675623206314789716ULL},
      {"principal components", 10432616240177042167ULL},
      {"matching", 16866887113260250274ULL},
      {"marking and measures", 15791977347830359376ULL},
      {"lost events", 8067476050176362624ULL},
  };
  ASSERT_EQ(got.size(), before.size());
  for (size_t j = 0; j < got.size(); ++j) EXPECT_EQ(got[j], before[j]) << std::hex << got[j].second;
}

}  // namespace
