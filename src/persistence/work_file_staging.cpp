// The work-file byte source, the checks of a staged state and the commit
// that puts it in place.
#include "persistence/work_file_staging.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cassert>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <new>

#include "conditioning/filter_replay.h"
#include "conditioning/filter_settings.h"
#include "conditioning/frequency_filters.h"
#include "core/cluster_arrays.h"
#include "core/event_list.h"
#include "core/message_log.h"
#include "core/pair_lists.h"
#include "core/program_state.h"
#include "core/record_and_masks.h"
#include "core/recording_model.h"
#include "core/setting_ranges.h"
#include "core/template_settings.h"
#include "core/waveform_marks.h"
#include "detection/channel_noise.h"
#include "numerics/sinc_interpolation.h"
#include "numerics/typed_numbers.h"
#include "persistence/work_file_reader.h"
#include "platform/run_log.h"

namespace work_file {

// ------------------------------------------------------------ source

namespace {
constexpr int64_t source_buffer = 1 << 16;
}

Source::~Source() {
  if (fd_ >= 0) ::close(fd_);
}

bool Source::open(const std::string& path, std::string& reason) {
  fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd_ < 0) {
    reason = "Cannot open " + path + ": " + std::strerror(errno);
    return false;
  }
  struct stat st {};
  if (::fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode)) {
    reason = "Cannot read " + path + ": not a file";
    return false;
  }
  size_ = int64_t(st.st_size);
  pos_ = 0;
  return true;
}

bool Source::fill(int64_t n) {
  // Reads file bytes pos_.. into the buffer: at least n, up to the buffer size.
  int64_t want = std::min(std::max(n, source_buffer), size_ - pos_);
  buf_.resize(size_t(std::max<int64_t>(want, 1)));
  int64_t got = 0;
  while (got < want) {
    ssize_t r = ::pread(fd_, buf_.data() + got, size_t(want - got), off_t(pos_ + got));
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) {
      set_reason(std::string("Cannot read the file: ") + (r < 0 ? std::strerror(errno) : "it became shorter"));
      buf_len_ = 0;
      return false;
    }
    got += r;
  }
  buf_start_ = pos_;
  buf_len_ = got;
  return true;
}

bool Source::bytes(void* p, int64_t n, const char* what) {
  if (n <= 0) return true;
  if (n > remaining()) {
    set_reason(std::string("the file ends inside ") + what);
    return false;
  }
  char* out = static_cast<char*>(p);
  // What the buffer already holds from pos_ on.
  if (pos_ >= buf_start_ && pos_ < buf_start_ + buf_len_) {
    int64_t k = std::min(n, buf_start_ + buf_len_ - pos_);
    std::memcpy(out, buf_.data() + (pos_ - buf_start_), size_t(k));
    out += k;
    pos_ += k;
    n -= k;
  }
  if (n == 0) return true;
  if (n >= source_buffer) {
    // A large block goes straight into its array.
    int64_t got = 0;
    while (got < n) {
      ssize_t r = ::pread(fd_, out + got, size_t(std::min<int64_t>(n - got, int64_t(1) << 30)), off_t(pos_ + got));
      if (r < 0 && errno == EINTR) continue;
      if (r <= 0) {
        set_reason(std::string("Cannot read ") + what + ": " + (r < 0 ? std::strerror(errno) : "the file became shorter"));
        return false;
      }
      got += r;
    }
    pos_ += n;
    return true;
  }
  if (!fill(n)) return false;
  std::memcpy(out, buf_.data(), size_t(n));
  pos_ += n;
  return true;
}

bool Source::skip(int64_t n, const char* what) {
  if (n <= 0) return true;
  if (n > remaining()) {
    set_reason(std::string("the file ends inside ") + what);
    return false;
  }
  pos_ += n;
  return true;
}

bool Source::text(std::string& s, int64_t n, const char* what) {
  s.assign(size_t(n), ' ');
  if (!bytes(s.data(), n, what)) return false;
  s = s.substr(0, s.find('\0'));
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return true;
}

bool Source::scalars(const std::vector<int>& layout, ScalarImage& image, const char* what) {
  std::vector<uint32_t> words;
  if (!array(words, int64_t(layout.size()), what)) return false;
  for (size_t i = 0; i < layout.size(); ++i)
    if (layout[i] >= 0) image.words[size_t(layout[i])] = words[i];
  return true;
}

// ------------------------------------------------------------ checks

