// Post-processing steps: duplicates, relocation, labels, reclaiming,
// deleting clusters below a limit and renumbering by a key.
#include "review/post_process_steps.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>
#include <vector>

#include "clustering/cluster_edits.h"
#include "core/autosort_settings.h"
#include "core/cluster_arrays.h"
#include "core/cluster_events.h"
#include "core/empty_clusters.h"
#include "core/event_list.h"
#include "core/event_records.h"
#include "core/message_log.h"
#include "core/recording_model.h"
#include "core/review_settings.h"
#include "core/state_lock.h"
#include "numerics/number_to_text.h"
#include "numerics/typed_numbers.h"
#include "platform/questions.h"
#include "platform/run_log.h"
#include "review/alignment_sharpness.h"
#include "review/cluster_renumbering.h"
#include "review/cluster_statistics.h"
#include "review/duplicate_events.h"
#include "review/reclaim_lost_events.h"
#include "templates/event_realignment.h"

namespace {

// Keeps the wait cursor up for a step's whole run.
struct WaitCursor {
  WaitCursor() { platform::set_wait_cursor(true); }
  ~WaitCursor() { platform::set_wait_cursor(false); }
  // A copy would run the destructor a second time and drop the wait cursor while the step still
  // runs, so copying is ruled out.
  WaitCursor(const WaitCursor&) = delete;
  WaitCursor& operator=(const WaitCursor&) = delete;
};

// The length of the whole label array rather than n_events; remove_all_subcluster_labels uses it
// as its last index.
int64_t label_capacity() { return sub_cluster_assignments.capacity(); }

// The realignment window in samples, trunc(rate x realignment_window_ms /
// 1000) in single precision, not below 0.
int32_t realignment_reach() {
  // At 30000 samples per second and a window of 0.5 ms this gives 15.
  const float r = std::trunc(float(sampling_frequency) * realignment_window_ms / 1000.0f);
  // Written as a negated test so that a NaN also ends up as 0.
  if (!(r > 0.0f)) return 0;
  // The cap at a quarter of the int32 range keeps the conversion defined and lets relocate_events
  // double the result without overflow.
  return r < float(std::numeric_limits<int32_t>::max() / 4) ? int32_t(r) : std::numeric_limits<int32_t>::max() / 4;
}

// A clustered event with a detection time that lies more than r samples
// from its present time.
bool event_has_shifted(int32_t i, int32_t r) {
  // A detection time of 0 counts as none, so such an event has never shifted. The difference is
  // taken in 64 bits so it cannot overflow. With r = 15, an event 15 samples away has not shifted
  // and one 16 away has.
  return event_cluster[i] > 0 && initial_event_time[i] != 0 &&
         std::abs(int64_t(event_time[i]) - int64_t(initial_event_time[i])) > r;
}

// Said when the last event carries no detection time; true then.
bool refuse_without_detection_times() {
  // Looks at the last event only, whereas detection_times_present accepts the first or the last.
  // An empty event list is refused as well.
  if (n_events >= 1 && initial_event_time[n_events] != 0) return false;
  platform::message_box("Initial event times not present in data", "Post-processing",
                        platform::mb_ok | platform::mb_icon_information);
  return true;
}

}  // namespace

// Old labels are cleared first, so afterwards label 1 means a duplicate and nothing else. The
// result counts visited pairs: an event that loses in two pairs adds 2 but carries one label.
int32_t mark_duplicate_events() {
  WaitCursor wait;
  remove_all_subcluster_labels();
  int32_t pairs = 0;
  visit_duplicate_pairs([&](int32_t, int32_t, int32_t loser) {
    sub_cluster_assignments[loser] = 1;
    ++pairs;
  });
  platform::run_log_write("Debug: finished marking " + std::to_string(pairs) + " duplicate events");
  return pairs;
}

