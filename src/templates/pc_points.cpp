// Choice of the feature points of principal components.
#include "templates/pc_points.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

#include "core/autosort_settings.h"
#include "core/channel_geometry.h"
#include "core/cluster_events.h"
#include "core/event_list.h"
#include "core/recording_model.h"
#include "core/template_arrays.h"
#include "core/template_settings.h"
#include "numerics/edit_descriptors.h"
#include "numerics/sinc_interpolation.h"
#include "numerics/small_conversions.h"
#include "numerics/sorting.h"
#include "platform/run_log.h"
#include "templates/pair_events.h"
#include "templates/pc_sampling.h"
#include "templates/template_builds.h"

namespace {

// Builds the list of (offset, channel) places for one cluster from its template or its events. The
// distributed method writes its places straight into the output, while the others score places in
// a Candidates list that is ranked by descending score. select_pc_points then cuts the ranking to
// pc_point_cap(), whereas get_pc_candidate_points hands it back uncut. Template points, channels
// and list positions count from 1, so template point p lies at offset s0 + p - 1.
constexpr float near_channel_um = 200.0f;
constexpr int32_t max_entropy_events = 10000;
constexpr int32_t entropy_half_bins = 100;  // bins -100..100, 5 µV wide

// Candidates with their scores, collected until 5000 are stored.
struct Candidates {
  // points and scores grow together through add, so index i means the same candidate in both.
  FeaturePoints points;
  std::vector<float> scores;
  bool full() const { return points.count() >= max_pc_candidates; }
  // Once the list is full, later candidates are dropped whatever their score: the limit keeps the
  // first ones in scan order, not the best ones.
  void add(int32_t offset, int32_t channel, float score) {
    if (full()) return;
    points.add(offset, channel);
    // A score that cannot be had (NaN) ranks below every other.
    scores.push_back(score == score ? score : -std::numeric_limits<float>::infinity());
  }
  void rank_into(FeaturePoints& out, std::vector<float>* ranked_scores = nullptr) const {
    rank_feature_candidates(points, scores, out, ranked_scores);
  }
};

void cut_to_limit(FeaturePoints& points) { cut_feature_points_to_limit(points); }

// The first entry of list k, or 0 when the slot, the list or the channel number is out of range.
// Callers take 0 as "no points".
int32_t main_channel(int32_t k) {
  if (k < 1 || k > TemplateChannelLists::max_lists || n_template_channels[k] < 1 || !template_channels.allocated())
    return 0;
  const int32_t m = template_channels(k, 1);
  return (m >= 1 && m <= n_channels) ? m : 0;
}

// The clamp keeps loops over j inside the list, and a result of 0 makes them run no turns.
int32_t n_list_channels(int32_t k) {
  if (k < 1 || k > TemplateChannelLists::max_lists || !template_channels.allocated()) return 0;
  return std::clamp(n_template_channels[k], 0, TemplateChannelLists::list_length);
}

float T(int32_t k, int32_t ch, int32_t p) { return cluster_templates(k, ch, p); }

void max_variance(Candidates& c, int32_t k, int32_t s0) {
  for (int32_t j = 1; j <= n_list_channels(k) && !c.full(); ++j) {
    const int32_t ch = template_channels(k, j);
    for (int32_t p = 1; p <= n_template_points && !c.full(); ++p) c.add(s0 + p - 1, ch, template_sd(k, ch, p));
  }
}

void voltage_plus_gradient(Candidates& c, int32_t k, int32_t s0) {
  for (int32_t j = 1; j <= n_list_channels(k) && !c.full(); ++j) {
    const int32_t ch = template_channels(k, j);
    // The central difference reads p - 1 and p + 1, so the first and last template points cannot
    // be candidates. With template values 10, 30 and 50 around p the score is |50 - 10| + 0.5 x 30
    // = 55.
    for (int32_t p = 2; p <= n_template_points - 1 && !c.full(); ++p)
      c.add(s0 + p - 1, ch, std::fabs(T(k, ch, p + 1) - T(k, ch, p - 1)) + 0.5f * std::fabs(T(k, ch, p)));
  }
}

// Values 2 and 3: every unmasked channel nearer than 200 µm to the main
// channel, in channel order.
void near_channel_points(Candidates& c, int32_t k, int32_t s0, bool gradient) {
  const int32_t m = main_channel(k);
  if (m == 0) return;
  for (int32_t ch = 1; ch <= n_channels && !c.full(); ++ch) {
    // The negated test also skips a channel whose distance is NaN. The main channel gets no
    // exemption from the mask.
    if (channel_masked[ch] || !(channel_distance(m, ch) < near_channel_um)) continue;
    if (gradient) {
      for (int32_t p = 2; p <= n_template_points - 1 && !c.full(); ++p)
        c.add(s0 + p - 1, ch, std::fabs(T(k, ch, p + 1) - T(k, ch, p - 1)));
    } else {
      for (int32_t p = 1; p <= n_template_points && !c.full(); ++p) c.add(s0 + p - 1, ch, std::fabs(T(k, ch, p)));
    }
  }
}

void distributed(FeaturePoints& out, int32_t k, int32_t s0) {
  const int32_t nch = n_list_channels(k);
  std::vector<int32_t> channels;
  std::vector<float> pp;
  for (int32_t j = 1; j <= nch; ++j) {
    const int32_t ch = template_channels(k, j);
    // The start values lie beyond any real voltage, so the first template point replaces both and
    // hi - lo becomes the peak-to-peak height.
    float hi = -1e20f, lo = 1e20f;
    for (int32_t p = 1; p <= n_template_points; ++p) hi = std::max(hi, T(k, ch, p)), lo = std::min(lo, T(k, ch, p));
    channels.push_back(ch);
    pp.push_back(hi - lo);
  }
  distribute_points_by_height(channels, pp, s0, out);
}

}  // namespace

