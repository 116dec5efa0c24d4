// The undo copies' snapshots: plain copies of the counted parts of the
// shared arrays. Saves reuse a copy's buffers (a first copy of a few
// hundred megabytes costs far more in fresh pages than in copying), until
// free_undo_state releases them. The copies alive are listed, so that the
// memory they hold and how many of them hold a snapshot can be told.
#include "core/undo_store.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>
#include <new>
#include <mutex>
#include <string>
#include <vector>

#include "core/pair_lists.h"
#include "core/cluster_arrays.h"
#include "core/event_list.h"
#include "core/pair_match_list.h"
#include "core/pair_settings.h"
#include "platform/platform.h"
#include "platform/questions.h"
#include "core/waveform_marks.h"
#include "core/recording_model.h"
#include "core/template_settings.h"

// Copies the sorting state from the shared arrays into vectors and writes it back on request.
// save_undo_state fills the snapshot behind an UndoCopy through save; restore_undo_state hands it
// to restore and then marks it empty. The shared arrays count from 1 and the vectors from 0, so
// cluster, event or pair k sits at index k - 1. The flag held alone tells whether a snapshot may
// be put back, because the vectors can still carry old values when it is false. The mutex covers
// the list of live copies; saving and restoring do not take it.
struct UndoSnapshot {
  // Set false as a save begins and true as its last step, so a save broken off halfway is not
  // taken for a usable snapshot.
  bool held = false;
  // Scalars.
  int32_t current_cluster = 0, n_clusters = 0, n_bw_pairs = 0, n_events = 0;
  int32_t n_pair_matches = 0, pair_match_position = 0, n_template1 = 0, n_template2 = 0;
  // restore refuses to run unless both still equal the current values.
  int32_t n_channels = 0, n_template_points = 0;  // extents the templates were copied with
  // These tell restore whether the vectors below were filled by this save; without them, an empty
  // or outdated vector could be taken for data.
  bool templates_copied = false, channel_lists_copied = false;
  // Counts the unused entry 0 as well, so the usable entries are one fewer.
  int64_t pair_match_entries = 0;                 // allocated entries of the pair list at the save
  // Per event, events 1..n_events.
  std::vector<int32_t> event_cluster, event_time, event_channel, initial_event_time;
  std::vector<int16_t> sub_cluster_assignments;
  std::vector<float> event_time_offset;
  // Per pair, pairs 1..n_bw_pairs.
  std::vector<float> pair_correlation, pair_overlap, rms_template_shift;
  // Flags are kept as char because std::vector<bool> packs them into bits, which the byte count in
  // bytes_of would not measure correctly.
  std::vector<char> pair_user_distinct, pair_examined, bw_templates_dont_overlap;
  std::vector<int32_t> n_shift_template;
  // Per cluster, clusters 1..n_clusters.
  std::vector<float> cluster_templates, template_sd;
  // What each template was made from, back with the values.
  std::vector<TemplateSource> template_sources;
  // What each cluster's pair entries were computed from, back with them.
  std::vector<PairListsSource> lists_sources;
  // The channel extent of the template storage at the save, which may be larger than n_channels.
  // It fixes the size of a slot, so restore compares it before copying whole blocks back.
  int32_t template_slot_channels = 0;
  std::vector<int32_t> template_channels, n_template_channels;
  std::vector<ClusterXY> cluster_position;
  std::vector<float> cluster_width, cluster_legacy_values, first_pass_split_sigma, cluster_snr;
  std::vector<std::array<float, 5>> cluster_ellipse;
  std::vector<char> cluster_split_done;
  std::vector<std::string> unit_comments;
  std::vector<int32_t> n_waveform_marks;
  std::vector<WaveformMarkValues> waveform_marks;
  std::vector<WaveformMarkTimes> waveform_mark_time;
  std::vector<WaveformMarkChannels> waveform_mark_channel;
  std::vector<WaveformMarkLimits> waveform_mark_limits;
  // Pair list, entries 1..pair_match_entries - 1.
  std::vector<float> pair_match_value;
  std::vector<int32_t> pair_match_first, pair_match_second;
};

