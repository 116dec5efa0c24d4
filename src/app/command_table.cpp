// The table of command routines that menu items and toolbar buttons run.
#include "app/command_table.h"

#include <map>

#include "acf/acf_dialog.h"
#include "analyses/amplitude_distribution_dialog.h"
#include "analyses/cross_correlation_dialog.h"
#include "analyses/isi_height_tool.h"
#include "autosort/autosort_dialog.h"
#include "autosort/make_status_lists_dialog.h"
#include "autosort/sorting_strategy_dialog.h"
#include "autosort/sorting_summary_dialog.h"
#include "autosort/test_decisions.h"
#include "clustering/channel_conversion.h"
#include "conditioning/transform_filter_dialog.h"
#include "detection/event_detection_dialog.h"
#include "graphics/rectangle_selection.h"
#include "graphics/window_layout.h"
#include "pairs/compare_pairs_dialog.h"
#include "review/cluster_view_dialog.h"
#include "pairs/guided_merge_dialog.h"
#include "templates/template_recalculation.h"
#include "displays/sorted_waveforms_dialog.h"
#include "displays/spatiotemporal_view.h"
#include "displays/template_image.h"
#include "displays/voltage_dialog.h"
#include "persistence/export_spike_files.h"
#include "persistence/ptcs_import.h"
#include "persistence/work_file_commands.h"
#include "persistence/test_waveform_dialog.h"
#include "persistence/lfp_export.h"
#include "persistence/value_exports.h"
#include "platform/platform.h"
#include "core/message_log.h"
#include "app/open_recording.h"
#include "app/about_box.h"
#include "app/acquisition_properties_dialog.h"
#include "app/help_pages.h"
#include "app/preferences_dialog.h"
#include "conditioning/channel_check_dialog.h"
#include "conditioning/hp_spectrum.h"
#include "templates/realign_dialog.h"
#include "review/manage_clusters_dialog.h"
#include "review/post_process_dialog.h"
#include "app/startup.h"

