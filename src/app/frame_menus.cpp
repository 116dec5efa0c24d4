// The frame's menus, toolbar and mouse-wheel zoom. Menu items and toolbar
// buttons run their command routines through the command table; the
// recent-file block of the File menu is filled from the recent-file list.
// Reads and writes: the display scales of the waveform, sorted-waveform and
// voltage-record windows (wheel), the toolbar state.
#include "app/frame_menus.h"

#include <algorithm>
#include <cmath>
#include <fstream>

#include "core/setting_ranges.h"
#include "core/display_settings.h"
#include "core/event_list.h"
#include "core/program_state.h"
#include "core/settings_guard.h"
#include "numerics/number_to_text.h"
#include "numerics/small_conversions.h"
#include "graphics/off_screen_image.h"
#include "graphics/window_layout.h"
#include "graphics/window_units.h"
#include "displays/cluster_waveforms.h"
#include "displays/pair_display.h"
#include "displays/sorted_waveforms.h"
#include "displays/voltage_record.h"
#include "platform/platform.h"
#include "app/command_table.h"
#include "app/recent_files.h"

// Builds the menu bar and toolbar, hands them to the platform together with the wheel handler, and
// holds the actions behind them. setup_menus is the entry point: it reads the recent-file list
// before composing the File menu, since that menu's length depends on it. Clicks then run routines
// fetched by name from the command table, while wheel notches rescale the focused window, each new
// scale being checked against its setting range before the redraw. The remaining routines stand
// apart: a count of unclustered events, a list filter, a comparison of two text files and the
// reopening of the focused window's dialog.
bool debug_mode = false;
// Equals the number of fixed entries, separators included, that build_file_menu places before the
// recent files, which makes it the zero-based position of the first one. An entry added to that
// fixed part needs this value raised, here and in setup_menus.
int32_t recent_menu_position = 10;
int32_t n_recent_menu_items = 0;

namespace {

// The routine is looked up while the menu is built, not when it is clicked. An unknown name still
// yields a visible item, with an empty action that commands_without_routine will list.
platform::MenuItem item(const std::string& label, const std::string& routine) {
  platform::MenuItem it;
  it.label = label;
  it.routine = routine;
  it.action = command_action(routine, label);
  return it;
}

platform::MenuItem separator() {
  platform::MenuItem it;
  it.separator = true;
  return it;
}

std::string trimmed_path(const std::string& p) {
  std::string s = p;
  while (!s.empty() && (s.back() == ' ' || s.back() == '\0')) s.pop_back();
  // Trailing blanks and NULs are already gone, so a NUL found here lies inside the text and ends
  // it as it would a C string: "a.tsf", NUL, "old" becomes "a.tsf". Blanks inside a path are kept.
  auto nul = s.find('\0');
  if (nul != std::string::npos) s.resize(nul);
  return s;
}

}  // namespace

// Numbers run from 1 to 10. The tenth is written "1&0" so that its access key is the digit 0;
// "&10" would make it 1, the key of the first entry.
std::string recent_file_label(int k, const std::string& path) {
  std::string prefix = k == 10 ? std::string("1&0: ") : "&" + std::to_string(k) + ": ";
  return prefix + trimmed_path(path);
}

// Composes the File menu from the fixed commands, up to ten recent files and Exit. Paths come in a
// zero-based vector, while labels and actions use numbers from 1.
platform::Menu build_file_menu(const std::vector<std::string>& recent) {
  platform::Menu m;
  m.title = "&File";
  m.items = {
      item("&Open a recording file", "open_recording_menu"),
      item("Open &work file", "open_work_file_menu"),
      item("&Close", "close_file_menu"),
      item("&Save work file", "save_work_file_menu"),
      item("Save &bitmap", "save_bitmap"),
      separator(),
      item("&Print", "print_window"),
      separator(),
      item("Pre&ferences", "preferences_dialog"),
      separator(),
  };
  int n = std::min<int>(int(recent.size()), 10);
  for (int k = 1; k <= n; ++k) {
    platform::MenuItem it;
    it.label = recent_file_label(k, recent[size_t(k - 1)]);
    it.routine = "open_recent_file";
    // Captures the number by value and not the path, so the order of the labels has to match the
    // order of the recent-file list when the item is clicked.
    it.action = [k] { open_recent_file(k); };
    m.items.push_back(it);
  }
  // The fixed part already ends with a separator. Adding this one for an empty list would put two
  // in a row above Exit.
  if (n >= 1) m.items.push_back(separator());
  m.items.push_back(item("E&xit", "exit_program"));
  return m;
}

