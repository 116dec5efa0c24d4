// Marking of the current cluster's events in the View, clean and split
// clusters dialog.
#include "review/event_marking.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <string>

#include "core/channel_neighbour_tables.h"
#include "core/cluster_arrays.h"
#include "core/command_guards.h"
#include "core/event_list.h"
#include "core/event_records.h"
#include "core/recording_model.h"
#include "core/review_settings.h"
#include "core/settings_guard.h"
#include "core/state_lock.h"
#include "core/template_arrays.h"
#include "core/template_settings.h"
#include "core/waveform_marks.h"
#include "numerics/number_to_text.h"
#include "numerics/sinc_interpolation.h"
#include "numerics/small_conversions.h"
#include "platform/platform.h"
#include "review/alignment_cleaning.h"
#include "review/cluster_view_dialog.h"

namespace {

namespace id = view_ids;

bool current_cluster_valid() { return current_cluster >= 1 && current_cluster <= n_clusters; }

// Returns 0 for "no centre channel". The bounds test on k stands first because the later terms
// index tables by k. The channel itself is not checked against n_channels here;
// marking_channel_set does that before using it.
int32_t centre_channel_of(int32_t k) {
  if (k < 1 || k > TemplateChannelLists::max_lists || !template_channels.allocated() || n_template_channels[k] < 1)
    return 0;
  return template_channels(k, 1);
}

// Takes the choices from the dialog, then clears and sets the labels with the sorting state held,
// and redraws only after the state is let go. The method, channel choice and threshold are stored
// before the state is asked for, so they stay changed even when the command is refused.
void mark_cluster_events(platform::Dialog& d) {
  if (!current_cluster_valid()) return;
  platform::set_wait_cursor(true);
  mark_channels = std::clamp(d.get_int(id::channels), 1, 3);
  mark_method = std::clamp(d.get_int(id::method), 1, 5);
  // The first number of the threshold box is the threshold, whatever its
  // size; text with a character that is no part of a number (the run log
  // names it), or with no number, keeps the one in use. The box's own mark
  // says which.
  const TypedCheck typed = check_typed_number(d.get_text(id::threshold), mark_threshold_range());
  if (typed.status == TypedStatus::taken) set_setting(mark_threshold, typed.value);
  d.set_value_in_use(id::threshold, typed_value_text(mark_threshold));
  {
    StateForCommand state("mark the events", "Mark events");
    if (state.refused()) {
      platform::set_wait_cursor(false);
      return;
    }
    // Clears labels of every value, including those above 1, so that no label from an earlier
    // marking survives into the new one.
    unmark_cluster_events();
    if (mark_method == 1) {
      // Method 1 does not use the template scores. It works with channel choice 3, so the setting
      // and the dialog are both moved to 3 to agree with what is done.
      mark_channels = 3;
      d.set_int(id::channels, 3);
      int32_t removed = 0, marked = 0;
      alignment_clean_one_cluster(current_cluster, removed, marked, true);
    } else {
      mark_events_by_template_match();
    }
  }
  platform::set_wait_cursor(false);
  show_subcluster_sizes_and_redraw(d);
}

}  // namespace

TypedRange mark_threshold_range() { return first_of(typed_range_any()); }

// The list is emptied first, so a cluster without a usable centre channel yields an empty set.
// Every score is then NaN and no event gets label 1.
void marking_channel_set(int32_t k, int32_t choice, std::vector<int32_t>& channels) {
  channels.clear();
  const int32_t c0 = centre_channel_of(k);
  if (c0 < 1 || c0 > n_channels) return;
  if (choice == 3) {
    for (int32_t j = 1; j <= n_template_channels[k]; ++j) {
      const int32_t c = template_channels(k, j);
      // These numbers later index the template and voltage arrays, so entries outside
      // 1..n_channels are dropped here.
      if (c >= 1 && c <= n_channels) channels.push_back(c);
    }
    return;
  }
  channels.push_back(c0);
  if (choice == 2) {
    const auto& nb = channel_neighbours[c0];
    // Element 0 holds the number of neighbours and the neighbours follow from element 1; the clamp
    // bounds the loop whatever count is stored.
    const int32_t n = std::clamp(nb[0], 0, 6);
    for (int32_t j = 1; j <= n; ++j)
      if (nb[size_t(j)] >= 1 && nb[size_t(j)] <= n_channels) channels.push_back(nb[size_t(j)]);
  }
}

