// Serial and parallel drivers of the subclustering trial series.
#include "clustering/subcluster_drivers.h"

#include <omp.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>
#include <mutex>
#include <new>
#include <string>
#include <vector>

#include "clustering/split_state.h"
#include "clustering/subcluster_trials.h"
#include "core/cluster_arrays.h"
#include "core/preferences.h"
#include "core/program_state.h"
#include "core/split_settings.h"
#include "numerics/edit_descriptors.h"
#include "numerics/timer.h"
#include "platform/dialog.h"
#include "platform/run_log.h"
#include "templates/principal_components.h"

namespace {

// Runs one split from coordinates to result: principal components fill the working set, the trials
// label its points, and from trial 6 on an analysis looks for a rule that ends the series. The
// serial driver alternates trial and analysis; the parallel one lets threads take trials in any
// order but analyses them strictly in sequence. T is the trial at which a rule fired, or 0 when
// none did. Both end by counting the stable subclusters up to T. The engine lock is held
// throughout, because the split state is global.
constexpr int32_t first_analysed_trial = 6;
// The first analysed trial therefore reports position 36.
constexpr int32_t progress_offset = 30;

// The state the threads of one parallel series share.
struct ParallelSeries {
  explicit ParallelSeries(SplitWorkingSet& w) : analysis(w) {}
  // Trials are handed out by incrementing this, so no two threads get the same one.
  std::atomic<int32_t> next_trial{1};
  // One entry more than there are trials, so that the trial number is the index and entry 0 stays
  // unused.
  std::array<std::atomic<bool>, max_split_trials + 1> done{};
  std::atomic<bool> failed{false};
  std::mutex analysis_mutex;  // guards everything below
  TrialSeriesAnalysis analysis;
  int32_t next_analysis = first_analysed_trial;
  // Doubles as the flag that a rule has fired: while it is 0 the analysis goes on.
  int32_t T = 0;
  bool obvious = false;
};

// Clears what trials after T left (they ran while the rule fired): the
// serial driver never runs them.
void clear_trials_after(SplitWorkingSet& w, int32_t T) {
  for (int32_t k = T + 1; k <= max_split_trials; ++k) {
    std::fill_n(w.sizes.column(k), max_subcluster_label, 0);
    if (w.n > 0) std::fill_n(w.label_column(k), w.n, 0);
    nc_ge_tszlist[k] = 0;
    n_clusters_ge_tiny_size_list[k] = 0;
  }
}

// Analyses the trials whose predecessors are all recorded, in order, until
// one still waits for a predecessor or a rule fires. Caller holds analysis_mutex.
void analyse_ready_trials(ParallelSeries& ps, const SplitProgress& progress) {
  while (ps.T == 0 && ps.next_analysis <= max_split_trials) {
    const int32_t t = ps.next_analysis;
    // Trials can finish out of order. If 7 is done while 6 still runs, this returns with
    // next_analysis at 6, and the thread that later finishes 6 analyses both. The acquire pairs
    // with the release in the worker, so the recorded results are visible here.
    for (int32_t k = 1; k <= t; ++k)
      if (!ps.done[size_t(k)].load(std::memory_order_acquire)) return;
    bool obvious = false;
    if (ps.analysis.analyse(t, obvious)) {
      ps.T = t;
      ps.obvious = obvious;
      // Threads inside a trial may still complete it; the loop condition on T then keeps them from
      // analysing further.
      stop_split_trials.store(true, std::memory_order_release);
      return;
    }
    progress.set_position(t + progress_offset);
    ++ps.next_analysis;
  }
}

// The handler covers the whole body because an exception must not leave an OpenMP parallel region;
// it is turned into the failed flag.
void run_trials_in_thread(SplitWorkingSet& w, ParallelSeries& ps, const SplitProgress& progress) noexcept try {
  for (;;) {
    if (stop_split_trials.load(std::memory_order_acquire) || ps.failed.load()) return;
    const int32_t k = ps.next_trial.fetch_add(1);
    if (k > max_split_trials) return;
    bool ran = false;
    if (!subcluster_trial(w, k, ran)) {
      ps.failed.store(true);
      stop_split_trials.store(true, std::memory_order_release);
      return;
    }
    // The trial stays unmarked, so the analysis cannot move past it.
    if (!ran) return;
    record_subcluster_trial(w, k);
    // Must follow the recording and precede the lock: whichever thread enters the analysis last
    // then sees every finished trial, and none is left unanalysed.
    ps.done[size_t(k)].store(true, std::memory_order_release);
    std::lock_guard<std::mutex> lock(ps.analysis_mutex);
    analyse_ready_trials(ps, progress);
  }
} catch (...) {
  // Out of memory in an analysis: the series ends without a result.
  ps.failed.store(true);
  stop_split_trials.store(true, std::memory_order_release);
}

bool run_serial(SplitWorkingSet& w, int32_t& T, bool& obvious, const SplitProgress& progress) {
  TrialSeriesAnalysis analysis(w);
  for (int32_t k = 1; k <= max_split_trials; ++k) {
    bool ran = false;
    if (!subcluster_trial(w, k, ran)) return false;
    record_subcluster_trial(w, k);
    // Earlier trials are only recorded, as material for the later analyses.
    if (k < first_analysed_trial) continue;
    if (analysis.analyse(k, obvious)) {
      T = k;
      return true;
    }
    progress.set_position(k + progress_offset);
  }
  // Success without a rule: T keeps the 0 the caller set.
  return true;
}

bool run_parallel(SplitWorkingSet& w, int threads, int32_t& T, bool& obvious, const SplitProgress& progress) {
  ParallelSeries ps(w);
  // More threads than trials would find nothing to do.
  threads = std::clamp(threads, 1, int(max_split_trials));
#pragma omp parallel num_threads(threads)
  run_trials_in_thread(w, ps, progress);
  // The parallel region has ended and its threads have joined, so the shared state can be read
  // without the mutex.
  if (ps.failed.load()) return false;
  T = ps.T;
  obvious = ps.obvious;
  // If the rule fires at trial 8 while 9 and 10 are running, their results are wiped, leaving what
  // a serial run would.
  if (T > 0) clear_trials_after(w, T);
  return true;
}

// Keeps the first n rows of the points (laid out for w.n rows) and sizes
// the labels to n.
void shrink_points(SplitWorkingSet& w, int32_t n) {
  // Columns lie one after another, so fewer rows move every column but the first: going from 10
  // rows to 8, the second column starts at offset 8 instead of 10. A new buffer avoids overlapping
  // copies, and w.n changes last because the copy still needs the old stride.
  std::vector<float> points(size_t(n) * size_t(w.dims));
  for (int32_t d = 0; d < w.dims; ++d)
    std::copy_n(w.points.data() + size_t(d) * size_t(w.n), size_t(n), points.data() + size_t(d) * size_t(n));
  w.points.swap(points);
  w.labels.assign(size_t(n) * max_split_trials, 0);
  w.n = n;
}

bool run_driver(int threads, SplitWorkingSet& w, int32_t& n, int32_t a, int32_t b, int32_t& T, bool pair_mode,
                bool& obvious, const SplitProgress& progress) {
  // Taken before the coordinates are computed and kept until the trials end, so no other split can
  // come in between.
  std::lock_guard<std::recursive_mutex> engine(split_engine_mutex);
  T = 0;
  obvious = false;
  try {
    // The coordinates fill the working set as it was allocated: its own
    // number of columns, whatever the setting says by now.
    if (w.n != n || w.dims < 2) return false;
    if (pair_mode) {
      int32_t rows = w.n;
      if (!pair_principal_components(w.points.data(), rows, a, b, 0, w.dims)) return false;
      if (rows < w.n) shrink_points(w, rows);
      // The caller's count follows the working set, which may have lost rows just above.
      n = w.n;
    } else if (!cluster_principal_components(w.points.data(), w.n, a, w.dims)) {
      return false;
    }
  } catch (const std::bad_alloc&) {
    return false;
  }
  return run_subcluster_trials(w, threads, T, obvious, progress);
}

}  // namespace