// Returns the menus to the right of File, in display order. The development entries are left out
// altogether in the release layout, not greyed, so item positions within a menu differ between the
// two layouts.
std::vector<platform::Menu> build_other_menus(bool release_layout) {
  const bool dev = !release_layout;
  std::vector<platform::Menu> menus;

  platform::Menu view{"&View", {}};
  view.items.push_back(item("&Messages", "show_messages_dialog"));
  view.items.push_back(item("&Acquisition properties", "acquisition_properties_dialog"));
  view.items.push_back(item("&Voltage record", "voltage_display_dialog"));
  if (dev) {
    view.items.push_back(item("&HP spectrum", "hp_spectrum_dialog"));
    view.items.push_back(item("&Template image", "view_template_image"));
  }
  view.items.push_back(item("Sorted &waveforms", "sorted_waveforms_dialog"));
  view.items.push_back(item("&Sorting statistics", "sorting_summary_dialog"));
  menus.push_back(view);

  menus.push_back({"&Pre-process",
                   {item("&Transform/filter", "transform_filter_dialog"),
                    item("&Channel check", "channel_check_dialog"),
                    item("&Event detection", "event_detection_dialog")}});

  platform::Menu sort{"&Sort",
                      {item("&Autosort", "autosort_dialog"), item("&Guided merge/split", "guided_merge_dialog"),
                       item("&Convert channels to clusters", "convert_channels_to_clusters"),
                       item("&Make status &lists", "make_status_lists_dialog"),
                       item("S&trategy", "sorting_strategy_dialog")}};
  if (dev) sort.items.push_back(item("Export feature matrices", "export_feature_matrices"));
  menus.push_back(sort);

  platform::Menu review{"&Review",
                        {item("&View, clean and split clusters", "view_clean_split_clusters"),
                         item("&Compare cluster pairs", "compare_cluster_pairs_dialog"),
                         item("&Auto/cross-correlation", "cross_correlation_dialog"),
                         item("&Realign", "realign_dialog"),
                         item("Recalculate &templates", "recalculate_templates"),
                         item("&Spatio-temporal spike view", "spatiotemporal_view_dialog"),
                         item("&Post-processing", "post_process_dialog")}};
  if (dev) {
    review.items.push_back(item("&Test decisions", "test_decisions"));
    review.items.push_back(item("&Manage clusters", "manage_clusters"));
    review.items.push_back(item("&ISI Height plot", "isi_height_dialog"));
    review.items.push_back(item("&Autocorrelation vs time plot", "acf_vs_time_dialog"));
  }
  menus.push_back(review);

  platform::Menu exp{"&Export", {item("&Sorted spike files", "export_spike_files_dialog")}};
  if (dev) {
    exp.items.push_back(item("&Import events from ptcs file", "import_ptcs_events"));
    exp.items.push_back(item("&Export event noise for covariance matrices", "export_event_noise"));
    exp.items.push_back(item("&Make test waveform", "make_test_waveform_dialog"));
    exp.items.push_back(item("E&vent amplitude distribution", "amplitude_distribution_dialog"));
    exp.items.push_back(item("Export LFP values as .tsf file", "export_lfp_tsf"));
  }
  menus.push_back(exp);

  menus.push_back({"&Windows", {item("&Cascade", "cascade_windows"), item("&Auto-arrange", "auto_arrange_windows")}});
  menus.push_back({"&Help", {item("&Getting started", "show_getting_started"), item("&About", "show_about_box")}});
  return menus;
}

void toolbar_select_rectangle() {
  // A check button: pressed, it stays down while the selection is made;
  // the selection enables "Copy to clipboard" (40007) when it ends.
  platform::set_tool_state(40004, true, true);
  // Called without a test for an empty action, so the table has to keep this name; the same holds
  // for the copy routine below.
  command_action("select_window_region", "Select rectangle")();
}

void toolbar_copy_to_clipboard() {
  command_action("copy_selection_to_clipboard", "Copy to clipboard")();
  // Once the copy is done the selection button comes up again but stays usable, while the copy
  // button is disabled until another selection enables it.
  platform::set_tool_state(40004, true, false);
  platform::set_tool_state(40007, false, false);
}

