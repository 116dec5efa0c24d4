// Spatio-temporal lockout detection. The scan is split in two: the
// detection test and the "Align to" step of every (channel, sample) depend
// only on the voltage record, so they run in parallel over channels and
// time slices of a block of samples; the lockout test depends on the events
// already found, so the candidates of the block are then taken one by one
// in the order of a sample-major scan (sample, then channel). The event
// list is therefore the same whatever the number of threads. The tasks
// read the interrupt as they scan: a block cut short keeps its candidates
// up to the last sample every channel was scanned through.
//
// On an event-based recording laid out in records, every column of the
// time-stamp table numbers its own records, so the samples of two channels
// at one position belong to different spikes unless the channels share
// their records (a tetrode's group). The "Align to" step then compares a
// channel only with near channels of its own column, and the lockout
// judges events of different columns by their records' time stamps.
#include "detection/lockout_detection.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <map>
#include <vector>

#include "core/pair_lists.h"
#include "core/cluster_arrays.h"
#include "detection/channel_noise.h"
#include "detection/detection_settings.h"
#include "core/event_list.h"
#include "core/event_records.h"
#include "detection/event_peak.h"
#include "core/proto_event_state.h"
#include "numerics/small_conversions.h"
#include "platform/platform.h"
#include "core/preferences.h"
#include "core/recording_model.h"
#include "detection/lockout_distance.h"

LockoutScanWatch lockout_scan_watch;

