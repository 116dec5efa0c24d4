// Template spike injection, detection scoring and masking of the voltage
// record for test recordings.
#include "persistence/test_injection.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <set>

#include "core/cluster_arrays.h"
#include "core/command_guards.h"
#include "core/event_list.h"
#include "core/method_names.h"
#include "core/record_and_masks.h"
#include "core/recording_model.h"
#include "core/template_settings.h"
#include "detection/channel_noise.h"
#include "detection/detection_settings.h"
#include "numerics/random_numbers.h"
#include "numerics/sinc_interpolation.h"
#include "persistence/test_data_state.h"
#include "persistence/test_noise.h"
#include "persistence/test_spike_list.h"
#include "platform/platform.h"
#include "templates/template_measures.h"

// Adds scaled copies of cluster templates to the voltage record, scores the event list against the
// test-spike list, and masks stretches of the record. An injection run copies its settings into
// the shared injection_settings, which both spike routines read, and logs template 2 spikes only,
// so a run without add_template2 leaves nothing new to score. Both scorers rest on
// match_test_spikes, which pairs each test spike with an event. A sort has to be scored before
// score_event_detection is called, because that overwrites the cluster of matched events.
// Injection has to come before masking, since add_channel skips masked samples.
InjectionSettings injection_settings;

namespace {

// The first entry of k's channel list, or 0 when k is out of range, its list is empty or the entry
// is not a channel of this recording. Callers treat 0 as "no centre".
int32_t centre_channel(int32_t k) {
  if (k < 1 || k > TemplateChannelLists::max_lists || !template_channels.allocated() || n_template_channels[k] < 1)
    return 0;
  int32_t c = template_channels(k, 1);
  return c >= 1 && c <= n_channels ? c : 0;
}

int32_t window_start_samples() { return int32_t(float(sampling_frequency) * template_window_start_ms / 1000.0f); }

// Adds s × template k on source channel q (offset o) to channel d with the
// alignment point at t.
void add_channel(int32_t k, int32_t q, int32_t d, int32_t t, float s, int32_t o) {
  // These are the array's own bounds, not 1..n_samples: make_noise_record allocates samples before
  // 1 and spare ones after the end, and a template overhanging either end is written there too.
  const int64_t lo = voltage_data.lower(0), hi = voltage_data.upper(0);
  // Held in 64 bits so that a time near the int32_t limit cannot wrap before the bounds test.
  const int64_t first = int64_t(t) + window_start_samples();
  for (int32_t p = 1; p <= n_template_points; ++p) {
    int64_t i = first + p;
    if (i < lo || i > hi) continue;
    int16_t& v = voltage_data(i, d);
    if (v == masked_sample) continue;
    float sum = float(v) + s * interpolated_template_value(k, q, p, o);
    float r = std::trunc(sum);
    // The floor is -32767 because -32768 marks a masked sample; a large negative sum must not turn
    // into that mark. Example: v = 100, s = 0.5 and a template value of 30.5 give 115.25, stored
    // as 115.
    v = int16_t(std::clamp(r, -32767.0f, 32767.0f));
  }
}

// k's template moved `steps` sites along y from its centre c0: the centre
// and its near channels, each landing where a channel sits.
void add_moved(int32_t k, int32_t c0, int32_t steps, int32_t t, float s, int32_t o) {
  if (c0 < 1) return;
  int32_t m = near_channel_count(c0);
  for (int32_t j = 0; j <= m; ++j) {
    int32_t q = j == 0 ? c0 : near_channels(c0, j);
    if (q < 1 || q > n_channels) continue;
    // The waveform is read from source channel q but written to d, the channel found at the
    // shifted site. Near channels that land off the probe drop out one by one while the rest are
    // still added.
    int32_t d = channel_at_position(channel_xy[q].x, channel_xy[q].y + steps * site_spacing);
    if (d != 0) add_channel(k, q, d, t, s, o);
  }
}

void add_everywhere(int32_t k, int32_t t, float s, int32_t o) {
  for (int32_t c = 1; c <= n_channels; ++c) add_channel(k, c, c, t, s, o);
}

// Picks one of the sub-sample offsets 0..interpolation_depth - 1. With a depth of 10, a draw of
// 0.37 gives 3. The clamp catches a product that reaches the depth itself, and the inner max keeps
// its bounds in order when the depth is 0.
int32_t draw_offset(int32_t& seed) {
  int32_t o = int32_t(float(interpolation_depth) * uniform_random(seed));
  return std::clamp(o, 0, std::max(interpolation_depth - 1, 0));
}

std::string fixed(double x, int width, int decimals) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%*.*f", width, decimals, x);
  return buf;
}
std::string i8(int64_t x) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%8lld", static_cast<long long>(x));
  return buf;
}

}  // namespace