bool subcluster_current_cluster_threaded(SplitWorkingSet& w, int32_t& n, int32_t a, int32_t b, int32_t& T,
                                         bool pair_mode, bool& obvious, const SplitProgress& progress) {
  return run_driver(split_trial_threads(), w, n, a, b, T, pair_mode, obvious, progress);
}

bool subcluster_current_cluster_unthreaded(SplitWorkingSet& w, int32_t& n, int32_t a, int32_t b, int32_t& T,
                                           bool pair_mode, bool& obvious, const SplitProgress& progress) {
  // Zero threads selects the serial series.
  return run_driver(0, w, n, a, b, T, pair_mode, obvious, progress);
}

bool subcluster_cluster_trials(SplitWorkingSet& w, int32_t& n, int32_t a, int32_t b, int32_t& T, bool pair_mode,
                               bool& obvious, const SplitProgress& progress) {
  return multi_threaded ? subcluster_current_cluster_threaded(w, n, a, b, T, pair_mode, obvious, progress)
                        : subcluster_current_cluster_unthreaded(w, n, a, b, T, pair_mode, obvious, progress);
}

void SplitProgress::set_position(int32_t position) const {
  // Without a dialog, progress is silently dropped. In a parallel series this runs on worker
  // threads, one at a time under the analysis mutex.
  if (dialog != nullptr) dialog->set_int(id, position);
}

int split_trial_threads() { return std::clamp(omp_get_max_threads(), 1, int(max_split_trials)); }

bool run_subcluster_trials(SplitWorkingSet& w, int threads, int32_t& T, bool& obvious,
                           const SplitProgress& progress) {
  std::lock_guard<std::recursive_mutex> engine(split_engine_mutex);
  T = 0;
  obvious = false;
  // Set before the series and again after it, so that each series starts from the same sigma and
  // the caller finds that value on failure too.
  fixed_split_sigma = starting_sigma;
  int64_t start = 0, end = 0;
  time_ms(start);
  // A stop left over from earlier would end the new series at once. It also means that a stop
  // requested before this point has no effect.
  stop_split_trials.store(false);
  bool ok = false;
  try {
    // The handler below serves the serial run and the setup of the parallel one; the worker
    // threads catch their own exceptions.
    ok = threads < 1 ? run_serial(w, T, obvious, progress) : run_parallel(w, threads, T, obvious, progress);
  } catch (const std::bad_alloc&) {
    ok = false;
  }
  stop_split_trials.store(false);
  time_ms(end);
  if (threads < 1 && verbose_run_log)
    platform::run_log_write(list_directed("Unthreaded clustering time = ", end - start, " msecs"));
  if (threads >= 1 && verbose_run_log && !release_version)
    platform::run_log_write(list_directed("Threaded clustering time = ", end - start, " msecs"));
  // A failed series reports no trial, even if a rule had already fired.
  if (!ok) {
    T = 0;
    obvious = false;
  }
  // Written here, after the series, so that the line comes once and in the
  // same place whichever driver ran the trials.
  if (obvious && verbose_run_log) platform::run_log_write("Splitting obvious cluster");
  // Needs the final T, so it comes after the failure reset and after the surplus parallel trials
  // were cleared; a failed series reaches it with T = 0.
  count_stable_subclusters(w, T);
  fixed_split_sigma = starting_sigma;
  return ok;
}