namespace {

// Goes up by one for every save, restore or free that is asked for, even one that fails or finds
// the copy empty, and when a copy holding a snapshot is destroyed.
std::atomic<uint64_t> g_changes{0};
std::atomic<int> g_failing_saves{0};
// The copies alive, under their own mutex.
std::mutex g_copies_mutex;
// Pointers that own nothing: the constructor of UndoCopy adds its entry and the destructor takes
// it out.
std::vector<const UndoCopy*> g_copies;

// Entries 1..n of a 1-based array whose entry 0 is at base.
template <class T>
void copy_out(std::vector<T>& dst, const T* base, int64_t n) {
  // assign and clear both keep the capacity a vector already has, which is how a later save reuses
  // its buffers.
  if (n > 0)
    dst.assign(base + 1, base + 1 + n);
  else
    dst.clear();
}

// The length comes from the vector, so the caller must already have grown the target array to hold
// it. An empty vector leaves the target untouched.
template <class T>
void copy_back(const std::vector<T>& src, T* base) {
  if (!src.empty()) std::copy(src.begin(), src.end(), base + 1);
}

// Entries 1..n of a pair array (entries the array does not hold read 0).
template <class T, class U>
void copy_pairs_out(std::vector<U>& dst, PairArray<T>& a, int32_t n) {
  // Entry 0 is unused, so a capacity of 101 holds pairs 1..100. With n = 120, 100 pairs are copied
  // and the resize below adds 20 zero entries.
  int64_t held = std::max<int64_t>(std::min<int64_t>(n, a.capacity() - 1), 0);
  if (held > 0)
    dst.assign(a.data() + 1, a.data() + 1 + held);
  else
    dst.clear();
  dst.resize(size_t(std::max(n, 0)), U{});
}

// The saved type U may differ from the array's type T, so each value is converted on its way back.
// The array must already reach index src.size().
template <class T, class U>
void copy_pairs_back(const std::vector<U>& src, PairArray<T>& a) {
  for (size_t k = 0; k < src.size(); ++k) a[int64_t(k) + 1] = T(src[k]);
}

// Works element by element through the table's own indexing, so it also suits strings and nested
// arrays, which a raw memory copy would not. The caller keeps n within the table's range.
template <class T, int64_t Lo, int64_t Hi>
void copy_table_out(std::vector<T>& dst, const FixedTable<T, Lo, Hi>& t, int32_t n) {
  dst.resize(size_t(std::max(n, 0)));
  for (int32_t k = 1; k <= n; ++k) dst[size_t(k - 1)] = t[k];
}

// Writes entries 1..src.size() and leaves the table's later entries as they are.
template <class T, int64_t Lo, int64_t Hi>
void copy_table_back(const std::vector<T>& src, FixedTable<T, Lo, Hi>& t) {
  for (size_t k = 0; k < src.size(); ++k) t[int64_t(k) + 1] = src[k];
}

// Assigning a fresh snapshot gives up the vectors' buffers, where clear() would keep them, and
// also resets held and the counts.
void release(UndoSnapshot& s) { s = UndoSnapshot(); }

// Reports lack of memory by letting std::bad_alloc out of the vectors rather than by its return
// value; save_undo_state catches it. The counts are taken first because they set the length of
// every copy that follows.
bool save(UndoSnapshot& s) {
  s.held = false;
  s.current_cluster = current_cluster;
  // The limited counts are also the ones restore writes back: a negative n_clusters, for instance,
  // is saved and returned as 0.
  s.n_clusters = std::clamp(n_clusters, 0, max_cluster_capacity);
  s.n_bw_pairs = std::max(n_bw_pairs, 0);
  // Bounded by what the event arrays have allocated, so the copies below do not read past their
  // end.
  s.n_events = std::clamp<int32_t>(n_events, 0, int32_t(std::min<int64_t>(event_capacity(), max_events)));
  s.n_pair_matches = n_pair_matches;
  s.pair_match_position = pair_match_position;
  s.n_template1 = n_template1;
  s.n_template2 = n_template2;
  s.n_channels = n_channels;
  s.n_template_points = n_template_points;

  const int64_t ne = s.n_events;
  copy_out(s.event_cluster, event_cluster.data(), ne);
  copy_out(s.sub_cluster_assignments, sub_cluster_assignments.data(), ne);
  copy_out(s.event_time, event_time.data(), ne);
  copy_out(s.event_time_offset, event_time_offset.data(), ne);
  copy_out(s.event_channel, event_channel.data(), ne);
  copy_out(s.initial_event_time, initial_event_time.data(), ne);

  copy_pairs_out(s.pair_correlation, pair_correlation, s.n_bw_pairs);
  copy_pairs_out(s.pair_overlap, pair_overlap, s.n_bw_pairs);
  copy_pairs_out(s.pair_user_distinct, pair_user_distinct, s.n_bw_pairs);
  copy_pairs_out(s.pair_examined, pair_examined, s.n_bw_pairs);
  copy_pairs_out(s.bw_templates_dont_overlap, bw_templates_dont_overlap, s.n_bw_pairs);
  copy_pairs_out(s.rms_template_shift, rms_template_shift, s.n_bw_pairs);
  copy_pairs_out(s.n_shift_template, n_shift_template, s.n_bw_pairs);

  // Templates: the slots of clusters 1..n, each one contiguous block.
  const int32_t nc = s.n_clusters;
  // Both template stores must have the same channel extent, because one length, computed from
  // cluster_templates, sizes both copies. With no clusters the flag stays false and nothing is
  // copied.
  s.templates_copied = nc >= 1 && nc <= max_template_clusters && cluster_templates.channels() >= s.n_channels &&
                       template_sd.channels() == cluster_templates.channels();
  s.template_slot_channels = cluster_templates.channels();
  // Cleared even when no copy follows, so that values from an earlier snapshot do not stay behind.
  s.cluster_templates.clear();
  s.template_sd.clear();
  if (s.templates_copied) {
    size_t len = size_t(cluster_templates.slot_values()) * size_t(nc);
    s.cluster_templates.resize(len);
    s.template_sd.resize(len);
    cluster_templates.copy_out(nc, s.cluster_templates.data());
    template_sd.copy_out(nc, s.template_sd.data());
    s.template_sources.resize(size_t(nc));
    s.lists_sources.resize(size_t(nc));
    for (int32_t k = 1; k <= nc; ++k) {
      s.template_sources[size_t(k - 1)] = cluster_templates.source(k);
      s.lists_sources[size_t(k - 1)] = cluster_templates.lists_source(k);
    }
  }
  s.channel_lists_copied = template_channels.allocated() && nc >= 1 && nc <= TemplateChannelLists::max_lists;
  s.template_channels.clear();
  if (s.channel_lists_copied) {
    // Only the first n_channels entries of each 4096-entry list are kept, packed end to end. With
    // 64 channels and 100 clusters that is 6,400 entries instead of 409,600, and cluster 3 starts
    // at index 128.
    size_t run = size_t(std::clamp(s.n_channels, 0, TemplateChannelLists::list_length));
    s.template_channels.resize(run * size_t(nc));
    // Without channels the lists hold nothing (and the copy is empty).
    for (int32_t k = 1; k <= nc && run > 0; ++k)
      std::memcpy(&s.template_channels[run * size_t(k - 1)], template_channels.list(k), run * sizeof(int32_t));
  }
  copy_table_out(s.n_template_channels, n_template_channels, nc);
  copy_table_out(s.cluster_position, cluster_position, nc);
  copy_table_out(s.cluster_width, cluster_width, nc);
  copy_table_out(s.cluster_legacy_values, cluster_legacy_values, nc);
  copy_table_out(s.first_pass_split_sigma, first_pass_split_sigma, nc);
  copy_table_out(s.cluster_snr, cluster_snr, nc);
  copy_table_out(s.cluster_ellipse, cluster_ellipse, nc);
  s.cluster_split_done.resize(size_t(nc));
  for (int32_t k = 1; k <= nc; ++k) s.cluster_split_done[size_t(k - 1)] = cluster_split_done[k];
  copy_table_out(s.unit_comments, unit_comments, nc);
  copy_table_out(s.n_waveform_marks, n_waveform_marks, nc);
  copy_table_out(s.waveform_marks, waveform_marks, nc);
  copy_table_out(s.waveform_mark_time, waveform_mark_time, nc);
  copy_table_out(s.waveform_mark_channel, waveform_mark_channel, nc);
  copy_table_out(s.waveform_mark_limits, waveform_mark_limits, nc);

  // The pair list: its allocated part (the rest of the 7,998,000 entries is 0).
  s.pair_match_entries = pair_match_capacity();
  // A capacity of 1001 means entries 1..1000; the max covers a list that was not allocated, where
  // the capacity may be 0.
  int64_t nl = std::max<int64_t>(s.pair_match_entries - 1, 0);
  copy_out(s.pair_match_value, pair_match_value.data(), nl);
  copy_out(s.pair_match_first, pair_match_first.data(), nl);
  copy_out(s.pair_match_second, pair_match_second.data(), nl);
  s.held = true;
  return true;
}

// The checks and allocations that can refuse the undo come before the first saved value is
// written, so a refusal leaves the sorting state as it was. Keep new checks above the assignments.
bool restore(UndoSnapshot& s) {
  // Template values are laid out by channel and point, so a snapshot taken with other extents
  // would land in the wrong places.
  if (s.n_channels != n_channels || s.n_template_points != n_template_points) {
    platform::run_log_write("Undo not possible: the channel count or the template length changed");
    return false;
  }
  // Room is made for the saved counts first, since the arrays may now be smaller than at the save.
  // Empty pair arrays and an empty pair list ask for nothing, and the - 1 turns a capacity back
  // into a number of entries.
  if (!ensure_event_capacity(s.n_events) || (s.n_bw_pairs > 0 && !ensure_pair_capacity(s.n_bw_pairs)) ||
      (s.pair_match_entries > 1 && !ensure_pair_match_capacity(s.pair_match_entries - 1))) {
    platform::run_log_write("Undo not possible: not enough memory");
    return false;
  }
  if (s.channel_lists_copied && !ensure_template_channels()) return false;

  // n_channels and n_template_points are not assigned, because the check above has shown them to
  // be equal already.
  current_cluster = s.current_cluster;
  n_clusters = s.n_clusters;
  n_bw_pairs = s.n_bw_pairs;
  n_events = s.n_events;
  n_pair_matches = s.n_pair_matches;
  pair_match_position = s.pair_match_position;
  n_template1 = s.n_template1;
  n_template2 = s.n_template2;

  copy_back(s.event_cluster, event_cluster.data());
  copy_back(s.sub_cluster_assignments, sub_cluster_assignments.data());
  copy_back(s.event_time, event_time.data());
  copy_back(s.event_time_offset, event_time_offset.data());
  copy_back(s.event_channel, event_channel.data());
  copy_back(s.initial_event_time, initial_event_time.data());

  copy_pairs_back(s.pair_correlation, pair_correlation);
  copy_pairs_back(s.pair_overlap, pair_overlap);
  copy_pairs_back(s.pair_user_distinct, pair_user_distinct);
  copy_pairs_back(s.pair_examined, pair_examined);
  copy_pairs_back(s.bw_templates_dont_overlap, bw_templates_dont_overlap);
  copy_pairs_back(s.rms_template_shift, rms_template_shift);
  copy_pairs_back(s.n_shift_template, n_shift_template);

  const int32_t nc = s.n_clusters;
  // Whole slots are copied, so the storage must have the same channel extent as at the save;
  // n_channels being equal does not ensure that.
  if (s.templates_copied && cluster_templates.channels() == s.template_slot_channels &&
      template_sd.channels() == s.template_slot_channels) {
    // The counts and events are already back at this point, so a failure is logged and the rest of
    // the restore goes on.
    if (!cluster_templates.copy_in(nc, s.cluster_templates.data()) || !template_sd.copy_in(nc, s.template_sd.data()))
      platform::run_log_write("Undo: not enough memory to restore every template");
    for (int32_t k = 1; k <= nc && size_t(k) <= s.template_sources.size(); ++k) {
      cluster_templates.set_source(k, s.template_sources[size_t(k - 1)]);
      cluster_templates.set_lists_source(k, s.lists_sources[size_t(k - 1)]);
    }
  } else {
    // The lists come back without the templates they were computed from:
    // every cluster's pairs are computed again from the templates in
    // memory as the state is let go.
    for (int32_t k = 1; k <= nc && k <= max_template_clusters; ++k)
      cluster_templates.set_lists_source(k, PairListsSource{true, 0});
  }
  if (s.channel_lists_copied) {
    // The same formula as in save, on the saved channel count, so that each cluster's offset in
    // the packed vector matches.
    size_t run = size_t(std::clamp(s.n_channels, 0, TemplateChannelLists::list_length));
    for (int32_t k = 1; k <= nc && run > 0; ++k)
      std::memcpy(template_channels.list(k), &s.template_channels[run * size_t(k - 1)], run * sizeof(int32_t));
  }
  copy_table_back(s.n_template_channels, n_template_channels);
  copy_table_back(s.cluster_position, cluster_position);
  copy_table_back(s.cluster_width, cluster_width);
  copy_table_back(s.cluster_legacy_values, cluster_legacy_values);
  copy_table_back(s.first_pass_split_sigma, first_pass_split_sigma);
  copy_table_back(s.cluster_snr, cluster_snr);
  copy_table_back(s.cluster_ellipse, cluster_ellipse);
  for (int32_t k = 1; k <= nc; ++k) cluster_split_done[k] = s.cluster_split_done[size_t(k - 1)] != 0;
  copy_table_back(s.unit_comments, unit_comments);
  copy_table_back(s.n_waveform_marks, n_waveform_marks);
  copy_table_back(s.waveform_marks, waveform_marks);
  copy_table_back(s.waveform_mark_time, waveform_mark_time);
  copy_table_back(s.waveform_mark_channel, waveform_mark_channel);
  copy_table_back(s.waveform_mark_limits, waveform_mark_limits);

  // The pair list: the saved part back, entries allocated since then to 0.
  int64_t nl = int64_t(s.pair_match_value.size());
  if (nl > 0) {
    copy_back(s.pair_match_value, pair_match_value.data());
    copy_back(s.pair_match_first, pair_match_first.data());
    copy_back(s.pair_match_second, pair_match_second.data());
  }
  // If 1000 entries were saved and the capacity is now 1501, entries 1001..1500 are zeroed.
  // Otherwise pairs listed after the save would remain behind the restored ones.
  for (int64_t k = nl + 1; k < pair_match_capacity(); ++k) {
    pair_match_value[k] = 0.0f;
    pair_match_first[k] = 0;
    pair_match_second[k] = 0;
  }
  return true;
}

// Measures capacity rather than size, because a cleared vector or an emptied copy still occupies
// its buffer.
template <class V>
int64_t bytes_of(const V& v) {
  return int64_t(v.capacity() * sizeof(typename V::value_type));
}

}  // namespace

