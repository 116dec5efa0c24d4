// The template voltage file of the current cluster.
#include "review/template_voltage_file.h"

#include "core/cluster_arrays.h"
#include "core/command_guards.h"
#include "core/recording_model.h"
#include "core/settings_guard.h"
#include "core/state_lock.h"
#include "core/template_arrays.h"
#include "core/template_settings.h"
#include "detection/detection_settings.h"
#include "graphics/window_units.h"
#include "numerics/edit_descriptors.h"
#include "platform/file_writer.h"
#include "platform/platform.h"

namespace {

int32_t centre_channel_of(int32_t k) {
  if (k < 1 || k > n_clusters || k > TemplateChannelLists::max_lists || !template_channels.allocated() ||
      n_template_channels[k] < 1)
    return 0;
  return template_channels(k, 1);
}

}  // namespace

std::string template_voltage_text(int32_t k) {
  const int32_t c = centre_channel_of(k);
  if (c < 1) return {};
  std::string text;
  for (int32_t p = 1; p <= n_template_points; ++p)
    text += format_i(p, 6) + "  " + format_f(double(cluster_templates(k, c, p) * uv_per_bit), 8, 3) + "\r\n";
  return text;
}

bool write_template_voltages_file(int32_t k, const std::string& path, std::string& error) {
  std::string text;
  {
    // Read with the state held for reading (running work may rewrite the
    // templates meanwhile), written with it free.
    SortingStateLock state(command_lock_wait, for_reading);
    if (!state.owns()) {
      error = "running work is changing the sorting state; save the values when it has finished";
      return false;
    }
    const int32_t c = centre_channel_of(k);
    if (c < 1) {
      error = "no cluster with a template";
      return false;
    }
    set_setting(current_channel, c);
    text = template_voltage_text(k);
  }
  return platform::write_file(path, text, error);
}

void save_template_voltages() {
  // The template of the cluster the window shows (a dialog opened over the
  // one that drew it may have made another cluster current).
  const int32_t shown = window_cluster(cluster_waveform_unit);
  const int32_t k = shown >= 1 ? shown : current_cluster;
  if (centre_channel_of(k) < 1) return;
  platform::FileDialogRequest r;
  r.save = true;
  r.title = "Save template voltage values on central channel";
  r.filters = {{"Text files(*.TXT)", "*.txt"}, {"Data files(*.DAT)", "*.dat"}, {"All files(*.*)", "*.*"}};
  r.filter_index = 1;
  r.default_extension = "txt";
  const platform::FileDialogAnswer a = platform::file_dialog(r);
  if (!a.ok) return;
  std::string error;
  bool written = false;
  {
    StateForCommand state(for_reading, "save the template voltages", "Save template data");
    if (state.refused()) return;
    written = write_template_voltages_file(k, a.path, error);
  }
  if (!written) {
    platform::message_box("Failed to save file " + a.path + " (" + error + ")", "Save template data",
                          platform::mb_ok | platform::mb_icon_information);
    return;
  }
  platform::message_box("Values saved in file " + a.path, "Save template data",
                        platform::mb_ok | platform::mb_icon_information);
}
