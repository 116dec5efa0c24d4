// Gamma and Poisson spike trains, the Poisson test and Poisson variance of
// the autocorrelation tool.
#include "acf/acf_poisson.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <new>
#include <numeric>

#include "acf/acf_graph_sets.h"
#include "acf/acf_peaks.h"
#include "acf/acf_settings.h"
#include "acf/acf_time_image.h"
#include "acf/acf_unit_events.h"
#include "acf/unit_acf.h"
#include "analyses/event_times.h"
#include "core/cluster_arrays.h"
#include "core/cluster_events.h"
#include "core/command_guards.h"
#include "core/event_list.h"
#include "core/recording_model.h"
#include "graphics/graph_state.h"
#include "numerics/edit_descriptors.h"
#include "numerics/number_to_text.h"
#include "numerics/random_numbers.h"
#include "numerics/timer.h"
#include "platform/questions.h"
#include "platform/run_log.h"

// Generates artificial spike trains and compares units with what a Poisson process would give.
// Gamma and Poisson trains are drawn as sample times and written over the current unit's events,
// after which the event list must be sorted and its cached lists dropped. The chi2 test runs unit
// by unit through the shared image and bin range, and its values are plotted against spike counts.
// The variance estimate keeps its surrogate trains in memory and leaves the event list alone. This
// replaceable clock supplies the seed of the Poisson draws.
std::function<int64_t()> acf_clock_ms = [] {
  int64_t t = 0;
  time_ms(t);
  return t;
};

// Hits left over at the end of one gamma train carry into the next. The generator restarts from a
// fixed state, so this count is what can make two trains with equal settings differ.
int32_t gamma_event_counter = 0;

float lcg32_random(int32_t& state) {
  // Unsigned arithmetic wraps modulo 2^32, where signed overflow would be undefined.
  const uint32_t x = uint32_t(state) * 1664525u + 1013904223u;
  state = int32_t(x);
  // The low 23 bits become the mantissa of a float in [1, 2), and subtracting 1 gives [0, 1). Low
  // bits 0x400000 give 1.5 - 1 = 0.5.
  return std::bit_cast<float>(0x3F800000u | (x & 0x7FFFFFu)) - 1.0f;
}

bool sort_event_list_by_time() {
  const int32_t n = n_events;
  bool ordered = true;
  // Ties in time are settled by the offset. A list already in order returns early, without a sort
  // and without a change notice.
  for (int32_t i = 2; i <= n && ordered; ++i)
    if (event_time[i] < event_time[i - 1] ||
        (event_time[i] == event_time[i - 1] && event_time_offset[i] < event_time_offset[i - 1]))
      ordered = false;
  if (ordered) return true;
  try {
    std::vector<int32_t> order(static_cast<std::size_t>(n));
    // Event numbers start at 1, so the order holds 1..n and the copies are written back from
    // element 1.
    std::iota(order.begin(), order.end(), 1);
    // A stable sort keeps events with equal time and offset in their present order.
    std::stable_sort(order.begin(), order.end(), [](int32_t a, int32_t b) {
      if (event_time[a] != event_time[b]) return event_time[a] < event_time[b];
      return event_time_offset[a] < event_time_offset[b];
    });
    auto permute = [&](auto& array) {
      using T = std::remove_reference_t<decltype(array[0])>;
      std::vector<T> copy(static_cast<std::size_t>(n));
      for (int32_t i = 0; i < n; ++i) copy[std::size_t(i)] = array[order[std::size_t(i)]];
      for (int32_t i = 0; i < n; ++i) array[i + 1] = copy[std::size_t(i)];
    };
    // The six arrays describe the same events by position, so the same order must be applied to
    // each of them.
    permute(event_time);
    permute(event_time_offset);
    permute(event_channel);
    permute(event_cluster);
    permute(sub_cluster_assignments);
    permute(initial_event_time);
  } catch (const std::bad_alloc&) {
    return false;
  }
  note_event_list_changed();
  return true;
}

