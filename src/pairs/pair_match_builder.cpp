// The pair match list builders.
#include "pairs/pair_match_builder.h"

#include <omp.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "core/cluster_arrays.h"
#include "core/cluster_events.h"
#include "core/pair_lists.h"
#include "core/pair_match_list.h"
#include "core/pair_settings.h"
#include "core/preferences.h"
#include "core/template_arrays.h"
#include "core/template_settings.h"
#include "numerics/edit_descriptors.h"
#include "numerics/sorting.h"
#include "platform/file_writer.h"
#include "platform/run_log.h"
#include "templates/pair_measures.h"
#include "templates/principal_components.h"
#include "templates/template_channels.h"

namespace {

// Builds the pair list in three passes: collect the entering pairs with their stored shifts, value
// them, then sort and store the best in the shared pair match arrays. build() runs these for both
// the serial and the threaded entry point and clears the list first, so a stop or a failure leaves
// it empty. Candidates and values are tied together by position alone. The table writer uses the
// first two passes for every pair and each of its methods and leaves the list untouched.
struct Candidate {
  int32_t i, j;
  float shift;
  int32_t shifted;
};

void report(const PairListProgress& progress, int32_t percent) {
  if (progress) progress(std::clamp(percent, 0, 100));
}

// An empty callback means never stop; calling it would throw.
bool asked_to_stop(const PairListStop& stop) { return stop && stop(); }

// The entering pairs (every pair when method is 0), row by row (i
// ascending, then j), with their stored template shifts. serial_progress:
// the serial builder's per-row progress. Asked to stop before a row, it
// sets `stopped` and gives what it has.
std::vector<Candidate> collect_candidates(int32_t nc, int32_t method, const PairListProgress* serial_progress,
                                          const PairListStop& stop = {}, bool* stopped = nullptr) {
  std::vector<Candidate> list;
  for (int32_t i = 1; i < nc; ++i) {
    if (stopped != nullptr && asked_to_stop(stop)) {
      *stopped = true;
      return list;
    }
    for (int32_t j = i + 1; j <= nc; ++j) {
      if (method != 0 && !pair_enters_match_list(i, j, method)) continue;
      const int64_t k = cluster_pair_index(i, j, nc);
      // A pair whose index lies outside the stored range still enters, with shift 0.
      const bool stored = k >= 1 && k <= n_bw_pairs && k < pair_capacity();
      list.push_back({i, j, stored ? rms_template_shift[k] : 0.0f, stored ? n_shift_template[k] : 0});
    }
    // Percent of the nc - 1 rows: with 5 clusters, row 2 reports 50. The product is formed in 64
    // bits so that it cannot overflow.
    if (serial_progress != nullptr) report(*serial_progress, int32_t(int64_t(100) * i / std::max(nc - 1, 1)));
  }
  return list;
}

// Sorts the valued candidates best first and keeps the best 5000.
bool store_sorted(const std::vector<Candidate>& cand, const std::vector<float>& values, int32_t method) {
  const int32_t m = int32_t(cand.size());
  const bool ascending = match_method_ascending(method);
  std::vector<float> keys(values);
  // index_sort puts the smallest key first, so measures where large is good are sorted by their
  // negated values; the list itself gets the values unchanged.
  if (!ascending)
    for (float& v : keys) v = -v;
  std::vector<int32_t> index(size_t(std::max(m, 1)));
  index_sort(m, keys.data(), index.data());
  const int32_t kept = std::min(m, max_pair_matches_shown);
  // Room is made before the first entry is written, and only for the entries that are kept.
  if (kept > 0 && !ensure_pair_match_capacity(kept)) return false;
  for (int32_t e = 1; e <= kept; ++e) {
    // index holds 1-based ranks, while the vectors count from 0.
    const int32_t r = index[size_t(e - 1)] - 1;
    pair_match_value[e] = values[size_t(r)];
    pair_match_first[e] = cand[size_t(r)].i;
    pair_match_second[e] = cand[size_t(r)].j;
  }
  n_pair_matches = kept;
  return true;
}

void clear_list() {
  pair_match_value.zero();
  pair_match_first.zero();
  pair_match_second.zero();
  n_pair_matches = 0;
}

// Threads that may each have a scratch template slot above the clusters.
int32_t slot_threads(int32_t nc) {
  // Scratch slots lie above the nc clusters, so the free slots limit the threads: if the smaller
  // bound were 100, 97 clusters would leave 3 threads even where 8 are available.
  const int32_t limit = std::min(TemplateChannelLists::max_lists, max_template_clusters) - nc;
  const int32_t want = multi_threaded ? std::max(1, omp_get_max_threads()) : 1;
  return std::max(1, std::min(want, limit));
}

// The measure of `method` for every candidate, in a parallel loop over
// them (one scratch template slot per thread) when parallel is set. Asked
// to stop, every thread skips the pairs it has left and `stopped` is set
// (the values are then incomplete).
std::vector<float> measure_candidates(const std::vector<Candidate>& cand, int32_t method, bool parallel,
                                      const PairListProgress& progress, const PairListStop& stop = {},
                                      bool* stopped = nullptr) {
  const int32_t m = int32_t(cand.size());
  std::vector<float> values(size_t(m), 0.0f);
  // Set once here, ahead of the parallel loop, and not by each thread.
  if (method == match_pc_adjacency) set_pc_voltage_scale();
  const int32_t threads = parallel ? slot_threads(n_clusters) : 1;
  std::atomic<bool> stop_seen{false};
#pragma omp parallel for schedule(static) num_threads(threads) if (threads > 1)
  for (int32_t e = 0; e < m; ++e) {
    // An OpenMP loop cannot be left with break, so after a stop the remaining rounds pass through
    // without work. Relaxed order is enough, as the flag only saves work and guards no other data.
    if (stop_seen.load(std::memory_order_relaxed)) continue;
    const int32_t worker = threads > 1 ? omp_get_thread_num() : 0;
    // The stop callback is asked from the loop's first thread only.
    if (stopped != nullptr && worker == 0 && asked_to_stop(stop)) {
      stop_seen.store(true);
      continue;
    }
    const Candidate& c = cand[size_t(e)];
    // Each round writes only its own element, so no lock is needed and the values stay in
    // candidate order however the threads run.
    values[size_t(e)] = pair_measure(MatchMethod(method), c.i, c.j, c.shift, c.shifted, worker);
    // Thread 0 estimates the whole from its own share by multiplying by the thread count. With 10
    // pairs on 4 threads, its third pair gives 100 * 3 * 4 / 10 = 120, which report() cuts to 100.
    if (parallel && worker == 0) report(progress, int32_t(int64_t(100) * (e + 1) * threads / std::max(m, 1)));
  }
  if (stopped != nullptr && stop_seen.load()) *stopped = true;
  return values;
}

bool build(bool parallel, const PairListProgress& progress, const PairListStop& stop) {
  const auto t0 = std::chrono::steady_clock::now();
  const int32_t nc = n_clusters;
  // Read once, so that collecting, measuring and sorting all use the same method.
  const int32_t method = match_method;
  clear_list();
  try {
    // The measures ask for cluster memberships again and again: answer them
    // from one index for the whole build.
    ScopedClusterEventIndex membership(nc);
    bool stopped = false;
    // Only the serial build reports progress by rows here; the parallel one reports while
    // measuring.
    std::vector<Candidate> cand = collect_candidates(nc, method, parallel ? nullptr : &progress, stop, &stopped);
    std::vector<float> values;
    if (!stopped) values = measure_candidates(cand, method, parallel, progress, stop, &stopped);
    if (stopped) {
      // The list stays empty, as it was cleared above.
      return false;
    }
    if (!parallel)
      platform::run_log_write("Get match lists unthreaded took " + std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0).count()) +
                              " msecs");
    if (!store_sorted(cand, values, method)) {
      clear_list();
      report(progress, 100);
      return false;
    }
  } catch (const std::bad_alloc&) {
    clear_list();
    report(progress, 100);
    return false;
  }
  report(progress, 100);
  return true;
}

}  // namespace