std::string check_counts(int32_t ne, int32_t nc, int32_t nch) {
  if (ne < 0 || ne > max_events)
    return "its event count " + std::to_string(ne) + " is outside 0.." + std::to_string(max_events);
  int32_t cluster_limit = std::min(max_clusters, max_cluster_capacity);
  if (nc < 0 || nc > cluster_limit)
    return "its cluster count " + std::to_string(nc) + " is outside 0.." + std::to_string(cluster_limit);
  if (nch != n_channels)
    return "it holds " + std::to_string(nch) + " channels and the recording " + std::to_string(n_channels);
  return {};
}

bool stage_counts(Source& in, Staging& s, int32_t ne, int32_t nc, int32_t nch) {
  std::string why = check_counts(ne, nc, nch);
  if (!why.empty()) {
    in.set_reason(why);
    return false;
  }
  s.n_events = ne;
  s.n_clusters = nc;
  s.n_channels = nch;
  return true;
}

bool read_event_rows(Source& in, Staging& s, bool with_time_offsets) {
  const int64_t ne = s.n_events;
  return in.array(s.event_time, ne, "the event times", true) &&
         in.array(s.event_channel, ne, "the event channels", true) &&
         in.array(s.event_cluster, ne, "the event clusters", true) &&
         (!with_time_offsets || in.array(s.event_time_offset, ne, "the event time offsets", true));
}

bool read_comment_records(Source& in, Staging& s) {
  constexpr const char* cut = "its last unit comment record is cut short by the end of the file and was left out";
  for (int32_t r = 0; r < s.n_clusters && !in.at_end(); ++r) {
    int32_t len = 0, k = 0;
    if (in.remaining() < 8) {
      s.changes.push_back(cut);
      return true;
    }
    if (!in.i32(len, "a unit comment") || !in.i32(k, "a unit comment")) return false;
    if (len < 0 || len > 256 || k < 1 || k > max_cluster_capacity) {
      in.set_reason("a unit comment record (length " + std::to_string(len) + ", cluster " + std::to_string(k) +
                    ") is out of range");
      return false;
    }
    if (in.remaining() < len) {
      s.changes.push_back(cut);
      return true;
    }
    std::string text(size_t(len), ' ');
    if (!in.bytes(text.data(), len, "a unit comment")) return false;
    if (len >= 1) s.comments.emplace_back(k, text);
  }
  return true;
}

namespace {

// Bounds of values in A/D units (templates and spreads: samples are 16-bit)
// and in µm (cluster positions and widths), wide enough for any real state.
constexpr float max_template_value = 1.0e6f;
constexpr float max_distance_um = 1.0e6f;

// The first entry of v from `first` on that is not finite or not within
// lo..hi; -1 when all are.
template <class A>
int64_t first_unusable(const std::vector<float, A>& v, size_t first, float lo, float hi) {
  for (size_t i = first; i < v.size(); ++i)
    if (!(v[i] >= lo && v[i] <= hi)) return int64_t(i);
  return -1;
}

std::string value_text(float v) { return std::isnan(v) ? std::string("not a number") : number_text(v); }

template <class T, class A>
bool all_within(const std::vector<T, A>& v, size_t first, T lo, T hi, size_t& bad) {
  for (size_t i = first; i < v.size(); ++i)
    if (v[i] < lo || v[i] > hi) {
      bad = i;
      return false;
    }
  return true;
}

// Whether place j of the staged channel lists (cluster fastest, then the
// place in the list) lies within its cluster's count of template channels.
// Without counts every place is taken as used.
bool channel_list_place_is_used(const Staging& s, size_t j) {
  const size_t nc = size_t(std::max(s.n_clusters, 1));
  const size_t k = j % nc, place = j / nc + 1;
  if (k >= s.n_template_channels.size()) return true;
  return place <= size_t(std::max(s.n_template_channels[k], 0));
}

}  // namespace

