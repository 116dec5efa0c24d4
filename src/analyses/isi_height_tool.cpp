// Interval and spike-height dependence tool (spike-train analyses).
#include "analyses/isi_height_tool.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "analyses/analysis_services.h"
#include "analyses/event_times.h"
#include "core/cluster_arrays.h"
#include "core/cluster_events.h"
#include "core/command_guards.h"
#include "core/event_list.h"
#include "core/open_dialogs.h"
#include "core/recording_model.h"
#include "core/settings_guard.h"
#include "core/state_lock.h"
#include "detection/detection_settings.h"
#include "detection/event_peak_to_peak.h"
#include "displays/display_colours.h"
#include "displays/window_text.h"
#include "graphics/clusters_drawn.h"
#include "graphics/off_screen_image.h"
#include "graphics/window_units.h"
#include "numerics/edit_descriptors.h"
#include "numerics/incomplete_beta.h"
#include "numerics/number_to_text.h"
#include "numerics/typed_numbers.h"
#include "platform/platform.h"

namespace {

using platform::Dialog;

// Measures how spike height varies with the interval since an earlier spike, within one unit or
// from one unit to another, and shows it in a modal dialog with a plot. Both measurements sort
// intervals into 2 ms bins with interval_bin and collect sums in BinSums; finish_bins must run
// after the last value to turn them into means, deviations and significance marks.
// draw_isi_height_plot works only from the finished IsiHeightResult. The dialog's Display buttons
// and spins run the measurements with the sorting state held, while a typed unit number just moves
// its spin.
enum IsiHeightControl : int {
  id_ih_unit_a_edit = 1004,
  id_ih_unit_a_spin = 1007,
  id_ih_unit_a_spikes = 1035,
  id_ih_within_display = 1014,
  id_ih_unit_b_edit = 1047,
  id_ih_unit_b_spin = 1011,
  id_ih_unit_b_spikes = 1052,
  id_ih_cross_display = 1067,
  id_ih_npts = 1030,
  id_ih_p_value = 1009,
  id_ih_dt = 1005,
};

constexpr int32_t white = 16777215;
constexpr int32_t black = 0;
constexpr int32_t red = 255;
constexpr int32_t plot_width = 280, plot_height = 240;

struct BinSums {
  // Indexed directly by bin number; element 0 stays unused because 0 means no bin.
  std::array<double, isi_height_bins + 1> sum{}, sumsq{};
};

// Bin of an interval of dt whole ms: trunc(0.5·dt), kept when 1..50.
int32_t interval_bin(int64_t dt) {
  // Intervals of 2 and 3 ms give bin 1, 7 ms gives 3, and 100 and 101 ms give 50. Intervals of 0
  // or 1 ms and negative ones give 0. The range is tested before the conversion, so a very long
  // interval cannot overflow the int32.
  float k = std::trunc(0.5f * float(dt));
  if (k < 1.0f || k > float(isi_height_bins)) return 0;
  return int32_t(k);
}

void add_point(IsiHeightResult& r, float x, float y) {
  if (int32_t(r.x.size()) < max_isi_height_points) {
    r.x.push_back(x);
    r.y.push_back(y);
  } else {
    // Once the limit is reached, each new point replaces the last one. The bins are filled
    // separately and still count the interval.
    r.x.back() = x;
    r.y.back() = y;
  }
}

void add_to_bin(IsiHeightResult& r, BinSums& s, int32_t k, double v) {
  r.count[size_t(k)] += 1;
  s.sum[size_t(k)] += v;
  // The sum and the sum of squares are enough for the variance later, so single values need not be
  // kept.
  s.sumsq[size_t(k)] += v * v;
}

// Means, deviations, the t test of each bin's mean against 100 and the
// marks: p (percent) at most 1/50 % marks the bin.
void finish_bins(IsiHeightResult& r, const BinSums& s) {
  // A k_best of 0 after the loop means that no bin reached a p below 100 percent.
  r.p_best = 100.0f;
  r.k_best = 0;
  for (int32_t k = 1; k <= isi_height_bins; ++k) {
    size_t i = size_t(k);
    int32_t c = r.count[i];
    if (c > 1) {
      r.mean[i] = float(s.sum[i] / c);
      // The sample variance from the two sums: 90 and 110 give 20200 - 200 · 200 / 2 = 200,
      // divided by 1, so a deviation of about 14.1. Rounding can push the result slightly below
      // zero, hence the max before the root.
      double var = (s.sumsq[i] - s.sum[i] * s.sum[i] / c) / (c - 1);
      r.sd[i] = float(std::sqrt(std::max(var, 0.0)));
    } else {
      r.mean[i] = 0.0f;
      r.sd[i] = 1.0f;
    }
    r.flags[i] = ' ';
    // Bins with fewer than four values are not tested and can be neither marked nor best.
    if (c > 3) {
      float p = 100.0f, t = 0.0f;
      t_test_significance(r.mean[i] - 100.0f, r.sd[i] * r.sd[i], c, p, t);
      // A strict comparison, so of equal p values the shortest interval is kept.
      if (p < r.p_best) {
        r.p_best = p;
        r.k_best = k;
      }
      if (50.0f * p <= 1.0f) r.flags[i] = '*';
    }
  }
  r.flags[0] = ' ';
}

void text_at(int32_t x, int32_t y, const std::string& text) {
  window_move_to(x, y);
  window_out_text(text);
}

void line(int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  image_move_to(x1, y1);
  image_line_to(x2, y2);
}

}  // namespace

