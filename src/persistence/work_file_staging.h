// The work-file readers' common parts: the byte source (a file read as a
// plain little-endian stream, every length checked against what is left of
// the file before anything is allocated), the staging copy into which a
// body is read, and the commit that puts a completely read and checked
// staging copy into the sorting state. A read is all or nothing: a body
// reader fills only the staging copy, and the state in memory changes only
// in commit_staging.
#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>
#include <new>
#include <type_traits>
#include <string>
#include <utility>
#include <vector>

#include "persistence/work_file_block.h"
#include "persistence/work_file_items.h"

namespace work_file {

// An allocator whose default construction leaves a plain value as it is:
// an array resized with it is not cleared first, so that an array read
// from the file is written once, by the read. Whoever resizes with it
// writes every new element before anything reads it.
template <class T>
struct NoClearAllocator : std::allocator<T> {
  template <class U>
  struct rebind {
    using other = NoClearAllocator<U>;
  };
  NoClearAllocator() = default;
  template <class U>
  NoClearAllocator(const NoClearAllocator<U>&) noexcept {}
  template <class U>
  void construct(U* p) noexcept(std::is_nothrow_default_constructible_v<U>) {
    ::new (static_cast<void*>(p)) U;
  }
  template <class U, class... A>
  void construct(U* p, A&&... a) {
    ::new (static_cast<void*>(p)) U(std::forward<A>(a)...);
  }
};
// The arrays a body is read into.
template <class T>
using FileArray = std::vector<T, NoClearAllocator<T>>;

// A work file opened for reading.
class Source {
 public:
  Source() = default;
  ~Source();
  Source(const Source&) = delete;
  Source& operator=(const Source&) = delete;
  // False with the system's reason when the file cannot be opened.
  bool open(const std::string& path, std::string& reason);
  int64_t size() const { return size_; }
  int64_t position() const { return pos_; }
  int64_t remaining() const { return size_ - pos_; }
  bool at_end() const { return pos_ >= size_; }

  // Reads n bytes. False when fewer are left (nothing is consumed) or the
  // system reports an error; the reason names `what`.
  bool bytes(void* p, int64_t n, const char* what);
  bool skip(int64_t n, const char* what);
  bool i32(int32_t& v, const char* what) { return bytes(&v, 4, what); }
  bool f32(float& v, const char* what) { return bytes(&v, 4, what); }
  bool word(uint32_t& v, const char* what) { return bytes(&v, 4, what); }
  // An array of n values into v (resized to n, or to n + 1 with entry 0
  // left 0 when one_based), after checking that the file holds them.
  template <class T, class A>
  bool array(std::vector<T, A>& v, int64_t n, const char* what, bool one_based = false);
  // A fixed-length text, its trailing blanks and anything from a NUL on
  // removed.
  bool text(std::string& s, int64_t n, const char* what);
  // Scalar words of a layout list into the image (reserved words dropped).
  bool scalars(const std::vector<int>& layout, ScalarImage& image, const char* what);

  const std::string& reason() const { return reason_; }
  void set_reason(const std::string& r) {
    if (reason_.empty()) reason_ = r;
  }

 private:
  bool fill(int64_t n);
  int fd_ = -1;
  int64_t size_ = 0, pos_ = 0;
  std::vector<char> buf_;
  int64_t buf_start_ = 0, buf_len_ = 0;  // file bytes buf_start_.. in buf_
  std::string reason_;
};

template <class T, class A>
bool Source::array(std::vector<T, A>& v, int64_t n, const char* what, bool one_based) {
  static_assert(std::is_trivially_copyable_v<T>);
  if (n < 0) n = 0;
  if (n > remaining() / int64_t(sizeof(T))) {
    set_reason(std::string("the file ends inside ") + what);
    return false;
  }
  size_t first = one_based ? 1 : 0;
  // A FileArray is not cleared here: the read writes every element but
  // entry 0, which is set; a read that fails (the file became shorter
  // while read) clears the whole array, so no element is left unwritten.
  v.clear();
  v.resize(size_t(n) + first);
  if (one_based) v[0] = T{};
  if (!bytes(v.data() + first, n * int64_t(sizeof(T)), what)) {
    std::fill(v.begin(), v.end(), T{});
    return false;
  }
  return true;
}

// The state a body reader read, waiting to be put in place. Arrays are
// 0-based over their counts unless said otherwise; the `has_` flags say
// which parts the file carried. What it did not carry keeps its value,
// except what belongs to the clusters (commit_staging clears that).
struct Staging {
  int version = 0;
  std::string file_name;
  ScalarImage scalars;                 // every scalar item
  ScalarImage before;                  // the same, as in memory before the read
  bool has_paths = false;
  std::string dat_file_path, plx_file_path, prf_file_path;
  bool keep_recording_format = false;  // older versions: the loaded recording's code stays

  int32_t n_events = 0, n_clusters = 0, n_channels = 0;
  // Events outside the recording that mend_staged_values took out (a
  // version 8 read reports them after its counts as read).
  int32_t events_removed = 0;
  // Per event, n_events + 1 entries, entry 0 unused (handed to the event
  // list as they are).
  std::vector<int32_t> event_time, event_channel, event_cluster, initial_event_time;
  std::vector<float> event_time_offset;
  bool has_initial_event_time = false;
  // The events' labels (sub_cluster_assignments), which no version holds,
  // are cleared; a read back of the sort in memory keeps them.
  bool reset_subcluster_labels = true;