// Counts the events per cluster in one pass, then deletes every cluster left at 0. The callback
// runs after all deletions, in ascending order, and gets the numbers the clusters had before any
// of them was deleted.
int32_t delete_empty_clusters(const std::function<void(int32_t)>& each) {
  std::vector<int32_t> counts(size_t(std::max(n_clusters, 0)) + 1, 0);
  for (int32_t i = 1; i <= n_events; ++i) {
    const int32_t c = event_cluster[i];
    // Event 0 marks an unclustered event; the range test also keeps a stray cluster number from
    // writing outside counts.
    if (c >= 1 && c <= n_clusters) ++counts[size_t(c)];
  }
  // Highest first, so that the numbers still to be deleted do not move.
  int32_t deleted = 0;
  std::vector<int32_t> empty;
  for (int32_t k = 1; k <= n_clusters; ++k)
    if (counts[size_t(k)] == 0) empty.push_back(k);
  // With clusters 3 and 7 empty, 7 goes first and then 3; the other way round, the old 7 would
  // already be 6 when its turn came.
  for (auto it = empty.rbegin(); it != empty.rend(); ++it) {
    delete_cluster(*it);
    ++deleted;
  }
  if (each)
    for (int32_t k : empty) each(k);
  return deleted;
}

int32_t remove_duplicates_and_empty_clusters() {
  WaitCursor wait;
  int32_t found = 0, removed = 0;
  remove_duplicate_events_from_clusters(true, found, removed);
  note_event_list_changed();
  // Without a removal no cluster was emptied here, so clusters that were empty before stay. After
  // a removal every empty cluster goes, including those.
  if (removed > 0) delete_empty_clusters();
  add_log_line("Post-processing:" + int_text(removed, 8) + " duplicate events removed from clusters");
  return removed;
}

// A nonzero time at either end of the list is enough. The early return keeps an empty list from
// being indexed.
bool detection_times_present() {
  if (n_events < 1) return false;
  return initial_event_time[1] != 0 || initial_event_time[n_events] != 0;
}

// For each coinciding pair inside a cluster, sends the event that drifted farther back to its
// detection time, realigns it there and keeps the move only if it is sharp enough for that
// cluster. Afterwards label 1 means moved and 2 means refused. False means only that there are no
// detection times; true may come with n_relocated = 0.
bool relocate_events(int32_t& n_relocated) {
  n_relocated = 0;
  if (!detection_times_present()) return false;
  WaitCursor wait;
  platform::run_log_write("Attempting to relocate events");
  remove_all_subcluster_labels();
  const int32_t nc = n_clusters;
  std::vector<float> mean(size_t(nc) + 1, 0.0f), sd(size_t(nc) + 1, 0.0f);
  std::vector<int32_t> scored(size_t(nc) + 1, 0);
  // The statistics of every cluster are taken before any event moves, so the limit does not drift
  // as the loop changes times.
  for (int32_t k = 1; k <= nc; ++k) scored[size_t(k)] = log_sharpness_statistics(k, mean[size_t(k)], sd[size_t(k)]);
  const int32_t w = duplicate_window_samples();
  // Twice the realignment window, at most 50 samples: a window of 15 gives 30, one of 40 gives 50.
  const int32_t reach = std::min(2 * realignment_reach(), 50);
  ClusterEventIndex index;
  // The index can serve the whole loop because the loop itself writes times, offsets and labels,
  // not cluster numbers.
  index.build(nc);
  for (int32_t k = 1; k <= nc; ++k) {
    const std::span<const int32_t> channels = cluster_channel_list(k);
    for (int32_t i : index.events(k)) {
      // The search covers the next 50 entries of the event list, whatever cluster they belong to,
      // and stops at the last event.
      const int32_t last = std::min<int64_t>(n_events, int64_t(i) + 50);
      for (int32_t j = i + 1; j <= last; ++j) {
        if (event_cluster[j] != k || !events_coincide(i, j, w)) continue;
        const int64_t drift_i = std::abs(int64_t(event_time[i]) - initial_event_time[i]);
        const int64_t drift_j = std::abs(int64_t(event_time[j]) - initial_event_time[j]);
        // Drifts of 3 and 12 samples pick the second event; equal drifts pick i, the earlier one
        // in the list.
        const int32_t e = drift_i < drift_j ? j : i;
        if (initial_event_time[e] == 0) continue;  // no detection time to go back to
        const int32_t old_time = event_time[e];
        const float old_offset = event_time_offset[e];
        // The realignment has to start from the detection time with no fractional offset; the old
        // pair of values is kept above for a refusal.
        event_time[e] = initial_event_time[e];
        event_time_offset[e] = 0.0f;
        float shift = 0.0f;
        realign_event_rms(e, reach, shift);
        // With w = 5, an event that was at 1000 and lands at 1004 is not counted as relocated,
        // though its new time and offset stay.
        if (std::abs(int64_t(event_time[e]) - old_time) <= w) continue;  // kept, no label
        float s = 0.0f;
        event_alignment_sharpness(e, k, channels, s);
        // A sharpness of 0 or less has no logarithm; minus infinity makes it fail against any
        // finite limit. With mean 2.0, deviation 0.5 and a limit of 0.5 the bar is 2.25: a log
        // sharpness of 2.2 is refused and 2.3 accepted.
        const float l = s > 0.0f ? std::log(s) : -std::numeric_limits<float>::infinity();
        // With fewer than two positive curvatures the cluster has no spread
        // to judge by: the move is kept.
        const bool refused = scored[size_t(k)] >= 2 && l <= mean[size_t(k)] + alignment_sd_limit * sd[size_t(k)];
        if (refused) {
          // Time and offset belong together, so both go back.
          event_time[e] = old_time;
          event_time_offset[e] = old_offset;
          sub_cluster_assignments[e] = 2;
        } else {
          sub_cluster_assignments[e] = 1;
          ++n_relocated;
        }
      }
    }
  }
  note_event_list_changed();
  return true;
}

