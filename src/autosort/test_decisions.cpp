// The test-decisions diagnostic.
#include "autosort/test_decisions.h"

#include <mutex>

#include "autosort/merge_split_judge.h"
#include "clustering/split_state.h"
#include "clustering/subcluster_drivers.h"
#include "core/cluster_arrays.h"
#include "core/cluster_events.h"
#include "core/pair_index.h"
#include "core/pair_lists.h"
#include "core/split_settings.h"
#include "core/command_guards.h"
#include "core/state_lock.h"
#include "numerics/edit_descriptors.h"
#include "platform/file_writer.h"
#include "platform/run_log.h"
#include "templates/pair_measures.h"
#include "templates/principal_components.h"
#include "templates/template_channels.h"

namespace {

// Puts every cluster pair that shares a template channel to the merge-or-split judge and writes
// one fixed-width text line per pair, to the merge or the split file by the verdict. The pair loop
// keeps a running pair number, judge_pair clusters the pooled events in a working set of its own,
// and test_decision_line sets the verdict beside the pair's stored status-list values and freshly
// measured template differences. The status lists are only read here, so the lines show them as
// they were last computed.
constexpr const char* line_end = "\r\n";

// Whether the judge splits the pool of a and b (false when memory fails).
bool judge_pair(int32_t a, int32_t b) {
  std::lock_guard<std::recursive_mutex> engine(split_engine_mutex);
  int32_t n = count_pair_events(a, b);
  SplitWorkingSet w;
  if (!w.allocate(n, pc_dimensions())) return false;
  // subcluster_cluster_auto sets this flag to true for its own trials and does not reset it, so it
  // is set here before each judgement. Both do so under split_engine_mutex, which keeps the flag
  // and the split state together for one run.
  first_pass_split_mode = false;
  clear_split_state();
  int32_t T = 0;
  bool obvious = false;
  if (!subcluster_cluster_trials(w, n, a, b, T, true, obvious)) return false;
  std::array<int32_t, split_list_capacity> split_list{};
  int32_t n_split = 0, best = 0;
  bool found = false;
  merge_and_split_pair(w, T, split_list, n_split, best, found);
  return found;
}

}  // namespace

std::string test_decision_header() {
  return std::string(" ") + "  nc1   nc2     o1     r1     s1    rms  nuc    nic  dist  st_tst  diag" + line_end;
}

std::string test_decision_line(int32_t a, int32_t b, int32_t k, bool split) {
  // An unlisted pair prints 0 for overlap, correlation, shift and the distinct flag, and its rms
  // is taken without a shift; the channel counts and the distance still come from the clusters
  // themselves.
  const bool listed = k >= 1 && k <= n_bw_pairs && k < pair_capacity();
  const float o1 = listed ? pair_overlap[k] : 0.0f;
  const float r1 = listed ? pair_correlation[k] : 0.0f;
  const float s1 = listed ? rms_template_shift[k] : 0.0f;
  const int32_t shifted = listed ? n_shift_template[k] : 0;
  const float rms = template_rms_difference(a, b, s1, shifted);
  const bool distinct = listed && pair_is_distinct(k);
  return format_i(a, 6) + format_i(b, 6) + " " + format_f(o1, 6, 3) + " " + format_f(r1, 6, 3) + " " +
         format_f(s1, 6, 3) + " " + format_f(rms, 6, 3) + " " + format_i(count_union_template_channels(a, b), 6) +
         " " + format_i(count_shared_template_channels(a, b), 6) + " " +
         format_f(cluster_position_distance(a, b), 6, 0) + "   " + format_i(distinct ? 1 : 0, 4) + "   " +
         format_i(split ? 1 : 0, 4) + line_end;
}

bool test_decisions(const std::string& folder) {
  StateForCommand state("test the decisions", "Test decisions");
  if (state.refused()) return false;
  const std::string prefix = folder.empty() ? std::string() : folder + "/";
  platform::FileWriter merge_file, split_file;
  if (!merge_file.open(prefix + "nnd_merge1.dat") || !split_file.open(prefix + "nnd_split1.dat")) {
    platform::run_log_write("Cannot write the test-decision files: " +
                            (merge_file.error().empty() ? split_file.error() : merge_file.error()));
    return false;
  }
  merge_file.write(test_decision_header());
  split_file.write(test_decision_header());
  int32_t k = 0;
  for (int32_t a = 1; a < n_clusters; ++a) {
    platform::run_log_write("Working on cluster" + list_item(a));
    for (int32_t b = a + 1; b <= n_clusters; ++b) {
      // Counted before the skip below, so that k stays in step with the pair order even when a
      // pair is not judged. With 4 clusters, pairs (1,2), (1,3), (1,4), (2,3) are k = 1, 2, 3, 4,
      // and (2,3) stays 4 if (1,3) is skipped.
      ++k;
      if (count_shared_template_channels(a, b) == 0) continue;
      const bool split = judge_pair(a, b);
      (split ? split_file : merge_file).write(test_decision_line(a, b, k, split));
    }
  }
  platform::run_log_write("Finished!");
  if (!merge_file.commit() || !split_file.commit()) {
    platform::run_log_write("Cannot write the test-decision files: " +
                            (merge_file.error().empty() ? split_file.error() : merge_file.error()));
    return false;
  }
  return true;
}
