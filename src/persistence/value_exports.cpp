// Value exports of the spike-height and principal-component windows, and
// the development layout's event-noise and feature-matrix exports.
#include "persistence/value_exports.h"

#include <cstring>
#include <filesystem>
#include <functional>
#include <new>
#include <vector>

#include "analyses/event_times.h"
#include "core/cluster_arrays.h"
#include "core/cluster_events.h"
#include "core/command_guards.h"
#include "core/event_list.h"
#include "core/event_records.h"
#include "core/open_dialogs.h"
#include "core/recording_model.h"
#include "core/settings_guard.h"
#include "core/state_lock.h"
#include "core/template_settings.h"
#include "detection/detection_settings.h"
#include "detection/event_peak_to_peak.h"
#include "graphics/window_units.h"
#include "numerics/edit_descriptors.h"
#include "numerics/typed_numbers.h"
#include "pairs/pair_match_builder.h"
#include "persistence/export_files.h"
#include "platform/dialog.h"
#include "platform/file_writer.h"
#include "platform/platform.h"
#include "templates/principal_components.h"

namespace {

const std::vector<platform::FileFilter> value_filters = {
    {"Data files(*.DAT)", "*.dat"}, {"Text files(*.TXT)", "*.txt"}, {"All files(*.*)", "*.*"}};

// The common save dialog of these exports; false when cancelled.
bool ask_save_name(const std::string& title, const std::vector<platform::FileFilter>& filters,
                   const std::string& extension, const std::string& proposed, std::string& path) {
  platform::FileDialogRequest request;
  request.save = true;
  request.title = title;
  request.filters = filters;
  request.filter_index = 1;
  request.initial_path = proposed;
  request.default_extension = extension;
  platform::FileDialogAnswer answer = platform::file_dialog(request);
  if (!answer.ok || answer.path.empty()) return false;
  path = answer.path;
  return true;
}

// Writes text to path and tells the user how it went under `caption`.
void save_text_and_report(const std::string& path, const std::string& text, const std::string& caption) {
  std::string error;
  if (platform::write_file(path, text, error)) {
    platform::message_box("Values saved in file " + path, caption, platform::mb_ok | platform::mb_icon_information);
    return;
  }
  platform::run_log_write(error);
  platform::message_box("Failed to save file " + path + "\n" + error, caption, platform::mb_ok | platform::mb_icon_warning);
}

bool cluster_in_range(int32_t k) { return k >= 1 && k <= n_clusters && k <= 4000; }

// Time of event i in ms for the spike-height file.
double sat_time_ms(int32_t i) {
  if (event_times_from_time_stamps()) return double(event_record_time_stamp_ms(i));
  if (n_epochs > 1) return event_time_ms(i);
  if (sampling_frequency <= 0) return 0.0;
  return (double(event_time[i]) + double(event_time_offset[i])) * 1000.0 / double(sampling_frequency);
}

// A time in ms with 2 decimals, right-justified in 14 characters. One of
// 10^11 ms (3.2 years after the first record) or more takes as many
// characters as its digits need, so that no time is cut to the field.
std::string sat_time_field(double ms) {
  const std::string field = format_f(ms, 14, 2);
  if (field.front() != '*') return field;
  const std::string whole = format_f(ms, 64, 2);
  return whole.substr(whole.find_first_not_of(' '));
}

}  // namespace

std::vector<int32_t> pc_value_rows(int32_t n) {
  std::vector<int32_t> rows;
  if (n <= 0) return rows;
  const int32_t s = n / pc_lines_limit;
  rows.reserve(std::size_t((int64_t(n) + s) / (s + 1)));
  for (int64_t j = 0; j < n; j += s + 1) rows.push_back(int32_t(j));
  return rows;
}

namespace {

// The channel cluster k's spike heights are measured on: the centre
// channel of its template; 0 while it has no template.
int32_t sat_channel(int32_t k) {
  if (!cluster_in_range(k) || !template_channels.allocated() || n_template_channels[k] < 1) return 0;
  const int32_t centre = template_channels(k, 1);
  return centre >= 1 && centre <= n_channels ? centre : 0;
}

}  // namespace