int32_t delete_shifted_events() {
  if (refuse_without_detection_times()) return 0;
  if (platform::message_box("This will delete events that have shifted in time since they were detected. These are "
                            "usually small and noisy.",
                            "Are you sure?", platform::mb_yes_no | platform::mb_icon_question) != platform::answer_yes)
    return 0;
  // Taken only after the question is answered, so the state is not held while the box waits for
  // the user.
  SortingStateLock lock;
  const int32_t r = realignment_reach();
  int32_t n = 0;
  for (int32_t i = 1; i <= n_events; ++i)
    if (event_has_shifted(i, r)) {
      // The event stays in the list and only leaves its cluster.
      event_cluster[i] = 0;
      ++n;
    }
  note_event_list_changed();
  if (n == 0) return 0;
  platform::run_log_write(std::to_string(n) + " events were deleted from clusters");
  delete_empty_clusters([](int32_t k) {
    platform::run_log_write("Deleting cluster " + std::to_string(k) + " because all the events were deleted");
  });
  return n;
}

// Gives every clustered event a fresh label, 1 if shifted and 0 if not, so earlier labels in
// clusters are lost. Unclustered events keep theirs.
int32_t mark_shifted_events() {
  if (refuse_without_detection_times()) return 0;
  SortingStateLock lock;
  const int32_t r = realignment_reach();
  int32_t n = 0;
  for (int32_t i = 1; i <= n_events; ++i) {
    if (event_cluster[i] <= 0) continue;
    const bool shifted = event_has_shifted(i, r);
    sub_cluster_assignments[i] = shifted ? 1 : 0;
    n += shifted;
  }
  if (n == 0) {
    platform::run_log_write("No events showed large shifts");
  } else {
    platform::run_log_write("Above list shows shifts of events in clusters > rms alignment window = " +
                            std::to_string(r) + " sample points");
    platform::run_log_write("Events have been marked as subcluster 1 in each cluster");
  }
  return n;
}

int32_t count_labelled_clustered_events() {
  int32_t n = 0;
  for (int32_t i = 1; i <= n_events; ++i) n += event_cluster[i] > 0 && sub_cluster_assignments[i] >= 1;
  return n;
}

// Matches one exact label: after relocate_events, 1 counts the moved events and 2 the refused
// ones.
int32_t count_clustered_events_with_label(int16_t label) {
  int32_t n = 0;
  for (int32_t i = 1; i <= n_events; ++i) n += event_cluster[i] > 0 && sub_cluster_assignments[i] == label;
  return n;
}