// Builds the buttons in the order of the entry table. The command ids do not follow that order;
// they serve to address a button later through set_tool_state, so the ids used in the two toolbar
// routines above must match the ones here.
std::vector<platform::ToolButton> build_toolbar() {
  struct Entry {
    int image;
    int id;
    const char* tooltip;
    const char* routine;
  };
  static const Entry entries[] = {
      {0, 40006, "Open a data file", "open_recording_menu"},
      {1, 40002, "Open a work file", "open_work_file_menu"},
      {2, 40003, "Save work file", "save_work_file_menu"},
      {3, 40004, "Select rectangle", "select_window_region"},
      {4, 40007, "Copy to clipboard", "copy_selection_to_clipboard"},
      {5, 40008, "Pre-process and filter", "transform_filter_dialog"},
      {6, 40010, "Check channel integrity", "channel_check_dialog"},
      {7, 40013, "Event detection", "event_detection_dialog"},
      {8, 40012, "Sort", "autosort_dialog"},
      {9, 40014, "Guided merge and split", "guided_merge_dialog"},
      {10, 40016, "View sorted waveforms, clean and split clusters", "view_clean_split_clusters"},
      {11, 40018, "Compare cluster pairs", "compare_cluster_pairs_dialog"},
      {12, 40021, "Post-processing: clean and recover lost events", "post_process_dialog"},
      {13, 40022, "Save or export sorted data", "export_spike_files_dialog"},
  };
  std::vector<platform::ToolButton> buttons;
  for (const Entry& e : entries) {
    platform::ToolButton b;
    b.image = e.image;
    b.command_id = e.id;
    b.tooltip = e.tooltip;
    b.routine = e.routine;
    // These two buttons change tool states around their command, so they get the wrappers above
    // instead of the bare table routine.
    if (e.id == 40004) {
      b.check_button = true;
      b.action = toolbar_select_rectangle;
    } else if (e.id == 40007) {
      // Nothing is selected at start-up, so there is nothing to copy yet.
      b.enabled = false;
      b.action = toolbar_copy_to_clipboard;
    } else {
      b.action = command_action(e.routine, e.tooltip);
    }
    buttons.push_back(std::move(b));
  }
  return buttons;
}

// Rebuilds everything from the current recent-file list and replaces what the platform holds. The
// build switch decides release_version, which has to be set before build_other_menus receives it.
void setup_menus() {
#if defined(BW_DEVELOPMENT_MENUS) && BW_DEVELOPMENT_MENUS
  release_version = false;
#else
  release_version = true;
#endif
  debug_mode = false;

  recent_menu_position = 10;
  read_recent_file_list();
  std::vector<std::string> recent;
  // Bounds the count before it is used as an index: a negative count gives an empty list and more
  // than ten gives ten. recent_files is read from element 1.
  int32_t n = std::clamp(n_recent_files, 0, 10);
  for (int32_t k = 1; k <= n; ++k) recent.push_back(recent_files[k]);
  std::vector<platform::Menu> menus;
  menus.push_back(build_file_menu(recent));
  // Agrees with the number of items build_file_menu added, because both stop at ten.
  n_recent_menu_items = n;
  auto others = build_other_menus(release_version);
  menus.insert(menus.end(), others.begin(), others.end());
  platform::set_menu_bar(std::move(menus));
  platform::set_toolbar(build_toolbar());
  platform::set_status_bar_visible(false);
  platform::set_wheel_handler(mouse_wheel_handler);
}

// One notch changes the spacing by a fifth, but by at least 2, so that small spacings still move.
// 50 goes up to 60 or down to 40, yet 40 goes up to 48: a notch up does not exactly undo a notch
// down.
int32_t wheel_channel_spacing(int32_t s, int delta) {
  int32_t step = std::max<int32_t>(int32_t(0.2f * float(s)), 2);
  // Up to the largest spacing a trace layout holds (which the settings
  // files read back): beyond it the offsets of the traces would not fit.
  const int32_t top = int32_t(setting_range("voltage_channel_spacing").hi);
  // The sum is formed in 64 bits so that it cannot overflow before it is cut to the top. A spacing
  // already at or above the top is returned as it is, not pulled down.
  if (delta > 0) return s >= top ? s : int32_t(std::min<int64_t>(int64_t(s) + step, top));
  // Below 12 there is no further shrinking. 12 goes to 10 and 13 to 11, so a notch never leads
  // below 10.
  if (delta < 0 && s >= 12) return s - step;
  return s;
}

