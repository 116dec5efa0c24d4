// Proto-event clustering detection in four stages: proto-events, the
// neighbour table, the scout-point iterations, the events. The searches
// that read only fixed data (the detection test, the neighbour lists, the
// scout moves, the close pairs of the merge, the alignment of the events)
// run in parallel; everything whose result depends on order runs serially
// in index order, so the result does not depend on the thread count.
#include "detection/proto_event_detection.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "core/pair_lists.h"
#include "core/channel_neighbour_tables.h"
#include "core/cluster_arrays.h"

#include "detection/alignment_kernels.h"
#include "detection/channel_noise.h"
#include "detection/detection_settings.h"
#include "core/event_list.h"
#include "core/proto_event_state.h"
#include "numerics/small_conversions.h"
#include "platform/platform.h"
#include "core/message_log.h"
#include "core/preferences.h"
#include "core/recording_model.h"
#include "detection/kernel_lookup.h"

ProtoEventWatch proto_event_watch;

namespace {

struct Progress {
  const DetectionProgress& p;
  int last = -1;
  void send(int pos, int64_t found) {
    if (!p.dialog || pos == last) return;
    last = pos;
    show_detection_progress(p, pos);
    if (found >= 0) show_found_count(p, found, 10);
  }
};

inline float squared_distance(float dx, float dy, double dt) {
  return float(double(dx * dx + dy * dy) + dt * dt);
}

void warn(const char* text) {
  platform::message_box(text, "Incomplete event detection", platform::mb_ok | platform::mb_icon_warning);
}

void log_both(const std::string& line) {
  platform::run_log_write(line);
  write_log_file_line(line);
}

// Stage 1 of one block: proto-events (time, channel, voltage) of samples
// t0..t1 in scan order.
struct ProtoEvent {
  int32_t t;
  int32_t c;
  int16_t v;
};

// The proto-events of channel c over samples a..b, appended to f. The scan
// reads the interrupt every 32 samples and before it keeps each
// proto-event, and stops there. Returns the last sample it scanned
// through: b when it finished, less when it stopped (a - 1 when it
// stopped before its first sample).
int64_t scan_channel(int32_t c, const ChannelTest& test, int64_t a, int64_t b, int64_t lo, int64_t hi,
                     std::vector<ProtoEvent>& f) {
  const int16_t* v = voltage_data.ptr(0, c);
  // False when the scan must stop before sample t.
  auto take = [&](int64_t t) {
    if (!sample_passes(test, v, t, lo, hi)) return true;
    if (proto_event_watch.proto_event) proto_event_watch.proto_event(c, t);
    if (stop_requested()) return false;
    f.push_back({int32_t(t), c, v[t]});
    return true;
  };
  constexpr int64_t chunk = 32;
  // Reaching a threshold is necessary for methods 1 to 4: chunks with no
  // such sample are passed over with one vector pass.
  const bool screened = test.method != 5;
  const int32_t up = test.upper, low = test.lower;
  for (int64_t t0 = a; t0 <= b; t0 += chunk) {
    if (stop_requested()) return t0 - 1;
    int64_t t1 = std::min(t0 + chunk - 1, b);
    if (screened && t1 - t0 == chunk - 1 && !chunk_reaches(v + t0, up, low)) continue;
    for (int64_t t = t0; t <= t1; ++t) {
      if (screened) {
        const int32_t x = v[t];
        if (x < up && x > low) continue;
      }
      if (!take(t)) return t - 1;
    }
  }
  return b;
}

// The proto-events of samples t0..t1 in scan order, searched in parallel in
// tasks of one channel and one time slice, the slices in time order. An
// interrupted search keeps the proto-events up to the last sample that
// every channel was scanned through, and returns that sample (t1 when
// nothing was cut).
int64_t find_block(const std::vector<int32_t>& active, const std::vector<ChannelTest>& tests, int64_t t0, int64_t t1,
                   std::vector<ProtoEvent>& out) {
  const int64_t slice = 1 << 15;
  const int64_t n_active = int64_t(active.size());
  int64_t n_slices = (t1 - t0 + slice) / slice;
  int64_t n_tasks = n_active * n_slices;
  std::vector<std::vector<ProtoEvent>> found(static_cast<size_t>(n_tasks));
  std::vector<int64_t> reached(static_cast<size_t>(n_tasks), t1);
  const int64_t lo = voltage_data.lower(0), hi = voltage_data.upper(0);
#pragma omp parallel for schedule(dynamic, 1) if (multi_threaded && n_tasks > 1)
  for (int64_t task = 0; task < n_tasks; ++task) {
    int32_t c = active[size_t(task % n_active)];
    int64_t s = task / n_active;
    int64_t a = t0 + s * slice, b = std::min(t1, a + slice - 1);
    reached[size_t(task)] = scan_channel(c, tests[size_t(c)], a, b, lo, hi, found[size_t(task)]);
  }
  const int64_t scanned_to = scanned_through(reached, n_active, n_slices, t0, t1, slice);
  out.clear();
  for (auto& f : found)
    for (const ProtoEvent& e : f)
      if (e.t <= scanned_to) out.push_back(e);
  std::sort(out.begin(), out.end(),
            [](const ProtoEvent& x, const ProtoEvent& y) { return x.t != y.t ? x.t < y.t : x.c < y.c; });
  return scanned_to;
}

void abort_run(Progress& prog) {
  n_events = 0;
  if (prog.p.dialog) show_found_count(prog.p, 0, 10);
  free_proto_events();
}

// An interrupt in a later stage ends the run with no events: the run was
// cut, and says in which stage.
void abort_on_interrupt(Progress& prog, int stage) {
  detection_incomplete = true;
  detection_interrupt.stage = stage;
  abort_run(prog);
}

float move_one(int64_t i) {
  if (pe_isolated[size_t(i)] || pe_list_start[size_t(i)] <= 0) return 0.0f;
  int64_t start = pe_list_start[size_t(i)];
  int64_t count = pe_neighbour_table[size_t(start)];
  float sx0 = scout_x[size_t(i)], sy0 = scout_y[size_t(i)];
  double st0 = scout_t[size_t(i)];
  float w_sum = 0.0f, sx = 0.0f, sy = 0.0f, st = 0.0f;
  for (int64_t k = start + 1; k <= start + count; ++k) {
    size_t j = size_t(pe_neighbour_table[size_t(k)]);
    float dx = pe_x[j] - sx0, dy = pe_y[j] - sy0;
    double dt = pe_t[j] - st0;
    float w = kernel_table_lookup(squared_distance(dx, dy, dt)) * float(std::abs(int32_t(pe_voltage[j])));
    w_sum += w;
    sx += w * dx;
    sy += w * dy;
    st = float(double(st) + double(w) * dt);
  }
  if (!(w_sum > 0.0f)) return 0.0f;  // no weight: the point stays
  float g = scout_point_gain / w_sum;
  float mx = g * sx, my = g * sy, mt = g * st;
  scout_x[size_t(i)] += mx;
  scout_y[size_t(i)] += my;
  scout_t[size_t(i)] += double(mt);
  return std::sqrt(mx * mx + my * my + mt * mt);
}

}  // namespace