void remove_all_subcluster_labels() {
  const int64_t n = label_capacity();
  for (int64_t i = 1; i <= n; ++i) sub_cluster_assignments[i] = 0;
}

// Labelled events outside clusters are left alone. Clusters emptied here remain;
// delete_empty_clusters is a separate step.
int32_t delete_labelled_events() {
  int32_t n = 0;
  for (int32_t i = 1; i <= n_events; ++i)
    if (event_cluster[i] > 0 && sub_cluster_assignments[i] >= 1) {
      event_cluster[i] = 0;
      sub_cluster_assignments[i] = 0;
      ++n;
    }
  note_event_list_changed();
  return n;
}

int32_t reclaim_all_clusters(const std::function<void(int32_t k, int32_t total)>& progress) {
  return reclaim_lost_events_into_all_clusters(progress);
}

// Criterion 1 compares S/N, any other value the event count. The S/N values are read as they
// stand, so compute_cluster_snrs must have run. A negative S/N is never below; with a limit of
// 3.0, 2.9 is below and 3.0 is not.
bool cluster_below_delete_limit(int32_t k, int32_t criterion) {
  if (criterion == 1) return cluster_snr[k] >= 0.0f && snr_threshold > cluster_snr[k];
  return count_cluster_events(k) < post_delete_limit;
}

int32_t count_clusters_below_delete_limit(int32_t criterion) {
  if (criterion == 1) compute_cluster_snrs();
  if (criterion != 1) {
    // One index built up front answers all the counts, instead of a separate count_cluster_events
    // call per cluster.
    ClusterEventIndex index;
    index.build(n_clusters);
    int32_t n = 0;
    for (int32_t k = 1; k <= n_clusters; ++k) n += index.count(k) < post_delete_limit;
    return n;
  }
  int32_t n = 0;
  for (int32_t k = 1; k <= n_clusters; ++k) n += cluster_below_delete_limit(k, criterion);
  return n;
}

// Takes a snapshot of the limits, the measures, the clusters below and a fingerprint of each
// cluster, so that clusters_below_limit_change can later compare two of them.
ClustersBelowLimit clusters_below_delete_limit(int32_t criterion) {
  ClustersBelowLimit r;
  r.criterion = criterion;
  r.snr_limit = snr_threshold;
  r.events_limit = post_delete_limit;
  if (criterion == 1) compute_cluster_snrs();
  ClusterEventIndex index;
  index.build(n_clusters);
  const size_t n = size_t(std::max(n_clusters, 0)) + 1;
  r.measure.assign(n, 0.0f);
  r.events.assign(n, 0);
  r.identity.assign(n, 0);
  for (int32_t k = 1; k <= n_clusters; ++k) r.events[size_t(k)] = index.count(k);
  const std::vector<uint64_t> empty = empty_cluster_digests(r.events);
  for (int32_t k = 1; k <= n_clusters; ++k) {
    if (index.count(k) == 0) {
      r.identity[size_t(k)] = empty[size_t(k)];
    } else {
      // FNV-1a over the events' indices and times, a word at a time.
      uint64_t h = 14695981039346656037ull;
      // The cluster's own number is not mixed in, so a fingerprint survives renumbering; a changed
      // event index or time alters it.
      const auto mix = [&h](uint64_t w) { h = (h ^ w) * 1099511628211ull; };
      for (int32_t e : index.events(k)) {
        mix(uint64_t(uint32_t(e)));
        mix(uint64_t(uint32_t(event_time[e])));
      }
      mix(uint64_t(index.count(k)));
      r.identity[size_t(k)] = h;
    }
    const bool below = criterion == 1 ? cluster_below_delete_limit(k, 1) : index.count(k) < post_delete_limit;
    // A float holds whole numbers exactly only up to 16777216, so measure_text prints counts from
    // events instead.
    r.measure[size_t(k)] = criterion == 1 ? cluster_snr[k] : float(index.count(k));
    if (below) r.below.push_back(k);
  }
  return r;
}