bool match_method_ascending(int32_t method) {
  return method == match_spatial_separation || method == match_rms_distance;
}

bool pair_enters_match_list(int32_t i, int32_t j, int32_t method) {
  // Checked first, so pairs without a common channel skip the distance and channel counts below.
  const int32_t shared = count_shared_template_channels(i, j);
  if (shared < 1) return false;
  if (method == match_rate_complementarity) return cluster_position_distance(i, j) < rate_pair_max_distance_um;
  // With 8 channels between them, a pair enters with 4 shared and stays out with 3.
  if (method == match_pc_adjacency) return float(shared) >= 0.5f * float(count_paired_channels(i, j));
  return true;
}

bool get_template_pair_match_list(const PairListProgress& progress, const PairListStop& stop) {
  return build(false, progress, stop);
}

bool get_template_pair_match_list_threaded(const PairListProgress& progress, const PairListStop& stop) {
  // With multi_threaded off this takes the same path as the serial builder, its run-log line
  // included.
  return build(multi_threaded, progress, stop);
}

bool write_pair_measures_table(const std::string& path, std::string& error) {
  const int32_t nc = n_clusters;
  constexpr int32_t n_methods = 7;
  platform::FileWriter out;
  if (!out.open(path)) {
    error = out.error();
    return false;
  }
  try {
    ScopedClusterEventIndex membership(nc);
    // Method 0 switches off the entry test, so every pair gets a line.
    const std::vector<Candidate> cand = collect_candidates(nc, 0, nullptr);
    std::vector<std::vector<float>> values;
    for (int32_t method = 1; method <= n_methods; ++method)
      values.push_back(measure_candidates(cand, method, multi_threaded, {}));
    static const char* const names[n_methods] = {"separation_um", "overlap", "correlation", "rms_uv",
                                                 "doublets",      "rate",    "pc_adjacency"};
    std::string line = std::string(5, ' ') + "a" + std::string(5, ' ') + "b";
    // Right-aligns each name over its 14-character column: "rate" gets 10 spaces. A name longer
    // than 14 would wrap the unsigned subtraction, so new names must fit.
    for (const char* name : names) line += std::string(14 - std::string_view(name).size(), ' ') + name;
    out.write(line + "\r\n");
    for (size_t e = 0; e < cand.size(); ++e) {
      line = format_i(cand[e].i, 6) + format_i(cand[e].j, 6);
      // values[m] holds method m + 1, the order in which the loop above filled it and in which
      // names is written.
      for (int32_t m = 0; m < n_methods; ++m) line += format_f(values[size_t(m)][e], 14, 4);
      out.write(line + "\r\n");
    }
  } catch (const std::bad_alloc&) {
    // The product is formed in 64 bits; 4 clusters make 4 * 3 / 2 = 6 pairs.
    error = "Not enough memory for the measures of " + std::to_string(int64_t(nc) * (nc - 1) / 2) + " cluster pairs";
    out.abandon();
    return false;
  }
  if (!out.commit()) {
    error = out.error();
    return false;
  }
  return true;
}
