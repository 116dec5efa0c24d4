// Shared pieces of the sorted-spike writers.
#include "persistence/export_files.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "analyses/event_times.h"
#include "core/cluster_arrays.h"
#include "core/event_list.h"
#include "core/event_records.h"
#include "core/recording_model.h"
#include "core/srf_records.h"

namespace fs = std::filesystem;

std::string trimmed_text(const std::string& text) {
  // The NUL cut comes before the blank trim, so blanks in front of the NUL go too. Without a NUL,
  // find gives npos and the whole text is kept.
  std::string t = text.substr(0, text.find('\0'));
  while (!t.empty() && t.back() == ' ') t.pop_back();
  return t;
}

std::string export_source_path() {
  std::string source;
  switch (recording_format) {
    case format_srf: source = trimmed_text(srf_file_path); break;
    case format_ntt: source = trimmed_text(ntt_file_path); break;
    case format_prf: source = trimmed_text(prf_file_path); break;
    case format_plx: source = trimmed_text(plx_file_path); break;
    case format_neuroscope: source = trimmed_text(dat_file_path); break;
    default: break;
  }
  // An export that made its file the recording forgot the file of the
  // format read: the recording file is the source then.
  return source.empty() ? trimmed_text(recording_file_path) : source;
}

std::string recording_folder() {
  std::string r = trimmed_text(recording_file_path);
  if (r.empty()) return "";
  std::error_code ec;
  fs::path p = fs::absolute(fs::path(r), ec);
  if (ec) return "";
  return p.parent_path().string();
}

bool is_recording_file(const std::string& path) {
  std::string r = trimmed_text(recording_file_path);
  if (r.empty() || path.empty()) return false;
  std::error_code ec1, ec2;
  // When both files exist the file system compares them, so a link or another spelling of the path
  // still matches. Otherwise only the normalised paths can be compared, as for an export not yet
  // written.
  if (fs::exists(path, ec1) && fs::exists(r, ec2)) return fs::equivalent(path, r, ec1) && !ec1;
  return fs::weakly_canonical(fs::path(path), ec1) == fs::weakly_canonical(fs::path(r), ec2);
}

bool ask_export_file_name(const std::string& title, const std::vector<platform::FileFilter>& filters,
                          const std::string& default_extension, const std::string& proposed, std::string& chosen) {
  platform::FileDialogRequest request;
  request.save = true;
  request.title = title;
  request.filters = filters;
  request.filter_index = 1;
  request.initial_path = proposed;
  request.default_extension = default_extension;
  platform::FileDialogAnswer answer = platform::file_dialog(request);
  // A cancelled dialog leaves both chosen and data_file_path as they were.
  if (!answer.ok || answer.path.empty()) return false;
  std::error_code ec;
  fs::path p = fs::absolute(fs::path(answer.path), ec);
  // If no absolute path can be formed, the dialog's own answer is used.
  chosen = ec ? answer.path : p.lexically_normal().string();
  data_file_path = chosen;
  return true;
}

void set_export_progress(platform::Dialog* progress, int progress_id, int position) {
  if (progress != nullptr) progress->set_int(progress_id, position);
}

int64_t event_time_stamp_us(int32_t i) {
  return timestamp_offset + event_record_time_stamp_us(i);
}

double event_time_seconds(int32_t i) {
  if (!event_times_from_time_stamps()) {
    // The exact rate matters over long recordings, where a rate rounded to whole hertz would let
    // the times drift. A rate of zero gives 0 seconds instead of a division by zero.
    double rate = recording_format == format_spikeglx && sampling_frequency_exact > 0.0 ? sampling_frequency_exact
                                                                                        : double(sampling_frequency);
    return rate > 0.0 ? double(event_time[i]) / rate : 0.0;
  }
  return double(event_time_stamp_us(i)) / 1.0e6;
}

// A counting sort in two passes: the first sizes each cluster's slice, the second fills it. Both
// must apply the same cluster test, or the slices would not match their contents. Events outside
// clusters 1..n_clusters are left out.
EventsByCluster events_by_cluster() {
  EventsByCluster e;
  const int32_t nc = std::max<int32_t>(n_clusters, 0);
  const int32_t n = int32_t(std::min<int64_t>(n_events, event_capacity()));
  e.start.assign(size_t(nc) + 2, 0);
  for (int32_t i = 1; i <= n; ++i) {
    int32_t c = event_cluster[i];
    // Counted one entry up, so that the sums below turn entry c into the first slot of cluster c.
    // Events in clusters 2, 1, 2 give start 0, 0, 1, 3 and index 2, 1, 3.
    if (c >= 1 && c <= nc) ++e.start[size_t(c) + 1];
  }
  // Prefix sums: start[k] = events of clusters 1..k - 1, the first slot of cluster k.
  for (size_t k = 1; k < e.start.size(); ++k) e.start[k] += e.start[k - 1];
  e.index.resize(size_t(e.start[size_t(nc) + 1]));
  // A working copy advances as slots fill, because start must keep the slice bounds for the
  // caller.
  std::vector<int64_t> next(e.start.begin(), e.start.end());
  for (int32_t i = 1; i <= n; ++i) {
    int32_t c = event_cluster[i];
    if (c >= 1 && c <= nc) e.index[size_t(next[size_t(c)]++)] = i;
  }
  return e;
}