float sec_move_scout_points() {
  float largest = 0.0f;
  for (int64_t i = 1; i <= n_proto_events; ++i) largest = std::max(largest, move_one(i));
  return largest;
}

float sec_move_scout_points_threaded() {
  float largest = 0.0f;
#pragma omp parallel for schedule(static) reduction(max : largest)
  for (int64_t i = 1; i <= n_proto_events; ++i) largest = std::max(largest, move_one(i));
  return largest;
}

namespace {

// With a gain in (0, 1] a scout point stays within the hull of its
// neighbours, all less than 2.5 sigma from its own proto-event in time;
// so once the proto-events are more than 5 sigma apart in time (6, for
// rounding) their scout points cannot be within 0.5 sigma, and since the
// proto-events are in time order a search can stop there.
bool scout_search_bounded() { return scout_point_gain > 0.0f && scout_point_gain <= 1.0f; }

// The close pairs (i, j), i < j <= i + 100, among the scout points active
// now, in the order of i then j, in chunks of 4096 points searched in
// parallel when asked.
std::vector<std::vector<std::pair<int64_t, int64_t>>> close_scout_pairs(bool parallel) {
  const int64_t n = n_proto_events;
  const bool bounded = scout_search_bounded();
  const int64_t chunk = 4096;
  const int64_t n_chunks = (n + chunk - 1) / chunk;
  std::vector<std::vector<std::pair<int64_t, int64_t>>> found(static_cast<size_t>(n_chunks));
#pragma omp parallel for schedule(static) if (parallel && n_chunks > 1)
  for (int64_t ch = 0; ch < n_chunks; ++ch) {
    int64_t a = 1 + ch * chunk, b = std::min(n, a + chunk - 1);
    for (int64_t i = a; i <= b; ++i) {
      if (pe_list_start[size_t(i)] <= 0) continue;
      float xi = scout_x[size_t(i)], yi = scout_y[size_t(i)], ti = float(scout_t[size_t(i)]);
      int64_t last = std::min(n, i + 100);
      const double ti_fixed = pe_t[size_t(i)];
      for (int64_t j = i + 1; j <= last; ++j) {
        if (bounded && pe_t[size_t(j)] - ti_fixed > 6.0) break;
        if (pe_list_start[size_t(j)] <= 0) continue;
        float dx = xi - scout_x[size_t(j)], dy = yi - scout_y[size_t(j)], dt = ti - float(scout_t[size_t(j)]);
        if (dx * dx + dy * dy + dt * dt < 0.25f) found[size_t(ch)].push_back({i, j});
      }
    }
  }
  return found;
}

// Applies the close pairs in order: positions do not change during the
// merge and activity only ends, so testing both points' activity again
// here gives the result of the serial loop over i and j.
int32_t apply_scout_merges(const std::vector<std::vector<std::pair<int64_t, int64_t>>>& found) {
  const int64_t n = n_proto_events;
  int32_t m = 0;
  for (auto& f : found) {
    for (auto [i, j] : f) {
      if (pe_list_start[size_t(i)] <= 0 || pe_list_start[size_t(j)] <= 0) continue;
      ++m;
      int32_t old = pe_label[size_t(j)];
      pe_list_start[size_t(j)] = 0;
      int32_t li = pe_label[size_t(i)];
      pe_label[size_t(j)] = li;
      int64_t last = std::min(n, i + 50);
      for (int64_t q = i; q <= last; ++q)
        if (pe_label[size_t(q)] == old) pe_label[size_t(q)] = li;
    }
  }
  return m;
}

}  // namespace