std::string sat_values_refusal(int32_t k) {
  if (!cluster_in_range(k)) return "No cluster is shown: there are no values to save";
  if (sat_channel(k) < 1)
    return "Cluster " + std::to_string(k) +
           " has no template yet, so no channel to measure its spike heights on: Review > Recalculate templates "
           "makes one";
  return {};
}

std::string sat_values_text() { return sat_values_text(current_cluster); }

std::string sat_values_text(int32_t k) {
  std::string text;
  const int32_t centre = sat_channel(k);
  if (centre < 1) return text;
  set_setting(current_channel, centre);
  for (int32_t i = 1; i <= n_events; ++i) {
    if (event_cluster[i] != k) continue;
    const double height = double(event_height_on(i, centre)) * double(uv_per_bit);
    text += sat_time_field(sat_time_ms(i)) + "  " + format_f(height, 8, 1) + "\r\n";
  }
  return text;
}

bool pc_values_text(std::string& text, std::string& error) { return pc_values_text(current_cluster, text, error); }

bool pc_values_text(int32_t k, std::string& text, std::string& error) {
  text.clear();
  if (!cluster_in_range(k)) return true;
  const int32_t n = count_cluster_events(k);
  if (n == 0) return true;
  const int32_t dims = pc_dimensions();
  std::vector<float> pc;
  try {
    pc.assign(std::size_t(n) * std::size_t(dims), 0.0f);
  } catch (const std::bad_alloc&) {
    error = "Not enough memory for the principal components of " + std::to_string(n) + " events";
    return false;
  }
  if (!cluster_principal_components(pc.data(), n, k)) {
    error = "Not enough memory to compute the principal components";
    return false;
  }
  // Column-major: component c of row j is pc[c·n + j].
  for (int32_t j : pc_value_rows(n))
    text += format_f(pc[std::size_t(j)], 12, 3) + "  " + format_f(pc[std::size_t(n) + std::size_t(j)], 12, 3) + "\r\n";
  return true;
}

namespace {

// Without a cluster there are no values: said before the file dialog, so
// that no empty file is written and reported as saved (and again after it,
// should another dialog have taken the cluster away meanwhile).
std::string pc_values_refusal(int32_t k) {
  return cluster_in_range(k) ? std::string() : "No cluster is shown: there are no values to save";
}

// Why cluster k has no values to save, found with the sorting state held
// for reading (refused after the commands' wait while running work keeps
// it); said in a box with the state let go. True when the save goes on.
bool values_to_save(int32_t k, const std::string& caption, const std::function<std::string(int32_t)>& refusal) {
  std::string why;
  {
    StateForCommand state(for_reading, "save the values", caption);
    if (state.refused()) return false;
    why = refusal(k);
  }
  if (why.empty()) return true;
  platform::message_box(why, caption, platform::mb_ok);
  return false;
}

// Asks for the file of cluster k's values, makes them with the sorting
// state held for reading (running work may rewrite the events meanwhile:
// refused after the commands' wait), and writes them with it free. A
// cluster without values (`refusal` says why) is named before any file is
// asked for, and again after it, should another dialog have changed the
// clusters meanwhile.
void save_cluster_values(int32_t k, const std::string& caption, const std::string& title,
                         const std::function<std::string(int32_t)>& refusal,
                         const std::function<bool(int32_t, std::string&, std::string&)>& values) {
  if (!values_to_save(k, caption, refusal)) return;
  std::string path;
  if (!ask_save_name(title, value_filters, "txt", recording_folder(), path)) return;
  std::string text, error;
  bool made = false;
  {
    StateForCommand state(for_reading, "save the values", caption);
    if (state.refused()) return;
    const std::string why = refusal(k);
    if (!why.empty()) {
      state.unlock();
      platform::message_box(why, caption, platform::mb_ok);
      return;
    }
    made = values(k, text, error);
  }
  if (!made) {
    platform::message_box("Failed to save file " + path + "\n" + error, caption,
                          platform::mb_ok | platform::mb_icon_warning);
    return;
  }
  save_text_and_report(path, text, caption);
}

}  // namespace