bool confirm_overwrite_spike_times(int32_t k) {
  const std::string text = "This will overwrite the spike times for unit" + int_text(k, 6) + "!";
  return platform::message_box(text, "Are you sure?", platform::mb_yes_no | platform::mb_icon_question) ==
         platform::answer_yes;
}

namespace {

// After a train is written into the event list: time order back, the
// cached lists dropped.
void events_rewritten() {
  if (!sort_event_list_by_time())
    platform::run_log_write("Not enough memory to put the event list back in time order");
  // The sort gives no notice when the list was already in order, but times or clusters may have
  // changed all the same, so it is given here too.
  note_event_list_changed();
  acf_forget_unit_events();
}

// A number outside the table gets -1, which fails any threshold of 0 or more.
float snr_of(int32_t k) { return k >= 1 && k <= max_cluster_capacity ? cluster_snr[k] : -1.0f; }

int64_t seed_from_clock() {
  const int64_t t = acf_clock_ms ? acf_clock_ms() : 0;
  // The seed is minus the clock's magnitude: 5000 gives -5000. The smallest 64-bit value has no
  // positive counterpart, so it is passed through without llabs.
  return t == std::numeric_limits<int64_t>::min() ? std::numeric_limits<int64_t>::min() : -std::llabs(t);
}

}  // namespace

// True means the command must stop. Both train makers ask this before the overwrite question, so
// the user is not asked about a change that will be refused.
bool acf_refuse_new_spike_times() {
  if (!event_times_from_time_stamps()) return false;
  platform::run_log_write(acf_fixed_spike_times_line);
  return true;
}

// Tries one random hit per sample and turns every order-th hit into a spike, so an interval is the
// sum of order waiting times, close to a gamma distribution. Missing or non-positive inputs give
// an empty train. The returned times are rising sample numbers.
std::vector<int32_t> gamma_train_samples(int32_t order, int32_t n, int32_t cap, int32_t& counter) {
  std::vector<int32_t> times;
  if (order < 1 || n < 1 || sampling_frequency <= 0 || !(recording_duration > 0.0f)) return times;
  const int32_t span = acf_n_samples();
  // A count left by a higher order could already be past this one. The equality test below would
  // then not be met and no spike would come out.
  if (counter > order) counter = 0;
  // The hit rate is order times the wanted spike rate. Order 2, 600 spikes, 10 minutes and 20000
  // Hz give 2 x 1 / 20000 = 0.0001 per sample.
  const float p = float(order) * (float(n) / (recording_duration * 60.0f)) / float(sampling_frequency);
  int32_t state = -23439;
  times.reserve(std::size_t(std::max(cap, 0)));
  for (int32_t s = 1; s <= span - 1; ++s) {
    if (lcg32_random(state) < p) ++counter;
    if (counter == order) {
      // Spikes beyond the cap are dropped, but the loop runs on, so the counter ends as the whole
      // recording leaves it.
      if (int32_t(times.size()) < cap) times.push_back(s);
      counter = 0;
    }
  }
  return times;
}

void make_unit_gamma() {
  const int32_t k = current_cluster;
  if (k < 1 || k > n_clusters) return;
  if (acf_refuse_new_spike_times()) return;
  if (!confirm_overwrite_spike_times(k)) return;
  // The new times, the units left and the list's new order are one change:
  // a save in between would pair times and clusters of two orders.
  StateForCommand state("make the gamma train", "Gamma");
  if (state.refused()) return;
  // The order is taken from the same setting as the smoothing polynomial and held within 1 to 12.
  const int32_t order = std::clamp(acf_sg_order, 1, 12);
  const int32_t n = count_cluster_events(k);
  const int32_t cap = std::min(n, 100000);
  const std::vector<int32_t> times = gamma_train_samples(order, n, cap, gamma_event_counter);
  platform::run_log_write(list_directed("Calculated times for ", cap));
  int32_t m = 0;
  // Times are handed out in list order. With 5 events and 3 times, the last two events move to
  // cluster 0.
  for (int32_t i = 1; i <= n_events; ++i) {
    if (event_cluster[i] != k) continue;
    ++m;
    if (m <= int32_t(times.size()))
      event_time[i] = times[std::size_t(m - 1)];
    else
      event_cluster[i] = 0;  // beyond the cap, or more events than the train has spikes
  }
  events_rewritten();
  // The counts are refilled last because the loop may have taken events out of the unit.
  fill_acf_unit_spike_counts();
}

