// Conversion of channels to clusters.
#include "clustering/channel_conversion.h"

#include <algorithm>
#include <cstdio>
#include <string>

#include "clustering/cluster_edits.h"
#include "core/split_settings.h"
#include "core/cluster_arrays.h"
#include "core/cluster_events.h"
#include "core/command_guards.h"
#include "core/event_list.h"
#include "core/event_fate.h"
#include "core/pair_lists.h"
#include "core/preferences.h"
#include "core/program_state.h"
#include "core/recording_model.h"
#include "core/stage_hooks.h"
#include "core/template_settings.h"
#include "core/waveform_marks.h"
#include "graphics/window_units.h"
#include "numerics/number_to_text.h"
#include "platform/platform.h"
#include "templates/cluster_refresh.h"
#include "templates/template_alignment.h"
#include "templates/template_sources.h"

namespace {

std::string i4(int32_t v) { return int_text(v, 4); }

// Grouped mode: one cluster per tetrode, masked channels included.
void form_tetrode_clusters() {
  int32_t kept = 0;
  for (int32_t g = 1; g <= n_tetrodes; ++g) {
    const int32_t k = kept + 1;
    int32_t n = 0;
    for (int32_t i = 1; i <= n_events; ++i) {
      int32_t ch = event_channel[i];
      if (ch >= 1 && ch <= max_channels && channel_group[ch] == g) event_cluster[i] = k, ++n;
    }
    if (n >= min_cluster_size) {
      kept = k;
    } else {
      for (int32_t i = 1; i <= n_events; ++i)
        if (event_cluster[i] == k) event_cluster[i] = 0;
    }
  }
  n_clusters = current_cluster = kept;
  cluster_limit_reached();
}

// Channel mode: one cluster per unmasked channel with enough events.
void form_channel_clusters() {
  int32_t kept = 0;
  n_clusters = 0;
  for (int32_t c = 1; c <= n_channels; ++c) {
    if (channel_masked[c]) continue;
    const int32_t k = kept + 1;
    int32_t n = 0;
    for (int32_t i = 1; i <= n_events; ++i)
      if (event_channel[i] == c) event_cluster[i] = k, ++n;
    if (n >= min_cluster_size) {
      kept = k;
      n_clusters = current_cluster = k;
      if (k >= max_clusters) {
        platform::message_box("Stopping conversion as maximum number of clusters has been reached",
                              "Convert channels to clusters", platform::mb_ok | platform::mb_icon_information);
        break;
      }
    } else {
      for (int32_t i = 1; i <= n_events; ++i)
        if (event_cluster[i] == k) event_cluster[i] = 0;
      if (n > 0)
        platform::run_log_write("  Deleting subthreshold sized cluster on channel " + i4(c) + " with " + i4(n) +
                                " events");
    }
  }
  n_clusters = kept;
}

bool on_template_channels(int32_t k, int32_t ch) {
  if (k < 1 || k > TemplateChannelLists::max_lists || !template_channels.allocated()) return false;
  const int32_t n = std::clamp(n_template_channels[k], 0, TemplateChannelLists::list_length);
  const int32_t* list = template_channels.list(k);
  return std::find(list, list + n, ch) != list + n;
}

}  // namespace

void convert_channels_to_clusters_auto(const std::function<bool()>& stop) {
  // Writes event_cluster, n_clusters, current_cluster, the comments, split
  // sigmas and spare values, the window marks and ellipses, and through the
  // alignment and deletions the templates, channel lists, positions and
  // pair lists.
  clear_unit_comments();
  // Every cluster is made afresh: nothing drawn on the clusters replaced
  // stays under their numbers.
  clear_all_cluster_marks();
  platform::run_log_write("");
  platform::run_log_write("Forming clusters based on initial channel assignments of events");
  current_cluster = 0;
  for (int32_t i = 1; i <= n_events; ++i) event_cluster[i] = 0;
  cluster_spare1.fill(0.0f);
  cluster_split_sigma.fill(0.0f);
  // The pair status lists described the clusters being replaced.
  reset_pair_status_lists();
  if (electrode_type == 4 && force_one_cluster_per_tetrode)
    form_tetrode_clusters();
  else
    form_channel_clusters();
  report_unclustering(UnclusteringStep::conversion_small_channel);
  align_all_templates({}, stop);
  // The new clusters all need templates, also those the alignment, stopped,
  // left as they were.
  if (stop && stop()) make_all_templates();
  int32_t far = 0;
  for (int32_t i = 1; i <= n_events; ++i) {
    const int32_t k = event_cluster[i];
    if (k != 0 && !on_template_channels(k, event_channel[i])) event_cluster[i] = 0, ++far;
  }
  report_unclustering(UnclusteringStep::conversion_far);
  platform::run_log_write("# of events far from their template channel =" + std::to_string(far));
  if (far > 0) {
    platform::run_log_write("deleting these events");
    int32_t deleted = 0;
    for (int32_t k = 1; k <= n_clusters;) {
      if (count_cluster_events(k) < min_cluster_size) {
        delete_cluster(k);
        ++deleted;
      } else {
        ++k;
      }
    }
    platform::run_log_write(std::to_string(deleted) + " subthreshold sized clusters deleted as a result");
    report_unclustering(UnclusteringStep::conversion_small_cluster);
    // The clusters that lost their far events get templates, channel lists
    // and positions of the events they kept.
    make_stale_templates_again();
  }
  current_cluster = 1;
  if (window_hooks.redraw_voltage_record) window_hooks.redraw_voltage_record();
}

void convert_channels_to_clusters() {
  if (require_recording_data()) return;
  if (n_events == 0) {
    platform::message_box("There are no events to cluster!", "Error", platform::mb_ok | platform::mb_icon_information);
    return;
  }
  if (n_clusters > 0 &&
      platform::message_box("Converting channels to clusters will overwrite all current cluster assignments!",
                            "Are you sure?", platform::mb_yes_no | platform::mb_icon_information) !=
          platform::answer_yes)
    return;
  {
    // The clusters are replaced as a whole: the autosave and running work
    // see them before or after, never half formed.
    StateForCommand state("convert the channels to clusters", "Convert channels to clusters");
    if (state.refused()) return;
    for (int32_t i = 1; i <= n_events; ++i) sub_cluster_assignments[i] = 0;
    convert_channels_to_clusters_auto();
    if (autoscale_voltage_and_positions && cluster_stage_hooks.set_waveform_display_scales)
      cluster_stage_hooks.set_waveform_display_scales();
  }
  platform::message_box("Events clustered by channel, " + int_text(n_clusters, 4) +
                            (n_clusters == 1 ? " cluster found." : " clusters found."),
                        "Done!", platform::mb_ok | platform::mb_icon_information);
}
