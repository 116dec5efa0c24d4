// Event subsets and feature points of cluster pairs.
#include "templates/pair_events.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "core/autosort_settings.h"
#include "core/cluster_events.h"
#include "core/event_list.h"
#include "core/recording_model.h"
#include "core/template_arrays.h"
#include "core/template_settings.h"
#include "numerics/sinc_interpolation.h"
#include "detection/alignment_kernels.h"
#include "platform/run_log.h"
#include "templates/pc_sampling.h"
#include "templates/template_builds.h"
#include "templates/template_channels.h"
#include "templates/template_measures.h"

namespace {

// Entry i (1..n) of an even subsample of a list of m: position
// floor((i - 1) m / n) + 1.
void append_subsample(const std::vector<int32_t>& all, int32_t n, std::vector<int32_t>& list) {
  // The product is taken in 64 bits because (i - 1) * m can pass the 32-bit range. With m = 10 and
  // n = 4 the zero-based positions are 0, 2, 5 and 7. No entry repeats as long as n <= m, and n =
  // m takes the whole list.
  const int64_t m = int64_t(all.size());
  for (int64_t i = 1; i <= n; ++i) list.push_back(all[size_t((i - 1) * m / n)]);
}

// A template value of cluster k at point p, read `shift` samples earlier
// when k is the shifted cluster.
float pair_template_value(int32_t k, int32_t ch, int32_t p, float shift, bool shifted) {
  if (!shifted) return cluster_templates(k, ch, p);
  // With p = 5, shift = 0.25 and a depth of 10, x is 4.75: whole point 4 and sub-sample step
  // trunc(7.5) = 7.
  const float x = float(p) - shift;
  const float i = std::trunc(x);
  const int32_t q = int32_t(std::trunc(float(interpolation_depth) * (x - i)));
  return interpolated_template_value(k, ch, int32_t(i), q);
}

}  // namespace

// The list holds a's events first and then b's, so n_a is also the index where b's part starts. Up
// to max_pair_events are taken whole; beyond that each cluster is thinned in proportion to its
// size.
void select_pair_events(int32_t a, int32_t b, std::vector<int32_t>& list, int32_t& n_a, int32_t& n_b) {
  std::vector<int32_t> ea, eb;
  list_cluster_events(a, ea);
  list_cluster_events(b, eb);
  const int64_t na = int64_t(ea.size()), nb = int64_t(eb.size());
  list.clear();
  if (na + nb <= max_pair_events) {
    n_a = int32_t(na);
    n_b = int32_t(nb);
  } else {
    // Both quotients round down, so the total can be one below the limit.
    const int64_t ka = max_pair_events * na / (na + nb), kb = max_pair_events * nb / (na + nb);
    // A small cluster keeps ten events, or all it has when fewer, and the other fills the rest.
    // Were the limit 1000, clusters of 20 and 3980 would give ka = 5, hence 10 and 990. The larger
    // cluster then has at least as many events as are asked of it, so none is listed twice.
    if (ka < 10) {
      n_a = na >= 10 ? 10 : int32_t(na);
      n_b = max_pair_events - n_a;
    } else if (kb < 10) {
      n_b = nb >= 10 ? 10 : int32_t(nb);
      n_a = max_pair_events - n_b;
    } else {
      n_a = int32_t(ka);
      n_b = int32_t(kb);
    }
  }
  list.reserve(size_t(n_a + n_b));
  if (n_a > 0) append_subsample(ea, n_a, list);
  if (n_b > 0) append_subsample(eb, n_b, list);
}

void select_pair_events_for_overlap(int32_t a, int32_t b, std::vector<int32_t>& list, int32_t& n_a, int32_t& n_b) {
  select_pair_events(a, b, list, n_a, n_b);
}

