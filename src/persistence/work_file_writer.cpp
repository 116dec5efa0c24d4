// Writing the version-8 work file: the items in the order of the layout,
// each array as one block (the templates and the logical arrays are
// gathered into blocks of the file's order), through the platform's file
// writer. Reads the whole sorting state under the sorting-state lock.
#include "persistence/work_file_writer.h"

#include <algorithm>
#include <bit>
#include <chrono>
#include <cstring>
#include <vector>

#include "conditioning/filter_settings.h"
#include "core/cluster_arrays.h"
#include "core/event_list.h"
#include "core/message_log.h"
#include "core/pair_lists.h"
#include "core/recording_model.h"
#include "core/recording_paths.h"
#include "core/settings_guard.h"
#include "core/state_lock.h"
#include "core/template_settings.h"
#include "core/waveform_marks.h"
#include "detection/channel_noise.h"
#include "persistence/work_file_block.h"
#include "persistence/work_file_items.h"
#include "platform/file_writer.h"
#include "templates/pair_list_sources.h"
#include "templates/template_sources.h"

static_assert(std::endian::native == std::endian::little, "the work file is written as the machine's words");
static_assert(sizeof(ClusterXY) == 8 && sizeof(WaveformMarkValues) == 600 && sizeof(WaveformMarkLimits) == 400 &&
              sizeof(WaveformMarkTimes) == 200 && sizeof(WaveformMarkChannels) == 200,
              "per-cluster tables are stored as the file's blocks");

namespace {

constexpr int32_t text_length = 256;

// Stops at the first failed write; the error stays with the writer.
class ItemWriter {
 public:
  explicit ItemWriter(platform::FileWriter& w) : w_(w) {}
  bool ok() const { return ok_; }
  void bytes(const void* p, size_t n) {
    if (ok_ && n > 0) ok_ = w_.write(p, n);
  }
  void i32(int32_t v) { bytes(&v, 4); }
  void f32(float v) { bytes(&v, 4); }
  void b32(bool v) { i32(v ? -1 : 0); }
  void zeros(size_t n) {
    static const char z[4096] = {};
    while (ok_ && n > 0) {
      size_t k = std::min(n, sizeof z);
      bytes(z, k);
      n -= k;
    }
  }
  // A fixed-length text: the characters, blank-padded to n.
  void text(const std::string& s, size_t n) {
    std::string t = s.substr(0, n);
    t.resize(n, ' ');
    bytes(t.data(), n);
  }
  // A logical array as 32-bit words, in chunks.
  template <class Get>
  void logicals(int64_t n, Get get) {
    std::vector<int32_t> chunk;
    chunk.reserve(size_t(std::min<int64_t>(n, 65536)));
    for (int64_t i = 1; i <= n && ok_; ++i) {
      chunk.push_back(get(i) ? -1 : 0);
      if (chunk.size() == 65536 || i == n) {
        bytes(chunk.data(), chunk.size() * 4);
        chunk.clear();
      }
    }
  }
  void scalars(const std::vector<int>& group, const work_file::ScalarImage& image) {
    for (int k : group) {
      uint32_t w = k >= 0 ? image.words[size_t(k)] : 0u;
      bytes(&w, 4);
    }
  }