// Example with site_spacing 20 and sites at y = 0, 20 and 40: y = 50 finds the site at 40, but y =
// 60 is a full spacing away and gives 0. That strict limit is what makes a template moved past the
// end of a column drop out.
int32_t channel_at_position(int32_t x, int32_t y) {
  int32_t best = 0;
  int64_t best_d = 0;
  for (int32_t c = 1; c <= n_channels; ++c) {
    if (channel_xy[c].x != x) continue;
    int64_t d = std::abs(int64_t(y) - channel_xy[c].y);
    if (best == 0 || d < best_d) {
      best = c;
      best_d = d;
    }
  }
  return best != 0 && best_d < site_spacing ? best : 0;
}

// Takes its placement from injection_settings, not from an argument, so those settings must be in
// place before the call.
void add_template_spike(int32_t k, int32_t t, float s, int32_t o) {
  if (injection_settings.original_position)
    add_everywhere(k, t, s, o);
  else
    add_moved(k, centre_channel(k), injection_settings.move_steps, t, s, o);
}

bool add_second_template_spike(int32_t k1, int32_t k2, int32_t t, float s, int32_t o) {
  if (n_fake_spikes >= max_fake_spikes) return false;
  // The list is used from entry 1, so n spikes need n + 1 elements and entry 0 stays unused.
  int32_t n = n_fake_spikes + 1;
  if (int64_t(fake_spike_time.size()) <= n) {
    fake_spike_time.resize(size_t(n) + 1, 0);
    fake_spike_cluster.resize(size_t(n) + 1, 0);
    fake_spike_channel.resize(size_t(n) + 1, 0);
  }
  fake_spike_time[size_t(n)] = t;
  // injection_runs raises injection_batch before it places anything, so the first run after
  // make_noise_record resets it to 0 logs its spikes as unit 2.
  fake_spike_cluster[size_t(n)] = injection_batch + 1;
  n_fake_spikes = n;
  int32_t c1 = centre_channel(k1), c2 = centre_channel(k2);
  int32_t shift = injection_settings.move_steps + injection_settings.offset_steps;
  if (c1 != 0 && c2 != 0 && site_spacing > 0)
    shift -= int32_t(float(channel_xy[c2].y - channel_xy[c1].y) / float(site_spacing) + 0.5f);
  // The channel may be 0, when template 2 has no centre or moves off the probe. The spike is
  // logged all the same; score_event_detection then counts it as left out.
  fake_spike_channel[size_t(n)] =
      c2 != 0 ? channel_at_position(channel_xy[c2].x, channel_xy[c2].y + shift * site_spacing) : 0;
  // With no net shift the template goes on every channel, not just the centre and its near ones,
  // and needs no centre channel.
  if (shift == 0)
    add_everywhere(k2, t, s, o);
  else
    add_moved(k2, c2, shift, t, s, o);
  return true;
}