// Works out once what depends only on the template, so that score() can be called for each event
// without repeating it. k is not checked here: the caller must pass a valid cluster.
TemplateMatchScorer::TemplateMatchScorer(int32_t k, int32_t method, const std::vector<int32_t>& channels)
    : k_(k), method_(method), channels_(channels) {
  // Window start in samples, cut toward zero: -0.5 ms at 25000 Hz is -12.5 and becomes -12.
  ws_ = int32_t(std::trunc(float(sampling_frequency) * template_window_start_ms / 1000.0f));
  np_ = std::clamp(n_template_points, 0, max_template_points);
  const size_t nc = channels_.size();
  // Sized by the template, so any template length is scored.
  if (method_ == 5) weight_.assign(nc * size_t(np_ + 1), 0.0f);
  // One row of np_ + 1 entries per channel, so the 1-based point p indexes directly. With np_ =
  // 40, point 3 of the second channel is at 1 * 41 + 3 = 44.
  if (method_ == 4) trough_.assign(nc * size_t(np_ + 1), 0);
  for (size_t j = 0; j < nc; ++j) {
    const int32_t c = channels_[j];
    // Both neighbours of p are read, so the first and last points are left out. With fewer than 3
    // template points nothing is scored.
    for (int32_t p = 2; p <= np_ - 1; ++p) {
      const float a = cluster_templates(k_, c, p - 1), b = cluster_templates(k_, c, p),
                  e = cluster_templates(k_, c, p + 1);
      // Size of the second difference: 0, -10, 0 gives 20, while a straight run such as 1, 2, 3
      // gives 0 and carries no weight.
      if (method_ == 5) weight_[j * size_t(np_ + 1) + size_t(p)] = std::fabs(a - 2.0f * b + e);
      // Strictly lower than both neighbours, so a flat bottom of two equal points is no trough.
      if (method_ == 4) trough_[j * size_t(np_ + 1) + size_t(p)] = (a > b && e > b) ? 1 : 0;
    }
  }
}

float TemplateMatchScorer::score(int32_t e) const {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  if (e < 1 || e > n_events) return nan;
  std::array<float, 10> top{};  // method 3: the ten largest squared deviations
  double sum = 0.0, weights = 0.0;
  int64_t used = 0;
  for (size_t j = 0; j < channels_.size(); ++j) {
    const int32_t c = channels_[j];
    // The channel's points where it holds the event's own record; none
    // where it does not.
    int32_t at = 0;
    if (!event_sample_on(e, c, at)) continue;
    for (int32_t p = 2; p <= np_ - 1; ++p) {
      if (method_ == 4 && !trough_[j * size_t(np_ + 1) + size_t(p)]) continue;
      const float sd = template_sd(k_, c, p);
      if (!(sd > 0.0f)) continue;  // no spread: no deviation can be measured
      // Template point 1 lies at at + ws_. With at = 1000 and ws_ = -12, point 2 is sample 989.
      const int64_t i = at + ws_ + p - 1;
      if (i < 1 || i > n_samples) continue;
      const float v = float(voltage_data(int32_t(i), c));
      const float dev = (cluster_templates(k_, c, p) - v) / sd;
      const float d2 = dev * dev;
      ++used;
      if (method_ == 3) {
        // top keeps the ten largest values without sorting: a new one replaces the smallest when
        // it exceeds it.
        auto smallest = std::min_element(top.begin(), top.end());
        if (d2 > *smallest) *smallest = d2;
      } else if (method_ == 5) {
        const float w = weight_[j * size_t(np_ + 1) + size_t(p)];
        sum += double(w) * double(d2);
        weights += double(w);
      } else {
        sum += double(d2);
      }
    }
  }
  if (used == 0) return nan;
  switch (method_) {
    case 3: {
      double s = 0.0;
      for (float x : top) s += double(x);
      // The divisor stays 10 even when fewer points were used, the empty places counting as 0: a
      // single squared deviation of 40 gives sqrt(40 / 10) = 2.
      return float(std::sqrt(s / 10.0));
    }
    case 5:
      // The weights sum to 0 when the template is straight at every point used; NaN then avoids a
      // division by zero.
      return weights > 0.0 ? float(std::sqrt(sum / weights)) : nan;
    default:
      // Methods 2 and 4 differ only in which points were let in above. Deviations of 3 and 4 give
      // sqrt(25 / 2), about 3.54.
      return float(std::sqrt(sum / double(used)));
  }
}

void mark_events_by_template_match() {
  const int32_t k = current_cluster;
  if (k < 1 || k > n_clusters) return;
  std::vector<int32_t> channels;
  marking_channel_set(k, mark_channels, channels);
  const TemplateMatchScorer scorer(k, mark_method, channels);
  const float threshold = mark_threshold;
  for (int32_t e = 1; e <= n_events; ++e) {
    if (event_cluster[e] != k) continue;
    const float s = scorer.score(e);
    sub_cluster_assignments[e] = (s > threshold) ? 1 : 0;  // NaN marks nothing
  }
}

void unmark_cluster_events() {
  const int32_t k = current_cluster;
  if (k < 1 || k > n_clusters) return;
  for (int32_t e = 1; e <= n_events; ++e)
    if (event_cluster[e] == k) sub_cluster_assignments[e] = 0;
}