std::string snr_limit_text(float v) {
  // The four characters when they read back as the limit itself.
  const std::string field = real_text(v, 4);
  // 1.5 fits in four characters and reads back equal; 1.555 does not fit, so it takes the longer
  // form.
  return std::strtof(field.c_str(), nullptr) == v ? field : taken_value_text(v);
}

std::string events_limit_text(int32_t v) {
  const std::string field = int_text(v, 6);
  // An asterisk shows that the number did not fit the six characters, as with 1234567; it is then
  // written in full.
  return field.find('*') == std::string::npos ? field : std::to_string(v);
}

namespace {

// The limit exactly as it is in use: a typed S/N of 1.555 is 1.555 (the
// box shows it as typed), one the up-down set is 1.5.
std::string limit_words(int32_t criterion, float snr_limit, int32_t events_limit) {
  return criterion == 1 ? "S/N < " + taken_value_text(snr_limit)
                        : "fewer than " + std::to_string(events_limit) + " events";
}

// "S/N  6.52", "   120 events", "16777217 events" (the count whole).
std::string measure_text(const ClustersBelowLimit& c, int32_t k) {
  if (c.criterion == 1) return "S/N " + real_text(c.measure[size_t(k)], 5);
  return events_limit_text(size_t(k) < c.events.size() ? c.events[size_t(k)] : 0) + " events";
}

bool holds_events(const ClustersBelowLimit& c, int32_t k) {
  return k >= 1 && size_t(k) < c.events.size() && c.events[size_t(k)] > 0;
}

}  // namespace

std::string delete_limit_words(int32_t criterion) {
  return limit_words(criterion, snr_threshold, post_delete_limit);
}

// Uses the limits stored in the snapshot, so the words still fit its list after the settings
// change.
std::string delete_limit_words(const ClustersBelowLimit& c) {
  return limit_words(c.criterion, c.snr_limit, c.events_limit);
}

// Finds the number that cluster j of the earlier snapshot has in the later one, or 0 if it cannot
// be identified. If cluster 3 was deleted in between, the old 7 is found as 6.
int32_t cluster_now(const ClustersBelowLimit& shown, int32_t j, const ClustersBelowLimit& now) {
  if (j < 1 || size_t(j) >= shown.identity.size()) return 0;
  const uint64_t id = shown.identity[size_t(j)];
  if (!holds_events(shown, j)) {
    // Empty clusters hold the same (no) events: one is only the empty
    // cluster of its own number that keeps what it kept.
    const bool same = size_t(j) < now.identity.size() && !holds_events(now, j) && now.identity[size_t(j)] == id;
    return same ? j : 0;
  }
  // Clusters with events hold none in common, so their fingerprints differ;
  // two alike now (a collision) are taken for neither.
  int32_t found = 0;
  for (size_t k = 1; k < now.identity.size(); ++k) {
    if (!holds_events(now, int32_t(k)) || now.identity[k] != id) continue;
    if (found != 0) return 0;
    found = int32_t(k);
  }
  return found;
}

// Describes how the list of clusters below the limit differs between two snapshots; an empty text
// means they agree. If 2 and 5 were shown and 5 has merely become 4, both are matched and nothing
// is reported.
std::string clusters_below_limit_change(const ClustersBelowLimit& shown, const ClustersBelowLimit& now) {
  std::vector<std::string> parts;
  std::vector<int32_t> kept;  // the clusters of `now` that `shown` holds
  for (int32_t j : shown.below) {
    const int32_t k = cluster_now(shown, j, now);
    const bool empty = !holds_events(shown, j);
    std::string named = "cluster" + int_text(j, 4) + (empty ? " (empty)" : "");
    if (k != 0 && k != j) named += " (cluster" + int_text(k, 4) + " now)";
    if (k == 0) {
      parts.push_back(named + (empty ? " is no longer as it was"
                                     : " is no longer as it was (merged, split, cleaned or deleted)"));
    } else if (std::find(now.below.begin(), now.below.end(), k) == now.below.end()) {
      parts.push_back(named + " is not below it now (" + measure_text(now, k) + ")");
    } else {
      kept.push_back(k);
    }
  }
  // What is left was not matched above: clusters newly below the limit or changed since. A changed
  // cluster can thus appear twice, once under its old state and once under its new one.
  for (int32_t k : now.below) {
    if (std::find(kept.begin(), kept.end(), k) != kept.end()) continue;
    parts.push_back("cluster" + int_text(k, 4) + " as it is now is below it (" + measure_text(now, k) + ")");
  }
  std::string text;
  for (const std::string& p : parts) text += (text.empty() ? "" : "; ") + p;
  return text;
}