void select_pair_events_capped(int32_t a, int32_t b, std::vector<int32_t>& list, int32_t& n) {
  std::vector<int32_t> ea, eb;
  list_cluster_events(a, ea);
  list_cluster_events(b, eb);
  // Both clusters contribute the same number, bounded by the smaller one: 30 and 500 events give
  // 30 each if the cap allows. An empty cluster makes k 0, which leaves the list empty and skips
  // the subsampling.
  const int32_t k = int32_t(std::min<size_t>({ea.size(), eb.size(), size_t(max_equal_pair_events)}));
  list.clear();
  if (k > 0) {
    append_subsample(ea, k, list);
    append_subsample(eb, k, list);
  }
  // n is the length of the whole list; a's events are the first half and b's the second.
  n = 2 * k;
}

// Fills the slot with the average of both templates weighted by event count, on every channel,
// with one cluster optionally shifted. The slot's previous template is overwritten, so passing a
// or b as the slot loses that cluster's own.
bool make_pair_template(int32_t a, int32_t b, int32_t slot, float shift, int32_t shift_cluster) {
  if (slot < 1 || slot > TemplateChannelLists::max_lists || slot > max_template_clusters) return false;
  if (!cluster_templates.ensure_slot(slot) || !template_sd.ensure_slot(slot)) return false;
  const int32_t na = count_cluster_events(a), nb = count_cluster_events(b);
  // Two empty clusters weigh equally (their templates are what is left).
  const float fa = na + nb > 0 ? float(na) / float(na + nb) : 0.5f;
  // The weights sum to 1: 30 and 10 events give 0.75 and 0.25.
  const float fb = na + nb > 0 ? float(nb) / float(na + nb) : 0.5f;
  // At most one side is shifted, a taking precedence if both numbers are equal. A shift_cluster
  // that is neither a nor b leaves both in place.
  const bool shift_a = shift_cluster == a, shift_b = shift_cluster == b && !shift_a;
  const int32_t points = std::clamp(n_template_points, 0, max_template_points);
  for (int32_t ch = 1; ch <= n_channels; ++ch) {
    float* t = cluster_templates.row(slot, ch);
    float* s = template_sd.row(slot, ch);
    // A failure here can leave earlier channels of the slot already rewritten, so the slot is not
    // to be used after false.
    if (t == nullptr || s == nullptr) return false;
    for (int32_t p = 1; p <= points; ++p) {
      const float va = pair_template_value(a, ch, p, shift, shift_a);
      const float vb = pair_template_value(b, ch, p, shift, shift_b);
      t[p - 1] = fa * va + fb * vb;
      const float sa = template_sd(a, ch, p), sb = template_sd(b, ch, p);
      // Spreads combine as weighted variances: 3 and 4 at equal weights give sqrt(12.5), about
      // 3.54. This is the spread within the clusters; a difference between their means adds
      // nothing to it.
      s[p - 1] = std::sqrt(fa * sa * sa + fb * sb * sb);
    }
  }
  get_pair_template_channels(a, b, slot, fa, fb);
  return true;
}

void select_pair_pc_points(int32_t a, int32_t b, float shift, int32_t shift_cluster, FeaturePoints& points,
                           int32_t slot) {
  // Cleared first, so a missing slot leaves the caller with an empty selection.
  points.clear();
  if (!make_pair_template(a, b, slot, shift, shift_cluster)) {
    platform::run_log_write("No template slot " + std::to_string(slot) + " for the pair of clusters " +
                            std::to_string(a) + " and " + std::to_string(b));
    return;
  }
  if (pc_point_selection == pc_points_max_entropy) {
    get_pc_candidate_points(a, b, points, slot, true);
    // Only the first cap points survive, in the order they were delivered. Offsets and channels
    // are parallel arrays and must be cut to the same length.
    const int32_t cap = pc_point_cap();
    if (points.count() > cap) {
      points.offsets.resize(size_t(cap));
      points.channels.resize(size_t(cap));
    }
    return;
  }
  select_pc_points(points, slot);
}

