// The amplitude histogram builder (amplitude distribution tool).
#include "analyses/amplitude_histogram_builder.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "analyses/ampdist_state.h"
#include "analyses/analysis_graphs.h"
#include "analyses/analysis_services.h"
#include "analyses/noise_gaussian_fits.h"
#include "analyses/sleep_stage_access.h"
#include "analyses/template_deviations.h"
#include "core/cluster_arrays.h"
#include "core/cluster_events.h"
#include "core/event_list.h"
#include "core/event_records.h"
#include "core/preferences.h"
#include "core/recording_model.h"
#include "core/srf_records.h"
#include "core/template_arrays.h"
#include "core/template_settings.h"
#include "detection/detection_settings.h"
#include "detection/event_peak.h"
#include "detection/event_peak_to_peak.h"
#include "graphics/graph_state.h"
#include "numerics/edit_descriptors.h"
#include "numerics/random_numbers.h"
#include "numerics/sinc_interpolation.h"
#include "platform/platform.h"

// Turns voltage samples, or values derived from them, into the counts of amplitude_histogram.
// build_amplitude_histogram clears that shared array, picks the branch for ampdist_analysis_type,
// collects values in a local Counts, copies them out with store and finally sets the occupied bin
// range. Sample scans take their limits from find_active_sample_range, while the unit types walk a
// unit's events and work on the window around each. A build that returns early leaves
// histogram_low_bin and histogram_high_bin as they were. The event-free scan needs the marker row
// written first, and the sub-event graph needs the Gaussian fit before it.
int32_t distribution_test_seed = -1;