std::string check_staged_values(const Staging& s) {
  const int32_t nc = s.n_clusters, nch = n_channels;
  size_t bad = 0;
  if (!all_within(s.event_channel, 1, 1, nch, bad))
    return "event " + std::to_string(bad) + " is on channel " + std::to_string(s.event_channel[bad]) +
           ", outside 1.." + std::to_string(nch);
  if (!all_within(s.event_cluster, 1, 0, nc, bad))
    return "event " + std::to_string(bad) + " is in cluster " + std::to_string(s.event_cluster[bad]) +
           ", outside 0.." + std::to_string(nc);
  for (size_t i = 1; i < s.event_time_offset.size(); ++i) {
    const float f = s.event_time_offset[i];
    if (!std::isfinite(f)) return "the time offset of event " + std::to_string(i) + " is not a number";
    if (f < -1.0f || f > 1.0f)
      return "the time offset of event " + std::to_string(i) + " (" + number_text(f) + ") is outside -1..1";
  }
  if (s.has_templates && nc > 0 && (s.n_template_points < 3 || s.n_template_points > max_template_points))
    return "its template length " + std::to_string(s.n_template_points) + " is outside 3.." +
           std::to_string(max_template_points);
  if (s.n_template_points < 0 || s.n_template_points > max_template_points)
    return "its template length " + std::to_string(s.n_template_points) + " is outside 0.." +
           std::to_string(max_template_points);
  if (s.has_templates && nc > 0) {
    // Cluster fastest, then channel, then point.
    auto where = [&](int64_t j) {
      const int64_t k = j % nc + 1, c = (j / nc) % std::max(nch, 1) + 1, p = j / (int64_t(nc) * std::max(nch, 1)) + 1;
      return "cluster " + std::to_string(k) + " (channel " + std::to_string(c) + ", point " + std::to_string(p) + ")";
    };
    int64_t j = first_unusable(s.templates, 0, -max_template_value, max_template_value);
    if (j >= 0)
      return "the template of " + where(j) + " is " + value_text(s.templates[size_t(j)]) + ", not a value within \xB1" +
             number_text(max_template_value);
    j = first_unusable(s.template_sd, 0, 0.0f, max_template_value);
    if (j >= 0)
      return "the template spread of " + where(j) + " is " + value_text(s.template_sd[size_t(j)]) +
             ", not a value within 0.." + number_text(max_template_value);
  }
  if (s.has_cluster_shape) {
    int64_t j = first_unusable(s.cluster_position, 0, -max_distance_um, max_distance_um);
    if (j >= 0)
      return "the position of cluster " + std::to_string(j / 2 + 1) + " is " + value_text(s.cluster_position[size_t(j)]) +
             " \xB5m, not a value within \xB1" + number_text(max_distance_um);
    j = first_unusable(s.cluster_width, 0, -max_distance_um, max_distance_um);
    if (j >= 0)
      return "the width of cluster " + std::to_string(j + 1) + " is " + value_text(s.cluster_width[size_t(j)]) +
             ", not a value within \xB1" + number_text(max_distance_um);
  }
  if (!all_within(s.n_template_channels, 0, 0, nch, bad))
    return "cluster " + std::to_string(bad + 1) + " has " + std::to_string(s.n_template_channels[bad]) +
           " template channels, outside 0.." + std::to_string(nch);
  // A cluster's own channels must be channels of the recording; the places
  // after them are not used (mend_staged_values clears them).
  for (size_t j = 0; j < s.template_channels.size(); ++j) {
    const int32_t c = s.template_channels[j];
    if (c >= 0 && c <= nch) continue;
    if (size_t(nc) > 0 && channel_list_place_is_used(s, j))
      return "a template channel list of cluster " + std::to_string(j % size_t(nc) + 1) + " names a channel outside 1.." +
             std::to_string(nch);
  }
  if (!all_within(s.centre_channels, 0, 0, nch, bad))
    return "the centre channel of cluster " + std::to_string(bad + 1) + " is outside 1.." + std::to_string(nch);
  if (!all_within(s.n_waveform_marks, 0, 0, max_waveform_marks, bad))
    return "cluster " + std::to_string(bad + 1) + " has " + std::to_string(s.n_waveform_marks[bad]) +
           " window marks, outside 0.." + std::to_string(max_waveform_marks);
  if (s.has_marks) {
    for (int32_t k = 0; k < nc; ++k)
      for (int32_t m = 0; m < s.n_waveform_marks[size_t(k)]; ++m) {
        int32_t c = s.waveform_mark_channel[size_t(k) * max_waveform_marks + size_t(m)];
        if (c < 0 || c > nch)
          return "window mark " + std::to_string(m + 1) + " of cluster " + std::to_string(k + 1) +
                 " is on channel " + std::to_string(c) + ", outside 1.." + std::to_string(nch);
        // Times in samples from the alignment point: any finite time, since
        // a mark made at a small display scale lies far from it.
        const float t = s.waveform_mark_time[size_t(k) * max_waveform_marks + size_t(m)];
        if (!std::isfinite(t))
          return "window mark " + std::to_string(m + 1) + " of cluster " + std::to_string(k + 1) + " is at time " +
                 value_text(t) + ", not a finite value";
      }
  }
  if (s.has_pairs) {
    int64_t full = int64_t(nc) * (nc - 1) / 2;
    if (s.n_bw_pairs != 0 && s.n_bw_pairs != full)
      return "its pair count " + std::to_string(s.n_bw_pairs) + " is neither 0 nor " + std::to_string(full) +
             " for " + std::to_string(nc) + " clusters";
    if (!all_within(s.n_shift_template, 0, 0, nc, bad))
      return "pair " + std::to_string(bad + 1) + " names cluster " + std::to_string(s.n_shift_template[bad]) +
             ", outside 0.." + std::to_string(nc);
    const std::pair<const FileArray<float>*, const char*> measures[] = {
        {&s.pair_correlation, "correlation"}, {&s.pair_overlap, "overlap"}, {&s.rms_template_shift, "template shift"}};
    constexpr float any = std::numeric_limits<float>::max();
    for (const auto& [v, name] : measures) {
      int64_t j = first_unusable(*v, 0, -any, any);
      if (j >= 0) return "the " + std::string(name) + " of pair " + std::to_string(j + 1) + " is not a number";
    }
  }
  if (s.has_message_log && (s.n_message_lines < 0 || s.n_message_lines > max_message_lines))
    return "its message-log count " + std::to_string(s.n_message_lines) + " is outside 0.." +
           std::to_string(max_message_lines);
  if (s.has_filter_history && (s.n_filter_history < 0 || s.n_filter_history > max_filter_history))
    return "its filter-history count " + std::to_string(s.n_filter_history) + " is outside 0.." +
           std::to_string(max_filter_history);
  return {};
}