namespace {

constexpr int32_t union_entropy_half_bins = 100;  // bins -100..100, 5 µV wide

// |T(p+1) - T(p-1)| of cluster k as the union selections read it: for the
// shifted cluster at p - shift, 0 when that place lies outside
// 2..n_template_points - 1.
float union_gradient(int32_t k, int32_t ch, int32_t p, float shift, bool shifted) {
  if (shifted) {
    const float x = float(p) - shift;
    // The neighbours at x - 1 and x + 1 must both lie in the window. With a shift of 1.5, p = 3
    // gives x = 1.5 and scores 0, while p = 4 reads places 1.5 and 3.5.
    if (x < 2.0f || x > float(n_template_points - 1)) return 0.0f;
  }
  // The unshifted cluster has no range test here; the caller keeps p within 2..np - 1.
  return std::fabs(pair_template_value(k, ch, p + 1, shift, shifted) - pair_template_value(k, ch, p - 1, shift, shifted));
}

// The amplitude entropy of the pair's events at every point of the channels,
// each event of the shifted cluster moved by the shift (sampled `shift`
// samples later, as the pair's principal components and a merge move it),
// an amplitude beyond the end bins counted in the end bin.
void union_entropy_scores(int32_t a, int32_t b, float shift, int32_t shift_cluster, const std::vector<int32_t>& channels,
                          int32_t s0, FeaturePoints& candidates, std::vector<float>& scores) {
  std::vector<int32_t> list;
  int32_t na = 0, nb = 0;
  select_pair_events(a, b, list, na, nb);
  // b's events carry negated indices: the list says whose each event is.
  for (size_t e = size_t(na); e < list.size(); ++e) list[e] = -list[e];
  std::vector<int32_t> events(list.size()), times(list.size()), steps(list.size());
  // Shifted times and interpolation steps do not depend on channel or point, so they are worked
  // out once per event.
  for (size_t e = 0; e < list.size(); ++e) {
    const int32_t i = std::abs(list[e]);
    // The sign gives the owner only for indices above 0.
    const int32_t owner = list[e] > 0 ? a : b;
    int32_t t = event_time[i];
    float f = event_time_offset[i];
    if (owner == shift_cluster && shift != 0.0f) add_fractional_offset(t, f, shift);
    events[e] = i;
    times[e] = t;
    steps[e] = interpolation_step_of(f);
  }
  // Only the events with a record of their time on the channel are binned,
  // and the probabilities are over those.
  EventPlaces places(events, times);
  std::vector<int32_t> bins(2 * union_entropy_half_bins + 1);
  for (int32_t ch : channels) {
    // Selects the channel that held() and at() answer for, so it has to precede the point loop.
    places.on_channel(ch);
    for (int32_t p = 1; p <= n_template_points && candidates.count() < max_pc_candidates; ++p) {
      std::fill(bins.begin(), bins.end(), 0);
      int32_t binned = 0;
      for (size_t e = 0; e < list.size(); ++e) {
        if (!places.held(e)) continue;
        const float v = sample_voltage(places.at(e) + s0 + p - 1, ch, steps[e]);
        // The constants cancel to microvolts / 5: 52 µV gives 10.4 and bin 10. The cast truncates
        // towards zero, so bin 0 takes everything between -5 and 5 µV. Clamping comes before the
        // cast, which puts 800 µV (160) into bin 100.
        const float x = (v * uv_per_bit + 1000.0f) / 5.0f - 200.0f;
        const int32_t bin = int32_t(std::clamp(x, float(-union_entropy_half_bins), float(union_entropy_half_bins)));
        ++bins[size_t(bin + union_entropy_half_bins)];
        ++binned;
      }
      float entropy = 0.0f;
      // With no event binned every count is 0, so nothing is divided and the entropy stays 0. One
      // filled bin also gives 0, two equally filled ones ln 2, about 0.69.
      for (int32_t n : bins)
        if (n > 0) {
          const float pr = float(n) / float(binned);
          entropy -= pr * std::log(pr);
        }
      // Added even when no event was binned, because candidates and scores must stay index for
      // index in step.
      candidates.add(s0 + p - 1, ch);
      scores.push_back(entropy);
    }
  }
}

// "distributed" on the union: a number of points per channel in proportion
// to the mean of the two clusters' p-p heights there, spread evenly over
// the window.
void union_distributed(int32_t a, int32_t b, const std::vector<int32_t>& channels, int32_t s0, FeaturePoints& out) {
  // One height per channel, in the order of channels, as the two lists are read in parallel.
  std::vector<float> pp;
  for (int32_t ch : channels)
    pp.push_back(0.5f * (template_channel_peak_to_peak(a, ch) + template_channel_peak_to_peak(b, ch)));
  distribute_points_by_height(channels, pp, s0, out);
}

}  // namespace