 private:
  platform::FileWriter& w_;
  bool ok_ = true;
};

std::string trimmed_path(const std::string& s) {
  std::string t = s.substr(0, s.find('\0'));
  while (!t.empty() && t.back() == ' ') t.pop_back();
  return t;
}

// Why the state in memory cannot be written as it stands; empty when it can.
std::string unwritable_state() {
  if (const std::string why = recording_path_not_kept_reason(); !why.empty()) return why;
  if (n_events < 0 || n_events > event_capacity()) return "the event count is outside the event list";
  if (n_clusters < 0 || n_clusters > max_cluster_capacity) return "the cluster count is outside the cluster arrays";
  if (n_channels < 0 || n_channels > max_channels) return "the channel count is outside the channel tables";
  if (n_bw_pairs < 0 || (n_bw_pairs > 0 && n_bw_pairs >= pair_capacity()))
    return "the pair count is outside the pair lists";
  if (n_template_points < 0 || n_template_points > max_template_points)
    return "the template length is outside 0.." + std::to_string(max_template_points);
  if (n_filter_history < 0 || n_filter_history > max_filter_history) return "the filter history count is out of range";
  if (trimmed_path(written_recording.path).size() > size_t(text_length))
    return "the path " + written_recording.path + " is longer than " + std::to_string(text_length) + " characters";
  // The reader refuses a file with an event on no channel of the
  // recording, or in no cluster of the sort: such a state is not written
  // and called saved.
  for (int32_t i = 1; i <= n_events; ++i) {
    if (event_channel[i] < 1 || event_channel[i] > n_channels)
      return "event " + std::to_string(i) + " is on channel " + std::to_string(event_channel[i]) + ", outside 1.." +
             std::to_string(n_channels);
    if (event_cluster[i] < 0 || event_cluster[i] > n_clusters)
      return "event " + std::to_string(i) + " is in cluster " + std::to_string(event_cluster[i]) + ", outside 0.." +
             std::to_string(n_clusters);
  }
  return {};
}

// Templates exist for these clusters and channels (otherwise zeros are written).
bool templates_cover(int32_t nc, int32_t nch, int32_t np) {
  // Slots never written read as zeros.
  return nc <= max_template_clusters && nch <= cluster_templates.channels() && nch <= template_sd.channels() &&
         np <= max_template_points;
}

// Whether the templates, channel lists and status lists written describe
// the record and the masks written: nothing waits to follow either (a mask
// dialog open, a follow not yet made), and the record holds the steps the
// state says it does (its history when it says it is filtered, else none),
// which a reader takes the templates as built from.
bool templates_describe_what_is_written() {
  return n_record_filter_steps == (voltage_filtered ? n_filter_history : 0) && !templates_wait_to_follow() &&
         !pair_lists_wait_to_follow();
}

// One template array in the file's order: cluster fastest, then channel,
// then point.
void write_template_block(ItemWriter& out, const TemplateArray& a, int32_t nc, int32_t nch, int32_t np,
                          bool present) {
  if (nc <= 0 || nch <= 0 || np <= 0) return;
  if (!present) {
    out.zeros(size_t(nc) * size_t(nch) * size_t(np) * 4);
    return;
  }
  // Each cluster's template is one block in memory; the file runs over the
  // clusters fastest, so the rows of every cluster and channel are looked
  // up once (a slot never written reads as zeros).
  std::vector<const float*> rows(static_cast<size_t>(nc) * static_cast<size_t>(nch));
  for (int32_t c = 1; c <= nch; ++c)
    for (int32_t k = 1; k <= nc; ++k) rows[size_t(c - 1) * size_t(nc) + size_t(k - 1)] = a.row_if_present(k, c);
  std::vector<float> row(static_cast<size_t>(nc) * static_cast<size_t>(nch));
  for (int32_t p = 1; p <= np && out.ok(); ++p) {
    for (size_t j = 0; j < rows.size(); ++j) row[j] = rows[j] != nullptr ? rows[j][p - 1] : 0.0f;
    out.bytes(row.data(), row.size() * 4);
  }
}

void write_items(ItemWriter& out) {
  const int32_t ne = n_events, nc = n_clusters, nch = n_channels;
  // The settings are copied once, as one state: dialogs change them under
  // the settings guard without the sorting-state lock (the template length
  // goes with the window it follows).
  work_file::ScalarImage image;
  int32_t np = 0;
  {
    SettingsEdit guard;
    np = n_template_points;
    image.capture();
  }

  // 1-9: header, paths, format and counts.
  out.bytes(work_file_v8_header, 24);
  out.text(trimmed_path(recording_file_path), text_length);
  out.text(trimmed_path(dat_file_path), text_length);
  out.text(trimmed_path(plx_file_path), text_length);
  out.text(trimmed_path(prf_file_path), text_length);
  out.i32(recording_format);
  out.i32(ne);
  out.i32(nc);
  out.i32(nch);
  // 10-13: the event list.
  if (ne > 0) {
    out.bytes(event_time.data() + 1, size_t(ne) * 4);
    out.bytes(event_channel.data() + 1, size_t(ne) * 4);
    out.bytes(event_cluster.data() + 1, size_t(ne) * 4);
    out.bytes(event_time_offset.data() + 1, size_t(ne) * 4);
  }
  // 14-15: channel masks and noise.
  out.logicals(nch, [](int64_t c) { return channel_masked[c]; });
  if (nch > 0) out.bytes(&channel_noise[1], size_t(nch) * 4);
  // 16-19: groups A to D.
  out.scalars(work_file::group_a(), image);
  out.scalars(work_file::group_b(), image);
  out.scalars(work_file::group_c(), image);
  out.scalars(work_file::group_d(), image);
  // 20-22: the legacy per-cluster values.
  if (nc > 0) {
    out.bytes(&legacy_cluster_values_1[1], size_t(nc) * 4);
    out.bytes(&cluster_legacy_values[1], size_t(nc) * 4);
    out.bytes(&first_pass_split_sigma[1], size_t(nc) * 4);
  }
  // 23-25: templates.
  out.i32(np);
  bool have_templates = templates_cover(nc, nch, np);
  write_template_block(out, cluster_templates, nc, nch, np, have_templates);
  write_template_block(out, template_sd, nc, nch, np, have_templates);
  // 26: template channel lists, cluster fastest, then list position. A
  // list holds n_template_channels(k) channels; the places after them are
  // written as 0, not as whatever an earlier recording's sort left there
  // (a channel number of a larger recording there would make the file one
  // the reader refuses).
  if (nc > 0 && nch > 0) {
    if (template_channels.allocated() && nc <= TemplateChannelLists::max_lists && nch <= TemplateChannelLists::list_length) {
      std::vector<int32_t> col(static_cast<size_t>(nc));
      for (int32_t j = 1; j <= nch && out.ok(); ++j) {
        for (int32_t k = 1; k <= nc; ++k) col[size_t(k - 1)] = j <= n_template_channels[k] ? template_channels(k, j) : 0;
        out.bytes(col.data(), col.size() * 4);
      }
    } else {
      out.zeros(size_t(nc) * size_t(nch) * 4);
    }
  }
  // 27-34: width, position, channel counts, window marks (all 50 slots).
  if (nc > 0) {
    out.bytes(&cluster_width[1], size_t(nc) * 4);
    out.bytes(&cluster_position[1], size_t(nc) * 8);
    out.bytes(&n_template_channels[1], size_t(nc) * 4);
    out.bytes(&n_waveform_marks[1], size_t(nc) * 4);
    out.bytes(&waveform_marks[1], size_t(nc) * sizeof(WaveformMarkValues));
    out.bytes(&waveform_mark_limits[1], size_t(nc) * sizeof(WaveformMarkLimits));
    out.bytes(&waveform_mark_time[1], size_t(nc) * sizeof(WaveformMarkTimes));
    out.bytes(&waveform_mark_channel[1], size_t(nc) * sizeof(WaveformMarkChannels));
  }
  // 35-42: the pair status lists.
  const int32_t npair = n_bw_pairs;
  out.i32(npair);
  if (npair > 0) {
    out.bytes(pair_correlation.data() + 1, size_t(npair) * 4);
    out.bytes(pair_overlap.data() + 1, size_t(npair) * 4);
    out.bytes(rms_template_shift.data() + 1, size_t(npair) * 4);
    out.bytes(n_shift_template.data() + 1, size_t(npair) * 4);
    out.logicals(npair, [](int64_t k) { return pair_user_distinct[k]; });
    out.logicals(npair, [](int64_t k) { return pair_examined[k]; });
    out.logicals(npair, [](int64_t k) { return bw_templates_dont_overlap[k]; });
  }
  // 43-46: flags, group E, the reserved block.
  out.scalars(work_file::template_shift_flags(), image);
  out.scalars(work_file::group_e(), image);
  const std::string block = work_file::recording_block_bytes_now(templates_describe_what_is_written());
  out.bytes(block.data(), block.size());
  // 47-48: the message log, oldest line first.
  std::vector<std::string> lines = message_log_snapshot();
  out.i32(int32_t(lines.size()));
  for (const std::string& l : lines) out.text(l, text_length);
  // 49: detection-time samples.
  if (ne > 0) out.bytes(initial_event_time.data() + 1, size_t(ne) * 4);
  // 50-53: the filter history.
  const int32_t nf = n_filter_history;
  out.i32(nf);
  if (nf > 0) {
    out.bytes(&filter_history_op[1], size_t(nf) * 4);
    out.bytes(&filter_history_p1[1], size_t(nf) * 4);
    out.bytes(&filter_history_p2[1], size_t(nf) * 4);
  }
  // 54: a record for every cluster whose comment is not blank.
  for (int32_t k = 1; k <= nc && out.ok(); ++k) {
    const std::string& c = unit_comments[k];
    size_t n = std::min(c.size(), size_t(unit_comment_length));
    size_t len = 0;
    for (size_t i = n; i > 0; --i)
      if (c[i - 1] != ' ') {
        len = i;
        break;
      }
    if (len == 0) continue;
    out.i32(int32_t(len));
    out.i32(k);
    out.bytes(c.data(), len);
  }
}

}  // namespace