namespace {

// Whether the filter step at index j (0-based) of the staging copy can be
// repeated on this recording: a known code and, of its parameters, those
// the replay uses, as the program records them. A spatial smooth that
// records its radius needs one the radius box takes; one written without
// it uses the current radius, and the other steps without parameters
// nothing of their entry, so whatever their slots hold is taken.
bool filter_step_usable(const Staging& s, size_t j) {
  const int32_t op = s.filter_history_op[j];
  const float p1 = s.filter_history_p1[j], p2 = s.filter_history_p2[j];
  switch (op) {
    case history_spatial_smooth:
      return p1 != spatial_smooth_radius_recorded ||
             (recorded_smooth_radius(p1, p2) > 0.0f &&
              setting_value_readable(setting_range("spatial_smooth_radius"), p2));
    case history_zero_means:
    case history_common_mean:
    case history_smooth_121:
    case history_notch:
    case history_one_over_f: return true;
    case history_high_pass:
    case history_low_pass:
      return butterworth_corner_usable(p1, sampling_frequency, op == history_low_pass) && recorded_poles(p2) >= 1;
    case history_phase_correction:
      // p1: the corner the correction was applied with (any the correction
      // takes, at or above half the sampling rate too), or 0 in entries
      // that do not record it (the replay then uses the current corner).
      return std::isfinite(p2) && (p1 == 0.0f || (std::isfinite(p1) && p1 > 0.0f &&
                                                  phase_settings_problem(p1, sampling_frequency).empty()));
    case history_compress: return setting_value_readable(setting_range("compress_75pc_point"), p1);
    default: return false;
  }
}

}  // namespace