int32_t delete_clusters_below_limit(int32_t criterion, const std::function<void(int32_t)>& progress) {
  const int32_t c0 = current_cluster;
  int32_t deleted = 0;
  int32_t k = 1;
  while (k <= n_clusters) {
    // k advances only past a cluster that is kept. If 2 and 3 of five are below, both are deleted
    // at k = 2, and the old 4 is tested there next.
    if (cluster_below_delete_limit(k, criterion)) {
      delete_cluster(k);  // the next cluster moves down into k
      ++deleted;
    } else {
      ++k;
    }
    // Called after every test, also for a kept cluster, with the running total of deletions.
    if (progress) progress(deleted);
  }
  // Restores the number selected before, not the same cluster: 8 with five clusters left becomes
  // 5, and with none left 0.
  current_cluster = std::min(c0, n_clusters);
  note_event_list_changed();
  return deleted;
}

const std::string& reorder_key_name(int32_t key) {
  static const std::array<std::string, n_reorder_keys + 1> names = {
      "",
      "Vertical position",
      "Horizontal position",
      "Channel number",
      "Spike height",
      "Spike S/N ratio",
      "Number of spikes",
      "Ambiguity",
      "Template quality",
      "Number of marked events",
      "Time to first template peak",
  };
  // Any key outside the range gets the empty name at index 0. The order of the names must match
  // the cases in reorder_clusters_by_key.
  return names[size_t(key >= 1 && key <= n_reorder_keys ? key : 0)];
}

ReorderResult reorder_clusters_by_key(int32_t key, bool increasing) {
  // Both refusals come before any change, so the numbering and the current cluster stay as they
  // were.
  if (key == 5 && !continuous_recording) return ReorderResult::event_based_snr;
  if (key == 9 && count_labelled_clustered_events() == 0) return ReorderResult::no_marked_events;
  WaitCursor wait;
  ReorderResult result = ReorderResult::renumbered;
  switch (key) {
    case 1:
      renumber_clusters_by_position(2, increasing);
      add_message("Clusters renumbered by vertical position.");
      break;
    case 2:
      renumber_clusters_by_position(1, increasing);
      add_message("Clusters renumbered by horizontal position.");
      break;
    case 3:
      renumber_clusters_by_channel(increasing);
      add_message("Clusters renumbered by channel number.");
      break;
    case 4:
      renumber_clusters_by_pp_amplitude(increasing);
      add_message("Clusters renumbered by P-P amplitude.");
      break;
    case 5:
      renumber_clusters_by_snr(increasing);
      add_message("Clusters renumbered by spike S/N ratio.");
      break;
    case 6:
      renumber_clusters_by_size(increasing);
      add_message("Clusters renumbered by size.");
      break;
    case 7:
      renumber_clusters_by_ambiguity(increasing);
      add_message("Clusters renumbered by ambiguity.");
      break;
    case 8:
      renumber_clusters_by_template_quality(increasing);
      add_message("Clusters renumbered by template quality.");
      break;
    case 9:
      renumber_clusters_by_marked_events(increasing);
      break;
    case 10:
      renumber_clusters_by_time_to_peak(increasing);
      add_message("Clusters renumbered by time to peak.");
      break;
    default:
      result = ReorderResult::unknown_key;
      break;
  }
  // After renumbering, the old number may stand for another cluster, so the selection goes back to
  // the first, or to 0 when there is none.
  current_cluster = n_clusters > 0 ? 1 : 0;
  platform::run_log_write("Finished re-ordering cluster numbering");
  return result;
}