namespace {

// A scale the wheel moves to z: taken when the settings files read z back
// (finite, above 0 and not below the smallest normal real); otherwise the
// scale stays as it is, so that a scale near either end of what they hold
// is never carried to infinity or to 0, from which no notch comes back.
bool take_zoomed(float& scale, float z, const char* setting) {
  // A value that the range would alter is refused, not clipped, which is why the test is for
  // equality.
  if (!std::isfinite(z) || held_in_setting_range(setting, double(z)) != double(z)) return false;
  scale = z;
  return true;
}

bool wheel_zoom(float& scale, float factor, const char* setting) { return take_zoomed(scale, scale * factor, setting); }

}  // namespace

// Zooms the window that has the focus, and only while the pointer is over it; other units are
// ignored. Units 34 and 38 share their scales, unit 46 has its own three, and unit 30 also moves
// its start and trace offset to hold the point under the cursor.
void mouse_wheel_handler(int delta, int screen_x, int screen_y) {
  int unit = platform::focused_unit();
  if (unit != 30 && unit != 34 && unit != 38 && unit != 46) return;
  // The pointer and the window's outer rectangle, both on the screen; the
  // rectangle's edges count as inside.
  platform::UnitRect r = platform::unit_screen_rect(unit);
  if (r.width <= 0 || screen_x < r.x || screen_x > r.x + r.width || screen_y < r.y || screen_y > r.y + r.height)
    return;

  constexpr float f = 1.1040895f;  // 2^(1/7)
  // Only the sign of delta counts, not its size. Seven notches one way double or halve a scale,
  // and an equal number back restores it apart from rounding.
  const float k = delta < 0 ? 1.0f / f : f;
  if (unit == 34 || unit == 38) {
    {
      // The inner block ends the guard before the redraw below; it covers just the writes to the
      // scales. The other two branches are arranged in the same way.
      SettingsEdit guard;
      wheel_zoom(pixels_per_uv, k, "pixels_per_uv");
      wheel_zoom(pixels_per_msec, k, "pixels_per_msec");
      wheel_zoom(pixels_per_micron_x, k, "pixels_per_micron_x");
      wheel_zoom(pixels_per_micron_y, k, "pixels_per_micron_y");
    }
    if (unit == 34)
      redraw_panned_cluster_waveforms();
    else
      redraw_panned_pair_display();
    return;
  }
  if (unit == 46) {
    {
      SettingsEdit guard;
      // Each of the three is zoomed, whatever the others did.
      const bool by_spacing = wheel_zoom(sorted_display_channel_spacing, k, "sorted_display_channel_spacing");
      const bool by_ms = wheel_zoom(sorted_display_ms_scale, k, "sorted_display_ms_scale");
      const bool by_uv = wheel_zoom(sorted_display_uv_scale, k, "sorted_display_uv_scale");
      // Combined only after the three calls have run. Joining the calls themselves with || would
      // stop at the first success and leave the other scales unzoomed.
      const bool zoomed = by_spacing || by_ms || by_uv;
      // Scales set by hand, as the Sorted waveforms dialog's up-downs set
      // them: Autoscale goes off, so that its next opening keeps the zoom.
      if (zoomed) sorted_display_autoscale = false;
    }
    browse_sorted_display(46);
    return;
  }
  // Unit 30, the voltage record: trace spacing in steps, the scales follow
  // so that the sample and trace under the cursor stay under it.
  image_init(window_layout.voltage_win_width, window_layout.voltage_win_height);
  int32_t s = voltage_channel_spacing;
  // The spacing is the divisor of the ratios below, so zero must not get past this point.
  if (s < 1) return;  // no spacing to scale from
  int32_t s2 = wheel_channel_spacing(s, delta);
  float r_scale = float(s2) / float(s);
  {
    SettingsEdit guard;
    voltage_channel_spacing = s2;
    // Any scale typed is kept; one the ratio would carry past what the
    // settings files hold (beyond the largest real, below the smallest
    // normal one) stays as it is.
    const double ratio = double(s2) / double(s);
    take_zoomed(voltage_display_scale, float(double(voltage_display_scale) * ratio), "voltage_display_scale");
    // The old time scale is kept because the shift of the start needs both the old and the new
    // one.
    const float t = voltage_time_scale;
    take_zoomed(voltage_time_scale, float(double(t) * ratio), "voltage_time_scale");
    // Read back instead of computed, since take_zoomed may have refused the change. The two are
    // then equal and the shift below comes to 0.
    const float t2 = voltage_time_scale;
    if (t > 0.0f && t2 > 0.0f) {
      float dx = float(screen_x - r.x - 22);
      // The cursor is over sample start + dx / t, and the new start must give the same sample with
      // t2, hence a shift of dx * (t2 - t) / (t * t2). With start 1000, dx 300 and a scale going
      // from 1 to 1.2, the shift is 50: sample 1300 is under the cursor before, and 1050 + 300 /
      // 1.2 is 1300 again.
      double start = double(voltage_display_start) + 0.5 + double(dx) / double(t) * double(t2 - t) / double(t2);
      // A typed time scale near 0 may put the start past any sample index.
      voltage_display_start = int32_t(std::clamp(std::trunc(start), 1.0, 2147483647.0));
    }
    // Distance of the pointer from the trace offset. It stretches with the spacing, so the offset
    // has to move back by dy * (r_scale - 1): for dy 100 and a spacing going from 50 to 60, about
    // 20 pixels.
    float dy = float(screen_y - r.y - 27 - voltage_trace_offset);
    voltage_trace_offset = trunc_to_int(float(voltage_trace_offset) - 0.5f - dy * (r_scale - 1.0f));
  }
  browse_voltage_window();
}