namespace {

InjectionResult injection_runs(const std::vector<int32_t>& clusters, const InjectionSettings& settings,
                               int32_t& seed, int32_t capacity, std::string& report) {
  // The refusals below come before the first write to the record, the test-spike list or
  // injection_settings, so a refused run leaves them as they were.
  InjectionResult result;
  const int32_t n = settings.n_spikes;
  if (n_samples <= 0 || n_channels <= 0 || !voltage_data.allocated()) {
    result.status = InjectionStatus::no_record;
    report = "No voltage data in memory";
    return result;
  }
  if (n > capacity) {
    result.status = InjectionStatus::list_full;
    report = "At most " + std::to_string(capacity) + " spikes can be placed in one run";
    return result;
  }
  // Room for every cluster's template 2 spikes is checked up front, in 64 bits, so the list cannot
  // fill halfway through a run. That is why the result of add_second_template_spike is ignored
  // further down.
  if (settings.add_template2 && n > 0 &&
      int64_t(n_fake_spikes) + int64_t(n) * int64_t(clusters.size()) > max_fake_spikes) {
    result.status = InjectionStatus::list_full;
    report = "The test-spike list holds at most " + std::to_string(max_fake_spikes) + " spikes; it has " +
             std::to_string(n_fake_spikes);
    return result;
  }
  injection_settings = settings;
  const int32_t span = n_samples - 200;
  // Milliseconds to samples: 5 ms at 20000 Hz is 100 samples.
  const float scatter = float(settings.time_scatter_ms) * float(sampling_frequency) / 1000.0f;
  auto second = [&](int32_t k, int32_t t, int32_t o) {
    if (!settings.add_template2) return;
    float u = uniform_random(seed);
    // Maps u from 0..1 to -1..1 times the scatter: u = 0.75 with a scatter of 100 puts template 2
    // at t + 50. The draw is made only with add_template2 on, so switching that on also changes
    // the random times that follow from the same seed.
    int32_t t2 = int32_t(std::trunc(float(t) + (2.0f * u - 1.0f) * scatter));
    add_second_template_spike(k, settings.template2, t2, settings.scale2, o);
  };
  for (int32_t k : clusters) {
    ++injection_batch;
    // Times are kept for the last cluster only, while result.placed adds up over all of them.
    result.times.clear();
    // A run without spikes still counts in injection_batch; leaving here also keeps the division
    // by n below off zero.
    if (n <= 0) continue;
    if (!settings.random_times) {
      // With 1000200 samples, 1000 spikes and no offset, the span is 1000000 and the step 1000, so
      // times run 100, 1100, ... 999100.
      int32_t step = span / n;
      int32_t t = settings.time_offset + 100;
      // Drawn once, so all regular spikes of this cluster share one sub-sample offset; random
      // times draw a new one for each spike.
      int32_t o = draw_offset(seed);
      for (int32_t i = 1; i <= n; ++i) {
        add_template_spike(k, t, settings.scale1, o);
        result.times.push_back(t);
        ++result.placed;
        second(k, t, o);
        t += step;
      }
      continue;
    }
    std::set<int32_t> placed;
    int32_t misses = 0;
    while (int32_t(placed.size()) < n) {
      int32_t t = int32_t(float(span) * uniform_random(seed) + 100.0f);
      int32_t o = draw_offset(seed);
      // The set is ordered, so one lookup covers both sides: the first placed time from t - 249 on
      // is too close if it lies below t + 250. For t = 1000, a spike at 760 rejects the draw,
      // while spikes at 750 and 1250 do not.
      auto next = placed.lower_bound(t - (min_injection_gap - 1));
      if (next != placed.end() && *next < t + min_injection_gap) {
        if (++misses > max_injection_redraws) {
          result.status = InjectionStatus::cannot_place;
          report = "Only " + std::to_string(placed.size()) + " of " + std::to_string(n) +
                   " spikes fit at least " + std::to_string(min_injection_gap) + " samples apart";
          // Ends the whole call, so later clusters get no run. Spikes already added stay in the
          // record and in result.placed.
          return result;
        }
        continue;
      }
      // Only draws rejected in a row count towards the limit.
      misses = 0;
      add_template_spike(k, t, settings.scale1, o);
      placed.insert(t);
      result.times.push_back(t);
      ++result.placed;
      second(k, t, o);
    }
  }
  return result;
}

}  // namespace

// Wraps injection_runs so that each of its exits, the early ones included, passes the check that
// marks the samples as changed.
InjectionResult run_injection(const std::vector<int32_t>& clusters, const InjectionSettings& settings,
                              int32_t& seed, int32_t capacity, std::string& report) {
  InjectionResult result = injection_runs(clusters, settings, seed, capacity, report);
  // Spikes placed (also by a run that stopped short) changed the record's samples.
  if (result.placed > 0) channel_samples_written();
  return result;
}

