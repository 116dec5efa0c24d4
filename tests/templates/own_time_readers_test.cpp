// Templates, principal-component features, the amplitude entropy that
// chooses feature points, and the matching of events, on a spike-only
// recording laid out in waveform records (tests/own_time_recording.h):
// each reads an event only in its own record, never in another channel's
// record of the same time stamp, and does without the channels that hold
// none. Cluster 1 merges events of channels 1 and 2 (and one whose time
// channel 3's record shares). The
// expected values are taken from the recording's table and the samples it
// wrote, not from the routines that find an event's records.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "core/autosort_settings.h"
#include "core/channel_neighbour_tables.h"
#include "core/cluster_arrays.h"
#include "core/event_list.h"
#include "core/pair_lists.h"
#include "core/preferences.h"
#include "core/recording_model.h"
#include "core/split_settings.h"
#include "core/template_arrays.h"
#include "core/template_settings.h"
#include "autosort/pair_overlap.h"
#include "own_time_recording.h"
#include "templates/eigen_vectors.h"
#include "templates/event_realignment.h"
#include "templates/pair_events.h"
#include "templates/pc_points.h"
#include "templates/pc_sampling.h"
#include "templates/principal_components.h"
#include "templates/template_builds.h"

namespace {

using own_time::record_on;
using own_time::RecordsLayoutTest;
using own_time::sample_on;

constexpr int32_t lo = -9;  // trunc(-0.3 ms x 32 samples/ms): offset of template point 1

class OwnTimeReaders : public RecordsLayoutTest {
 protected:
  void SetUp() override {
    RecordsLayoutTest::SetUp();
    kept_selection_ = pc_point_selection;
    kept_limit_ = pc_point_limit;
    kept_equal_ = use_equal_numbers_for_overlap;
    kept_dims_ = n_pc_dimensions;
    kept_sigma_ = starting_sigma;
    kept_norm_ = vscale_norm;
    kept_pairs_ = n_bw_pairs;
    kept_window_ = realignment_window_ms;
    kept_multiplicative_ = use_multiplicative_matching;
    n_bw_pairs = 0;
    n_pc_dimensions = 2;
    starting_sigma = 5.0f;
    vscale_norm = 1.0f;
    use_equal_numbers_for_overlap = true;
  }
  void TearDown() override {
    pc_point_selection = kept_selection_;
    pc_point_limit = kept_limit_;
    use_equal_numbers_for_overlap = kept_equal_;
    n_pc_dimensions = kept_dims_;
    starting_sigma = kept_sigma_;
    vscale_norm = kept_norm_;
    n_bw_pairs = kept_pairs_;
    realignment_window_ms = kept_window_;
    use_multiplicative_matching = kept_multiplicative_;
    RecordsLayoutTest::TearDown();
  }
  // Cluster k's template on channel c: v(p) at points 1..n, spread sd(p).
  static void set_template(int32_t k, int32_t c, float (*v)(int32_t), float (*sd)(int32_t)) {
    for (int32_t p = 1; p <= n_template_points; ++p) {
      cluster_templates.at(k, c, p) = v(p);
      template_sd.at(k, c, p) = sd(p);
    }
  }
  // Event i's feature at (offset, channel) as the recording holds it, times
  // scale; missing where the channel has no record of the event's time.
  static float feature(int32_t i, int32_t offset, int32_t c, float scale) {
    const int64_t k = record_on(i, c);
    return k == 0 ? missing_feature : float(sample_on(c, k, offset)) * scale;
  }
  // The column-major feature matrix of events (rows) at the points, each
  // missing feature replaced by its column's mean over the first
  // basis_rows rows that have it; the means in `means`.
  static std::vector<float> brute_features(const std::vector<int32_t>& events, const FeaturePoints& points, float scale,
                                           size_t basis_rows, std::vector<float>& means) {
    const size_t rows = events.size(), p = size_t(points.count());
    std::vector<float> x(rows * p);
    means.assign(p, 0.0f);
    for (size_t j = 0; j < p; ++j) {
      double sum = 0.0;
      int32_t had = 0;
      for (size_t r = 0; r < rows; ++r) {
        x[j * rows + r] = feature(events[r], points.offsets[j], points.channels[j], scale);
        if (r < basis_rows && !feature_missing(x[j * rows + r])) sum += double(x[j * rows + r]), ++had;
      }
      if (had > 0) means[j] = float(sum / double(had));
    }
    return x;
  }
  static void fill(std::vector<float>& x, size_t rows, const std::vector<float>& means) {
    for (size_t j = 0; j < means.size(); ++j)
      for (size_t r = 0; r < rows; ++r)
        if (feature_missing(x[j * rows + r])) x[j * rows + r] = means[j];
  }
  // Eigenvectors of the covariance of the first rows of x (p features, ld rows).
  static std::vector<float> axes_of(const std::vector<float>& x, int32_t p, int32_t ld) {
    std::vector<float> cov(size_t(p) * size_t(p)), v(size_t(p) * size_t(p), 0.0f);
    covariance_matrix(x.data(), p, ld, ld, cov.data());
    int32_t status = 0;
    jacobi(cov.data(), v.data(), p, status);
    return v;
  }