int32_t merge_sec_points() { return apply_scout_merges(close_scout_pairs(false)); }

int32_t merge_sec_points_threaded() { return apply_scout_merges(close_scout_pairs(true)); }

bool is_three_sample_extremum(int32_t c, int64_t t) {
  if (!voltage_data.allocated() || c < 1 || c > n_channels || c > voltage_data.upper(1)) return false;
  if (t - 1 < voltage_data.lower(0) || t + 1 > voltage_data.upper(0)) return false;
  const int16_t v = voltage_data(t, c), before = voltage_data(t - 1, c), after = voltage_data(t + 1, c);
  return (v > before && v > after) || (v < before && v < after);
}

bool passes_proto_event_test_over_neighbours(int32_t c, int64_t t) {
  if (!voltage_data.allocated() || c < 1 || c > n_channels || c > voltage_data.upper(1)) return false;
  if (!passes_detection_test(c, t)) return false;
  const int32_t size = std::abs(int32_t(voltage_data(t, c)));
  const int32_t count = std::clamp(channel_neighbours[c][0], 0, 6);
  for (int32_t k = 1; k <= count; ++k) {
    const int32_t n = channel_neighbours[c][size_t(k)];
    if (n < 1 || n > n_channels || n > voltage_data.upper(1) || channel_masked[n]) continue;
    if (std::abs(int32_t(voltage_data(t, n))) >= size) return false;
  }
  return true;
}