InjectionResult inject_template_spikes(int32_t template1, const InjectionSettings& settings) {
  std::string report;
  // A short record lowers the limit: 1000 samples allow 1500 spikes, and asking for more comes
  // back as list_full.
  int64_t capacity = std::min<int64_t>(int64_t(n_samples) + 500, max_inject_spikes);
  InjectionResult r;
  {
    // A refusal writes nothing: the run's line comes after it.
    StateForCommand state("inject spikes", "Inject");
    if (state.refused()) return r;
    platform::run_log_write("injecting " + std::to_string(settings.n_spikes) + " spikes");
    if (settings.n_spikes > max_inject_spikes) return {};
    r = run_injection({template1}, settings, inject_seed, int32_t(capacity), report);
  }
  if (r.status != InjectionStatus::done)
    platform::message_box(report, "Inject", platform::mb_ok | platform::mb_icon_warning);
  else
    platform::run_log_write("Done injecting spikes");
  return r;
}

InjectionResult inject_all_templates(const InjectionSettings& settings) {
  std::vector<int32_t> clusters;
  for (int32_t k = 1; k <= n_clusters; ++k) clusters.push_back(k);
  std::string report;
  InjectionResult r;
  {
    StateForCommand state("inject spikes", "Inject all");
    if (state.refused()) return r;
    r = run_injection(clusters, settings, inject_all_seed, inject_all_capacity, report);
  }
  if (r.status != InjectionStatus::done)
    platform::message_box(report, "Inject all", platform::mb_ok | platform::mb_icon_warning);
  else
    platform::run_log_write("Done injecting spikes from all templates");
  return r;
}

namespace {

// Test spikes and a recording to score them on; else false with `why`.
bool can_score(std::string& why) {
  if (n_fake_spikes <= 0) {
    why = "No test spikes in memory";
    return false;
  }
  // Also protects score_event_detection, which divides by the sampling frequency.
  if (sampling_frequency <= 0) {
    why = "No recording in memory";
    return false;
  }
  return true;
}

}  // namespace

// For each test spike, a binary search finds the start of the time window and a forward scan
// covers it. Several spikes may take the same event, so callers that count events must remove
// repeats themselves.
std::vector<int32_t> match_test_spikes() {
  if (n_fake_spikes <= 0 || sampling_frequency <= 0) return {};
  // Events in time order (list order on equal times): the list itself when
  // already sorted, else an index.
  const int32_t ne = n_events;
  std::vector<int32_t> order;
  bool sorted = true;
  for (int32_t j = 2; j <= ne && sorted; ++j) sorted = event_time[j - 1] <= event_time[j];
  if (!sorted) {
    order.resize(size_t(ne));
    for (int32_t j = 0; j < ne; ++j) order[size_t(j)] = j + 1;
    std::stable_sort(order.begin(), order.end(), [](int32_t a, int32_t b) { return event_time[a] < event_time[b]; });
  }
  // Turns a time rank from 0 into an event number from 1.
  auto event_at = [&](int32_t r) { return sorted ? r + 1 : order[size_t(r)]; };
  std::vector<int32_t> match(size_t(n_fake_spikes) + 1, 0);
  const float limit2 = test_match_distance_um * test_match_distance_um;
  for (int32_t i = 1; i <= n_fake_spikes; ++i) {
    int32_t c = fake_spike_channel[size_t(i)];
    if (c < 1 || c > n_channels) continue;
    int64_t t = fake_spike_time[size_t(i)];
    // First rank with time > t - 14.
    int32_t lo = 0, hi = ne;
    while (lo < hi) {
      int32_t mid = lo + (hi - lo) / 2;
      if (event_time[event_at(mid)] <= t - test_match_samples)
        lo = mid + 1;
      else
        hi = mid;
    }
    int32_t best = 0;
    for (int32_t r = lo; r < ne; ++r) {
      int32_t j = event_at(r);
      if (event_time[j] >= t + test_match_samples) break;
      // The lowest event number wins, not the closest event. For a spike at 1000, event 3 at 1010
      // beats event 7 at 1005 if both are near enough.
      if (best != 0 && j > best) continue;
      int32_t e = event_channel[j];
      if (e < 1 || e > n_channels) continue;
      float dx = float(channel_xy[e].x - channel_xy[c].x), dy = float(channel_xy[e].y - channel_xy[c].y);
      if (dx * dx + dy * dy < limit2) best = j;
    }
    match[size_t(i)] = best;
  }
  return match;
}