// Each time is cut to whole milliseconds before intervals are taken: spikes at 10.9 and 13.1 ms
// count as 10 and 13, an interval of 3 ms.
int64_t isi_spike_time_ms(int32_t i) {
  if (event_times_from_time_stamps()) return event_record_time_stamp_ms(i);
  if (n_epochs <= 1) return plain_time_ms(event_time[i]);
  return sample_time_ms(event_time[i]);
}

void isi_height_within_unit(int32_t a, IsiHeightResult& r) {
  // Starts from a fresh result, so a reused one does not add to earlier counts and points.
  r = IsiHeightResult{};
  r.flags.fill(' ');
  std::vector<int32_t> list;
  list_cluster_events(a, list);
  // Both spikes of a pair are measured on this one channel, so that their ratio compares like with
  // like. The shared current channel stays set to it afterwards.
  current_channel = unit_main_channel(a);
  if (list.size() < 2 || current_channel < 1) return;
  BinSums s;
  for (size_t p = 0; p + 1 < list.size(); ++p) {
    int32_t e1 = list[p], e2 = list[p + 1];
    const int64_t dt = isi_spike_time_ms(e2) - isi_spike_time_ms(e1);
    int32_t k = interval_bin(dt);
    if (k == 0) continue;
    int32_t h1 = event_height_on(e1, current_channel);
    if (h1 == 0) continue;  // no ratio to a spike of no height
    int32_t h2 = event_height_on(e2, current_channel);
    // The later spike in percent of the earlier: heights of 100 and then 80 give 80, and 100 means
    // no change.
    float ratio = float(h2) * 100.0f / float(h1);
    add_to_bin(r, s, k, ratio);
    add_point(r, float(dt), ratio);
  }
  finish_bins(r, s);
}

void isi_height_cross_unit(int32_t a, int32_t b, IsiHeightResult& r) {
  r = IsiHeightResult{};
  r.flags.fill(' ');
  struct Partner {
    int32_t dt, h;
  };
  std::vector<Partner> partners;
  std::vector<int32_t> list;
  list_cluster_events(a, list);
  for (int32_t e : list) {
    const int64_t t = isi_spike_time_ms(e);
    for (int32_t j = e + 1; j <= n_events; ++j) {
      const int64_t dj = isi_spike_time_ms(j) - t;
      // Stopping here relies on the event list being in time order; later events could only be
      // further away.
      if (dj > 100) break;
      if (event_cluster[j] != b) continue;
      // A partner's interval lies in 2..101 ms.
      if (interval_bin(dj) != 0) partners.push_back({int32_t(dj), event_height_on(j, event_channel[j])});
      // The search ends at the first spike of b after e, even when its interval was too short to
      // be kept. Two spikes of a may share the same partner.
      break;
    }
  }
  // Heights in percent of the mean of all partners' heights.
  double total = 0.0;
  // The mean needs all partners first, which is why they are collected before any is binned.
  for (const Partner& p : partners) total += p.h;
  double mean_h = partners.empty() ? 0.0 : total / double(partners.size());
  BinSums s;
  for (const Partner& p : partners) {
    // Without a positive mean there is no percentage, so the bins stay empty while the points are
    // still stored.
    if (mean_h > 0.0) add_to_bin(r, s, interval_bin(p.dt), 100.0 * p.h / mean_h);
    add_point(r, float(p.dt), float(p.h / 4));
  }
  finish_bins(r, s);
  // The plotted heights in percent of the plotted mean.
  double ysum = 0.0;
  // The plotted points get their own mean, since they hold quartered heights and may be fewer than
  // the partners. Heights 100 and 200 are stored as 25 and 50, with mean 37.5, and end as 66.7 and
  // 133.3 percent.
  for (float y : r.y) ysum += y;
  if (ysum > 0.0) {
    double mean_y = ysum / double(r.y.size());
    for (float& y : r.y) y = float(100.0 * y / mean_y);
  } else {
    platform::run_log_write(list_directed("ysum=0"));
  }
}