void select_pair_pc_points_on_union(int32_t a, int32_t b, float shift, int32_t shift_cluster,
                                    UnionPointSelection how, FeaturePoints& points) {
  points.clear();
  std::vector<int32_t> channels;
  union_template_channels(a, b, channels);
  // Numbers outside 1..n_channels are dropped before they can index templates or samples.
  channels.erase(std::remove_if(channels.begin(), channels.end(), [](int32_t c) { return c < 1 || c > n_channels; }),
                 channels.end());
  const int32_t s0 = template_window_first_offset();
  const int32_t np = std::clamp(n_template_points, 0, max_template_points);
  const bool shift_a = shift_cluster == a, shift_b = shift_cluster == b && !shift_a;
  // This choice places its points directly and needs no scoring or ranking.
  if (how == UnionPointSelection::distributed) {
    union_distributed(a, b, channels, s0, points);
    return;
  }
  FeaturePoints candidates;
  std::vector<float> scores;
  auto add = [&](int32_t p, int32_t ch, float score) {
    // Once the candidate list is full, further points are ignored, so channels early in the list
    // take precedence.
    if (candidates.count() >= max_pc_candidates) return;
    candidates.add(s0 + p - 1, ch);
    // Only NaN differs from itself. It becomes a very low score, since NaN would break the
    // ordering that ranking depends on.
    scores.push_back(score == score ? score : -1.0e30f);
  };
  if (how == UnionPointSelection::voltage_plus_gradient)
    platform::run_log_write("get paired channels " + std::to_string(a) + " " + std::to_string(b));
  if (how == UnionPointSelection::amplitude_entropy) {
    union_entropy_scores(a, b, shift, shift_cluster, channels, s0, candidates, scores);
  } else {
    for (int32_t ch : channels) {
      const bool gradient = how == UnionPointSelection::voltage_gradient || how == UnionPointSelection::voltage_plus_gradient;
      // A gradient needs a point on each side, so the end points are left out; with np below 3
      // there are no gradient candidates.
      for (int32_t p = gradient ? 2 : 1; p <= (gradient ? np - 1 : np); ++p) {
        const float va = pair_template_value(a, ch, p, shift, shift_a), vb = pair_template_value(b, ch, p, shift, shift_b);
        float score = 0.0f;
        switch (how) {
          case UnionPointSelection::voltage_magnitude: score = std::max(std::fabs(va), std::fabs(vb)); break;
          case UnionPointSelection::voltage_gradient:
            score = std::max(union_gradient(a, ch, p, shift, shift_a), union_gradient(b, ch, p, shift, shift_b));
            break;
          case UnionPointSelection::voltage_plus_gradient:
            // Each cluster's sum is formed before the maximum: gradient 40 with 100 in magnitude
            // gives 90, which beats 70 with 20, giving 80.
            score = std::max(union_gradient(a, ch, p, shift, shift_a) + 0.5f * std::fabs(va),
                             union_gradient(b, ch, p, shift, shift_b) + 0.5f * std::fabs(vb));
            break;
          default: score = std::fabs(va - vb); break;
        }
        add(p, ch, score);
      }
    }
  }
  // Ranking goes before the cut, so that the limit applies to ranked points and not to channel
  // order.
  rank_feature_candidates(candidates, scores, points);
  cut_feature_points_to_limit(points);
}