void detect_events_proto_clustering(const DetectionProgress& progress, bool& failed, bool arrays_allocated,
                                    bool end_on_interrupt) {
  failed = false;
  Progress prog{progress};
  if (!arrays_allocated || !proto_events_present) {
    free_proto_events();
    if (!allocate_proto_events()) {
      platform::message_box("Not enough memory for proto-event arrays, please use STL method instead",
                            "Memory error", platform::mb_ok | platform::mb_icon_warning);
      failed = true;
      return;
    }
  }
  bool dynamic = continuous_recording && !static_noise;
  if (!continuous_recording)
    get_channel_noise_event_based();
  else if (static_noise)
    get_channel_noise();
  else
    dynamic_noise_window = 0;
  detection_incomplete = false;
  detection_interrupt = {};
  request_voltage_record_redraw();
  const float sigma_ms = std::max(proto_event_sigma_ms, 1e-4f);
  // The spatial sigma enters only through squared distances between scaled
  // positions and through the scaling back of the scout points: a negative
  // sigma gives what its magnitude gives, exactly (negation is exact). Only
  // a sigma too near 0 to divide by is raised.
  const float sigma_um = std::max(proto_event_sigma_in_use_um(), 1e-3f);
  // A sigma longer than any record: the alignment window saturates (the
  // kernels clip it to the record), and the time scale is worked in double
  // precision where single precision would overflow.
  const int32_t align_half_window = trunc_to_int(float(sampling_frequency) * (2.0f * sigma_ms) / 1000.0f);
  const float sigma_samples = float(sampling_frequency) * sigma_ms / 1000.0f;
  const double sigma_t = std::isfinite(sigma_samples) ? double(sigma_samples)
                                                      : double(sampling_frequency) * double(sigma_ms) / 1000.0;
  prog.send(5, 0);
  detection_threshold = threshold_to_int16(fixed_threshold_uv / uv_per_bit);
  n_events = 0;
  n_proto_events = 0;
  reset_pair_status_lists();  // the new events have no clusters yet
  set_no_clusters();
  if (kernel_table[0] == 0.0f) init_kernel_table();
  int32_t channels = voltage_data.allocated() ? int32_t(std::min<int64_t>(n_channels, voltage_data.upper(1))) : 0;
  if (n_samples < 2 || channels < 1) {
    free_proto_events();
    return;
  }

  // ---------------------------------------------------------- stage 1
  std::vector<int32_t> active;
  for (int32_t c = 1; c <= channels; ++c)
    if (!channel_masked[c]) active.push_back(c);
  std::vector<ChannelTest> tests(size_t(channels) + 1);
  const int64_t last_t = int64_t(n_samples) - 1;
  const int64_t window_len = dynamic ? dynamic_noise_window_length() : INT64_MAX;
  bool stage1_interrupted = false;
  std::vector<ProtoEvent> block;
  for (int64_t t0 = 1; t0 <= last_t;) {
    int64_t t1 = std::min(last_t, t0 + (1 << 20) - 1);
    if (dynamic) {
      update_dynamic_noise(t0);
      t1 = std::min(t1, (t0 / window_len + 1) * window_len - 1);
    }
    for (int32_t c : active) tests[size_t(c)] = make_channel_test(c);
    const int64_t scanned_to = find_block(active, tests, t0, t1, block);
    // Cut inside the block, or between two blocks: the search ends after
    // the last sample every channel was scanned through. (Once the last
    // block is searched whole nothing was cut: an interrupt then falls in
    // the next stage.)
    if (scanned_to < t1 || (t1 < last_t && stop_requested())) {
      stage1_interrupted = true;
      detection_interrupt = {1, scanned_to};
    }
    bool full = false;
    for (const ProtoEvent& e : block) {
      pe_time.push_back(e.t);
      pe_channel.push_back(int16_t(e.c));
      pe_voltage.push_back(e.v);
      ++n_proto_events;
      if (n_proto_events >= max_pe_events) {
        full = true;
        break;
      }
    }
    prog.send(int((double(stage1_interrupted ? scanned_to : t1) + 1.0) * 400.0 / double(n_samples) + 5.0),
              n_proto_events);
    if (full) {
      log_both("Max pe events reached! " + std::to_string(n_proto_events));
      warn("Warning: max proto-event limit reached: it isrecommended that you repeat event detection using "
           "Spatio-temporal lockout.");
      n_proto_events = std::max<int64_t>(0, max_pe_events - 51);
      pe_time.resize(size_t(n_proto_events) + 1);
      pe_channel.resize(size_t(n_proto_events) + 1);
      pe_voltage.resize(size_t(n_proto_events) + 1);
      detection_incomplete = true;
      break;
    }
    if (stage1_interrupted) break;
    t0 = t1 + 1;
  }

  // ---------------------------------------------------------- stage 2
  if (stage1_interrupted && end_on_interrupt) {
    detection_incomplete = true;
    abort_run(prog);
    return;
  }
  if (stage1_interrupted) {
    detection_incomplete = true;
    interrupt_requested = false;
  }
  if (n_proto_events == 0) {
    free_proto_events();
    return;
  }
  if (proto_event_watch.stage) proto_event_watch.stage(2);
  prog.send(405, -1);
  const int64_t n = n_proto_events;
  const size_t sz = size_t(n) + 1;
  try {
    pe_list_start.assign(sz, 0);
    pe_label.assign(sz, 0);
    pe_x.assign(sz, 0.0f);
    pe_y.assign(sz, 0.0f);
    pe_t.assign(sz, 0.0);
    scout_x.assign(sz, 0.0f);
    scout_y.assign(sz, 0.0f);
    scout_t.assign(sz, 0.0);
    pe_isolated.assign(sz, 0);
  } catch (const std::bad_alloc&) {
    platform::message_box("Not enough memory for proto-event arrays, please use STL method instead", "Memory error",
                          platform::mb_ok | platform::mb_icon_warning);
    abort_run(prog);
    return;
  }
  for (int64_t i = 1; i <= n; ++i) {
    pe_label[size_t(i)] = int32_t(i);
    pe_t[size_t(i)] = scout_t[size_t(i)] = double(pe_time[size_t(i)]) / sigma_t;
    int32_t c = pe_channel[size_t(i)];
    pe_x[size_t(i)] = scout_x[size_t(i)] = float(channel_xy[c].x) / sigma_um;
    pe_y[size_t(i)] = scout_y[size_t(i)] = float(channel_xy[c].y) / sigma_um;
  }
  platform::run_log_write("Compiling table ...");
  platform::run_log_write("npe_events=" + std::to_string(n) + " max_pe_events=" + std::to_string(max_pe_events));
  const int64_t ismax = 10 * int64_t(n_channels);
  // Neighbour counts (parallel), then list starts in order, then the lists.
  std::vector<int32_t> count(sz, 0);
  std::vector<uint8_t> at_limit(sz, 0);
  auto neighbours_of = [&](int64_t i, auto&& visit) {
    int64_t lo = std::max<int64_t>(1, i - ismax), hi = std::min<int64_t>(n, i + ismax);
    // Proto-events are in time order: once the time difference alone
    // reaches 2.5 sigma no further one can be a neighbour.
    int64_t first = i;
    for (int64_t j = i - 1; j >= lo; --j) {
      double dt = pe_t[size_t(j)] - pe_t[size_t(i)];
      if (dt * dt >= 6.25) break;
      first = j;
    }
    for (int64_t j = first; j <= hi; ++j) {
      double dt = pe_t[size_t(j)] - pe_t[size_t(i)];
      if (j > i && dt * dt >= 6.25) break;
      float dx = pe_x[size_t(j)] - pe_x[size_t(i)], dy = pe_y[size_t(j)] - pe_y[size_t(i)];
      if (squared_distance(dx, dy, dt) < 6.25f) visit(j);
    }
  };
  // The parallel loops of this stage and of the events read the interrupt
  // as they go: once it is raised they pass over what is left, and the
  // run ends after them.
#pragma omp parallel for schedule(static, 4096) if (multi_threaded && n > 4096)
  for (int64_t i = 1; i <= n; ++i) {
    if (stop_requested()) continue;
    int32_t c = 0;
    int64_t largest = 0;
    neighbours_of(i, [&](int64_t j) {
      ++c;
      largest = std::max<int64_t>(largest, std::abs(j - i));
    });
    count[size_t(i)] = c;
    at_limit[size_t(i)] = largest >= ismax;
  }
  int64_t k = 1;
  int64_t kept = n;
  for (int64_t i = 1; i <= n; ++i) {
    pe_list_start[size_t(i)] = k;
    if (at_limit[size_t(i)]) platform::run_log_write("upper limit of ismax was reached " + std::to_string(ismax));
    k += count[size_t(i)] + 1;
    if (k + ismax > max_pe_table_entries) {
      warn("Warning: max proto-event table limit reached: it is recommended that you repeat event detection using "
           "Spatio-temporal lockout.");
      platform::run_log_write("Limits = " + std::to_string(max_pe_table_entries));
      detection_incomplete = true;
      kept = i - 1;
      k = pe_list_start[size_t(i)];
      break;
    }
    if ((i & 0xFFFF) == 0) {
      if (stop_requested()) {
        abort_on_interrupt(prog, 2);
        return;
      }
      prog.send(int(double(i) * 300.0 / double(n) + 405.0), -1);
    }
  }
  if (stop_requested()) {
    abort_on_interrupt(prog, 2);
    return;
  }
  n_proto_events = kept;
  try {
    pe_neighbour_table.assign(size_t(k) + 1, 0);
  } catch (const std::bad_alloc&) {
    platform::message_box("Not enough memory for proto-event arrays, please use STL method instead", "Memory error",
                          platform::mb_ok | platform::mb_icon_warning);
    abort_run(prog);
    return;
  }
#pragma omp parallel for schedule(static, 4096) if (multi_threaded && kept > 4096)
  for (int64_t i = 1; i <= kept; ++i) {
    if (stop_requested()) continue;
    int64_t s = pe_list_start[size_t(i)];
    pe_neighbour_table[size_t(s)] = count[size_t(i)];
    int64_t pos = s;
    neighbours_of(i, [&](int64_t j) { pe_neighbour_table[size_t(++pos)] = j; });
    pe_isolated[size_t(i)] = count[size_t(i)] == 1;
  }
  if (stop_requested()) {
    abort_on_interrupt(prog, 2);
    return;
  }
  prog.send(705, -1);
  {
    std::string l1 = "finished compiling table", l2 = "There were " + std::to_string(kept) + " protoevents",
                l3 = "Max index to table=" + std::to_string(k);
    if (verbose_run_log) {
      platform::run_log_write(l1);
      platform::run_log_write(l2);
      platform::run_log_write(l3);
    }
    write_log_file_line(l1);
    write_log_file_line(l2);
    write_log_file_line(l3);
  }

  // ---------------------------------------------------------- stage 3
  if (proto_event_watch.stage) proto_event_watch.stage(3);
  if (stop_requested()) {
    abort_on_interrupt(prog, 3);
    return;
  }
  int32_t iteration = 0, stall = 0;
  do {
    ++iteration;
    if (multi_threaded)
      sec_move_scout_points_threaded();
    else
      sec_move_scout_points();
    // Bounded, the search is a few comparisons per point: cheaper than a
    // parallel region's start and barrier, so it runs serially then.
    const int32_t m = multi_threaded && !scout_search_bounded() ? merge_sec_points_threaded() : merge_sec_points();
    if (stop_requested()) {
      abort_on_interrupt(prog, 3);
      return;
    }
    stall = m > 0 ? 0 : stall + 1;
    int64_t alive = 0;
    for (int64_t i = 1; i <= kept; ++i) alive += pe_list_start[size_t(i)] > 0;
    n_events = int32_t(std::min<int64_t>(alive, max_events));
    int pos = iteration * 290 / 500 + 705;
    if (progress.dialog && pos != prog.last) prog.send(pos, kept);
    if (progress.dialog) show_found_count(progress, alive, 10);
  } while (iteration < 500 && stall < 25);

  // ---------------------------------------------------------- stage 4
  if (proto_event_watch.stage) proto_event_watch.stage(4);
  n_events = 0;
  prog.send(995, 0);
  std::vector<int64_t> survivors;
  for (int64_t i = 1; i <= kept; ++i)
    if (pe_list_start[size_t(i)] > 0) survivors.push_back(i);
  int64_t limit = detection_event_limit;
  if (int64_t(survivors.size()) > limit) {
    log_both("Warning: max events reached");
    detection_incomplete = true;
    survivors.resize(size_t(limit));
  }
  if (!ensure_event_capacity(int64_t(survivors.size()))) {
    platform::message_box("Not enough memory for proto-event arrays, please use STL method instead", "Memory error",
                          platform::mb_ok | platform::mb_icon_warning);
    abort_run(prog);
    return;
  }
  struct Placed {
    int32_t channel, time;
    float offset;
  };
  std::vector<Placed> placed(survivors.size());
  int64_t ns = int64_t(survivors.size());
#pragma omp parallel for schedule(dynamic, 256) if (multi_threaded && ns > 256)
  for (int64_t e = 0; e < ns; ++e) {
    if (stop_requested()) continue;
    size_t i = size_t(survivors[size_t(e)]);
    double tau = scout_t[i] * sigma_t;
    int32_t t0 = trunc_to_int(tau);
    int32_t channel = 0;
    if (channel_registration_cog) {
      float x = scout_x[i] * sigma_um, y = scout_y[i] * sigma_um;
      float best = 1.0e20f;
      for (int32_t c = 1; c <= channels; ++c) {
        if (channel_masked[c]) continue;
        float dx = float(channel_xy[c].x) - x, dy = float(channel_xy[c].y) - y;
        float d = dx * dx + dy * dy;
        if (d < best) {
          best = d;
          channel = c;
        }
      }
      if (channel == 0) channel = pe_channel[i];
    } else {
      channel = pe_channel[i];
      int32_t best = std::abs(int32_t(pe_voltage[i]));
      int64_t last = std::min<int64_t>(kept, int64_t(i) + 100);
      for (int64_t j = int64_t(i) + 1; j <= last; ++j) {
        if (pe_label[size_t(j)] != pe_label[i]) continue;
        int32_t a = std::abs(int32_t(pe_voltage[size_t(j)]));
        if (a > best) {
          best = a;
          channel = pe_channel[size_t(j)];
        }
      }
    }
    int32_t t_aligned = t0;
    float offset = 0.0f;
    align_to_chosen_feature(channel, t0, align_half_window, t_aligned, offset);
    placed[size_t(e)] = {channel, t_aligned, offset};
  }
  if (stop_requested()) {
    abort_on_interrupt(prog, 4);
    return;
  }
  for (int64_t e = 0; e < ns; ++e) {
    const Placed& pl = placed[size_t(e)];
    append_event(pl.time, pl.offset, pl.channel);
    if (pl.offset < -1.0f || pl.offset > 1.0f)
      platform::run_log_write("event offset error " + std::to_string(n_events) + " " + std::to_string(pl.offset));
  }
  prog.send(int(995.0 + 5.0 * double(ns) / double(std::max<int64_t>(ns, 1))), n_events);
  copy_initial_event_times();
  prog.send(1000, n_events);
  free_proto_event_work_arrays();
}