void mend_staged_values(Staging& s) {
  int32_t removed = remove_events_outside_recording(s);
  s.events_removed = removed;
  if (removed > 0) {
    if (s.version != 8) platform::run_log_write(events_removed_line(removed));
    s.changes.push_back(std::to_string(removed) + (removed == 1 ? " event" : " events") +
                        " outside the recording (samples 1.." + std::to_string(n_samples) + ") left out");
  }
  // Earlier versions of the writer wrote a cluster's whole channel list,
  // so a channel number left from a larger recording could follow the
  // cluster's channels. Those places are not used: they are read as 0.
  {
    int32_t cleared = 0, first_cluster = 0, first_channel = 0;
    const size_t nc = size_t(std::max(s.n_clusters, 1));
    for (size_t j = 0; j < s.template_channels.size(); ++j) {
      int32_t& c = s.template_channels[j];
      if ((c >= 0 && c <= n_channels) || channel_list_place_is_used(s, j)) continue;
      if (cleared++ == 0) first_cluster = int32_t(j % nc) + 1, first_channel = c;
      c = 0;
    }
    if (cleared > 0)
      s.changes.push_back(std::to_string(cleared) + (cleared == 1 ? " place" : " places") +
                          " after the template channels of a cluster named a channel outside 1.." +
                          std::to_string(n_channels) + " (cluster " + std::to_string(first_cluster) + ": channel " +
                          std::to_string(first_channel) + ") and " + (cleared == 1 ? "was" : "were") + " read as 0");
  }
  if (s.has_initial_event_time) {
    int32_t cleared = 0;
    for (size_t i = 1; i < s.initial_event_time.size(); ++i) {
      int32_t& t = s.initial_event_time[i];
      if (t == 0 || (t >= 1 && t <= n_samples)) continue;
      t = 0;
      ++cleared;
    }
    if (cleared > 0)
      s.changes.push_back("the detection times of " + std::to_string(cleared) + (cleared == 1 ? " event" : " events") +
                          " lie outside the recording and were left out");
  }
  // Noise: finite and not negative. Zero is taken too: the state was saved
  // from a filtered record, which may be flat on a channel where the record
  // read now, before its filtering is repeated, is not. Otherwise the value
  // measured on the recording stays.
  int32_t mended = 0, first = 0;
  float first_value = 0.0f;
  for (int32_t c = 1; c <= s.n_channel_entries && c <= max_channels; ++c) {
    float& v = s.channel_noise[size_t(c - 1)];
    if (v >= 0.0f && v <= max_template_value) continue;
    if (mended++ == 0) first = c, first_value = v;
    v = channel_noise[c];
  }
  if (mended > 0)
    s.changes.push_back("the noise of " + std::to_string(mended) + (mended == 1 ? " channel" : " channels") +
                        " (channel " + std::to_string(first) + ": " + value_text(first_value) +
                        ") is not a usable value; the noise measured on the recording is kept");
  if (s.has_filter_history) {
    for (int32_t j = 1; j <= s.n_filter_history; ++j) {
      if (filter_step_usable(s, size_t(j - 1))) continue;
      s.changes.push_back("filter step " + std::to_string(j) + " (code " +
                          std::to_string(s.filter_history_op[size_t(j - 1)]) + ", " +
                          value_text(s.filter_history_p1[size_t(j - 1)]) + ", " +
                          value_text(s.filter_history_p2[size_t(j - 1)]) +
                          ") cannot be repeated; the filter history in memory is kept");
      s.has_filter_history = false;
      // The flag that the record is filtered goes with the history: the
      // record stays as the history in memory describes it.
      s.scalars.set_b32("voltage_filtered", s.before.get_b32("voltage_filtered"));
      break;
    }
  }
  // The steps the written recording file holds are the first steps of the
  // history the read leaves in place; a count beyond them says nothing true
  // of the file.
  WrittenRecording& written = s.block.written;
  const int32_t history = s.has_filter_history ? s.n_filter_history : n_filter_history;
  if (s.block.tagged && written.filter_steps > history) {
    s.changes.push_back("its note that the recording file " + written.path + " holds " +
                        std::to_string(written.filter_steps) + " filter steps does not fit its filter history of " +
                        std::to_string(history) + (history == 1 ? " step" : " steps") + " and is left out");
    written = WrittenRecording{};
  }
}

std::string events_removed_line(int32_t removed) {
  return "Removed " + std::to_string(removed) + " events with invalid time indices";
}

int32_t remove_events_outside_recording(Staging& s) {
  // One compaction pass over all per-event arrays (the same result as
  // deleting each such event in turn).
  int32_t kept = 0;
  for (int32_t i = 1; i <= s.n_events; ++i) {
    int32_t t = s.event_time[size_t(i)];
    if (t < 1 || t > n_samples) continue;
    ++kept;
    if (kept == i) continue;
    s.event_time[size_t(kept)] = t;
    s.event_channel[size_t(kept)] = s.event_channel[size_t(i)];
    s.event_cluster[size_t(kept)] = s.event_cluster[size_t(i)];
    s.event_time_offset[size_t(kept)] = s.event_time_offset[size_t(i)];
    if (s.has_initial_event_time) s.initial_event_time[size_t(kept)] = s.initial_event_time[size_t(i)];
  }
  int32_t removed = s.n_events - kept;
  if (removed > 0) {
    s.n_events = kept;
    s.event_time.resize(size_t(kept) + 1);
    s.event_channel.resize(size_t(kept) + 1);
    s.event_cluster.resize(size_t(kept) + 1);
    s.event_time_offset.resize(size_t(kept) + 1);
    if (s.has_initial_event_time) s.initial_event_time.resize(size_t(kept) + 1);
  }
  return removed;
}