  // Per channel; count_channels entries from channel 1.
  int32_t n_channel_entries = 0;
  FileArray<uint32_t> channel_masked;  // file words
  FileArray<float> channel_noise;
  bool has_channel_masked = false;

  FileArray<int32_t> legacy_1;
  FileArray<float> legacy_2, legacy_3;
  bool has_legacy_1 = false, has_legacy_2 = false, has_legacy_3 = false;

  // Templates in the file's order: cluster fastest, then channel, then point.
  int32_t n_template_points = 0;
  bool has_templates = false;
  FileArray<float> templates, template_sd;
  // Template channel lists: whole lists (cluster fastest, then position),
  // or only the centre channels of older versions.
  bool has_channel_lists = false;
  FileArray<int32_t> template_channels, n_template_channels;
  bool has_centre_channels = false;
  FileArray<int32_t> centre_channels;

  bool has_cluster_shape = false;
  FileArray<float> cluster_width, cluster_position;  // position: x, y interleaved
  bool has_marks = false;
  FileArray<int32_t> n_waveform_marks, waveform_marks, waveform_mark_limits, waveform_mark_channel;
  FileArray<float> waveform_mark_time;

  bool has_pairs = false;
  int32_t n_bw_pairs = 0;
  FileArray<float> pair_correlation, pair_overlap, rms_template_shift;
  FileArray<int32_t> n_shift_template;
  FileArray<uint32_t> pair_user_distinct, pair_examined, bw_templates_dont_overlap;
  bool has_shift_lists = false;     // rms_template_shift, n_shift_template
  bool has_dont_overlap = false;

  bool has_message_log = false;     // older versions bring their log
  int32_t n_message_lines = 0;
  std::vector<std::string> message_lines;  // the lines read (may be fewer than the count, version 4)

  bool has_filter_history = false;
  int32_t n_filter_history = 0;
  FileArray<int32_t> filter_history_op;
  FileArray<float> filter_history_p1, filter_history_p2;

  // A version 8 file went on past its detection times, where its comment
  // records may follow (also one cut short before them): a cluster without
  // a record has a blank comment, not the previous sort's.
  bool reached_comments = false;
  std::vector<std::pair<int32_t, std::string>> comments;  // cluster, comment without padding

  // Version 8: its reserved block (the layout the events were saved in
  // and the note of the written recording file; untagged when the file
  // records neither).
  RecordingBlock block;

  // What the read changed on the way in (values dropped or put back), one
  // line each; the reader says them to the user.
  std::vector<std::string> changes;
};

// Body readers: each reads from just after the saved recording name and
// returns false, with the reason in the source, when the file must be
// refused.
bool read_body_v8(Source& in, Staging& s);
bool read_body_v1_to_v3(Source& in, Staging& s);
bool read_body_v4_to_v7(Source& in, Staging& s);

// The counts every version is checked against: events within the event
// list's capacity, clusters within max_clusters, the channel count of the
// loaded recording. Empty when they fit, else the reason.
std::string check_counts(int32_t n_events, int32_t n_clusters, int32_t n_channels_in_file);
// Checks the counts (as check_counts) and, when they fit, puts them in the
// staging copy; otherwise gives the reason to the source and returns false.
bool stage_counts(Source& in, Staging& s, int32_t n_events, int32_t n_clusters, int32_t n_channels_in_file);
// Reads the event rows every version stores first: times, channels,
// clusters and, from version 4 on, the time offsets.
bool read_event_rows(Source& in, Staging& s, bool with_time_offsets);
// Reads the unit comment records (versions 5 to 8) up to the end of the
// file, at most one per cluster. A last record that the end of the file
// cuts short is left out (and said in the changes); a record whose length
// or cluster is out of range refuses the file.
bool read_comment_records(Source& in, Staging& s);
// The checks every version's staged state passes before it is used, the
// same for all versions; empty when all fit, else the reason, naming the
// value: event channels and clusters, event time offsets within -1..1,
// the template length and window, templates and spreads, template
// channel lists, cluster positions and widths, window marks, pair lists
// and the counts of the log and the filter history.
std::string check_staged_values(const Staging& s);
// What is dropped or put back rather than refused, each said in
// s.changes: events whose time is not a sample of the recording,
// detection times outside the recording, channel noise that is not a
// usable value, a filter history that cannot be repeated. The count of
// the events taken out is kept in s.events_removed; the run-log line for
// them is written here for every version but 8.
void mend_staged_values(Staging& s);
// The run-log line for events taken out as outside the recording.
std::string events_removed_line(int32_t removed);
// Takes events whose time is not a sample of the recording out of the
// staging copy; returns how many.
int32_t remove_events_outside_recording(Staging& s);
// Makes room for what the staging copy holds (template arrays, template
// channel lists, pair lists); false with the reason when memory cannot be
// had. Nothing of the state's values changes.
bool prepare_commit(const Staging& s, std::string& reason);
// Puts the staging copy in place (the caller holds the sorting-state lock
// and has called prepare_commit). What the file does not hold of its
// clusters is cleared, not left from the sort in memory under their
// numbers: every ellipse; the window marks, comments, widths and legacy
// values a version lacks; the events' labels (unless the read keeps them);
// the pair lists of versions 1 to 3 (reset, not built) and
// the template shifts of versions 4 to 7 (0 for every pair). False only
// when the event list cannot take the events, in which case nothing has
// changed.
bool commit_staging(Staging& s);

}  // namespace work_file