void draw_isi_height_plot(const IsiHeightResult& r, const std::string& title, const std::vector<int32_t>& units) {
  int32_t w = plot_width, h = plot_height;
  open_isi_window(graph_unit, w, h);
  set_window_title(graph_unit, title);
  note_clusters_drawn(graph_unit, units, {.samples = true}, "ISI plot");
  image_init(plot_width, plot_height);
  image_clear(white);
  image_set_colour(black);
  for (size_t i = 0; i < r.x.size(); ++i) {
    // 100 ms span 180 pixels from x = 55, and 150 percent spans 180 pixels up from y = 195. A
    // point at 50 ms and 100 percent lands at (145, 75), on the red line. The limits tested next
    // keep the conversion to int32 defined.
    float px = r.x[i] * 180.0f / 100.0f + 55.0f, py = 195.0f - r.y[i] * 180.0f / 150.0f;
    if (std::isfinite(px) && std::isfinite(py) && std::fabs(px) < 1.0e6f && std::fabs(py) < 1.0e6f)
      image_set_pixel(int32_t(px), int32_t(py));
  }
  line(55, 15, 55, 195);
  line(55, 195, 235, 195);
  image_set_colour(red);
  line(55, 75, 235, 75);
  image_set_colour(black);
  line(55, 75, 49, 75);
  line(55, 195, 49, 195);
  for (int32_t v = 0; v <= 100; v += 20) line(55 + v * 180 / 100, 195, 55 + v * 180 / 100, 201);
  image_show();

  window_set_font("t'Courier'h12w8f");
  window_set_colour(black);
  window_set_text_rotation(0);
  std::vector<WindowText> marks;
  // Bin k starts at 2k ms, which is 3.6 pixels per bin: bin 10 is marked at 36 + 55 = 91, the
  // position of 20 ms.
  for (int32_t k = 1; k <= isi_height_bins; ++k)
    if (r.flags[size_t(k)] == '*') marks.push_back({k * 360 / 100 + 55, 175, "*"});
  window_out_texts(marks);
  for (int32_t v = 0; v <= 100; v += 20) {
    int32_t d = v > 99 ? -11 : (v > 9 ? -14 : -18);
    text_at(55 + v * 180 / 100 + d, 201, int_text(v, 3));
  }
  text_at(33, 189, "0%");
  text_at(19, 69, "100%");
  text_at(130, 213, "msecs");
  window_set_text_rotation(900);
  text_at(15, 185, "Spike height");
  // The rotation persists on the window, so it is put back for whatever text follows.
  window_set_text_rotation(0);
}