int32_t pc_point_cap() { return std::clamp(pc_point_limit, 1, max_pc_points); }

void distribute_points_by_height(const std::vector<int32_t>& channels, const std::vector<float>& heights, int32_t s0,
                                 FeaturePoints& out) {
  out.clear();
  const int32_t s1 = template_window_last_offset();
  const int32_t limit = pc_point_cap();
  float total = 0.0f;
  for (float h : heights) total += h;
  for (size_t j = 0; j < channels.size() && j < heights.size(); ++j) {
    // Points in proportion to the channel's height: the step is infinite
    // (one point at s0) for a flat channel.
    const float step = float(n_template_points) / (heights[j] * float(limit) / total);
    bool first = true;
    int32_t last = 0;
    for (float t = float(s0); t < float(s1); t += step) {
      const int32_t i = int32_t(std::lround(t));
      // A step below 1 can round to the same offset twice running, and the repeat is left out. The
      // first flag is needed because last starts at 0, which may itself be a real offset. The
      // limit counts the points of all channels together, so rounding excess is taken from the
      // later channels.
      if ((first || i != last) && out.count() < limit) out.add(i, channels[j]);
      first = false;
      last = i;
      // When every height is 0 the share is 0 / 0 and the step NaN, which also leaves one point at
      // s0. A step of zero or less would never bring t to s1.
      if (!(step > 0.0f) || !std::isfinite(step)) break;
    }
  }
}

void rank_feature_candidates(const FeaturePoints& candidates, const std::vector<float>& scores, FeaturePoints& out,
                             std::vector<float>* ranked_scores) {
  // By descending score: the index sort's ascending order read from the end.
  const int32_t n = std::min(candidates.count(), int32_t(scores.size()));
  std::vector<int32_t> order(static_cast<size_t>(n));
  index_sort(n, scores.data(), order.data());
  // out is emptied before the candidates are read, so the two must be different lists.
  out.clear();
  if (ranked_scores != nullptr) ranked_scores->clear();
  for (int32_t r = n; r >= 1; --r) {
    // Both the rank r and the indices in order count from 1, hence the two subtractions. Scores 3,
    // 9, 5 give the order 1, 3, 2, which read from the end yields 9, 5, 3.
    const size_t q = size_t(order[size_t(r - 1)] - 1);
    out.add(candidates.offsets[q], candidates.channels[q]);
    if (ranked_scores != nullptr) ranked_scores->push_back(scores[q]);
  }
}

// Dropping the tail keeps the best points only if the list was ranked beforehand.
void cut_feature_points_to_limit(FeaturePoints& points) {
  const int32_t cap = pc_point_cap();
  if (points.count() > cap) {
    points.offsets.resize(size_t(cap));
    points.channels.resize(size_t(cap));
  }
}

void select_pc_points(FeaturePoints& points, int32_t k) {
  points.clear();
  const int32_t s0 = template_window_first_offset();
  Candidates c;
  int32_t method = pc_point_selection;
  if (method < pc_points_max_variance || method > pc_points_voltage_plus_gradient) {
    platform::run_log_write(list_directed("Error in pc_point_selection flag"));
    platform::run_log_write(list_directed(method, -1, 1, 0));
    method = pc_points_max_variance;
  }
  switch (method) {
    // No cut follows here, because the spreading already stops at the limit.
    case pc_points_distributed:
      distributed(points, k, s0);
      return;
    // The pair arguments are unused in single mode, so zeros are passed.
    case pc_points_max_entropy:
      get_pc_candidate_points(0, 0, points, k, false);
      cut_to_limit(points);
      return;
    case pc_points_max_variance:
      max_variance(c, k, s0);
      break;
    case pc_points_voltage_magnitude:
      near_channel_points(c, k, s0, false);
      break;
    case pc_points_voltage_gradient:
      near_channel_points(c, k, s0, true);
      break;
    // The range check above leaves only voltage plus gradient for this branch.
    default:
      voltage_plus_gradient(c, k, s0);
      break;
  }
  c.rank_into(points);
  cut_to_limit(points);
}