// The snapshot is allocated before the copy is listed, so functions that walk the list find a
// valid store_ in each entry.
UndoCopy::UndoCopy() : store_(new UndoSnapshot) {
  std::lock_guard<std::mutex> lock(g_copies_mutex);
  g_copies.push_back(this);
}

// The copy leaves the list before its snapshot is deleted. undo_copies_held and undo_store_bytes
// read store_ under the same mutex, so they cannot reach it once it is gone.
UndoCopy::~UndoCopy() {
  {
    std::lock_guard<std::mutex> lock(g_copies_mutex);
    std::erase(g_copies, this);
  }
  // An empty copy drops no snapshot and so is not counted.
  if (store_->held) g_changes.fetch_add(1);
  delete store_;
}

bool save_undo_state(UndoCopy& copy) {
  g_changes.fetch_add(1);
  UndoSnapshot& s = *copy.store_;
  try {
    int failing = g_failing_saves.load();
    // Claims one planned failure, if there are any left. A failed exchange reloads failing, so the
    // body is empty and the loop ends when one is claimed or the count is 0. After
    // fail_next_undo_saves(2), two saves take it from 2 to 1 to 0 and the third goes ahead.
    while (failing > 0 && !g_failing_saves.compare_exchange_weak(failing, failing - 1)) {
    }
    // failing still holds the value from before the decrement, so above 0 means this save claimed
    // one. Throwing here sends a test down the same path as a real shortage.
    if (failing > 0) throw std::bad_alloc();
    return save(s);
  } catch (const std::bad_alloc&) {
    // Gives back the partly filled buffers as well as the flag. The snapshot held before is lost
    // too, since save overwrites it in place.
    release(s);
    platform::run_log_write("Not enough memory to keep an undo copy");
    return false;
  }
}