// Adds up exponential waiting times until the end of the recording, so the number of spikes varies
// from draw to draw. The rate is in spikes per sample; a rate of 0 or below gives an empty train.
std::vector<double> poisson_train_samples(double rate, int32_t cap) {
  std::vector<double> times;
  const int32_t span = acf_n_samples();
  if (!(rate > 0.0) || span <= 0) return times;
  // The train stops 100 samples before the end, so a recording of 100 samples or fewer gets no
  // spikes.
  const double stop = double(span) - 100.0;
  double t = 0.0;
  for (;;) {
    const double u = mt64_random();
    // Using 1 - u keeps the logarithm finite when u is 0. At a rate of 0.001 per sample, u = 0.5
    // gives a wait of about 693 samples.
    t += -std::log(1.0 - u) / rate;
    if (!(t < stop)) break;
    if (int32_t(times.size()) < cap) times.push_back(t);
  }
  return times;
}

// Returns the spikes left in the unit, or -1 when nothing was done. Without from_button there is
// no question and the seed and count lines are not logged.
int32_t make_unit_poisson(bool from_button) {
  const int32_t k = current_cluster;
  if (k < 1 || k > n_clusters) return -1;
  if (acf_refuse_new_spike_times()) return -1;
  if (from_button && !confirm_overwrite_spike_times(k)) return -1;
  // As for Gamma: the times, the clusters and the reorder under one hold (a
  // batch holds the state already).
  StateForCommand state("make the Poisson train", "Make Poisson");
  if (state.refused()) return -1;
  const int64_t seed = seed_from_clock();
  mt64_init(uint64_t(seed));
  if (from_button) platform::run_log_write(list_directed("seed =", seed));
  const int32_t span = acf_n_samples();
  const double rate = span > 0 ? double(acf_unit_spike_count_of(k)) / double(span) : 0.0;
  std::vector<int32_t> slots;
  list_cluster_events(k, slots);
  // The cap is the number of events the unit already owns, because no events are created. The unit
  // can therefore keep its size or shrink, but not grow.
  const std::vector<double> times = poisson_train_samples(rate, int32_t(slots.size()));
  for (std::size_t j = 0; j < slots.size(); ++j) {
    const int32_t i = slots[j];
    if (j < times.size()) {
      const double t = times[j];
      event_time[i] = int32_t(t);
      // The time is split into a whole sample and a fraction: 1234.75 becomes 1234 and 0.75.
      event_time_offset[i] = float(t - std::trunc(t));
    } else {
      event_cluster[i] = 0;
    }
  }
  events_rewritten();
  const int32_t now = int32_t(std::min(times.size(), slots.size()));
  if (from_button) platform::run_log_write(list_directed(now, " spikes now in unit ", k));
  return now;
}

// Returns the mean squared distance of the unit's normalised histogram from 1, in units of the bin
// errors. The image rows must be filled for this unit first, because acf_bin_errors reads them.
// The normalise setting and the bin range stay changed after the call.
float unit_poisson_chi2(int32_t k) {
  const int32_t n_w = fill_acf_image_rows(k);
  AcfParams p = acf_params_now();
  p.hist_normalise = true;
  acf_hist_normalise = true;
  AcfHistogram h, err;
  AcfIntHistogram estimated;
  const AcfCounts c = unit_acf(*acf_unit_events(k), p, h, nullptr, 1, acf_n_samples(), acf_all_spikes);
  if (!p.interval_mode) acf_last_n_spikes = c.n_spikes;
  acf_bin_errors(h, err, estimated);
  // The test starts at about 10 ms: a width of 5 gives bin 20, at 10^(20 x 5 / 100) = 10 ms. The
  // range is set after acf_bin_errors because that call resets it to start at 0.
  const int32_t first = int32_t(100.0f / p.log_bin_width), last = acf_last_bin_for(p.log_bin_width);
  acf_first_bin = first;
  acf_last_bin = last;
  float sum = 0.0f;
  int32_t m = 0;
  for (int32_t b = first; b <= last; ++b) {
    if (!estimated(b)) continue;
    // A bin at 1.2 with error 0.1 lies 2 errors from the Poisson level and adds 4.
    const float d = (h(b) - 1.0f) / err(b);
    sum += d * d;
    ++m;
  }
  if (n_w < 2 || m == 0) return std::numeric_limits<float>::quiet_NaN();
  return sum / float(m);
}

