// Template shift between two clusters and its application to events.
#include "templates/template_shift.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <vector>

#include "core/cluster_events.h"
#include "core/event_list.h"
#include "core/event_records.h"
#include "core/pair_lists.h"
#include "core/pair_settings.h"
#include "core/recording_model.h"
#include "core/template_arrays.h"
#include "core/template_settings.h"
#include "detection/alignment_kernels.h"
#include "numerics/edit_descriptors.h"
#include "platform/run_log.h"
#include "templates/template_builds.h"
#include "templates/template_channels.h"

namespace {
// Bounds the lag search and sizes the score array at 2 * 50 + 1 = 101 entries. D(s) reads entry s
// + 50, so the half-width w must never exceed this value.
constexpr int32_t max_trial_shift = 50;
}

// Multiplies the two templates point by point at each whole-sample lag, takes the lag with the
// deepest local minimum of the negated sum, and refines it with a parabola through its two
// neighbours. A peak at point 10 of the larger cluster and point 13 of the smaller gives a shift
// near +3.
void get_template_shift(int32_t a, int32_t b, float& shift, int32_t& shifted_cluster) {
  shift = 0.0f;
  shifted_cluster = b;
  if (!pair_shift_alignment) return;  // the "use template shift" flag
  // On equal event counts a is taken as the larger, so b is the cluster that shifts.
  const bool a_larger = count_cluster_events(a) >= count_cluster_events(b);
  const int32_t large = a_larger ? a : b, small = a_larger ? b : a;
  std::vector<int32_t> common;
  common_template_channels(large, small, common);
  shifted_cluster = large;
  if (common.empty()) return;
  shifted_cluster = small;
  // One millisecond in whole samples: 20 at 20000 Hz, capped at 50 from 50000 Hz up. Below 1000 Hz
  // it is 0 and the search ends with a shift of 0.
  const int32_t w = std::min(sampling_frequency / 1000, max_trial_shift);
  if (w < 1) return;
  const int32_t points = std::clamp(n_template_points, 0, max_template_points);
  // score[s + 50] = -sum T(large, c, p) T(small, c, p + s).
  std::array<float, 2 * max_trial_shift + 1> score{};
  auto D = [&score](int32_t s) -> float& { return score[size_t(s + max_trial_shift)]; };
  for (int32_t s = -w; s <= w; ++s) {
    float sum = 0.0f;
    for (int32_t c : common) {
      const float* tl = cluster_templates.row_if_present(large, c);
      const float* ts = cluster_templates.row_if_present(small, c);
      if (tl == nullptr || ts == nullptr) continue;
      // The limits keep both p and p + s within 1..points: with 40 points, s = 5 runs p over 1..35
      // and s = -5 over 6..40. The sum is not scaled by the overlap length.
      for (int32_t p = std::max(1, 1 - s); p <= std::min(points, points - s); ++p) sum += tl[p - 1] * ts[p + s - 1];
    }
    D(s) = -sum;
  }
  // Without a local minimum best stays 0 and the parabola is still taken around lag 0; w >= 1
  // ensures that D(-1) and D(1) were filled.
  int32_t best = 0;
  bool found = false;
  // The outermost lags serve only as neighbours. Of two equal adjacent minima the left one is
  // taken, and between equally deep minima the lowest lag stays.
  for (int32_t s = -w + 1; s <= w - 1; ++s)
    if (D(s - 1) > D(s) && D(s + 1) >= D(s) && (!found || D(s) < D(best))) best = s, found = true;
  // With D of -6, -10 and -8 around the best lag, d = -6 and f = 1/6, towards the deeper
  // neighbour. At a true minimum d is negative and f stays within half a sample.
  const float d = 2.0f * D(best) - D(best - 1) - D(best + 1);
  const float f = d == 0.0f ? 0.0f : -0.5f * (D(best - 1) - D(best + 1)) / d;
  const float total = float(best) + f;
  const int32_t pre = template_window_first_offset(), post = template_window_last_offset();
  // A shift on or beyond either window offset is dropped: shift stays 0 while shifted_cluster
  // still names the smaller cluster.
  if (float(pre) < total && total < float(post)) shift = total;
}

int32_t move_cluster_events_by(int32_t c, float shift, EventsKept* why) {
  EventsKept kept;
  for (int32_t i = 1; i <= n_events; ++i) {
    if (event_cluster[i] != c) continue;
    // Time and fraction are worked on as copies and written back together, so a refused event
    // keeps both old values.
    int32_t t = event_time[i];
    float f = event_time_offset[i];
    add_fractional_offset(t, f, shift);
    // An event the shift would carry off the recording, or off its own
    // waveform record, stays where it is.
    const MoveRefusal refusal = event_move_refusal(i, t);
    if (refusal != MoveRefusal::none) {
      kept.add(refusal);
      continue;
    }
    event_time[i] = t;
    event_time_offset[i] = f;
  }
  if (why) *why = kept;
  return kept.total();
}

void log_events_kept(const EventsKept& kept, int32_t c, const std::string& move) {
  const std::string head = " events of cluster " + std::to_string(c) + " left in place: " + move + " would move them ";
  if (kept.off_recording > 0)
    platform::run_log_write(std::to_string(kept.off_recording) + head + "outside the recording");
  if (kept.off_own_record > 0)
    platform::run_log_write(std::to_string(kept.off_own_record) + head + "out of their own waveform records");
}

void apply_template_shift(int32_t a, int32_t b, int32_t k) {
  // An index outside the pair lists returns without a log line, before either list is read.
  if (k < 1 || k > n_bw_pairs || k >= pair_capacity()) return;
  const int32_t c = n_shift_template[k];
  if (c != a && c != b) {
    platform::run_log_write(list_directed("Error applying template shift", c, a, b));
    return;
  }
  EventsKept kept;
  move_cluster_events_by(c, rms_template_shift[k], &kept);
  log_events_kept(kept, c, "the template shift");
}