bool restore_undo_state(UndoCopy& copy) {
  g_changes.fetch_add(1);
  UndoSnapshot& s = *copy.store_;
  if (!s.held) {
    platform::run_log_write("Undo not possible: no undo copy is held");
    return false;
  }
  // The copy is emptied whatever the result, so a refused undo cannot be tried again from the same
  // snapshot.
  bool ok = restore(s);
  // Empty from now on; the copies' memory is kept for the next snapshot
  // (free_undo_state releases it).
  s.held = false;
  return ok;
}

void free_undo_state(UndoCopy& copy) {
  g_changes.fetch_add(1);
  release(*copy.store_);
}

bool undo_state_held(const UndoCopy& copy) { return copy.store_->held; }

// undo_state_held takes no lock itself, which matters because g_copies_mutex is already held here
// and is not recursive.
int undo_copies_held() {
  std::lock_guard<std::mutex> lock(g_copies_mutex);
  return int(std::count_if(g_copies.begin(), g_copies.end(), [](const UndoCopy* c) { return undo_state_held(*c); }));
}

// Comparing two readings shows whether any copy was used in between; the number itself does not
// say which copy, or whether the call succeeded.
uint64_t undo_store_changes() { return g_changes.load(); }

// Replaces the planned number rather than adding to it, so 0 cancels what is left and a negative
// number counts as 0.
void fail_next_undo_saves(int n) { g_failing_saves.store(std::max(n, 0)); }