void test_units_poisson(std::vector<int32_t>& units, std::vector<float>& values, int32_t& n_tested, int32_t report) {
  units.clear();
  values.clear();
  n_tested = 0;
  const int32_t n = n_clusters;
  for (int32_t k = 1; k <= n; ++k) {
    // The negated test also leaves out a unit whose ratio is NaN.
    if (!(snr_of(k) > acf_min_snr)) continue;
    const float chi2 = unit_poisson_chi2(k);
    units.push_back(k);
    // A NaN value is stored as well, which keeps units and values in step. It is not reported,
    // since it fails the comparison with 1.
    values.push_back(chi2);
    ++n_tested;
    if (report == 1 && chi2 < 1.0f) platform::run_log_write(list_directed("Unit ", k, " looks Poisson ", chi2));
  }
}

void analyse_units_poisson() {
  std::vector<int32_t> units;
  std::vector<float> values;
  int32_t n = 0;
  test_units_poisson(units, values, n, 1);
  // The values start a set of their own: whatever set 1 held before (the
  // points of another analysis) is no chi2 value.
  GraphState& g = graph_state;
  int32_t p = 0;
  bool full = false;
  for (int32_t i = 0; i < n; ++i) {
    // Units without a value are logged and skipped, so the point number p can lag behind i.
    if (!std::isfinite(values[std::size_t(i)])) {
      platform::run_log_write(list_directed("Unit ", units[std::size_t(i)], " has no Poisson value (too few windows)"));
      continue;
    }
    if (p >= graph_max_points) {
      if (!full) platform::run_log_write("The graph set is full: further units are not plotted");
      full = true;
      continue;
    }
    ++p;
    g.graph_x[1][std::size_t(p)] = float(acf_unit_spike_count_of(units[std::size_t(i)]));
    g.graph_y[1][std::size_t(p)] = values[std::size_t(i)];
    g.graph_point_value[1][std::size_t(p)] = float(units[std::size_t(i)]);
  }
  g.set_last_point[1] = p;
  g.graph_n_sets = 1;
  g.graph_set_order[1] = 1;
  g.set_legend[1] = "Chi2 values for Poisson";
  // The length is kept by hand and must match the legend text, which has 23 characters.
  g.set_legend_len[1] = 23;
  set_acf_chi2_page();
  lay_out_and_draw_acf_graph(false);
}

void set_acf_chi2_page() {
  GraphState& g = graph_state;
  g.graph_x_title = "# of spikes";
  g.graph_x_title_len = 11;
  g.graph_y_title = "Chi2";
  g.graph_y_title_len = 4;
  g.graph_x_scale = 1;
  g.graph_y_scale = 1;
  g.graph_legend_x = 5.0f;
  g.graph_legend_y = 6.2f;
  g.set_symbol_type[1] = 1;
  g.set_symbol_size[1] = 4;
  g.set_symbol_colour[1] = 4;
  g.set_line_colour[1] = 4;
  g.set_line_style[1] = 0;
  g.set_symbol_colour[2] = 6;
  // The point values of this page hold unit numbers, so they must not be drawn as error bars.
  g.graph_error_bars = false;
}