// ------------------------------------------------------------ commit

namespace {

bool template_arrays_hold(int32_t nc, int32_t nch) {
  return nc <= max_template_clusters && nch <= cluster_templates.channels() &&
         cluster_templates.channels() == template_sd.channels();
}

int64_t pairs_needed(const Staging& s) {
  int64_t n = s.has_pairs ? s.n_bw_pairs : 0;
  // Older versions recompute the don't-overlap flag of every pair of the
  // loaded clusters, whatever their pair count.
  if (s.version <= 7) n = std::max<int64_t>(n, int64_t(s.n_clusters) * (s.n_clusters - 1) / 2);
  return n;
}

}  // namespace

bool prepare_commit(const Staging& s, std::string& reason) {
  const int32_t nc = s.n_clusters;
  if (nc > 0 && s.has_templates && !template_arrays_hold(nc, n_channels)) {
    if (!allocate_template_arrays()) {
      reason = "there is not enough memory for the templates";
      return false;
    }
  }
  if (nc > 0 && (s.has_channel_lists || s.has_centre_channels) && !ensure_template_channels()) {
    reason = "there is not enough memory for the template channel lists";
    return false;
  }
  int64_t pairs = pairs_needed(s);
  if (pairs > 0 && pairs >= pair_capacity() && !ensure_pair_capacity(pairs)) {
    reason = "there is not enough memory for the pair lists";
    return false;
  }
  return true;
}

namespace {

// n values, every `stride`-th of src from its first, to dst.
void gather_every_nth(float* dst, const float* src, size_t stride, size_t n) {
  for (size_t i = 0; i < n; ++i) dst[i] = src[i * stride];
}

// Flags from file words: bit 0 of each.
void flags_of_words(bool* dst, const uint32_t* src, size_t n) {
  for (size_t i = 0; i < n; ++i) dst[i] = (src[i] & 1u) != 0;
}

static_assert(sizeof(WaveformMarkValues) == 3 * max_waveform_marks * sizeof(int32_t) &&
              sizeof(WaveformMarkLimits) == 2 * max_waveform_marks * sizeof(int32_t));

}  // namespace