namespace {

void log(const std::string& line) { platform::run_log_write(line); }

const int16_t* channel_row(int32_t c) { return voltage_data.ptr(0, c); }

// Channels count from 1, and the row must exist both in the array and in the recording. The limit
// n_channels also keeps the marker row at n_channels + 1 from being taken for a channel.
bool channel_readable(int32_t c) {
  return voltage_data.allocated() && c >= 1 && c <= voltage_data.upper(1) && c <= n_channels;
}

// One histogram being filled: its counts (bins −2000..2000 at 0..4000) and
// the number of values that landed.
struct Counts {
  std::vector<int32_t> bins = std::vector<int32_t>(2 * max_ea_bins + 1, 0);
  int64_t entered = 0;
  int32_t width = 1;
  // A value beyond bin ±max_ea_bins is dropped rather than piled into an end bin, and entered does
  // not count it, so n_entered can be smaller than the number of values visited.
  void enter(int32_t value) {
    int32_t b = histogram_bin_of(value, width);
    if (b < -max_ea_bins || b > max_ea_bins) return;
    ++bins[size_t(b + max_ea_bins)];
    ++entered;
  }
  void add(const Counts& o) {
    for (size_t i = 0; i < bins.size(); ++i) bins[i] += o.bins[i];
    entered += o.entered;
  }
};

void store(const Counts& h, int32_t& n_entered) {
  for (int32_t b = -max_ea_bins; b <= max_ea_bins; ++b) amplitude_histogram[b] = h.bins[size_t(b + max_ea_bins)];
  // The sum is kept in 64 bits while counting and is capped here, so a huge scan reports INT32_MAX
  // instead of wrapping to a negative number.
  n_entered = int32_t(std::min<int64_t>(h.entered, INT32_MAX));
}

// The occupied range: the lowest and highest non-empty bins.
void set_occupied_range() {
  histogram_low_bin = -max_ea_bins;
  histogram_high_bin = max_ea_bins;
  int32_t lo = -max_ea_bins;
  while (lo <= max_ea_bins && amplitude_histogram[lo] == 0) ++lo;
  // An empty histogram keeps the full range set above. Past this point some bin holds a count,
  // which is why the downward search needs no lower limit.
  if (lo > max_ea_bins) return;
  int32_t hi = max_ea_bins;
  while (amplitude_histogram[hi] == 0) --hi;
  histogram_low_bin = lo;
  histogram_high_bin = hi;
}

// A single requested channel is taken even when it is masked. The mask applies only to the
// all-channels list, which can therefore come out empty.
std::vector<int32_t> listed_channels(int32_t channel, bool all_channels) {
  std::vector<int32_t> list;
  if (!all_channels) {
    list.push_back(channel);
    return list;
  }
  for (int32_t c = 1; c <= n_channels && c <= max_channels; ++c)
    if (!channel_masked[c]) list.push_back(c);
  return list;
}

// Types 2 to 5 and 7 over samples first .. last − 1 of each listed channel.
void scan_samples(int32_t type, const std::vector<int32_t>& channels, int32_t first, int32_t last,
                  const int16_t* marker, Counts& total) {
  const int32_t n_list = int32_t(channels.size());
  const int32_t reach = std::max(detection_window_width, 0);
  const int64_t readable_end = voltage_data.allocated() ? voltage_data.upper(0) : 0;
  const int32_t width = total.width;
#pragma omp parallel if (multi_threaded && n_list > 1)
  {
    // Each thread fills its own counts, so enter needs no locking. The bin width has to be copied
    // in because a new Counts starts with width 1.
    Counts mine;
    mine.width = width;
#pragma omp for schedule(dynamic, 1)
    for (int32_t li = 0; li < n_list; ++li) {
      const int32_t c = channels[size_t(li)];
      if (!channel_readable(c)) continue;
      const int16_t* v = channel_row(c);
      for (int32_t t = first; t < last; ++t) {
        switch (type) {
          case ampdist_peak_trough_values:
            if (local_extremum_at(v, t) != 0) mine.enter(v[t]);
            break;
          case ampdist_peak_trough_sharpness:
            // Second difference around the extremum, widened to 32 bits because it can exceed the
            // sample type. Samples 10, 30, 12 give 10 + 12 - 60 = -38, so a peak counts as
            // negative and a trough as positive.
            if (local_extremum_at(v, t) != 0) mine.enter(int32_t(v[t - 1]) + v[t + 1] - 2 * int32_t(v[t]));
            break;
          case ampdist_dv_dt: mine.enter(int32_t(v[t + 1]) - v[t]); break;
          case ampdist_peak_trough_height: {
            int32_t kind = local_extremum_at(v, t);
            if (kind == 0) break;
            // The last extremum of the other kind within the window: searched
            // from the window's far end, which stops where the record's
            // readable samples do (local_extremum_at reads 6 samples on).
            int32_t value = 0;
            // With a reach of 30, a readable end of 1000 and t = 980, the search starts at min(30,
            // 14) = 14. Close to the end the limit can fall below 1, and then the loop does not
            // run.
            const int64_t far = std::min<int64_t>(reach, readable_end - 6 - int64_t(t));
            for (int64_t j = far; j >= 1; --j)
              if (local_extremum_at(v, int64_t(t) + j) == -kind) {
                value = int32_t(v[t]) - v[int64_t(t) + j];
                break;
              }
            // Zero means that no opposite extremum was found in the window, so nothing is entered
            // for this sample.
            if (value != 0) mine.enter(value);
            break;
          }
          case ampdist_event_free:
            // The marker row is read only for this type; the other types pass a null pointer for
            // it.
            if (marker[t] != 0) mine.enter(v[t]);
            break;
          default: break;
        }
      }
    }
#pragma omp critical(ampdist_scan_sum)
    // Integer sums do not depend on the order in which threads arrive, so the result equals a
    // serial scan. The critical section keeps two threads from adding to total at once.
    total.add(mine);
  }
}

// Sub-sample step of an event's interpolation.
int32_t event_step(int32_t e) { return int32_t(float(interpolation_depth) * event_time_offset[e]); }

float interpolated(int32_t t, int32_t ch, int32_t k) {
  // Positions outside the record yield 0, so a window that hangs over either end can still be
  // walked point by point.
  if (t < 1 || t > n_samples) return 0.0f;
  return sinc_interpolate(t, ch, k);
}

int32_t nearest_int(float x) { return int32_t(std::lround(x)); }

bool have_events_and_clusters() { return n_events > 0 && n_clusters > 0; }

}  // namespace

void spike_window_samples(int32_t& window_start, int32_t& window_end) {
  // The conversion cuts toward zero, also for a negative start: -0.5 ms at 25000 Hz is -12.5
  // samples and becomes -12.
  window_start = int32_t(template_window_start_ms * float(sampling_frequency) / 1000.0f);
  window_end = int32_t(template_window_end_ms * float(sampling_frequency) / 1000.0f);
}