// Draws 100 Poisson trains at the current unit's rate and plots three curves over the interval
// axis: the mean histogram, the spread found between trains, and the spread expected from the pair
// counts alone.
void estimate_poisson_variance() {
  const int32_t k = current_cluster;
  if (k < 1 || k > n_clusters) {
    platform::run_log_write("Poisson variance needs a unit");
    return;
  }
  const int64_t seed = seed_from_clock();
  mt64_init(uint64_t(seed));
  platform::run_log_write(list_directed("seed =", seed));
  AcfParams p = acf_params_now();
  acf_first_bin = 0;
  acf_last_bin = acf_last_bin_for(p.log_bin_width);
  const int32_t nb = acf_last_bin + 1;
  constexpr int32_t reps = 100;
  // The 100 repeats of a bin lie side by side, so the statistics below can walk through them with
  // a plain pointer.
  std::vector<float> T(std::size_t(nb) * reps), K(std::size_t(nb) * reps);
  const int32_t n = acf_unit_events(k)->size();
  // The surrogates are never written into the event list, so they need no
  // records: on an event-based recording they run on the tool's clock of
  // time stamps like the unit's own spikes.
  const int32_t span = acf_n_samples();
  const double rate = span > 0 ? double(n) / double(span) : 0.0;
  const float ms_per_sample = 1000.0f / float(sampling_frequency);
  AcfUnitEvents surrogate;
  for (int32_t r = 0; r < reps; ++r) {
    const std::vector<double> times = poisson_train_samples(rate, n);
    surrogate.index.assign(times.size(), 0);
    surrogate.sample.resize(times.size());
    surrogate.ms.resize(times.size());
    for (std::size_t j = 0; j < times.size(); ++j) {
      surrogate.sample[j] = int32_t(times[j]);
      surrogate.ms[j] = times[j] * double(ms_per_sample);
    }
    // The times are a running sum of waits and so already in order.
    surrogate.time_ordered = true;
    AcfHistogram h, counts;
    const AcfCounts c = unit_acf(surrogate, p, h, nullptr, 0, span, acf_all_spikes, &counts);
    acf_first_bin = c.first_bin;
    acf_last_bin = c.last_bin;
    if (!p.interval_mode) acf_last_n_spikes = c.n_spikes;
    for (int32_t j = 0; j < nb; ++j) {
      T[std::size_t(j) * reps + std::size_t(r)] = h(j);
      K[std::size_t(j) * reps + std::size_t(r)] = counts(j);
    }
    platform::run_log_write(list_directed(r + 2));
  }
  GraphState& g = graph_state;
  g.graph_set_order[1] = 1;
  g.graph_set_order[2] = 2;
  g.graph_set_order[3] = 3;
  int32_t pts = 0;
  for (int32_t j = 0; j < nb; ++j) {
    const float* t = &T[std::size_t(j) * reps];
    const float* kc = &K[std::size_t(j) * reps];
    float mean = 0.0f, c = 0.0f;
    for (int32_t r = 0; r < reps; ++r) {
      mean += t[r];
      c += kc[r];
    }
    mean /= float(reps);
    c /= float(reps);
    float v = 0.0f;
    for (int32_t r = 0; r < reps; ++r) v += (t[r] - mean) * (t[r] - mean);
    if (j == 59)
      for (int32_t r = 0; r < reps; ++r) platform::run_log_write(list_directed(r + 1, t[r]));
    const float x = acf_bin_time_ms(j);
    if (!(x >= 1.0f && x < 1000.0f)) continue;
    ++pts;
    for (std::size_t s = 1; s <= 3; ++s) g.graph_x[s][std::size_t(pts)] = x;
    g.graph_y[1][std::size_t(pts)] = mean;
    // The standard deviation, with divisor reps, is drawn above 1, the level of a normalised
    // Poisson histogram, not above the bin's own mean.
    g.graph_y[2][std::size_t(pts)] = 1.0f + std::sqrt(v / float(reps));
    // The expected relative error of a count c is 1 / sqrt(c): 400 pairs give 1.05. An empty bin
    // is drawn at 1.
    g.graph_y[3][std::size_t(pts)] = c > 0.0f ? 1.0f + std::sqrt(c) / c : 1.0f;
    for (std::size_t s = 1; s <= 3; ++s) g.graph_point_value[s][std::size_t(pts)] = 0.0f;
  }
  g.graph_n_sets = 3;
  for (std::size_t s = 1; s <= 3; ++s) g.set_last_point[s] = pts;
  lay_out_and_draw_acf_graph(false);
  platform::run_log_write("finished");
}