void get_pc_candidate_points(int32_t a, int32_t b, FeaturePoints& points, int32_t k, bool pair_mode,
                             std::vector<float>* scores) {
  points.clear();
  if (scores != nullptr) scores->clear();
  std::vector<int32_t> events;
  if (pair_mode) {
    int32_t na = 0, nb = 0;
    select_pair_events(a, b, events, na, nb);
  } else {
    list_cluster_events(k, events);
  }
  const int32_t total = int32_t(events.size());
  if (total > max_entropy_events) {
    std::vector<int32_t> kept(max_entropy_events);
    for (int32_t i = 1; i <= max_entropy_events; ++i) {
      // Picks events at even spacing over the whole list. With 25000 events the spacing is 2.5,
      // giving positions 1, 3, 6, 8 and so on. The clamp guards the index against float rounding.
      const int32_t pos = int32_t(float(i - 1) * float(total) / float(max_entropy_events) + 1.0f);
      kept[size_t(i - 1)] = events[size_t(std::clamp(pos, 1, total) - 1)];
    }
    events.swap(kept);
  }
  const int32_t m = main_channel(k);
  if (m == 0) return;
  const int32_t s0 = template_window_first_offset();
  Candidates c;
  std::vector<int32_t> steps(events.size());
  // The sub-sample step depends on the event alone, so it is worked out once and reused for every
  // channel and point.
  for (size_t e = 0; e < events.size(); ++e) steps[e] = interpolation_step_of(event_time_offset[events[e]]);
  // Each event's place on the channel binned, and whether the channel holds
  // its own record: only those events are binned.
  EventPlaces places(events);
  std::vector<int32_t> bins(2 * entropy_half_bins + 1);
  for (int32_t ch = 1; ch <= n_channels && !c.full(); ++ch) {
    const float d = channel_distance(m, ch);
    // The weight is 1 at the main channel and about 0.61 at 200 µm, so a distant channel needs
    // more varied amplitudes to rank equally.
    const float w = std::exp(-d * d / 80000.0f);
    if (!(w > 0.001f) || channel_masked[ch]) continue;
    // Must come before held and at, which answer for the channel set last.
    places.on_channel(ch);
    for (int32_t p = 1; p <= n_template_points && !c.full(); ++p) {
      std::fill(bins.begin(), bins.end(), 0);
      int32_t counted = 0;
      for (size_t e = 0; e < events.size(); ++e) {
        if (!places.held(e)) continue;
        const float v = sample_voltage(places.at(e) + s0 + p - 1, ch, steps[e]);
        // The constants cancel to µV / 5: 12 µV gives 1012 / 5 - 200 = 2.4, so bin 2.
        const int32_t bin = trunc_to_int((v * uv_per_bit + 1000.0f) / 5.0f - 200.0f);  // saturates at any µV per bit
        // Values outside the histogram are left out of counted too, so the probabilities still sum
        // to 1.
        if (bin < -entropy_half_bins || bin > entropy_half_bins) continue;
        ++bins[size_t(bin + entropy_half_bins)];
        ++counted;
      }
      // Entropy in natural-log units: 0 when all events share one bin, about 0.69 when they split
      // evenly over two. Empty bins are skipped because 0 x log(0) would be NaN. A point with no
      // counted event keeps 0 and is still a candidate.
      float entropy = 0.0f;
      if (counted > 0)
        for (int32_t n : bins)
          if (n > 0) {
            const float pr = float(n) / float(counted);
            entropy -= pr * std::log(pr);
          }
      c.add(s0 + p - 1, ch, w * entropy);
    }
  }
  c.rank_into(points, scores);
}

// Needs descending scores, since the first is taken as the top. Scores 100, 40, 6, 4 have the
// threshold 5 and return 3; a list of zeros is counted in full because the comparison is strict.
int32_t cut_scores_below_five_percent(const std::vector<float>& ranked_scores) {
  if (ranked_scores.empty()) return 0;
  const float top = ranked_scores.front();
  for (size_t i = 0; i < ranked_scores.size(); ++i)
    if (ranked_scores[i] < 0.05f * top) return int32_t(i);
  return int32_t(ranked_scores.size());
}