void save_sat_values() {
  // The heights of the cluster the window shows (as for the components
  // below), and of that cluster throughout: a dialog opened over the
  // window may make another cluster current while the file is asked for.
  const int32_t shown = window_cluster(sat_unit);
  save_cluster_values(shown >= 1 ? shown : current_cluster, "Save SAT data", "Save spike amplitude-time values",
                      sat_values_refusal, [](int32_t k, std::string& text, std::string&) {
                        text = sat_values_text(k);
                        return true;
                      });
}

void save_pc_values() {
  // The components of the cluster the window shows (a dialog opened over
  // the one that drew them may have made another cluster current).
  const int32_t shown = window_cluster(pc_unit);
  save_cluster_values(shown >= 1 ? shown : current_cluster, "Save PC values", "Save PC values", pc_values_refusal,
                      [](int32_t k, std::string& text, std::string& error) { return pc_values_text(k, text, error); });
}

void export_feature_matrices() {
  if (n_events == 0 || n_clusters == 0) {
    platform::message_box("No events or clusters not defined yet", "Error", platform::mb_ok);
    return;
  }
  std::string path;
  if (!ask_save_name("Export feature matrices", {{"Data files(*.EFM)", "*.efm"}, {"All files(*.*)", "*.*"}}, "efm",
                     recording_folder(), path))
    return;
  platform::run_log_write("This feature removed for the present");
  platform::run_log_write("Export feature matrices to " + path + " failed");
}

std::string event_noise_bytes(int32_t k, int32_t channel) {
  std::string b;
  if (!cluster_in_range(k) || channel < 1 || channel > n_channels || n_template_points < 1 ||
      !voltage_data.allocated())
    return b;
  auto put_i32 = [&b](int32_t v) {
    char c[4];
    std::memcpy(c, &v, 4);  // little-endian host
    b.append(c, 4);
  };
  const int32_t nt = n_template_points;
  // The events the channel holds, where it holds them (every event of k,
  // but on the records layout of an event-based recording those whose own
  // record is on the channel).
  std::vector<int32_t> at;
  at.reserve(size_t(count_cluster_events(k)));
  for (int32_t i = 1; i <= n_events; ++i) {
    int32_t t = 0;
    if (event_cluster[i] == k && event_sample_on(i, channel, t)) at.push_back(t);
  }
  const int32_t count = int32_t(at.size());
  put_i32(nt);
  put_i32(count);
  put_i32(1);
  put_i32(channel);
  const int64_t lo = voltage_data.lower(0), hi = voltage_data.upper(0);
  b.reserve(b.size() + std::size_t(count) * std::size_t(nt) * 2);
  for (int32_t position : at) {
    for (int32_t j = 0; j < nt; ++j) {
      const int64_t t = int64_t(position) - 49 + j;
      const int16_t v = (t >= lo && t <= hi) ? voltage_data(t, channel) : int16_t(0);
      char c[2];
      std::memcpy(c, &v, 2);
      b.append(c, 2);
    }
  }
  return b;
}

namespace {

// Asks for cluster k's channel until it is in range; false on Cancel.
// `changed` is set when a dialog opened over the question (from a window)
// changed the clusters: cluster k, as the question named it, may then be
// another cluster or none.
bool ask_event_noise_channel(int32_t k, int32_t& channel, bool& changed) {
  std::string reason;
  for (;;) {
    OpenDialog open(event_noise_channel_dialog_id, "Export event noise");
    if (open.refused()) return false;
    open.on_resume([&changed](const DialogChanges& changes) { changed = changed || changes.clusters; });
    platform::Dialog d;
    if (!d.init(event_noise_channel_dialog_id)) return false;
    d.set_text(id_event_noise_prompt, "Input channel # to export for cluster " + std::to_string(k) + ":");
    d.set_text(id_event_noise_reason, reason);
    // A channel typed is checked as it is typed (the box says why one is
    // no channel); OK then asks again with the reason.
    d.set_callback(id_event_noise_channel, [](platform::Dialog& dlg, int id, int) {
      int32_t c = 0;
      typed_integer(dlg, id, 1, n_channels, c);
    });
    if (d.run_modal() != 1 || changed) return false;
    if (typed_integer(d, id_event_noise_channel, 1, n_channels, channel)) return true;
    reason = "Channel must be 1.." + std::to_string(n_channels);
  }
}

}  // namespace