namespace {

// Binds command names to callables, so that menu and toolbar code can attach a command by string
// without including each dialog's header. command_available and command_action look names up in
// one shared table that is built on first use and not altered afterwards. commands_without_routine
// works from the other end: it walks the menu bar and toolbar the platform currently holds and
// lists entries whose action is empty, so its result means something only after setup_menus has
// installed them.
const std::map<std::string, std::function<void()>>& built_routines() {
  // A function-local static is built once, on the first call, and C++ guarantees that even when
  // two threads arrive together. Each lambda delays its call until the command is run; building
  // the table opens nothing. Keys must be unique: a name written twice would silently keep just
  // one of its entries.
  static const std::map<std::string, std::function<void()>> table = {
      {"show_messages_dialog", [] { show_messages_dialog(); }},
      {"preferences_dialog", [] { preferences_dialog(); }},
      {"acquisition_properties_dialog", [] { acquisition_properties_dialog(); }},
      {"show_getting_started", [] { show_getting_started(); }},
      {"show_about_box", [] { show_about_box(); }},
      {"channel_check_dialog", [] { channel_check_dialog(); }},
      {"hp_spectrum_dialog", [] { hp_spectrum_dialog(); }},
      {"realign_dialog", [] { realign_dialog(); }},
      // Autosort and the status lists.
      {"sorting_strategy_dialog", [] { sorting_strategy_dialog(); }},
      {"make_status_lists_dialog", [] { make_status_lists_dialog(); }},
      {"sorting_summary_dialog", [] { sorting_summary_dialog(); }},
      {"autosort_dialog", [] { autosort_dialog(); }},
      {"test_decisions", [] { test_decisions(); }},
      // The others.
      {"exit_program", [] { exit_program(); }},
      {"guided_merge_dialog", [] { guided_merge_dialog(); }},
      {"compare_cluster_pairs_dialog", [] { compare_cluster_pairs_dialog(); }},
      {"acf_vs_time_dialog", [] { acf_vs_time_dialog(); }},
      {"select_window_region", [] { select_window_region(); }},
      {"copy_selection_to_clipboard", [] { copy_selection_to_clipboard(); }},
      {"auto_arrange_windows", [] { auto_arrange_windows(); }},
      {"transform_filter_dialog", [] { transform_filter_dialog(); }},
      {"event_detection_dialog", [] { event_detection_dialog(); }},
      {"open_recording_menu", [] { open_recording_menu(); }},
      {"close_file_menu", [] { close_file_menu(); }},
      {"save_bitmap", [] { platform::save_active_window_bitmap(); }},
      {"print_window", [] { platform::print_active_window(); }},
      {"cascade_windows", [] { platform::cascade_windows(); }},
      {"voltage_display_dialog", [] { voltage_display_dialog(); }},
      {"open_work_file_menu", [] { open_work_file_menu(); }},
      {"save_work_file_menu", [] { save_work_file_menu(); }},
      {"recalculate_templates", [] { recalculate_templates(); }},
      {"convert_channels_to_clusters", [] { convert_channels_to_clusters(); }},
      {"sorted_waveforms_dialog", [] { sorted_waveforms_dialog(); }},
      {"spatiotemporal_view_dialog", [] { spatiotemporal_view_dialog(); }},
      {"view_template_image", [] { view_template_image(); }},
      {"cross_correlation_dialog", [] { cross_correlation_dialog(); }},
      {"isi_height_dialog", [] { isi_height_dialog(); }},
      {"amplitude_distribution_dialog", [] { amplitude_distribution_dialog(); }},
      {"export_spike_files_dialog", [] { export_spike_files_dialog(); }},
      {"import_ptcs_events", [] { import_ptcs_events(); }},
      {"make_test_waveform_dialog", [] { make_test_waveform_dialog(); }},
      {"view_clean_split_clusters", [] { view_clean_split_clusters(); }},
      {"post_process_dialog", [] { post_process_dialog(); }},
      {"manage_clusters", [] { manage_clusters(); }},
      {"export_event_noise", [] { export_event_noise(); }},
      {"export_lfp_tsf", [] { export_lfp_tsf(); }},
      {"export_feature_matrices", [] { export_feature_matrices(); }},
  };
  return table;
}

}  // namespace

// Map keys are unique, so count gives 0 or 1. The match is exact and case-sensitive.
bool command_available(const std::string& routine) { return built_routines().count(routine) != 0; }

// Hands out a copy of the stored callable, which a menu item can keep for as long as it lives.
// Calling an empty std::function throws std::bad_function_call, so a caller with a name that may
// be unknown has to test the result first, as open_dialog_of_active_window does.
std::function<void()> command_action(const std::string& routine, const std::string&) {
  auto it = built_routines().find(routine);
  if (it != built_routines().end()) return it->second;
  // nullptr converts to an empty std::function, which tests false; that is the mark
  // commands_without_routine looks for in menu items and buttons.
  return nullptr;
}

// Tests the attached action and does not look the name up again. The recent-file items depend on
// this: their routine name, open_recent_file, is not in the table, but they carry a lambda of
// their own and so are not reported. Separators have no action by design and are skipped.
std::vector<std::string> commands_without_routine() {
  std::vector<std::string> faults;
  for (const platform::Menu& m : platform::menu_bar())
    for (const platform::MenuItem& it : m.items)
      if (!it.separator && !it.action)
        faults.push_back("the menu item " + platform::strip_access_keys(m.title) + " > " +
                         platform::strip_access_keys(it.label) + " has no routine");
  // Buttons are checked in the same way, but a tooltip carries no access-key marks, so it goes
  // into the message unchanged.
  for (const platform::ToolButton& b : platform::toolbar())
    if (!b.action) faults.push_back("the toolbar button " + b.tooltip + " has no routine");
  return faults;
}