ActiveSampleRange find_active_sample_range(int32_t channel) {
  ActiveSampleRange r;
  const int32_t n = n_samples;
  if (n < 2 || !channel_readable(channel)) {
    r.k0 = 2;
    r.first = 5;
    r.last = n;
    return r;
  }
  const int16_t* v = channel_row(channel);
  if (v[1] != v[2]) {
    r.k0 = 2;
  } else {
    // The start is the first k at which samples k-1 to k+2 are not all equal. With samples 1 to 5
    // at 0 and sample 6 at 7, k = 4 is the first to see the change, so k0 = 4 and first = 7. A
    // channel that is flat throughout keeps n + 1, which puts first beyond the record and leaves
    // nothing to scan.
    r.k0 = n + 1;
    for (int32_t k = 2; k + 2 <= n; ++k)
      if (!(v[k - 1] == v[k] && v[k] == v[k + 1] && v[k + 1] == v[k + 2])) {
        r.k0 = k;
        break;
      }
  }
  r.first = r.k0 + 3;
  if (v[n - 1] != v[n - 2]) {
    r.last = n;
  } else {
    // The mirror search looks at the four samples before k. If n = 20, sample 15 is 3 and samples
    // 16 to 19 are 0, then k = 20 sees only zeros and k = 19 includes sample 15, so last = 19.
    r.last = 0;
    for (int32_t k = n; k >= 5; --k)
      if (!(v[k - 4] == v[k - 3] && v[k - 3] == v[k - 2] && v[k - 2] == v[k - 1])) {
        r.last = k;
        break;
      }
  }
  return r;
}

void find_active_sample_range(int32_t channel, int32_t& first, int32_t& last) {
  ActiveSampleRange r = find_active_sample_range(channel);
  first = r.first;
  last = r.last;
}

void mark_event_free_samples(int32_t window_start, int32_t window_end, bool& ok) {
  ok = false;
  if (!continuous_recording || recording_format == format_ntt) return;
  // The mask lives in the voltage array itself, one row past the last channel, so the array must
  // have been allocated with that extra row.
  if (!voltage_data.allocated() || n_channels < 1 || n_channels + 1 > voltage_data.upper(1)) return;
  int16_t* marker = voltage_data.ptr(0, n_channels + 1);
  const int16_t* v = channel_row(1);
  const int32_t n = n_samples;
  for (int32_t t = 1; t < n; ++t) marker[t] = (v[t] == 0 && v[t + 1] == 0) ? 0 : 1;
  for (int32_t e = 1; e <= n_events; ++e) {
    // Twice the spike window is blanked on each side. With a window of -12 to 25, an event at
    // sample 1000 clears 976 to 1050. The sums are 64-bit, and clamping keeps the writes inside
    // the record.
    int64_t from = int64_t(event_time[e]) + 2 * int64_t(window_start);
    int64_t to = int64_t(event_time[e]) + 2 * int64_t(window_end);
    from = std::max<int64_t>(from, 1);
    to = std::min<int64_t>(to, n);
    for (int64_t t = from; t <= to; ++t) marker[t] = 0;
  }
  ok = true;
}