namespace {

struct Candidate {
  int32_t t;        // detection sample
  int32_t c;        // detection channel
  int32_t channel;  // event channel
  int32_t time;     // event time
};

// The readable sample range of the voltage record.
struct Range {
  int64_t lo, hi;
};
Range readable_range() { return {voltage_data.lower(0), voltage_data.upper(0)}; }

// The unmasked near channels of channel c that the record holds, in list
// order; on the records layout only those that share c's records.
std::vector<int32_t> unmasked_near_channels_of(int32_t c) {
  std::vector<int32_t> near;
  const int32_t n = near_channel_count(c);
  const bool records = event_times_from_time_stamps();
  for (int32_t k = 1; k <= n; ++k) {
    const int32_t j = near_channels(c, k);
    if (j < 1 || j > n_channels || j > voltage_data.upper(1) || channel_masked[j]) continue;
    if (records && time_stamp_column(j) != time_stamp_column(c)) continue;
    near.push_back(j);
  }
  return near;
}

// The events found so far on the records layout, by their place on the
// acquisition clock (position_clock_time), for the lockout of events whose
// records lie far apart in the voltage record.
using ClockIndex = std::multimap<__int128, int32_t>;

// The lockout of a candidate at sample t of channel c on the records
// layout: an event within W samples on the acquisition clock and within
// the lockout distance of c. Events without a time stamp are judged by the
// last 101 events as positions_coincide does.
bool locked_out_on_clock(const ClockIndex& index, int32_t c, int32_t t, int64_t w) {
  __int128 at = 0;
  if (position_clock_time(t, c, at)) {
    const __int128 reach = __int128(w) * 1000000;
    for (auto it = index.lower_bound(at - reach); it != index.end() && it->first <= at + reach; ++it)
      if (within_lockout_distance(c, event_channel[it->second])) return true;
  }
  const int32_t last = std::max(n_events - 100, 1);
  for (int32_t i = n_events; i >= last; --i)
    if (positions_coincide(event_time[i], event_channel[i], t, c, w) && within_lockout_distance(c, event_channel[i]))
      return true;
  return false;
}

// Unmasked near channels of every channel, for the alignment step.
std::vector<std::vector<int32_t>> unmasked_near_lists() {
  std::vector<std::vector<int32_t>> lists(size_t(std::max(n_channels, 0)) + 1);
  for (int32_t c = 1; c <= n_channels && c <= 4096; ++c) lists[size_t(c)] = unmasked_near_channels_of(c);
  return lists;
}

const std::vector<int32_t>* g_near_lists = nullptr;  // set while a scan runs

// Score of an alignment method at position k; qualifies tells whether the
// position counts.
inline int32_t align_score(int32_t method, const int16_t* v, int64_t k, bool& qualifies) {
  qualifies = true;
  switch (method) {
    case 1:
    case 2:
      return v[k];
    case 3:
      return std::abs(int32_t(v[k]));
    case 4:
      qualifies = v[k - 1] <= 0 && v[k + 1] >= 1;
      return int32_t(v[k + 1]) - int32_t(v[k - 1]);
    case 5:
      qualifies = v[k - 1] >= 0 && v[k + 1] < 0;
      return int32_t(v[k + 1]) - int32_t(v[k - 1]);
    default:  // 6, 7
      return int32_t(v[k + 1]) - int32_t(v[k - 1]);
  }
}

// Largest sample (method 1), smallest (2) or largest magnitude (3) of a..b.
inline int32_t window_reduce(int32_t method, const int16_t* v, int64_t a, int64_t b) {
  if (method == 2) {
    int32_t m = INT_MAX;
#pragma omp simd reduction(min : m)
    for (int64_t k = a; k <= b; ++k) m = std::min(m, int32_t(v[k]));
    return m;
  }
  int32_t m = INT_MIN;
  if (method == 1) {
#pragma omp simd reduction(max : m)
    for (int64_t k = a; k <= b; ++k) m = std::max(m, int32_t(v[k]));
  } else {
#pragma omp simd reduction(max : m)
    for (int64_t k = a; k <= b; ++k) m = std::max(m, std::abs(int32_t(v[k])));
  }
  return m;
}

inline bool larger_is_better(int32_t method) { return method == 1 || method == 3 || method == 4 || method == 6; }

inline int32_t start_score(int32_t method) {
  switch (method) {
    case 1: return -32768;
    case 2: return 32767;
    case 3: return 0;
    case 4: return -32768;
    case 5: return 32768;
    case 6: return -32768;
    default: return 32768;
  }
}

AlignedCandidate align_with(int32_t method, int32_t c, int32_t t, const std::vector<int32_t>& near, int32_t w,
                            int32_t w_inner) {
  AlignedCandidate out;
  Range r = readable_range();
  const int16_t* v = voltage_data.ptr(0, c);
  if (method >= 1 && method <= 7) {
    int32_t h = method <= 3 ? w : w_inner;
    // Positions whose samples (and neighbours, for 4 to 7) lie in the record.
    int64_t a = std::max<int64_t>(int64_t(t) - h, r.lo + 1);
    int64_t b = std::min<int64_t>(int64_t(t) + h, r.hi - 1);
    if (method <= 3) {
      // Every position qualifies: the best value is a window reduction, its
      // first position a short search, and a near channel rejects when its
      // own reduction beats it.
      int32_t start = start_score(method);
      int32_t m = window_reduce(method, v, a, b);
      bool found = method == 2 ? m < start : m > start;
      int64_t best_pos = t;
      if (found) {
        for (int64_t k = a; k <= b; ++k)
          if ((method == 3 ? std::abs(int32_t(v[k])) : int32_t(v[k])) == m) {
            best_pos = k;
            break;
          }
      } else {
        m = start;
      }
      if (best_pos == int64_t(t) - h || best_pos == int64_t(t) + h) return out;
      for (int32_t n : near) {
        int32_t mn = window_reduce(method, voltage_data.ptr(0, n), a, b);
        if (method == 2 ? mn < m : mn > m) return out;
      }
      out.channel = c;
      out.time = int32_t(best_pos);
      out.rejected = false;
      return out;
    }
    bool larger = larger_is_better(method);
    int32_t best = start_score(method);
    int64_t best_pos = t;
    for (int64_t k = a; k <= b; ++k) {
      bool q;
      int32_t s = align_score(method, v, k, q);
      if (q && (larger ? s > best : s < best)) {
        best = s;
        best_pos = k;
      }
    }
    if (best_pos == int64_t(t) - h || best_pos == int64_t(t) + h) return out;
    for (int32_t n : near) {
      const int16_t* u = voltage_data.ptr(0, n);
      for (int64_t k = a; k <= b; ++k) {
        bool q;
        int32_t s = align_score(method, u, k, q);
        if (q && (larger ? s > best : s < best)) return out;
      }
    }
    out.channel = c;
    out.time = int32_t(best_pos);
    out.rejected = false;
    return out;
  }
  int64_t a = std::max<int64_t>(int64_t(t) - w, r.lo);
  int64_t b = std::min<int64_t>(int64_t(t) + w, r.hi);
  if (method == 8) {
    auto energy = [&](const int16_t* u, float& e, float& m) {
      e = 0.0f;
      m = 0.0f;
      for (int64_t k = a; k <= b; ++k) {
        float sq = float(int32_t(u[k]) * int32_t(u[k]));
        e += sq;
        m += float(k - t) * sq;
      }
    };
    float e, m;
    energy(v, e, m);
    int32_t channel = c;
    for (int32_t n : near) {
      float en, mn;
      energy(voltage_data.ptr(0, n), en, mn);
      if (en > e) {
        e = en;
        m = mn;
        channel = n;
      }
    }
    out.channel = channel;
    out.time = t;
    if (e > 0.0f) {
      float q = m / e;
      out.time = t + int32_t(q >= 0.0f ? q + 0.5f : q - 0.5f);
    }
    out.rejected = false;
    return out;
  }
  if (method == 9) {
    int32_t rmax = -32768, rmin = 32768;
    for (int64_t k = a; k <= b; ++k) {
      int32_t x = v[k];
      if (x > rmax)
        rmax = x;
      else if (x < rmin)
        rmin = x;
    }
    int32_t best = rmax - rmin;
    int32_t channel = c;
    for (int32_t n : near) {
      const int16_t* u = voltage_data.ptr(0, n);
      for (int64_t k = a; k <= b; ++k) {
        int32_t x = u[k];
        if (x > rmax)
          rmax = x;
        else if (x < rmin)
          rmin = x;
        if (rmax - rmin > best) {
          best = rmax - rmin;
          channel = n;
        }
      }
    }
    out.channel = channel;
    out.time = t;
    out.rejected = false;
    return out;
  }
  return out;  // no such method: rejected
}

// Candidates of one channel over samples a..b. The scan reads the
// interrupt before each candidate's alignment (an alignment may read a
// window as long as the record) and once per 32-sample chunk, and stops
// there. Returns the last sample it scanned through: b when it finished,
// less when it stopped (a - 1 when it stopped before its first sample).
int64_t scan_channel(int32_t c, const ChannelTest& test, int64_t a, int64_t b, int32_t w, int32_t w_inner,
                     std::vector<Candidate>& out) {
  Range r = readable_range();
  const int16_t* v = voltage_data.ptr(0, c);
  const std::vector<int32_t>& near = g_near_lists[c];
  const int32_t method = alignment_method;
  // False when the scan must stop before sample t.
  auto take = [&](int64_t t) {
    if (!sample_passes(test, v, t, r.lo, r.hi)) return true;
    if (lockout_scan_watch.candidate) lockout_scan_watch.candidate(c, t);
    if (interrupt_requested.load(std::memory_order_relaxed)) return false;
    AlignedCandidate ac = align_with(method, c, int32_t(t), near, w, w_inner);
    if (lockout_scan_watch.aligned) lockout_scan_watch.aligned(c, t);
    if (!ac.rejected) out.push_back({int32_t(t), c, ac.channel, ac.time});
    return true;
  };
  constexpr int64_t chunk = 32;
  if (test.method == 5) {
    int32_t n = test.window;
    // psi needs v(t - n) and v(t + n): a chunk whose reach stays inside the
    // record is screened with a vector pass, the rest sample by sample.
    for (int64_t t0 = a; t0 <= b; t0 += chunk) {
      if (interrupt_requested.load(std::memory_order_relaxed)) return t0 - 1;
      int64_t t1 = std::min(t0 + chunk - 1, b);
      if (t0 - std::abs(n) < r.lo || t1 + std::abs(n) > r.hi) {
        for (int64_t t = t0; t <= t1; ++t)
          if (!take(t)) return t - 1;
        continue;
      }
      const float thr = test.teager;
      bool any = false;
#pragma omp simd reduction(| : any)
      for (int64_t t = t0; t <= t1; ++t) {
        float x = float(v[t]);
        any |= (x * x - float(v[t + n]) * float(v[t - n])) >= thr;
      }
      if (!any) continue;
      for (int64_t t = t0; t <= t1; ++t)
        if (!take(t)) return t - 1;
    }
    return b;
  }
  // Necessary condition of methods 1 to 4: the sample reaches a threshold.
  int32_t pu = test.upper, pl = test.lower;
  if (test.method == 1) {
    if (test.unipolar_positive)
      pl = INT_MIN;
    else
      pu = INT_MAX;
  } else if (test.method == 3) {
    pu = test.upper == INT_MAX ? INT_MAX : test.upper + 1;
    pl = test.lower == INT_MIN ? INT_MIN : test.lower - 1;
  }
  for (int64_t t0 = a; t0 <= b; t0 += chunk) {
    if (interrupt_requested.load(std::memory_order_relaxed)) return t0 - 1;
    int64_t t1 = std::min(t0 + chunk - 1, b);
    if (t1 - t0 == chunk - 1 && !chunk_reaches(v + t0, pu, pl)) continue;
    for (int64_t t = t0; t <= t1; ++t) {
      int32_t x = v[t];
      if ((x >= pu || x <= pl) && !take(t)) return t - 1;
    }
  }
  return b;
}

void stop_at_event_limit() {
  platform::message_box("Number of events exceeds max limit", "Stopping event detection",
                        platform::mb_ok | platform::mb_icon_warning);
}

}  // namespace