int64_t undo_store_bytes() {
  std::lock_guard<std::mutex> lock(g_copies_mutex);
  int64_t total = 0;
  // Includes copies that hold no snapshot, since their buffers stay allocated after a restore.
  for (const UndoCopy* c : g_copies) {
    const UndoSnapshot& s = *c->store_;
    total += bytes_of(s.event_cluster) + bytes_of(s.event_time) + bytes_of(s.event_channel) +
             bytes_of(s.initial_event_time) + bytes_of(s.sub_cluster_assignments) + bytes_of(s.event_time_offset);
    total += bytes_of(s.pair_correlation) + bytes_of(s.pair_overlap) + bytes_of(s.rms_template_shift) +
             bytes_of(s.pair_user_distinct) + bytes_of(s.pair_examined) + bytes_of(s.bw_templates_dont_overlap) +
             bytes_of(s.n_shift_template);
    total += bytes_of(s.cluster_templates) + bytes_of(s.template_sd) + bytes_of(s.template_channels);
    total += bytes_of(s.pair_match_value) + bytes_of(s.pair_match_first) + bytes_of(s.pair_match_second);
  }
  return total;
}

// Shows the message and changes nothing: the caller itself has to stop using its copy. The
// button's label opens a sentence, so it should be passed capitalised.
void say_undo_withdrawn(const std::string& caption, const std::string& button) {
  platform::message_box("The clusters were changed in a dialog opened over this one. " + button +
                            " would take those changes back too: from now on it leaves the clusters as they are.",
                        caption, platform::mb_ok | platform::mb_icon_warning);
}

// The text of what is placed mid-sentence and followed by a full stop, so it should be a phrase
// without one.
void say_undo_takes_back(const std::string& caption, const std::string& button, const std::string& what) {
  platform::message_box("The clusters are as this dialog left them, but a dialog opened over it changed " + what + ". " +
                            button + " puts back the copy this dialog took, and takes those changes back too.",
                        caption, platform::mb_ok | platform::mb_icon_information);
}