void histogram_raw_samples(int32_t channel, bool all_channels, int32_t sample_step, int32_t& n_entered) {
  Counts h;
  h.width = ampdist_bin_width;
  const char letter = file_name_second_char(recording_file_path);
  log(list_directed(std::string("Analysing dataset ") + letter));
  int32_t start = 0, end = 0;
  find_active_sample_range(channel, start, end);
  log(list_directed("Sample limits =", start, end));
  log(list_directed("max_ea_bins=", max_ea_bins));
  std::vector<int32_t> channels;
  if (all_channels)
    for (int32_t c = 1; c <= n_channels; ++c) channels.push_back(c);
  else
    channels.push_back(channel);
  if (ampdist_use_only_tag) reset_stage_search();
  // A step of zero or less would keep the loop below from advancing.
  const int32_t step = std::max(sample_step, 1);
  bool alternate = true;
  for (int64_t t = start; t < end; t += step) {
    if (ampdist_use_only_tag) {
      // Sample number to minutes: sample 1500000 at 25000 Hz is 60 s, so 1 minute. The max avoids
      // a division by zero when no rate is set.
      float minutes = float(t) / float(std::max(sampling_frequency, 1)) / 60.0f;
      if (stage_at_minutes(minutes) != selected_annotation_tag) continue;
    }
    if (in_excluded_interval(letter, int32_t(t))) continue;
    for (int32_t c : channels) {
      if (!channel_readable(c)) continue;
      current_channel = c;
      const int16_t* v = channel_row(c);
      // Three zeros in a row are treated as a gap without signal and left out, so they do not
      // swell the zero bin.
      if (v[t] == 0 && v[t + 1] == 0 && v[t + 2] == 0) continue;
      int32_t x = v[t];
      if (ampdist_correct_truncation) {
        // Truncation toward zero puts values from both sides of zero into 0. Negative values move
        // down by one, so -3 becomes -4, and a zero goes to -1 or stays at 0 according to a flag
        // that flips with every value entered, which spreads the zeros over both bins.
        if (x < 0 || (x == 0 && alternate)) x -= 1;
        alternate = !alternate;
      }
      h.enter(x);
    }
  }
  log(list_directed("n_samples in histogram=", end - start + 1));
  store(h, n_entered);
}

void histogram_lfp_samples(int32_t channel, bool) {
  amplitude_histogram.fill(0);
  // The recording readers keep the count, rate and scale of the LFP
  // records, not their values: with values present there is nothing to
  // histogram them from, and the build says so rather than count none.
  if (n_lfp_samples == 0) return;
  if (channel > 10) {
    platform::message_box("This LFP channel does not exist", "Can't analyse", platform::mb_ok | platform::mb_icon_warning);
    return;
  }
  platform::message_box("The LFP values of this recording are not kept in memory", "Can't analyse",
                        platform::mb_ok | platform::mb_icon_warning);
}

void lfp_sample_bounds(int32_t, int32_t& first, int32_t& second) {
  // The two results form an empty range for any count: 0 records give 5 and 0, and 100 records
  // give 104 and 0.
  first = std::max(2, n_lfp_samples + 1) + 3;
  second = n_lfp_samples > 0 ? 0 : n_lfp_samples;
}