bool write_work_file_v8(const std::string& file_name, std::string& error, WorkFileWriteStats* stats) {
  auto t0 = std::chrono::steady_clock::now();
  SortingStateLock lock(command_lock_wait, for_reading);
  if (!lock.owns()) {
    error = "the sorting state is being changed by running work";
    return false;
  }
  std::string why = unwritable_state();
  if (!why.empty()) {
    error = "Cannot write " + file_name + ": " + why;
    return false;
  }
  platform::FileWriter w;
  if (!w.open(file_name)) {
    error = w.error();
    return false;
  }
  ItemWriter out(w);
  write_items(out);
  lock.unlock();
  if (!out.ok() || !w.commit()) {
    error = w.error();
    w.abandon();
    return false;
  }
  if (stats) {
    stats->bytes = int64_t(w.bytes_written());
    stats->sync_seconds = w.sync_seconds();
    stats->write_seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count() - w.sync_seconds();
  }
  return true;
}

void write_work_file_v8(const std::string& file_name, bool& ok) {
  std::string error;
  ok = write_work_file_v8(file_name, error);
}

int64_t work_file_v8_size() {
  SortingStateLock lock(for_reading);
  int64_t ne = std::max(n_events, 0), nc = std::max(n_clusters, 0), nch = std::max(n_channels, 0);
  int64_t np = std::max(n_template_points, 0), npair = std::max(n_bw_pairs, 0);
  int64_t nm = std::min<int64_t>(std::max(n_message_lines, 0), max_message_lines);
  int64_t nf = std::max(n_filter_history, 0);
  int64_t size = 1796 + 20 * ne + 8 * nch + 1432 * nc + 4 * nc * nch * (2 * np + 1) + 28 * npair + 256 * nm + 12 * nf;
  for (int32_t k = 1; k <= nc; ++k) {
    const std::string& c = unit_comments[k];
    size_t n = std::min(c.size(), size_t(unit_comment_length));
    while (n > 0 && c[n - 1] == ' ') --n;
    if (n > 0) size += 8 + int64_t(n);
  }
  return size;
}