// A lockout time longer than any record saturates; the scans clip the
// windows to the record.
int32_t lockout_half_window() { return trunc_to_int(float(sampling_frequency) * lockout_time_ms / 1000.0f); }

int32_t lockout_inner_half_window() {
  return trunc_to_int(float(sampling_frequency) * lockout_time_ms / 1000.0f - 1.0f);
}

AlignedCandidate align_candidate(int32_t method, int32_t c, int32_t t) {
  if (!voltage_data.allocated() || c < 1 || c > n_channels || c > voltage_data.upper(1)) return {};
  return align_with(method, c, t, unmasked_near_channels_of(c), lockout_half_window(), lockout_inner_half_window());
}

int32_t peak_to_trough_event_channel(int32_t c, int32_t t) {
  if (!voltage_data.allocated() || c < 1 || c > n_channels || c > voltage_data.upper(1)) return c;
  auto spread = [t](int32_t channel) {
    int32_t i_peak = 0, i_trough = 0, v_peak = 0, v_trough = 0;
    find_event_peak(channel, t, i_peak, i_trough, v_peak, v_trough);
    return v_peak - v_trough;
  };
  int32_t best = c, largest = spread(c);
  for (int32_t j : unmasked_near_channels_of(c)) {
    const int32_t d = spread(j);
    if (d > largest) largest = d, best = j;
  }
  return best;
}