void build_amplitude_histogram(int32_t unit, bool all_channels, int32_t& channel, int32_t& n_entered,
                               int32_t sample_step) {
  // Clearing comes before any branch, so a build that gives up early shows an empty histogram and
  // not the previous one.
  amplitude_histogram.fill(0);
  n_entered = 0;
  int32_t ws = 0, we = 0;
  spike_window_samples(ws, we);
  const std::vector<int32_t> channels = listed_channels(channel, all_channels);
  Counts h;
  h.width = std::max(ampdist_bin_width, 1);
  const int32_t type = ampdist_analysis_type;
  switch (type) {
    case ampdist_raw_values: histogram_raw_samples(channel, all_channels, sample_step, n_entered); break;

    case ampdist_lfp_values: histogram_lfp_samples(channel, all_channels); return;

    case ampdist_peak_trough_values:
    case ampdist_peak_trough_sharpness:
    case ampdist_dv_dt:
    case ampdist_peak_trough_height:
    case ampdist_event_free: {
      const int16_t* marker = nullptr;
      if (type == ampdist_event_free) {
        log(list_directed("Getting mask"));
        bool ok = false;
        mark_event_free_samples(ws, we, ok);
        if (!ok) return;
        log(list_directed("Finished Getting mask"));
        marker = voltage_data.ptr(0, n_channels + 1);
      }
      // The limits come from the channel passed in and are applied to all listed channels,
      // whatever their own flat runs are.
      ActiveSampleRange r = find_active_sample_range(channel);
      scan_samples(type, channels, r.first, r.last, marker, h);
      store(h, n_entered);
      // Callers get the first scanned channel back through channel, while current_channel ends on
      // the last one.
      if (!channels.empty()) {
        current_channel = channels.back();
        channel = channels.front();
      }
      break;
    }

    case ampdist_detected_events: {
      if (n_events == 0) return;
      if (!channel_readable(channel)) return;
      // One flag per sample, so that overlapping event windows count a shared sample once.
      std::vector<uint8_t> used;
      try {
        used.assign(size_t(n_samples) + 501, 0);
      } catch (...) {
        log(list_directed("Cannot allocate memory for used_sample array"));
        return;
      }
      const int16_t* v = channel_row(channel);
      for (int32_t e = 1; e <= n_events; ++e) {
        int32_t k = event_cluster[e];
        if (k == 0) continue;
        if (k < 1 || k > TemplateChannelLists::max_lists || !template_channels.allocated()) continue;
        bool listed = false;
        for (int32_t j = 1; j <= n_template_channels[k] && !listed; ++j)
          listed = std::find(channels.begin(), channels.end(), template_channels(k, j)) != channels.end();
        if (!listed) continue;
        int32_t at = 0;
        if (!event_sample_on(e, channel, at)) continue;  // its own record is not on the channel
        int64_t from = std::max<int64_t>(int64_t(at) + ws, 1);
        int64_t to = std::min<int64_t>(int64_t(at) + we, n_samples);
        for (int64_t t = from; t <= to; ++t) {
          if (used[size_t(t)]) continue;
          used[size_t(t)] = 1;
          h.enter(v[t]);
        }
      }
      store(h, n_entered);
      break;
    }

    case ampdist_sorted_unit: {
      if (!have_events_and_clusters() || channels.empty()) return;
      const int32_t ch = channels.front();
      if (!channel_readable(ch)) return;
      std::vector<int32_t> list;
      list_cluster_events(unit, list);
      for (int32_t e : list) {
        const int32_t k = event_step(e);
        int32_t te = 0;
        if (!event_sample_on(e, ch, te)) continue;  // its own record is not on the channel
        // Unlike the detected-events type, a sample lying in two overlapping windows is entered
        // twice, because each event is interpolated with its own sub-sample step.
        for (int32_t t = te + ws; t <= te + we; ++t)
          if (t >= 1 && t <= n_samples) h.enter(int32_t(interpolated(t, ch, k)));
      }
      store(h, n_entered);
      channel = ch;
      break;
    }

    case ampdist_template_deviations:
    case ampdist_sub_events: {
      if (!have_events_and_clusters()) return;
      const int32_t ch = unit_main_channel(unit);
      if (!channel_readable(ch)) return;
      channel = ch;
      std::vector<int32_t> list;
      list_cluster_events(unit, list);
      for (int32_t e : list) {
        const int32_t k = event_step(e);
        int32_t te = 0;
        if (!event_sample_on(e, ch, te)) continue;  // its own record is not on the channel
        for (int32_t t = te + ws; t <= te + we; ++t) {
          // Template points count from 1, so the window's first sample te + ws belongs to p = 1.
          // Points beyond the template array end the window.
          int32_t p = t - te - ws + 1;
          if (p > max_template_points) break;
          if (t < 1 || t > n_samples) continue;
          h.enter(nearest_int(interpolated(t, ch, k) - cluster_templates(unit, ch, p)));
        }
      }
      store(h, n_entered);
      if (type == ampdist_sub_events) {
        // The fit comes before the graph because its sigma sets the ±3 sigma limits. It is made
        // with uv_per_bit, so sigma is in µV like the deviations it is compared with.
        set_occupied_range();
        fit_amplitude_gaussian(uv_per_bit);
        plot_sub_event_distribution(gauss_fit_sigma(), unit, ch);
      }
      break;
    }

    case ampdist_deviation_vs_time: {
      int32_t lo = 0, hi = 0;
      // The work is handed over completely; n_entered stays 0 for this type.
      analyse_template_deviations(unit, lo, hi);
      break;
    }

    case ampdist_spike_peak: {
      if (!have_events_and_clusters()) return;
      const int32_t ch = unit_main_channel(unit);
      if (!channel_readable(ch)) return;
      channel = ch;
      std::vector<int32_t> list;
      list_cluster_events(unit, list);
      std::vector<int32_t> peaks(list.size());
      double mean = 0.0;
      for (size_t i = 0; i < list.size(); ++i) {
        int32_t ip = 0, it = 0, vp = 0, vt = 0;
        find_event_peak_of(list[i], ch, ip, it, vp, vt);
        peaks[i] = vp;
        // Running mean: peaks 100 and 110 give 100, then 105. The peaks are stored because
        // deviations can be entered only once the final mean is known, here as -5 and 5.
        mean += (double(vp) - mean) / double(i + 1);
      }
      for (int32_t p : peaks) h.enter(int32_t(std::lround(double(p) - mean)));
      store(h, n_entered);
      break;
    }

    case ampdist_distribution_test: {
      for (int32_t rep = 1; rep <= 500000; ++rep)
        for (int32_t x = -100; x <= 100; ++x) {
          // A bell-shaped level over x, 250 at x = 0 and about 152 at x = ±33. The 201 positions
          // times 500000 repeats make 100500000 values.
          float b = 250.0f * std::exp(-float(x * x) / 2178.0f);
          float g = 0.0f;
          gaussian_random(distribution_test_seed, b, 40.0f, g);
          if (rep == 1 && std::abs(x) < 15) log(list_directed(x, b, g));
          // Subtracting 1 before the cut keeps the bin at zero from being twice as wide: 0.3 goes
          // to 0 and -0.3 goes to -1.
          h.enter(g > 0.0f ? int32_t(g) : int32_t(g - 1.0f));
        }
      store(h, n_entered);
      break;
    }

    default: return;
  }
  set_occupied_range();
}