bool commit_staging(Staging& s) {
  const int32_t nc = s.n_clusters;
  const int32_t nch = n_channels;
  // The one step that can still fail comes first.
  if (!adopt_event_list(s.n_events, s.event_time, s.event_time_offset, s.event_channel, s.event_cluster,
                        s.has_initial_event_time ? &s.initial_event_time : nullptr))
    return false;
  if (s.reset_subcluster_labels)
    for (int64_t i = 1; i <= event_capacity(); ++i) sub_cluster_assignments[i] = 0;

  // The note of the written recording file is the file's (none when it
  // records none).
  written_recording = s.version == 8 && s.block.tagged ? s.block.written : WrittenRecording{};
  if (s.has_paths) {
    dat_file_path = s.dat_file_path;
    plx_file_path = s.plx_file_path;
    prf_file_path = s.prf_file_path;
  }
  if (s.keep_recording_format) s.scalars.set_i32("recording_format", s.before.get_i32("recording_format"));
  for (int32_t c = 1; c <= s.n_channel_entries && c <= max_channels; ++c) {
    if (s.has_channel_masked) channel_masked[c] = (s.channel_masked[size_t(c - 1)] & 1u) != 0;
    channel_noise[c] = s.channel_noise[size_t(c - 1)];
  }
  s.scalars.apply();
  make_sinc_kernel();  // the interpolation settings may have changed

  n_clusters = nc;
  // The clusters are the file's. What it holds of them replaces the
  // previous sort's; what it does not hold of them is cleared rather than
  // left under the previous sort's cluster numbers: the window marks and
  // ellipses (no version holds the ellipses, versions 1 to 3 no marks), the
  // per-cluster values older versions lack, and the comments of the
  // versions without comment records (1 to 4) or whose records hold only
  // the comments that are not blank (5 to 7: a cluster without a record,
  // also in a file cut short, has a blank comment).
  clear_all_cluster_marks();
  if (!s.has_legacy_1) legacy_cluster_values_1.fill(0);
  if (!s.has_legacy_2) cluster_legacy_values.fill(0.0f);
  if (!s.has_legacy_3) first_pass_split_sigma.fill(0.0f);
  if (s.version <= 7) clear_unit_comments();
  for (int32_t k = 1; k <= nc; ++k) {
    if (s.has_legacy_1) legacy_cluster_values_1[k] = s.legacy_1[size_t(k - 1)];
    if (s.has_legacy_2) cluster_legacy_values[k] = s.legacy_2[size_t(k - 1)];
    if (s.has_legacy_3) first_pass_split_sigma[k] = s.legacy_3[size_t(k - 1)];
  }
  // Nothing is known of how the file's templates were made (nor, for a
  // file without them, of how the templates in memory relate to its
  // events): what the builds recorded of the previous sort's goes. The
  // file's pair lists count as computed from the templates it restores:
  // the reader records them so once the state is in place, before its
  // record is settled.
  for (int32_t k = 1; k <= max_template_clusters; ++k) {
    cluster_templates.set_source(k, TemplateSource{});
    cluster_templates.set_lists_source(k, PairListsSource{});
  }

  if (s.has_templates) {
    n_template_points = s.n_template_points;
    const int32_t np = s.n_template_points;
    // Each cluster's template is one block in memory; the file runs over
    // the clusters fastest, so the rows of every cluster and channel are
    // looked up once.
    std::vector<float*> mean_rows(static_cast<size_t>(std::max(nc, 0)) * static_cast<size_t>(std::max(nch, 0)));
    std::vector<float*> sd_rows(mean_rows.size());
    for (int32_t c = 1; c <= nch; ++c)
      for (int32_t k = 1; k <= nc; ++k) {
        mean_rows[size_t(c - 1) * size_t(nc) + size_t(k - 1)] = cluster_templates.row(k, c);
        sd_rows[size_t(c - 1) * size_t(nc) + size_t(k - 1)] = template_sd.row(k, c);
      }
    // Point p of row r is entry (p - 1) * rows + r of the staging copy.
    const size_t rows = mean_rows.size();
    const size_t points = size_t(std::clamp(np, 0, max_template_points));
    for (size_t r = 0; r < rows; ++r) {
      if (mean_rows[r] != nullptr) gather_every_nth(mean_rows[r], s.templates.data() + r, rows, points);
      if (sd_rows[r] != nullptr) gather_every_nth(sd_rows[r], s.template_sd.data() + r, rows, points);
    }
  }
  if (s.has_channel_lists && nc > 0) {
    size_t j = 0;
    for (int32_t pos = 1; pos <= nch; ++pos)
      for (int32_t k = 1; k <= nc; ++k) template_channels(k, pos) = s.template_channels[j++];
    for (int32_t k = 1; k <= nc; ++k) n_template_channels[k] = s.n_template_channels[size_t(k - 1)];
  }
  if (s.has_centre_channels && nc > 0)
    for (int32_t k = 1; k <= nc; ++k) template_channels(k, 1) = s.centre_channels[size_t(k - 1)];
  // Version 3 holds the positions but no widths: its clusters have none
  // (0, as closing a recording leaves them), not the previous sort's.
  if (s.has_cluster_shape)
    for (int32_t k = 1; k <= nc; ++k) {
      cluster_width[k] = s.cluster_width.empty() ? 0.0f : s.cluster_width[size_t(k - 1)];
      cluster_position[k].x = s.cluster_position[size_t(2 * (k - 1))];
      cluster_position[k].y = s.cluster_position[size_t(2 * (k - 1) + 1)];
    }
  if (s.has_marks)
    for (int32_t k = 1; k <= nc; ++k) {
      // The file holds each cluster's 50 slots in the order of the tables.
      const size_t base = size_t(k - 1) * max_waveform_marks;
      n_waveform_marks[k] = s.n_waveform_marks[size_t(k - 1)];
      std::memcpy(waveform_marks[k].data(), s.waveform_marks.data() + base * 3, sizeof(WaveformMarkValues));
      std::memcpy(waveform_mark_limits[k].data(), s.waveform_mark_limits.data() + base * 2, sizeof(WaveformMarkLimits));
      std::memcpy(waveform_mark_time[k].data(), s.waveform_mark_time.data() + base, sizeof(WaveformMarkTimes));
      std::memcpy(waveform_mark_channel[k].data(), s.waveform_mark_channel.data() + base, sizeof(WaveformMarkChannels));
    }
  // The pair lists a file does not hold would name the previous sort's
  // clusters: versions 1 to 3 hold none (the lists are reset and not
  // built), versions 4 to 7 no template shifts (every pair's shift and
  // shifted cluster 0, as a reset leaves them).
  if (!s.has_pairs) {
    reset_pair_status_lists();
  } else if (!s.has_shift_lists) {
    rms_template_shift.zero();
    n_shift_template.zero();
  }
  if (s.has_pairs) {
    n_bw_pairs = s.n_bw_pairs;
    // The lists are 1-based; prepare_commit made room for every pair.
    const size_t n = size_t(std::max(s.n_bw_pairs, 0));
    if (n > 0) {
      assert(int64_t(n) < pair_correlation.capacity());
      std::copy_n(s.pair_correlation.data(), n, pair_correlation.data() + 1);
      std::copy_n(s.pair_overlap.data(), n, pair_overlap.data() + 1);
      flags_of_words(pair_user_distinct.data() + 1, s.pair_user_distinct.data(), n);
      flags_of_words(pair_examined.data() + 1, s.pair_examined.data(), n);
      if (s.has_shift_lists) {
        std::copy_n(s.rms_template_shift.data(), n, rms_template_shift.data() + 1);
        std::copy_n(s.n_shift_template.data(), n, n_shift_template.data() + 1);
      }
      if (s.has_dont_overlap) flags_of_words(bw_templates_dont_overlap.data() + 1, s.bw_templates_dont_overlap.data(), n);
    }
  }
  if (s.has_message_log) {
    // Lines the file did not hold (version 4 cut short) keep their text.
    std::vector<std::string> lines = message_log_snapshot();
    lines.resize(size_t(s.n_message_lines));
    for (size_t k = 0; k < s.message_lines.size() && k < lines.size(); ++k) lines[k] = s.message_lines[k];
    replace_message_log(lines);
  }
  work_file_history_taken = s.has_filter_history;
  if (s.has_filter_history) {
    // The record in memory is not changed by the read: it holds no more
    // steps than it did (its callers say how many of the new history it
    // holds: a restore the steps its file holds and those it replays).
    const int32_t held = n_record_filter_steps;
    clear_filter_history();
    n_filter_history = s.n_filter_history;
    set_record_filter_steps(held);
    for (int32_t j = 1; j <= s.n_filter_history; ++j) {
      filter_history_op[size_t(j)] = s.filter_history_op[size_t(j - 1)];
      filter_history_p1[size_t(j)] = s.filter_history_p1[size_t(j - 1)];
      filter_history_p2[size_t(j)] = s.filter_history_p2[size_t(j - 1)];
    }
  }
  // The templates restored describe the record as the state was saved: its
  // history applied when it says it was filtered, else the raw record (a
  // state saved after its steps were declined keeps them to offer again).
  // They are taken so once the record is settled, when the file says they
  // describe it; a file with filter steps of its own that does not say so
  // was written by a build that did not follow the record (its templates
  // may be older than its steps), and one that says they waited to follow
  // the record or the masks has them made again.
  SavedTemplatesNote note = SavedTemplatesNote::describes;
  const TemplatesNote said = s.version == 8 && s.block.tagged ? s.block.templates : TemplatesNote::not_recorded;
  if (said == TemplatesNote::waited)
    note = SavedTemplatesNote::waited;
  else if (said == TemplatesNote::not_recorded && s.has_filter_history && s.n_filter_history > 0)
    note = SavedTemplatesNote::not_recorded;
  saved_state_put_in_place(voltage_filtered ? n_filter_history : 0, note);
  // A version 8 file holds every comment of its clusters in its records
  // (none when it ends before them): a cluster without a record has a
  // blank comment.
  if (s.reached_comments)
    for (int32_t k = 1; k <= nc; ++k) unit_comments[k].assign(size_t(unit_comment_length), ' ');
  for (auto& [k, text] : s.comments) {
    std::string c = text;
    c.resize(size_t(unit_comment_length), ' ');
    unit_comments[k] = c;
  }
  return true;
}

}  // namespace work_file