namespace {

// The unit of a spin (a unit typed into its edit has moved it there); the
// edit then shows it.
int32_t unit_of(Dialog& d, int spin, int edit) {
  // The upper limit is at least 1, because clamp needs its bounds in order even when there are no
  // clusters.
  const int32_t k = std::clamp(d.get_int(spin), 1, std::max(n_clusters, 1));
  d.set_int(spin, k);
  d.set_text(edit, std::to_string(k));
  return k;
}

// A unit typed into a unit edit moves its spin; a number that is no unit
// is refused (and the Display buttons with it).
void unit_typed(Dialog& d, int edit, int) {
  int32_t k = 0;
  if (!typed_integer(d, edit, 1, n_clusters, k)) return;
  d.set_int(edit == id_ih_unit_a_edit ? id_ih_unit_a_spin : id_ih_unit_b_spin, k);
}

void show_within_unit(Dialog& d, int, int) {
  int32_t a = unit_of(d, id_ih_unit_a_spin, id_ih_unit_a_edit);
  set_setting(current_cluster, a);
  d.set_text(id_ih_unit_a_spikes, int_text(count_cluster_events(a), 6));
  IsiHeightResult r;
  isi_height_within_unit(a, r);
  // The count belongs to the bin with the smallest p, not to the whole unit; a star means there
  // was no such bin.
  d.set_text(id_ih_npts, r.k_best == 0 ? "*" : int_text(r.count[size_t(r.k_best)], 6));
  d.set_text(id_ih_p_value, real_text(r.p_best, 6));
  // The lower end of the best bin in ms: bin 7 holds 14 and 15 ms and shows 14.
  d.set_text(id_ih_dt, int_text(2 * r.k_best, 4));
  draw_isi_height_plot(r, "ISI dependence Unit" + int_text(a, 4), {a});
}

void show_cross_unit(Dialog& d, int, int) {
  int32_t a = unit_of(d, id_ih_unit_a_spin, id_ih_unit_a_edit);
  int32_t b = unit_of(d, id_ih_unit_b_spin, id_ih_unit_b_edit);
  d.set_text(id_ih_unit_b_spikes, int_text(count_cluster_events(b), 6));
  if (a < 1 || b < 1) return;
  IsiHeightResult r;
  isi_height_cross_unit(a, b, r);
  // Here the field shows the number of stored points, which stops growing at
  // max_isi_height_points.
  d.set_text(id_ih_npts, int_text(int32_t(r.x.size()), 6));
  draw_isi_height_plot(r, "ISI co-dependence " + int_text(a, 4) + " &" + int_text(b, 4), {a, b});
}

// A dialog opened over this one from a window has closed: each unit
// up-down has followed its unit (the registry brought them up to date),
// and its spike count follows.
void resume_isi_height(Dialog& d, const DialogChanges& changes) {
  if (!changes.clusters || changes.followed.size() != 2) return;
  // The entries come in the order in which the dialog registered its spins: unit A, then unit B.
  const int32_t a = changes.followed[0].shown, b = changes.followed[1].shown;
  SortingStateLock state(command_lock_wait, for_reading);
  // If the state cannot be had in time, the old counts stay on display.
  if (!state.owns()) return;
  d.set_text(id_ih_unit_a_spikes, a >= 1 ? int_text(count_cluster_events(a), 6) : std::string("*"));
  d.set_text(id_ih_unit_b_spikes, b >= 1 ? int_text(count_cluster_events(b), 6) : std::string("*"));
}

}  // namespace

void isi_height_dialog() {
  if (require_recording_data() || require_clusters() || n_clusters < 1) return;
  OpenDialog open(163, "ISI height tool");
  if (open.refused()) return;
  Dialog d;
  if (!d.init(163)) return;
  int32_t a = std::clamp(current_cluster, 1, n_clusters);
  d.set_range(id_ih_unit_a_spin, 1, n_clusters);
  d.set_int(id_ih_unit_a_spin, a);
  d.set_text(id_ih_unit_a_edit, std::to_string(a));
  d.set_text(id_ih_unit_a_spikes, int_text(count_cluster_events(a), 6));
  // Unit B starts as the next unit, or the previous one when A is the last: with 5 units, 2 pairs
  // with 3 and 5 with 4. With a single unit both are 1.
  int32_t b = a + 1 > n_clusters ? a - 1 : a + 1;
  b = std::max(b, 1);
  d.set_range(id_ih_unit_b_spin, 1, n_clusters);
  d.set_int(id_ih_unit_b_spin, b);
  d.set_text(id_ih_unit_b_edit, std::to_string(b));
  d.set_text(id_ih_unit_b_spikes, int_text(count_cluster_events(b), 6));
  // The displays make unit A current and read the events: with the state
  // held, refused with the reason while running work keeps it.
  const auto within = holding_state_for_command("display the ISI dependence", "ISI height tool", show_within_unit);
  const auto cross = holding_state_for_command("display the ISI dependence", "ISI height tool", show_cross_unit);
  d.set_callback(id_ih_within_display, within);
  // Turning a spin displays at once, just as its button does.
  d.set_callback(id_ih_unit_a_spin, within);
  d.set_callback(id_ih_cross_display, cross);
  d.set_callback(id_ih_unit_b_spin, cross);
  d.set_callback(id_ih_unit_a_edit, unit_typed);
  d.set_callback(id_ih_unit_b_edit, unit_typed);
  Dialog* dp = &d;
  // This order fixes the positions used below and in resume_isi_height: 0 is unit A, 1 is unit B.
  open.shows_clusters(d, {{id_ih_unit_a_spin, id_ih_unit_a_edit}, {id_ih_unit_b_spin, id_ih_unit_b_edit}}, "unit");
  // The first Display shows unit A alone, the second A against B.
  open.presses_act_on_boxes(d, {id_ih_within_display}, {0});
  open.presses_act_on_nothing_shown(d, {1, 2});
  open.on_resume([dp](const DialogChanges& changes) { resume_isi_height(*dp, changes); });
  // Blocks until the dialog closes, so the callbacks must be set before it, and the local dialog
  // that they point to lives as long as they can run.
  d.run_modal();
}
