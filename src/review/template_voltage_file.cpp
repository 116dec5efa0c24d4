// The template voltage file of the cluster the waveform window shows.
#include "review/template_voltage_file.h"

#include <string>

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

TemplateVoltageFile write_template_voltages_file(int32_t k, const std::string& path, std::string& error) {
  std::string text;
  {
    // The cluster and its template are read with the state held for
    // reading (running work may rewrite them meanwhile); the file is
    // written with it free.
    SortingStateLock state(command_lock_wait, for_reading);
    if (!state.owns()) {
      error = "running work is changing the sorting state";
      return TemplateVoltageFile::state_busy;
    }
    if (k < 1 || k > n_clusters) {
      error = "no cluster is shown";
      return TemplateVoltageFile::no_template;
    }
    const int32_t c = centre_channel_of(k);
    if (c < 1) {
      error = "cluster " + std::to_string(k) + " has no template yet: Review > Recalculate templates makes one";
      return TemplateVoltageFile::no_template;
    }
    set_setting(current_channel, c);
    text = template_voltage_text(k);
  }
  return platform::write_file(path, text, error) ? TemplateVoltageFile::written : TemplateVoltageFile::not_written;
}

void save_template_voltages() {
  // The template of the cluster the window shows (a dialog opened over the
  // one that drew it may have made another cluster current). Whether it
  // has one is read with the state held, before the file dialog and again
  // after it: the state is never held while the user is asked.
  const int32_t shown = window_cluster(cluster_waveform_unit);
  const int32_t k = shown >= 1 ? shown : current_cluster;
  // A cluster without a template is named before any file is asked for;
  // the state is let go before the box.
  bool has_template = false;
  {
    StateForCommand state(for_reading, "save the template voltages", "Save template data");
    if (state.refused()) return;
    has_template = k >= 1 && k <= n_clusters && centre_channel_of(k) >= 1;
  }
  if (!has_template) {
    platform::message_box(k >= 1 && k <= n_clusters ? "Cluster " + std::to_string(k) +
                                                          " has no template yet: Review > Recalculate templates makes one"
                                                    : std::string("No cluster is shown"),
                          "Save template data", platform::mb_ok | platform::mb_icon_information);
    return;
  }
  platform::FileDialogRequest r;
  r.save = true;
  r.title = "Save template voltage values on central channel";
  r.filters = {{"Text files(*.TXT)", "*.txt"}, {"Data files(*.DAT)", "*.dat"}, {"All files(*.*)", "*.*"}};
  r.filter_index = 1;
  r.default_extension = "txt";
  const platform::FileDialogAnswer a = platform::file_dialog(r);
  if (!a.ok) return;
  std::string error;
  switch (write_template_voltages_file(k, a.path, error)) {
    case TemplateVoltageFile::written:
      platform::message_box("Values saved in file " + a.path, "Save template data",
                            platform::mb_ok | platform::mb_icon_information);
      return;
    case TemplateVoltageFile::state_busy:
      refuse_while_state_busy("save the template voltages", "Save template data");
      return;
    case TemplateVoltageFile::no_template:
    case TemplateVoltageFile::not_written:
      platform::message_box("Failed to save file " + a.path + " (" + error + ")", "Save template data",
                            platform::mb_ok | platform::mb_icon_information);
      return;
  }
}