bool score_event_detection(DetectionScore& score, std::string& why) {
  score = {};
  if (!can_score(why)) return false;
  const int32_t ne = n_events;
  const std::vector<int32_t> match = match_test_spikes();
  std::vector<uint8_t> matched(size_t(ne) + 1, 0);
  for (int32_t i = 1; i <= n_fake_spikes; ++i) {
    int32_t c = fake_spike_channel[size_t(i)];
    if (c < 1 || c > n_channels) {
      ++score.left_out;
      continue;
    }
    ++score.scored;
    const int32_t best = match[size_t(i)];
    if (best != 0) {
      ++score.hits;
      // Changes the event list itself; unmatched events keep the cluster they had.
      event_cluster[best] = 1;
      if (!matched[size_t(best)]) {
        matched[size_t(best)] = 1;
        ++score.matched_events;
      }
    }
  }
  // Counted from distinct events, not hits: 100 events with 90 hits on 85 of them leave 15 false
  // positives.
  score.false_positives = ne - score.matched_events;
  score.percent_correct = score.scored > 0 ? double(score.hits) * 100.0 / double(score.scored) : 0.0;
  // Whole channel-seconds; a recording too short to make even one uses the unrounded value
  // instead.
  int64_t channel_seconds = int64_t(n_channels) * int64_t(n_samples) / sampling_frequency;
  double minutes_channels = channel_seconds > 0 ? double(channel_seconds)
                                                : double(n_channels) * double(n_samples) / double(sampling_frequency);
  // The divisor is in channel-seconds despite its name, hence the factor 60. 64 channels over 600
  // s make 38400, so 15 false positives give about 0.023 per minute and channel.
  score.false_positive_rate = minutes_channels > 0 ? double(score.false_positives) * 60.0 / minutes_channels : 0.0;
  return true;
}

bool score_sorting(SortingScore& score, std::string& why) {
  score = {};
  if (!can_score(why)) return false;
  const std::vector<int32_t> match = match_test_spikes();
  std::map<int32_t, int32_t> cluster_events;  // cluster -> its events
  for (int32_t e = 1; e <= n_events; ++e)
    if (event_cluster[e] > 0) ++cluster_events[event_cluster[e]];
  // unit -> (cluster -> the events of that cluster its spikes take), each
  // event counted once per unit, so that no unit matches more events of a
  // cluster than the cluster holds.
  std::map<int32_t, std::map<int32_t, int32_t>> taken;
  std::set<std::pair<int32_t, int32_t>> counted;  // (unit, event)
  std::map<int32_t, int32_t> spikes;
  for (int32_t i = 1; i <= n_fake_spikes; ++i) {
    const int32_t u = fake_spike_cluster[size_t(i)];
    if (u < 1) continue;
    // Counted before the match is looked at, so missed spikes and those without a channel lower
    // the unit's accuracy.
    ++spikes[u];
    const int32_t e = match[size_t(i)];
    if (e > 0 && event_cluster[e] > 0 && counted.insert({u, e}).second) ++taken[u][event_cluster[e]];
  }
  std::map<int32_t, int32_t> owners;  // cluster -> units that have it as their own
  double sum = 0;
  for (const auto& [u, n] : spikes) {
    UnitSortingScore s;
    s.unit = u;
    s.spikes = n;
    // Clusters come in increasing order and only a larger count replaces the choice, which leaves
    // the lowest number on a tie.
    for (const auto& [k, m] : taken[u])
      if (m > s.matched) s.cluster = k, s.matched = m;
    if (s.cluster > 0) {
      s.cluster_events = cluster_events[s.cluster];
      // Matched events are in both counts, so they are subtracted once. 100 spikes, a cluster of
      // 90 events and 80 matched give 80 / 110, about 0.73.
      s.accuracy = double(s.matched) / double(s.spikes + s.cluster_events - s.matched);
      ++owners[s.cluster];
    } else {
      // Such a unit still enters the mean, with accuracy 0.
      ++score.units_without_cluster;
    }
    sum += s.accuracy;
    score.units.push_back(s);
  }
  for (const auto& [k, n] : owners)
    if (n > 1) ++score.shared_clusters;
  score.mean_accuracy = score.units.empty() ? 0.0 : sum / double(score.units.size());
  return true;
}