void invert_cluster_marks() {
  const int32_t k = current_cluster;
  if (k < 1 || k > n_clusters) return;
  for (int32_t e = 1; e <= n_events; ++e) {
    if (event_cluster[e] != k) continue;
    int16_t& l = sub_cluster_assignments[e];
    if (l == 0)
      l = 1;
    else if (l == 1)
      l = 0;
  }
}

// An event must pass every window that can judge it; the first failure settles label 1. An event
// that no window can judge keeps label 0.
bool mark_events_outside_windows() {
  const int32_t k = current_cluster;
  if (k < 1 || k > n_clusters || k > 4000) return false;
  const int32_t nm = std::clamp(n_waveform_marks[k], 0, max_waveform_marks);
  if (nm == 0) return false;
  const int32_t depth = std::max(interpolation_depth, 1);
  for (int32_t e = 1; e <= n_events; ++e) {
    if (event_cluster[e] != k) continue;
    int16_t label = 0;
    for (int32_t m = 0; m < nm; ++m) {
      const float x = waveform_mark_time[k][size_t(m)] + event_time_offset[e];
      // A mark further from the alignment point than any recording is long
      // (one made at a small display scale) is off the record: not passed.
      if (!(std::fabs(x) < 2.0e9f)) {
        label = 1;
        break;
      }
      // The test above keeps x within the range of int32_t and, being negated, also stops NaN.
      // Together with the next line this rounds down, so that the fraction is not negative: x =
      // -2.25 gives j = -3 and f = 0.75.
      int32_t j = int32_t(std::trunc(x));
      if (x < 0.0f) j -= 1;
      const float f = x - float(j);
      const int32_t c = waveform_mark_channel[k][size_t(m)];
      // A window on a channel that does not hold the event's own record
      // cannot judge it: the event is not drawn there.
      int32_t at = event_time[e];
      if (c >= 1 && c <= n_channels && !event_sample_on(e, c, at)) continue;
      // Widened before the addition, because the event time plus a distant mark could overflow 32
      // bits.
      const int64_t s = int64_t(at) + j;
      // A window off the record or on no channel cannot be passed.
      bool pass = false;
      if (c >= 1 && c <= n_channels && s >= 1 && s <= n_samples) {
        // The interpolated value is cut to a whole number before the strict comparison: with an
        // upper limit of 20, 20.6 becomes 20 and fails, 19.9 becomes 19 and passes.
        const int32_t v = int32_t(sinc_interpolate(int32_t(s), c, int32_t(f * float(depth))));
        pass = waveform_mark_limits[k][size_t(m)][0] < v && v < waveform_mark_limits[k][size_t(m)][1];
      }
      if (!pass) {
        label = 1;
        break;
      }
    }
    // Replaces whatever label the event had, including one set by Mark.
    sub_cluster_assignments[e] = label;
  }
  return true;
}

// The callbacks that change labels or windows hold the state in an inner block, so that it is
// released before the display is redrawn.
void install_event_marking_callbacks(platform::Dialog& d) {
  d.set_callback(id::threshold_spin, [](platform::Dialog& dd, int, int) { take_position(dd, view_threshold_step()); });
  d.set_callback(id::mark, [](platform::Dialog& dd, int, int) { mark_cluster_events(dd); });
  d.set_callback(id::unmark, [](platform::Dialog& dd, int, int) {
    if (!current_cluster_valid()) return;
    {
      StateForCommand state("unmark the events", "Unmark events");
      if (state.refused()) return;
      unmark_cluster_events();
    }
    show_subcluster_sizes_and_redraw(dd);
  });
  d.set_callback(id::invert, [](platform::Dialog& dd, int, int) {
    if (!current_cluster_valid()) return;
    {
      StateForCommand state("invert the marks", "Invert marks");
      if (state.refused()) return;
      invert_cluster_marks();
    }
    dd.set_text(id::centre_channel, int_text(centre_channel_of(current_cluster), 4));
    show_subcluster_sizes_and_redraw(dd);
  });
  d.set_callback(id::windows, [](platform::Dialog& dd, int, int) {
    if (!current_cluster_valid()) return;
    bool marked = false;
    {
      StateForCommand state("mark the events outside the windows", "Mark outside windows");
      if (state.refused()) return;
      // Carried out of the block so that the redraw, done after the state is released, is skipped
      // when the cluster has no windows.
      marked = mark_events_outside_windows();
    }
    if (marked) show_subcluster_sizes_and_redraw(dd);
  });
  d.set_callback(id::delete_windows, [](platform::Dialog& dd, int, int) {
    {
      // The marks are saved with the state: the autosave must not see
      // them change under it.
      StateForCommand state("delete the windows", "Delete windows");
      if (state.refused()) return;
      if (!current_cluster_valid() || current_cluster > 4000) return;
      // Only the count is reset: the stored times and limits remain but are no longer reached by
      // the window loop. Labels already given by the windows stay until they are unmarked or
      // replaced.
      n_waveform_marks[current_cluster] = 0;
    }
    refresh_view_display(dd);
  });
}