void plot_sub_event_distribution(float sigma, int32_t unit, int32_t channel) {
  int32_t ws = 0, we = 0;
  spike_window_samples(ws, we);
  // At most 100 window points are judged, and a window whose end lies before its start gives none.
  const int32_t n = std::clamp(we - ws + 1, 0, 100);
  log(list_directed("n_template_points=", n_template_points));
  log(list_directed(ws, we, template_window_start_ms, template_window_end_ms, sampling_frequency));
  std::vector<float> above(size_t(n), 0.0f), below(size_t(n), 0.0f);
  std::vector<int32_t> list;
  list_cluster_events(unit, list);
  for (int32_t e : list) {
    const int32_t k = event_step(e);
    int32_t te = 0;
    if (!event_sample_on(e, channel, te)) {
      sub_cluster_assignments[e] = 0;  // its own record is not on the channel: not judged
      continue;
    }
    for (int32_t p = 1; p <= n; ++p) {
      float v = float(nearest_int(interpolated(te + ws + p - 1, channel, k)));
      float d = (v - cluster_templates(unit, channel, p)) * uv_per_bit;
      if (d > 3.0f * sigma) above[size_t(p - 1)] += 1.0f;
      if (d >= -3.0f * sigma) {
        // The label is rewritten at each point, so the last point decides it, while above and
        // below count every point.
        sub_cluster_assignments[e] = int16_t(d > 3.0f * sigma ? 1 : 0);
      } else {
        below[size_t(p - 1)] += 1.0f;
        sub_cluster_assignments[e] = 2;
      }
    }
  }
  init_graph_defaults();
  std::vector<float> x(static_cast<size_t>(n)), templ(static_cast<size_t>(n)), minus_below(static_cast<size_t>(n));
  for (int32_t p = 1; p <= n; ++p) {
    x[size_t(p - 1)] = float(p);
    templ[size_t(p - 1)] = cluster_templates(unit, channel, p) * uv_per_bit;
    minus_below[size_t(p - 1)] = -below[size_t(p - 1)];
  }
  graph_state.graph_n_sets = 0;
  fill_graph_set(1, x, templ, {.symbol_type = 0, .symbol_size = 4, .line_colour = 1, .line_style = 1});
  fill_graph_set(2, x, above, {.symbol_type = 11, .symbol_size = 4, .line_colour = 1, .line_style = 20});
  fill_graph_set(3, x, minus_below, {.symbol_type = 11, .symbol_size = 4, .line_colour = 1, .line_style = 22});
  // Reference count for the number of events, cut to a whole number: 6000 events give 8.4 and the
  // line is drawn at 8.
  float level = float(int32_t(0.0014f * float(list.size())));
  fill_graph_set(4, {1.0f, float(std::max(n, 1))}, {level, level},
                 {.symbol_type = 0, .symbol_size = 4, .line_colour = 1, .line_style = 2});
  set_graph_titles("Time", "Voltage", 4.0f, 3.0f);
  lay_out_and_draw_graph(600, 400);
}