// Not a pure report: through score_event_detection it sets matched events to cluster 1.
bool test_event_detection() {
  DetectionScore s;
  std::string why;
  if (!score_event_detection(s, why)) {
    platform::message_box(why, "Test", platform::mb_ok | platform::mb_icon_warning);
    return false;
  }
  std::string method = detection_method >= 1 && detection_method <= 5 ? detection_method_names[detection_method] : "";
  method.resize(32, ' ');
  platform::run_log_write(" ");
  platform::run_log_write("******************");
  platform::run_log_write("Event detection method =" + method + "\r");
  platform::run_log_write("Threshold =" + fixed(threshold_noise_multiple, 8, 2));
  platform::run_log_write("% correct          = " + fixed(s.percent_correct, 5, 1) + "     " + i8(s.hits) +
                          i8(s.scored));
  platform::run_log_write("false positive rate= " + fixed(s.false_positive_rate, 7, 3) +
                          " events/min/channel; total number=" + i8(s.false_positives));
  if (s.left_out > 0)
    platform::run_log_write("test spikes without a channel, not scored=" + i8(s.left_out));
  platform::run_log_write(" ");
  return true;
}

void mask_events() {
  if (!voltage_data.allocated() || n_samples <= 0) return;
  // One millisecond each side: at 20000 Hz w is 20, so 41 samples are masked per event, fewer at
  // the ends of the record.
  const int32_t w = sampling_frequency / 1000;
  for (int32_t e = 1; e <= n_events; ++e) {
    int64_t a = std::max<int64_t>(1, int64_t(event_time[e]) - w);
    int64_t b = std::min<int64_t>(n_samples, int64_t(event_time[e]) + w);
    for (int32_t c = 1; c <= n_channels; ++c)
      for (int64_t i = a; i <= b; ++i) voltage_data(i, c) = masked_sample;
  }
  if (n_events > 0) channel_samples_written();
  platform::run_log_write("Finished masking voltages ");
}

void mask_non_events() {
  if (!voltage_data.allocated() || n_samples <= 0) return;
  const int64_t w = int64_t(float(sampling_frequency) * 0.5f / 1000.0f);
  std::vector<int32_t> times(static_cast<size_t>(n_events));
  for (int32_t e = 1; e <= n_events; ++e) times[size_t(e - 1)] = event_time[e];
  // Each gap runs from the end of the previous event's window, so events out of time order would
  // get their kept samples masked.
  std::sort(times.begin(), times.end());
  int64_t start = 1;
  bool wrote = false;
  for (int32_t t : times) {
    int64_t a = std::max<int64_t>(start, 1), b = std::min<int64_t>(int64_t(t) - w, n_samples);
    // Overlapping windows give b < a and mask nothing; the flag keeps the samples from being
    // marked as changed when no gap was written.
    wrote = wrote || (a <= b && n_channels >= 1);
    for (int32_t c = 1; c <= n_channels && a <= b; ++c)
      for (int64_t i = a; i <= b; ++i) voltage_data(i, c) = masked_sample;
    // At 20000 Hz w is 10: an event at 1000 masks up to 990, keeps 991..1009, and the next gap
    // starts at 1010. Nothing follows the loop, so samples after the last event stay unmasked.
    start = std::max(start, int64_t(t) + w);
  }
  if (wrote) channel_samples_written();
  platform::run_log_write("Finished masking voltages ");
}