bool is_locked_out(int32_t c, int32_t t) {
  // In 64 bits: a lockout time of 0 or less gives a window of 0 or less
  // (nothing locked out), down to the most negative 32-bit count.
  const int64_t w = lockout_half_window();
  if (event_times_from_time_stamps()) {
    for (int32_t i = n_events; i >= 1; --i)
      if (positions_coincide(event_time[i], event_channel[i], t, c, w) && within_lockout_distance(c, event_channel[i]))
        return true;
    return false;
  }
  int32_t last = std::max(n_events - 100, 1);
  for (int32_t i = n_events; i >= last; --i) {
    int64_t d = int64_t(event_time[i]) - t;
    if (d >= -w && d <= w && within_lockout_distance(c, event_channel[i])) return true;
  }
  return false;
}

void detect_events_lockout(const DetectionProgress& progress) {
  n_events = 0;
  reset_pair_status_lists();  // the new events have no clusters yet
  set_no_clusters();
  free_proto_events();
  n_proto_events = 0;
  detection_incomplete = false;
  detection_interrupt = {};
  request_voltage_record_redraw();

  bool dynamic = continuous_recording && !static_noise;
  if (!continuous_recording)
    get_channel_noise_event_based();
  else if (static_noise)
    get_channel_noise();
  else
    dynamic_noise_window = 0;  // measure the first window afresh
  detection_threshold = threshold_to_int16(fixed_threshold_uv / uv_per_bit);
  const int16_t base_threshold = detection_threshold;

  int32_t channels = voltage_data.allocated() ? int32_t(std::min<int64_t>(n_channels, voltage_data.upper(1))) : 0;
  int64_t last_t = int64_t(n_samples) - 1;
  if (n_samples >= 2 && channels >= 1) {
    std::vector<std::vector<int32_t>> near_lists = unmasked_near_lists();
    g_near_lists = near_lists.data();
    const int32_t w = lockout_half_window(), w_inner = lockout_inner_half_window();
    const int64_t window_len = dynamic ? dynamic_noise_window_length() : INT64_MAX;
    const int64_t progress_every = std::max<int64_t>(1, int64_t(n_samples) / 999);
    const int64_t block = 1 << 20, slice = 1 << 15;
    std::vector<int32_t> active;
    for (int32_t c = 1; c <= channels; ++c)
      if (!channel_masked[c]) active.push_back(c);
    std::vector<ChannelTest> tests(size_t(channels) + 1);
    int32_t last_tested = 0;
    bool stop = false;
    const bool records = event_times_from_time_stamps();
    ClockIndex clock;
    for (int64_t t0 = 1; t0 <= last_t && !stop;) {
      int64_t t1 = std::min(last_t, t0 + block - 1);
      if (dynamic) {
        update_dynamic_noise(t0);
        t1 = std::min(t1, (t0 / window_len + 1) * window_len - 1);
      }
      for (int32_t c : active) tests[size_t(c)] = make_channel_test(c);
      // Parallel part: detection test and alignment of every sample, in
      // tasks of one channel and one time slice, the slices in time order.
      const int64_t n_active = int64_t(active.size());
      int64_t n_slices = (t1 - t0 + slice) / slice;
      int64_t n_tasks = n_active * n_slices;
      std::vector<std::vector<Candidate>> found(static_cast<size_t>(n_tasks));
      std::vector<int64_t> reached(static_cast<size_t>(n_tasks), t1);
#pragma omp parallel for schedule(dynamic, 1) if (multi_threaded && n_tasks > 1)
      for (int64_t task = 0; task < n_tasks; ++task) {
        int32_t c = active[size_t(task % n_active)];
        int64_t s = task / n_active;
        int64_t a = t0 + s * slice, b = std::min(t1, a + slice - 1);
        const ChannelTest& test = tests[size_t(c)];
        reached[size_t(task)] = scan_channel(c, test, a, b, w, w_inner, found[size_t(task)]);
      }
      // An interrupted scan ends after the last sample that every channel
      // was scanned through; the candidates past it are dropped.
      const int64_t scanned_to = scanned_through(reached, n_active, n_slices, t0, t1, slice);
      const bool cut = scanned_to < t1;
      std::vector<Candidate> cands;
      for (auto& f : found)
        for (const Candidate& k : f)
          if (k.t <= scanned_to) cands.push_back(k);
      found.clear();
      std::sort(cands.begin(), cands.end(),
                [](const Candidate& x, const Candidate& y) { return x.t != y.t ? x.t < y.t : x.c < y.c; });
      // Serial part: the lockout in scan order. After a cut the candidates
      // up to it are all taken (the events found up to that sample stay);
      // otherwise an interrupt ends it after the current sample.
      int64_t done_to = scanned_to;  // last sample whose channels were all handled
      if (cut) {
        stop = true;
        detection_incomplete = true;
        detection_interrupt = {1, scanned_to};
      }
      int32_t current_t = cands.empty() ? 0 : cands.front().t;
      for (const Candidate& k : cands) {
        if (k.t != current_t) {
          if (!cut && stop_requested()) {
            done_to = current_t;
            stop = true;
            detection_incomplete = true;
            detection_interrupt = {1, done_to};
            break;
          }
          current_t = k.t;
        }
        if (records ? locked_out_on_clock(clock, k.channel, k.time, w) : is_locked_out(k.channel, k.time)) continue;
        append_event(k.time, 0.0f, k.channel);
        __int128 at = 0;
        if (records && position_clock_time(k.time, k.channel, at)) clock.emplace(at, n_events);
        if (n_events >= detection_event_limit) {
          stop_at_event_limit();
          n_events = detection_event_limit;
          stop = true;
          detection_incomplete = false;
          done_to = k.t;
          break;
        }
      }
      // (After the last block the scan is complete: nothing was cut.)
      if (!stop && t1 < last_t && stop_requested()) {
        stop = true;
        detection_incomplete = true;
        detection_interrupt = {1, done_to};
      }
      // Progress for the samples handled.
      int64_t ticks = (done_to + 1) / progress_every - t0 / progress_every;
      if (ticks > 0 && progress.dialog) {
        step_detection_progress(progress, int(ticks));
        show_found_count(progress, n_events, 8);
      }
      if (!active.empty()) last_tested = active.back();
      t0 = t1 + 1;
    }
    g_near_lists = nullptr;
    if (last_tested > 0) {
      // The working thresholds keep the values of the last channel tested.
      ChannelTest t = make_channel_test(last_tested);
      detection_threshold = threshold_mode == 0
                                ? threshold_to_int16(threshold_noise_multiple * channel_noise[last_tested])
                                : base_threshold;
      teager_threshold = t.teager;
      current_upper_threshold = t.upper;
      current_lower_threshold = t.lower;
    }
  }
  copy_initial_event_times();
}