// Events are numbered from 1, and cluster 0 stands for no cluster. An empty event list reports 0 %
// without dividing by zero. The beep sounds as soon as a single event is unclustered, however
// small the share.
void count_unclustered_events() {
  int32_t none = 0;
  for (int32_t i = 1; i <= n_events; ++i) none += event_cluster[i] == 0;
  const float percent = n_events > 0 ? float(100.0 * double(none) / double(n_events)) : 0.0f;
  platform::run_log_write("Events in no cluster:" + real_text(percent, 8) + " %," + int_text(none, 10) + " events");
  if (percent != 0.0f) platform::beep(1000, 100);
}

// Compacts the list in place and keeps the order of what remains: removing 4 from 4, 7, 4, 9
// leaves 7, 9 and a count of 2. Elements beyond the count hold leftover values and must not be
// read as part of the list. n is passed by value, so the caller may give the same variable for n
// and count.
void remove_value_from_list(int32_t* list, int32_t n, int32_t value, int32_t& count) {
  count = 0;
  if (list == nullptr || n <= 0) return;
  count = int32_t((list + n) - std::remove(list, list + n, value));
}

// An empty string means that the unit has no dialog to open, and open_dialog_of_active_window then
// does nothing. The names returned have to be keys of the command table.
std::string dialog_routine_of_unit(int unit) {
  switch (unit) {
    case voltage_unit: return "voltage_display_dialog";
    case cluster_waveform_unit: return "view_clean_split_clusters";
    case comparison_unit: return "compare_cluster_pairs_dialog";
    case event_display_unit: return "sorted_waveforms_dialog";
    case cross_correlogram_unit: return "cross_correlation_dialog";
    default: return "";
  }
}

void open_dialog_of_active_window() {
  const std::string routine = dialog_routine_of_unit(platform::focused_unit());
  if (routine.empty()) return;
  if (const auto action = command_action(routine, routine)) action();
}

// Compares the two files line by line and writes the differences to the run log. If the first
// cannot be read the second is not tried, and nothing is compared.
void compare_overlap_files() {
  auto read_lines = [](const std::string& name, std::vector<std::string>& lines) {
    std::ifstream in(program_file(name));
    if (!in) {
      platform::run_log_write("Cannot read " + name);
      return false;
    }
    for (std::string line; std::getline(in, line);) {
      // getline drops only the line feed, so a file with CR LF endings would otherwise differ from
      // one without.
      if (!line.empty() && line.back() == '\r') line.pop_back();
      // Pads or cuts each line to 46 characters, so missing trailing blanks do not count as a
      // difference and text beyond column 46 is not compared.
      line.resize(46, ' ');
      lines.push_back(line);
    }
    return true;
  };
  std::vector<std::string> debug, release;
  if (!read_lines("overlap_debug.txt", debug) || !read_lines("overlap_release.txt", release)) return;
  int32_t mismatches = 0;
  // Covers just the lines both files have and stops after 16 mismatches to keep the log short.
  // Surplus lines in the longer file are not mismatches; the length message below reports them.
  for (size_t i = 0; i < std::min(debug.size(), release.size()) && mismatches < 16; ++i)
    if (debug[i] != release[i]) {
      ++mismatches;
      platform::run_log_write("mismatch at line " + std::to_string(i + 1) + " " + debug[i] + " " + release[i]);
    }
  if (debug.size() != release.size())
    platform::run_log_write("overlap_debug.txt has " + std::to_string(debug.size()) + " lines, overlap_release.txt " +
                            std::to_string(release.size()));
}