void export_event_noise() {
  if (n_clusters < 1) return;
  const std::string caption = "Export event noise";
  if (n_template_points < 1 || !voltage_data.allocated()) {
    platform::message_box("No recording or templates in memory", caption, platform::mb_ok | platform::mb_icon_warning);
    return;
  }
  namespace fs = std::filesystem;
  std::string first;
  const std::string first_name = "event_noise_for_cluster 1.bin";
  std::string folder = recording_folder();
  if (!ask_save_name("Choose the folder of the event noise files", {{"Binary files(*.BIN)", "*.bin"}}, "bin",
                     folder.empty() ? first_name : (fs::path(folder) / first_name).string(), first))
    return;
  folder = fs::path(first).parent_path().string();
  // The files are named by the clusters' numbers when the export began: a
  // dialog opened over a question that changes the clusters ends the
  // export, so that no channel is used for a cluster it was not typed for
  // and no file holds another cluster than its name says.
  const int32_t n = n_clusters;
  for (int32_t k = 1; k <= n && k <= 4000; ++k) {
    int32_t channel = 0;
    bool changed = false;
    if (!ask_event_noise_channel(k, channel, changed)) {
      platform::run_log_write("Event noise export stopped at cluster " + std::to_string(k));
      if (changed)
        platform::message_box(
            "The clusters were changed in a dialog opened over this export: it ends before cluster " +
                std::to_string(k) + ", so that no channel is used for a cluster it was not typed for. " +
                (k == 1   ? std::string("No file was written")
                 : k == 2 ? std::string("The file of cluster 1 holds that cluster as it was")
                          : "The files of clusters 1 to " + std::to_string(k - 1) + " hold those clusters as they were") +
                "; export again for the clusters as they are now.",
            caption, platform::mb_ok | platform::mb_icon_warning);
      break;
    }
    const std::string path = (fs::path(folder) / ("event_noise_for_cluster " + std::to_string(k) + ".bin")).string();
    std::string error;
    std::string bytes;
    {
      SortingStateLock state(command_lock_wait, for_reading);
      if (!state.owns()) {
        refuse_while_state_busy("export the event noise of cluster " + std::to_string(k), caption);
        break;
      }
      bytes = event_noise_bytes(k, channel);
    }
    if (!platform::write_file(path, bytes, error)) {
      platform::run_log_write(error);
      platform::message_box("Failed to save file " + path + "\n" + error, caption,
                            platform::mb_ok | platform::mb_icon_warning);
      break;
    }
  }
}

void export_cluster_coordinates() {
  std::string path;
  if (!ask_save_name("Export cluster coordinates", value_filters, "txt", recording_folder(), path)) return;
  platform::run_log_write("Saving 0 points");
  std::string error;
  if (!platform::write_file(path, format_i(0, 10) + format_i(3, 10) + "\r\n", error)) platform::run_log_write(error);
  platform::run_log_write("Export cluster coordinates to");
  platform::run_log_write(path);
  platform::run_log_write("failed.");
}

void export_pair_match_values() {
  std::string path;
  if (!ask_save_name("Export pair match values for different measures", value_filters, "txt", recording_folder(), path))
    return;
  std::string error;
  if (!write_pair_measures_table(path, error)) {
    platform::run_log_write(" Save");
    platform::run_log_write(path);
    platform::run_log_write("failed.");
    platform::run_log_write(error);
    return;
  }
  platform::run_log_write("Values saved in");
  platform::run_log_write(path);
}

void install_value_export_hooks() {
  window_hooks.save_sat_values = [](int, int, int, int, int) { save_sat_values(); };
  window_hooks.save_pc_values = [](int, int, int, int, int) { save_pc_values(); };
}