 private:
  int32_t kept_selection_ = 0, kept_limit_ = 0, kept_dims_ = 0;
  bool kept_equal_ = false, kept_multiplicative_ = false;
  float kept_sigma_ = 0.0f, kept_norm_ = 0.0f, kept_window_ = 0.0f;
  int64_t kept_pairs_ = 0;
};

// A template fills only its reference event's channel (the list's second
// event: event 2, channel 1), with the mean (and spread) of the events
// whose own record lies there (1, 2 and 5); every other channel is 0 and
// no template channel: channel 2 holds the cluster's events 3 and 4, and
// channel 3 a record of event 5's time, event 6's own spike. (Before, each
// channel took every event with a record of its time stamp there: channel
// 1 also event 3 in its 104 ms record, channel 2 events 2, 3 and 4, channel
// 3 event 5 in event 6's record.)
TEST_F(OwnTimeReaders, TemplateChannelsAverageTheEventsWithARecordThere) {
  n_clusters = 2;
  ASSERT_EQ(n_template_points, 26);
  ASSERT_EQ(event_channel[events_of(1)[1]], 1) << "the reference event lies on channel 1";
  for (bool raw : {false, true}) {
    SCOPED_TRACE(raw ? "raw build" : "interpolated build");
    ASSERT_TRUE(raw ? make_cluster_template_raw(1) : make_cluster_template(1));
    for (int32_t c = 1; c <= own_time::channels; ++c) {
      std::vector<int32_t> covering;
      if (c == 1)
        for (int32_t i : events_of(1))
          if (record_on(i, c) != 0) covering.push_back(i);
      const std::vector<size_t> expected_counts = {3, 0, 0, 0};  // channel 1: events 1, 2, 5
      ASSERT_EQ(covering.size(), expected_counts[size_t(c - 1)]) << "channel " << c;
      for (int32_t p = 1; p <= n_template_points; ++p) {
        double sum = 0.0, sum2 = 0.0;
        for (int32_t i : covering) {
          const double v = sample_on(c, record_on(i, c), lo + p - 1);
          sum += v;
          sum2 += v * v;
        }
        const double m = double(covering.size());
        const float mean = covering.empty() ? 0.0f : float(sum / m);
        EXPECT_EQ(cluster_templates(1, c, p), mean) << "channel " << c << " point " << p;
        // The sample deviation; 8 µV where it is 0 or cannot be had (one event).
        const double q = covering.size() > 1 ? std::max(sum2 - sum * sum / m, 0.0) : 0.0;
        float sd = q > 0.0 ? float(std::sqrt(q / (m - 1.0))) : 8.0f / uv_per_bit;
        if (covering.empty()) sd = 0.0f;
        EXPECT_NEAR(template_sd(1, c, p), sd, 1e-3f * std::max(1.0f, sd)) << "channel " << c << " point " << p;
      }
    }
  }
  ASSERT_EQ(n_template_channels[1], 1);
  EXPECT_EQ(template_channels(1, 1), 1);
}

// A feature on a channel without the event's record takes the feature's
// mean over the events that have it, in the covariance and in the
// projection: cluster 1's principal components, the pair (1, 2)'s, and the
// pair overlap measure, each against the same computation on features
// read from the recording's table.
TEST_F(OwnTimeReaders, MissingFeaturesTakeTheMeanOfTheEventsThatHaveThem) {
  n_clusters = 2;
  pc_point_selection = pc_points_max_variance;
  pc_point_limit = 40;
  set_list(1, {1, 2});
  set_list(2, {2, 3});
  // Templates tall enough for every channel set to pass the channel tests,
  // and spreads that rank points on both channels of each list.
  auto v = [](int32_t p) { return -50.0f * float(p); };
  set_template(1, 1, v, [](int32_t p) { return 100.0f - float(std::abs(p - 10)); });
  set_template(1, 2, v, [](int32_t p) { return 99.5f - float(std::abs(p - 10)); });
  set_template(2, 2, v, [](int32_t p) { return 100.0f - float(std::abs(p - 8)); });
  set_template(2, 3, v, [](int32_t p) { return 99.5f - float(std::abs(p - 12)); });

  // The sampling itself: a missing feature is marked as such.
  FeaturePoints points;
  select_pc_points(points, 1);
  ASSERT_EQ(points.count(), 40);
  std::vector<float> row(40);
  sample_event_features(4, event_time[4], 0, points.offsets.data(), points.channels.data(), 40, 2.0f, row.data());
  for (int32_t j = 0; j < 40; ++j) {
    const float expected = feature(4, points.offsets[size_t(j)], points.channels[size_t(j)], 2.0f);
    if (points.channels[size_t(j)] == 1)
      EXPECT_TRUE(feature_missing(row[j])) << "event 4 has no record of 107 ms on channel 1";
    else
      EXPECT_EQ(row[j], expected);
  }

  // Cluster 1.
  const float scale = compute_pc_voltage_scale();
  const std::vector<int32_t> members = events_of(1);
  const int32_t m = int32_t(members.size()), p = points.count();
  std::vector<float> means;
  std::vector<float> x = brute_features(members, points, scale, size_t(m), means);
  fill(x, size_t(m), means);
  std::vector<float> axes = axes_of(x, p, m);
  std::vector<float> pc(size_t(m) * 2, -1.0f);
  ASSERT_TRUE(cluster_principal_components(pc.data(), m, 1));
  for (int32_t r = 0; r < m; ++r) {
    std::vector<float> xr(static_cast<size_t>(p));
    for (int32_t j = 0; j < p; ++j) xr[size_t(j)] = x[size_t(j) * size_t(m) + size_t(r)];
    for (int32_t d = 0; d < 2; ++d)
      EXPECT_FLOAT_EQ(pc[size_t(d) * size_t(m) + size_t(r)],
                      vector_dot_product(&axes[size_t(d) * size_t(p)], xr.data(), p))
          << "event " << members[size_t(r)] << " component " << d + 1;
  }

  // The pair: axes from the equal-numbers subset, every event projected.
  FeaturePoints pair_points;
  select_pair_pc_points(1, 2, 0.0f, 0, pair_points, n_clusters + 1);
  const int32_t pp = std::min(pair_points.count(), pc_point_cap());
  pair_points.offsets.resize(size_t(pp));
  pair_points.channels.resize(size_t(pp));
  ASSERT_GE(pp, 2);
  std::vector<int32_t> chosen;
  int32_t n_chosen = 0;
  select_pair_events_capped(1, 2, chosen, n_chosen);
  std::vector<float> pair_means;
  std::vector<float> xc = brute_features(chosen, pair_points, scale, chosen.size(), pair_means);
  fill(xc, chosen.size(), pair_means);
  const std::vector<float> pair_axes = axes_of(xc, pp, int32_t(chosen.size()));
  std::vector<int32_t> both = members;
  for (int32_t i : events_of(2)) both.push_back(i);
  std::sort(both.begin(), both.end());
  std::vector<float> unused;
  std::vector<float> xb = brute_features(both, pair_points, scale, 0, unused);
  fill(xb, both.size(), pair_means);
  int32_t rows = int32_t(both.size());
  std::vector<float> pair_pc(size_t(rows) * 2, -1.0f);
  ASSERT_TRUE(pair_principal_components(pair_pc.data(), rows, 1, 2, 0));
  ASSERT_EQ(rows, int32_t(both.size()));
  for (int32_t r = 0; r < rows; ++r) {
    std::vector<float> xr(static_cast<size_t>(pp));
    for (int32_t j = 0; j < pp; ++j) xr[size_t(j)] = xb[size_t(j) * both.size() + size_t(r)];
    for (int32_t d = 0; d < 2; ++d)
      EXPECT_FLOAT_EQ(pair_pc[size_t(d) * size_t(rows) + size_t(r)],
                      vector_dot_product(&pair_axes[size_t(d) * size_t(pp)], xr.data(), pp))
          << "event " << both[size_t(r)] << " component " << d + 1;
  }

  // The overlap measure: the same axes (features without the scale), the
  // proportional subset compared by nearest neighbours.
  std::vector<float> overlap_means;
  std::vector<float> xo = brute_features(chosen, pair_points, 1.0f, chosen.size(), overlap_means);
  fill(xo, chosen.size(), overlap_means);
  const std::vector<float> overlap_axes = axes_of(xo, pp, int32_t(chosen.size()));
  std::vector<int32_t> compared;
  int32_t na = 0, nb = 0;
  select_pair_events_for_overlap(1, 2, compared, na, nb);
  std::vector<float> xn = brute_features(compared, pair_points, 1.0f, 0, unused);
  fill(xn, compared.size(), overlap_means);
  const int32_t dims = 2;
  std::vector<float> coords(compared.size() * dims);
  for (size_t r = 0; r < compared.size(); ++r) {
    std::vector<float> xr(static_cast<size_t>(pp));
    for (int32_t j = 0; j < pp; ++j) xr[size_t(j)] = xn[size_t(j) * compared.size() + r];
    for (int32_t d = 0; d < dims; ++d)
      coords[r * dims + size_t(d)] = vector_dot_product(&overlap_axes[size_t(d) * size_t(pp)], xr.data(), pp);
  }
  float overlap = -5.0f;
  compute_pair_overlap(1, 2, n_clusters + 1, overlap, 0.0f, 0);
  EXPECT_FLOAT_EQ(overlap, nearest_neighbour_overlap(coords.data(), na, nb, dims));
}

// The amplitude histograms that choose "max entropy" points bin only the
// events whose own record lies on the channel, and take the probabilities
// over the events binned: for cluster 1 channel 1 holds three events,
// channel 2 two, channels 3 and 4 none (channel 3's record of event 5's
// time is event 6's).
TEST_F(OwnTimeReaders, EntropyBinsOnlyTheEventsWithARecordOnTheChannel) {
  n_clusters = 2;
  set_list(1, {1});
  // Brute-force entropy over the events of `events` with a record on c, at
  // offset o, amplitudes in 5 µV bins, those beyond the end bins left out
  // (clamp: counted in the end bins).
  auto entropy = [](const std::vector<int32_t>& events, int32_t c, int32_t o, bool clamp) {
    std::vector<int32_t> bins(201, 0);
    int32_t n = 0;
    for (int32_t i : events) {
      const int64_t k = record_on(i, c);
      if (k == 0) continue;
      const float x = (float(sample_on(c, k, o)) * uv_per_bit + 1000.0f) / 5.0f - 200.0f;
      int32_t b = int32_t(clamp ? std::clamp(x, -100.0f, 100.0f) : std::trunc(x));
      if (b < -100 || b > 100) continue;
      ++bins[size_t(b + 100)];
      ++n;
    }
    float h = 0.0f;
    for (int32_t count : bins)
      if (count > 0) {
        const float pr = float(count) / float(n);
        h -= pr * std::log(pr);
      }
    return h;
  };
  const std::vector<int32_t> members = events_of(1);
  FeaturePoints candidates;
  std::vector<float> expected;
  for (int32_t c = 1; c <= own_time::channels; ++c) {
    const float d = 50.0f * float(c - 1);
    const float w = std::exp(-d * d / 80000.0f);
    for (int32_t p = 1; p <= n_template_points; ++p) {
      candidates.add(lo + p - 1, c);
      expected.push_back(w * entropy(members, c, lo + p - 1, false));
    }
  }
  FeaturePoints ranked;
  std::vector<float> ranked_expected;
  rank_feature_candidates(candidates, expected, ranked, &ranked_expected);
  FeaturePoints points;
  std::vector<float> scores;
  get_pc_candidate_points(0, 0, points, 1, false, &scores);
  ASSERT_EQ(points.count(), ranked.count());
  EXPECT_EQ(points.offsets, ranked.offsets);
  EXPECT_EQ(points.channels, ranked.channels);
  ASSERT_EQ(scores.size(), ranked_expected.size());
  for (size_t j = 0; j < scores.size(); ++j)
    EXPECT_FLOAT_EQ(scores[j], ranked_expected[j]) << "candidate " << j << " on channel " << points.channels[j];

  // The union selection's entropy of the pair (1, 2) over channels 1..3.
  set_list(2, {3, 2});
  std::vector<int32_t> pair_events;
  int32_t na = 0, nb = 0;
  select_pair_events(1, 2, pair_events, na, nb);
  FeaturePoints union_candidates;
  std::vector<float> union_expected;
  for (int32_t c : {1, 3, 2})
    for (int32_t p = 1; p <= n_template_points; ++p) {
      union_candidates.add(lo + p - 1, c);
      union_expected.push_back(entropy(pair_events, c, lo + p - 1, true));
    }
  FeaturePoints union_ranked;
  rank_feature_candidates(union_candidates, union_expected, union_ranked);
  cut_feature_points_to_limit(union_ranked);
  FeaturePoints union_points;
  select_pair_pc_points_on_union(1, 2, 0.0f, 0, UnionPointSelection::amplitude_entropy, union_points);
  EXPECT_EQ(union_points.offsets, union_ranked.offsets);
  EXPECT_EQ(union_points.channels, union_ranked.channels);
}

// Matching an event against a template reads each template channel where
// it holds the event at its own time; an event that no template channel
// holds is not moved. Event 4 (channel 2, 107 ms) carries cluster 1's
// shape 2 samples late, and channel 1's record in its slot (104 ms) the
// shape 4 samples early, much deeper.
TEST_F(OwnTimeReaders, MatchingReadsTheChannelsThatHoldTheEventAtItsTime) {
  n_clusters = 2;
  realignment_window_ms = 0.25f;  // 8 samples either way
  auto shape = [](int32_t offset) {
    const double x = double(offset);
    return -100.0 * std::exp(-x * x / 4.0) + 30.0 * std::exp(-(x - 4.0) * (x - 4.0) / 9.0);
  };
  auto write = [&](int32_t c, int64_t k, int32_t late, double depth) {
    for (int32_t p = 0; p < own_time::s; ++p)
      voltage_data(own_time::first_sample(k, own_time::s) + p, c) =
          int16_t(std::lround(depth * shape(p - own_time::s / 2 - late) / 100.0));
  };
  write(2, 2, 2, 100.0);   // event 4's own record
  write(1, 2, -4, 400.0);  // channel 1's 104 ms record, in the same slot
  for (int32_t p = 1; p <= n_template_points; ++p) {
    cluster_templates.at(1, 1, p) = float(shape(lo + p - 1));
    cluster_templates.at(1, 2, p) = float(shape(lo + p - 1));
    template_sd.at(1, 1, p) = template_sd.at(1, 2, p) = 10.0f;
  }
  for (bool multiplicative : {false, true}) {
    SCOPED_TRACE(multiplicative ? "product matching" : "squared differences");
    use_multiplicative_matching = multiplicative;
    set_list(1, {1, 2});
    int32_t t = 0;
    float f = 0.0f;
    ASSERT_TRUE(matched_event_time(4, 1, t, f));
    EXPECT_NEAR(double(t) + double(f), double(event_time[4]) + 2.0, 0.5)
        << "the shape on its own channel lies 2 samples late";
    // A template on channel 1 alone: no channel holds event 4 at its time.
    set_list(1, {1});
    EXPECT_FALSE(matched_event_time(4, 1, t, f));
    const int32_t before = event_time[4];
    float shift = 1.0f;
    realign_event(4, shift);
    EXPECT_EQ(event_time[4], before);
    EXPECT_EQ(shift, 0.0f);
  }

  // Alignment to the main channel's trough: event 2 (channel 1, 104 ms)
  // moves to its own record's trough, 4 samples early; event 3 (channel 2,
  // 104 ms), whose time channel 1's record shares, is another spike there
  // and stays, as event 4 (107 ms) does. (Before, event 3 was read in
  // channel 1's 104 ms record and moved with it.)
  set_list(1, {1});
  std::vector<int32_t> times(size_t(n_events) + 1);
  for (int32_t i = 1; i <= n_events; ++i) times[size_t(i)] = event_time[i];
  realign_events_in_cluster(1, 2);
  EXPECT_EQ(event_time[2], times[2] - 4);
  EXPECT_EQ(event_time[3], times[3]);
  EXPECT_EQ(event_time[4], times[4]);

  // The centre of gravity over the main channel and its neighbour (channel
  // 2), each read where the event's own record lies: channel 1 alone for
  // the events of channel 1; the events of channel 2 have no record on the
  // main channel and stay.
  for (int32_t i = 1; i <= n_events; ++i) event_time[i] = times[size_t(i)], event_time_offset[i] = 0.0f;
  keep(channel_neighbours[1]);
  channel_neighbours[1] = {1, 2, 0, 0, 0, 0, 0};
  const int32_t h = 12;  // half the template window, 0.4 ms
  std::vector<float> g(size_t(n_events) + 1, 0.0f);
  for (int32_t i : events_of(1)) {
    if (record_on(i, 1) == 0) continue;
    float sw = 0.0f, ss = 0.0f;
    for (int32_t c : {1, 2}) {
      if (record_on(i, c) == 0) continue;
      const int64_t at = own_time::position_on(*rec_, i, c);
      for (int32_t x = -h; x <= h; ++x) {
        const float sq = float(voltage_data(at + x, c)) * float(voltage_data(at + x, c));
        sw += sq;
        ss += float(x) * sq;
      }
    }
    g[size_t(i)] = ss / sw;
  }
  realign_events_in_cluster(1, 8);
  for (int32_t i : events_of(1)) {
    EXPECT_EQ(event_time[i], times[size_t(i)] + int32_t(std::trunc(g[size_t(i)]))) << "event " << i;
    EXPECT_EQ(event_time_offset[i], g[size_t(i)] - std::trunc(g[size_t(i)])) << "event " << i;
  }
}

}  // namespace
