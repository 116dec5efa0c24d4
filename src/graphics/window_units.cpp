// The openers of the numbered graphics windows. All follow one procedure:
// reuse the unit's window when it is open at the requested client size,
// otherwise (re-)create it with its title, font and position and register
// its mouse handlers; then apply the unit's finishing step (background,
// clearing, title). Units 48, 49 and 50 remember where the user moved them
// when they are re-created for a new size.
#include "graphics/window_units.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <vector>

#include "graphics/clusters_drawn.h"
#include "graphics/graph_file.h"
#include "graphics/graph_state.h"
#include "core/cluster_arrays.h"
#include "graphics/off_screen_image.h"
#include "graphics/window_layout.h"
#include "numerics/number_to_text.h"
#include "platform/run_log.h"

// Opens the numbered graphics windows and keeps what goes with them: the installed hooks, the
// fonts, the titles and the cluster each picture shows. An opener describes its window in a
// request and passes it to one shared routine, which reuses or re-creates the window, makes it the
// active unit and tells the opener which of the two happened. The opener then does what differs
// per window, such as placing, titling, clearing or noting the cluster. Hooks are read at the time
// of each call, so they must be installed before the first window that needs them opens.
WindowHooks window_hooks;

namespace {
constexpr uint32_t white = 0xFFFFFF;

// Calling an empty std::function throws, so an unset hook gives the fallback instead.
int32_t hook_value(const std::function<int32_t()>& f, int32_t fallback = 0) { return f ? f() : fallback; }

// The cluster whose number the cluster waveform window's title shows.
std::atomic<int32_t> g_cluster_title_cluster{-1};

std::string clip_title(const std::string& t) { return t.size() > 80 ? t.substr(0, 80) : t; }

// The window's background colour becomes colour, and the window is
// cleared to it.
void clear_unit(int32_t unit, uint32_t colour) {
  platform::with_unit_canvas(unit, [&](platform::Canvas& c, platform::Pen& p) {
    // The pen keeps the low 24 bits as its background, while the clear gets the colour as passed
    // in.
    p.background_bgr = colour & 0xFFFFFFu;
    c.clear(colour);
  });
}

// Does not test whether the unit is open; the openers call it straight after opening the window.
void move_unit(int32_t unit, int32_t x, int32_t y) {
  platform::UnitRect r = platform::unit_rect(unit);
  r.x = x;
  r.y = y;
  platform::set_unit_rect(unit, r);
}

// Position of an open unit's window relative to the client area below the
// toolbar; the platform keeps rectangles in those coordinates.
void record_unit_position(int32_t unit) {
  // Units without a place in the layout fall through to the default and change nothing.
  platform::UnitRect r = platform::unit_rect(unit);
  WindowLayout& L = window_layout;
  switch (unit) {
    case voltage_unit: L.voltage_win_x = r.x, L.voltage_win_y = r.y; break;
    case comparison_unit: L.comparison_win_x = r.x, L.comparison_win_y = r.y; break;
    case cluster_waveform_unit: L.cluster_win_x = r.x, L.cluster_win_y = r.y; break;
    case pc_unit: L.pc_win_x = r.x, L.pc_win_y = r.y; break;
    case correlation_unit: L.correlation_win_x = r.x, L.correlation_win_y = r.y; break;
    case sat_unit: L.sat_win_x = r.x, L.sat_win_y = r.y; break;
    default: break;
  }
}

// Filled by position in brace initialisers, so the order of the members is part of the contract.
// Trailing members left out keep their defaults, which mean no cell position and no layout
// position. The layout place is held by pointer, so the value used is the one current when the
// window is finally moved, not the one at the time of the request.
struct OpenRequest {
  int32_t unit = 0;
  int32_t width = 0, height = 0;
  std::string title;
  std::string font;
  int32_t cell_col = -1, cell_row = -1;  // platform position in 8 x 12 character cells
  // The layout position, read after a closing window has recorded its place.
  const int32_t* layout_x = nullptr;
  const int32_t* layout_y = nullptr;
};

// Steps 1 to 4 of every opener; returns true when the window was reused.
bool open_or_reuse(const OpenRequest& q) {
  bool open = platform::unit_is_open(q.unit);
  bool recreated = false;
  if (open) {
    set_active_graphics_unit(q.unit);
    platform::UnitRect r = platform::unit_rect(q.unit);
    // Any difference in client size forces a close and a new window; a window is not resized in
    // place.
    if (r.width != q.width || r.height != q.height) {
      // These three units store their place before the close, because the rectangle is read from
      // the open window. Their openers pass no layout pointers and move the new window themselves,
      // so they must read the layout after this call. For the other units a move by the user since
      // the last save is not recorded here.
      if (q.unit == correlation_unit || q.unit == pc_unit || q.unit == sat_unit) record_unit_position(q.unit);
      platform::close_unit(q.unit);
      open = false;
      recreated = true;
    }
  }
  if (open) {
    // A reused window gets focus and becomes the drawing target, but keeps its title, picture and
    // handlers. Openers whose title can change, or that need an empty window, must see to that
    // after the call.
    platform::focus_unit(q.unit);
    set_active_graphics_unit(q.unit);
    return true;
  }
  platform::UnitConfig cfg;
  cfg.width = q.width;
  cfg.height = q.height;
  cfg.title = clip_title(q.title);
  // An empty font name leaves the default that UnitConfig already holds.
  if (!q.font.empty()) cfg.font = q.font;
  cfg.background_bgr = white;
  // Made again at another size: where this opener puts it (the platform
  // shows only a window made anew clear of the dialogs).
  cfg.recreated = recreated;
  // Both cell coordinates must be non-negative or neither is used. Column 70 and row 35, for
  // example, give x = 560 and y = 420.
  if (q.cell_col >= 0 && q.cell_row >= 0) {
    cfg.x = q.cell_col * 8;
    cfg.y = q.cell_row * 12;
  }
  platform::open_unit(q.unit, cfg);
  platform::focus_unit(q.unit);
  set_active_graphics_unit(q.unit);
  // Handlers are registered when a window is made, not when it is reused. Hooks installed later
  // reach an open window only through another registration.
  register_unit_mouse_handlers(q.unit);
  // The layout place comes last and so wins over the cell position when a request gives both, as
  // for the voltage window.
  if (q.layout_x && q.layout_y) move_unit(q.unit, *q.layout_x, *q.layout_y);
  return false;
}

// Skips unset hooks, so a subsystem that installed nothing leaves that mouse event without a
// handler.
void register_if(int32_t unit, int mask, const platform::MouseHandler& h) {
  if (h) platform::register_mouse_handler(unit, mask, h);
}

std::string cluster_window_title(int32_t cluster) {
  return "Cluster " + int_to_text_field(cluster, 4) + " waveforms";
}

// Chooses the title by the plotted quantity, taking height (1) when no hook is set, and by whether
// two clusters are shown. Two clusters are named from the template hooks, a single one from
// current_cluster. Any other quantity gives an empty string, which the caller takes as leaving the
// window's title alone.
std::string sat_window_title(int32_t n_clusters_shown) {
  int32_t q = hook_value(window_hooks.time_plot_quantity, 1);
  int32_t n = hook_value(window_hooks.current_cluster);
  int32_t a = hook_value(window_hooks.n_template1), b = hook_value(window_hooks.n_template2);
  auto centre = [](int32_t c) {
    return window_hooks.template_centre_channel ? window_hooks.template_centre_channel(c) : 0;
  };
  bool two = n_clusters_shown == 2;
  switch (q) {
    case 1:
      // The micro sign is written as one byte, 0xB5. A hex escape runs on as long as hex digits
      // follow, and it ends here because V is not one; a unit starting with a letter from A to F
      // would need the literal split.
      if (two)
        return "P-P Height (\xB5V) vs time for clusters " + int_to_text_field(a, 4) + " and " + int_to_text_field(b, 4) +
               " on channel" + int_to_text_field(centre(a), 4) + " ";
      return "P-P Height (\xB5V) vs time for cluster " + int_to_text_field(n, 4) + " on channel" +
             int_to_text_field(centre(n), 4) + " ";
    case 2:
    case 3: {
      std::string head = q == 2 ? "PC1" : "PC2";
      if (two) return head + " vs time for clusters " + int_to_text_field(a, 4) + " and " + int_to_text_field(b, 4) + " ";
      return head + " vs time for cluster " + int_to_text_field(n, 4) + " ";
    }
    default: return std::string();
  }
}

}  // namespace

std::string int_to_text_field(int32_t value, int32_t width) { return int_text(value, width); }

// The empty string is meaningful: open_or_reuse then leaves the configuration's font as it is.
// Units not listed get the same font as the voltage window.
std::string unit_font(int32_t unit) {
  switch (unit) {
    case voltage_unit: return "t'Courier'h12w8f";
    case cluster_waveform_unit: return "t'Courier'h20w12b";
    case comparison_unit: return "t'Arial'h20w0";
    case acf_plot_unit: return "t'Courier'h14w10f";
    case pc_unit: return "t'Arial'h20w0";
    case run_log_unit: return "t'Arial'h14w0u";
    case event_display_unit:
    case graph_unit: return "";
    default: return "t'Courier'h12w8f";
  }
}

// Passes each hook with the events it should receive. Moves and button releases go to the same
// handler, so the code that follows a drag also sees its end. Units without a case, the graph
// window among them, get nothing here and depend on their openers.
void register_unit_mouse_handlers(int32_t unit) {
  const WindowHooks& h = window_hooks;
  using namespace platform;
  switch (unit) {
    case voltage_unit:
      register_if(unit, mouse_left_down, h.voltage_record_drag);
      register_if(unit, mouse_left_up, h.voltage_window_button_up);
      register_if(unit, mouse_left_double_click, h.voltage_display_dialog);
      register_if(unit, mouse_move, h.voltage_record_pointer_move);
      break;
    case cluster_waveform_unit:
      register_if(unit, mouse_left_down, h.cluster_waveforms_drag);
      register_if(unit, mouse_left_double_click, h.view_clean_split_clusters);
      register_if(unit, mouse_right_down, h.place_waveform_mark);
      register_if(unit, mouse_right_double_click, h.save_template_voltages);
      // This unit's move handler also receives the right-button release, beside the right press
      // that goes to place_waveform_mark.
      register_if(unit, mouse_move | mouse_left_up | mouse_right_up, h.cluster_waveforms_pointer_move);
      break;
    case comparison_unit:
      register_if(unit, mouse_left_down, h.comparison_drag);
      register_if(unit, mouse_move | mouse_left_up, h.comparison_pointer_move);
      register_if(unit, mouse_left_double_click, h.compare_cluster_pairs_dialog);
      break;
    case template_image_unit: register_if(unit, mouse_left_double_click, h.spatiotemporal_view_dialog); break;
    case event_display_unit:
      register_if(unit, mouse_left_down, h.sorted_waveforms_drag);
      register_if(unit, mouse_left_double_click, h.sorted_waveforms_dialog);
      register_if(unit, mouse_move | mouse_left_up, h.sorted_waveforms_pointer_move);
      break;
    case cross_correlogram_unit: register_if(unit, mouse_left_double_click, h.cross_correlation_dialog); break;
    case pc_unit:
      register_if(unit, mouse_left_down, h.pc_ellipse_handler);
      register_if(unit, mouse_right_double_click, h.save_pc_values);
      register_if(unit, mouse_move | mouse_left_up, h.pc_pointer_move);
      break;
    case sat_unit:
      register_if(unit, mouse_left_down, h.sat_rectangle_handler);
      register_if(unit, mouse_right_double_click, h.save_sat_values);
      register_if(unit, mouse_move | mouse_left_up, h.sat_pointer_move);
      break;
    default: break;
  }
}

namespace {
// The cluster noted for one unit, with the total number of clusters at that moment, which later
// shows whether the number can still be relied on.
struct WindowCluster {
  int32_t unit = 0, cluster = 0, n_clusters = 0;
};
std::mutex g_window_clusters_mutex;  // a worker may draw the principal components
std::vector<WindowCluster> g_window_clusters;
}  // namespace

// Keeps at most one entry per unit: a second note for the same unit replaces the first, and both
// search and insertion happen under the one lock. Cluster 0 records that the picture belongs to no
// single cluster.
void note_window_cluster(int32_t unit, int32_t cluster) {
  std::lock_guard<std::mutex> lock(g_window_clusters_mutex);
  for (WindowCluster& w : g_window_clusters)
    if (w.unit == unit) {
      w = {unit, cluster, n_clusters};
      return;
    }
  g_window_clusters.push_back({unit, cluster, n_clusters});
}

int32_t window_cluster(int32_t unit) {
  std::lock_guard<std::mutex> lock(g_window_clusters_mutex);
  for (const WindowCluster& w : g_window_clusters)
    if (w.unit == unit)
      return w.cluster >= 1 && w.cluster <= n_clusters && w.n_clusters == n_clusters ? w.cluster : 0;
  return 0;
}

void open_voltage_window(int32_t& width, int32_t& height) {
  std::string path = window_hooks.recording_file_path ? window_hooks.recording_file_path() : std::string();
  // The cell position (40, 0) serves just for creating the window; the stored layout place then
  // replaces it.
  open_or_reuse({voltage_unit, width, height, path.substr(0, 80), unit_font(voltage_unit), 5, 0,
                 &window_layout.voltage_win_x, &window_layout.voltage_win_y});
  clear_unit(voltage_unit, white);
}

void open_cluster_waveform_window(int32_t& width, int32_t& height) {
  int32_t cluster = hook_value(window_hooks.current_cluster);
  bool reused = open_or_reuse({cluster_waveform_unit, width, height, cluster_window_title(cluster),
                               unit_font(cluster_waveform_unit), 10, 5, &window_layout.cluster_win_x,
                               &window_layout.cluster_win_y});
  // The title is rewritten for a new window or another cluster, and otherwise left alone. This is
  // what lets a title set by title_cluster_waveform_window stay while the same cluster is drawn
  // again.
  if (!reused || cluster != g_cluster_title_cluster)
    platform::set_unit_title(cluster_waveform_unit, cluster_window_title(cluster));
  g_cluster_title_cluster = cluster;
  note_window_cluster(cluster_waveform_unit, cluster);
  image_clear(int32_t(white));
}

void title_cluster_waveform_window(int32_t cluster) {
  if (!platform::unit_is_open(cluster_waveform_unit)) return;
  platform::set_unit_title(cluster_waveform_unit, "Cluster " + int_to_text_field(cluster, 4));
  // Remembering the cluster makes the opener's comparison find it unchanged, so the shorter title
  // is not overwritten on the next drawing.
  g_cluster_title_cluster = cluster;
}

void open_waveform_comparison_window(int32_t& width, int32_t& height) {
  // Nothing is cleared or retitled afterwards, so a reused window still shows its earlier picture
  // when the caller starts to draw.
  open_or_reuse({comparison_unit, width, height, "Spike waveforms comparison", unit_font(comparison_unit), 1, 1,
                 &window_layout.comparison_win_x, &window_layout.comparison_win_y});
}

void open_acf_plot_window(int32_t& width, int32_t& height) {
  open_or_reuse({acf_plot_unit, width, height, "Autocorrelation vs time plot", unit_font(acf_plot_unit), 35, 2});
}

void open_spectrum_window(int32_t& width, int32_t& height) {
  // Both arguments are overwritten, whatever the caller passed, so that the caller goes on with
  // the size of the window it actually gets.
  width = 600;
  height = 600;
  std::string path = window_hooks.srf_file_path ? window_hooks.srf_file_path() : std::string();
  path = clip_title(path);
  // The window is asked for each time, so that a window the user closed is
  // opened again rather than drawn into while closed.
  if (!platform::unit_is_open(spectrum_window_unit)) {
    open_or_reuse({spectrum_window_unit, width, height, path, unit_font(spectrum_window_unit)});
  } else {
    platform::focus_unit(spectrum_window_unit);
    set_active_graphics_unit(spectrum_window_unit);
    // The title is set only when the path has changed. The path was clipped above, so a long one
    // compares equal to the clipped title given at creation.
    if (platform::unit_title(spectrum_window_unit) != path) platform::set_unit_title(spectrum_window_unit, path);
  }
  clear_unit(spectrum_window_unit, white);
}

void open_template_image_window(int32_t& width, int32_t& height) {
  bool reused = open_or_reuse(
      {template_image_unit, width, height, "2D template image", unit_font(template_image_unit), 70, 35});
  // Just a new window is cleared; a reused one gets its title back and keeps its picture.
  if (reused)
    platform::set_unit_title(template_image_unit, "2D template image");
  else
    clear_unit(template_image_unit, white);
}

void open_event_display_window(int32_t& width, int32_t& height) {
  open_or_reuse({event_display_unit, width, height, "Event display", unit_font(event_display_unit), 5, 5});
  // Without a hook the background is white. The choice is read at each opening, so a change shows
  // at the next drawing.
  bool white_bg = window_hooks.sorted_display_white_background ? window_hooks.sorted_display_white_background() : true;
  clear_unit(event_display_unit, white_bg ? white : 0x000000);
  platform::set_unit_title(event_display_unit, "Display of sorted waveforms ");
}

void open_cross_correlogram_window(int32_t& width, int32_t& height) {
  // The request has neither a cell nor a layout position, so placing a new window is left to the
  // platform.
  open_or_reuse({cross_correlogram_unit, width, height, "Spike train cross correlograms",
                 unit_font(cross_correlogram_unit)});
  clear_unit(cross_correlogram_unit, white);
}

void open_correlation_window(int32_t& width, int32_t& height) {
  bool reused = open_or_reuse({correlation_unit, width, height, "Auto- and cross-correlations",
                               unit_font(correlation_unit)});
  // An unplaced window (-1, -1) stays where the platform put it.
  const WindowLayout& L = window_layout;
  // The layout is read here, after open_or_reuse, because re-creating the window has just stored
  // the place the user moved it to. A copy taken before the call would put the window back at its
  // old place.
  if (!reused && !(L.correlation_win_x == -1 && L.correlation_win_y == -1))
    move_unit(correlation_unit, L.correlation_win_x, L.correlation_win_y);
  clear_unit(correlation_unit, white);
}

int32_t pc_window_mode = 0;


void open_pc_window(int32_t mode, int32_t cluster_a, int32_t cluster_b) {
  pc_window_mode = mode;
  // Only mode 1 has a single cluster to note. The other modes store 0, which also wipes the note
  // of an earlier single-cluster picture.
  note_window_cluster(pc_unit, mode == 1 ? cluster_a : 0);
  std::string title;
  if (mode == 1)
    title = "PC values for cluster " + int_to_text_field(cluster_a, 4);
  else if (mode == 2)
    title = "PC values for clusters " + int_to_text_field(cluster_a, 4) + " and " + int_to_text_field(cluster_b, 4);
  else
    title = "Principal Components display";
  WindowLayout& L = window_layout;
  // The size comes from the layout, not from the caller, so after an arrangement that changed it
  // the next opening re-creates the window.
  bool reused = open_or_reuse({pc_unit, L.pc_win_width, L.pc_win_height, title, unit_font(pc_unit)});
  if (!reused) {
    // On first placing, the window goes near the lower right corner: a client area of 1366 x 700
    // and a window 350 square give (1000, 328). The result is stored in the layout, so later
    // openings start from it.
    if (L.pc_win_x == -1 && L.pc_win_y == -1) {
      L.pc_win_x = L.client_width - L.pc_win_width - 16;
      L.pc_win_y = L.client_height - L.pc_win_height - 22;
    }
    move_unit(pc_unit, L.pc_win_x, L.pc_win_y);
  }
  // Needed for a reused window, whose title would otherwise still name the clusters of the
  // previous opening.
  platform::set_unit_title(pc_unit, title);
}

void open_sat_window(int32_t& width, int32_t& height, int32_t n_clusters_shown) {
  WindowLayout& L = window_layout;
  // The starting row in 12-pixel cells: a client height of 700 and a window height of 250 give 37
  // - 8 = 29, or y = 348. The request raises a negative row to 0, because open_or_reuse would
  // otherwise ignore the column as well.
  int32_t row = (L.client_height - height) / 12 - 8;
  bool reused = open_or_reuse({sat_unit, width, height, " ", unit_font(sat_unit), 0, std::max(row, 0)});
  if (!reused) {
    // An unplaced window goes to the left edge near the bottom, here y = 428 for the same 700 and
    // 250, and the layout keeps that place. The test follows open_or_reuse, which may have
    // recorded a real position.
    if (L.sat_win_x == -1 && L.sat_win_y == -1) {
      platform::run_log_write("Autopositioning SAT window");
      L.sat_win_x = 0;
      L.sat_win_y = L.client_height - height - 22;
    }
    move_unit(sat_unit, L.sat_win_x, L.sat_win_y);
  }
  std::string title = sat_window_title(n_clusters_shown);
  if (!title.empty()) platform::set_unit_title(sat_unit, title);
  // With anything but one cluster shown the note is 0, so window_cluster does not attribute the
  // picture to the current cluster.
  note_window_cluster(sat_unit, n_clusters_shown == 1 ? hook_value(window_hooks.current_cluster) : 0);
}

void open_graph_window(int32_t& width, int32_t& height) {
  // The graph window always opens at the same fixed point.
  static const int32_t graph_x = 400, graph_y = 50;
  // A new picture: a drawing of clusters notes them after it.
  forget_clusters_drawn(graph_unit);
  // The fixed point is passed through the layout pointers, so a new window is moved there. The
  // user's own placement lasts as long as the window is reused and is lost when the size changes.
  open_or_reuse({graph_unit, width, height, "Cross-channel analysis", unit_font(graph_unit), -1, -1, &graph_x, &graph_y});
  if (!platform::unit_is_open(graph_unit)) return;
  // The double-click commands of the graph window.
  register_if(graph_unit, platform::mouse_left_double_click, window_hooks.acf_vs_time_dialog);
  // Registered directly, without the null test, because the lambda always exists.
  // register_unit_mouse_handlers has no case for this unit, so both double-click handlers are
  // registered here at each opening, reused or not.
  platform::register_mouse_handler(graph_unit, platform::mouse_right_double_click,
                                   [](int, int, int, int, int) { save_graph_menu(); });
  set_active_graphics_unit(graph_unit);
  platform::focus_unit(graph_unit);
  clear_unit(graph_unit, uint32_t(scheme_background_colour()));
}

void open_acf_matrix_window(int32_t& width, int32_t& height) {
  // The list of drawn clusters is emptied before the window is opened, so entries from the
  // previous picture do not carry over to the new one.
  forget_clusters_drawn(acf_matrix_unit);
  open_or_reuse({acf_matrix_unit, width, height, "Autocorrelation vs time plot", unit_font(acf_matrix_unit), 10, 5});
  clear_unit(acf_matrix_unit, white);
}

void open_isi_window(int32_t unit, int32_t& width, int32_t& height) {
  forget_clusters_drawn(unit);
  bool reused = open_or_reuse({unit, width, height, "ISI plot", "t'Courier'h12w8f", 10, 5});
  if (!reused) {
    // The unit number is the caller's, so open_or_reuse may just have registered that unit's
    // ordinary handlers. They are taken off before the histogram handlers go on; in the opposite
    // order the new ones would be removed too. A reused window keeps the handlers it has.
    platform::unregister_mouse_handler(unit, 0x7F);
    register_if(unit, platform::mouse_left_down, window_hooks.histogram_rectangle_handler);
    register_if(unit, platform::mouse_move | platform::mouse_left_up, window_hooks.histogram_pointer_move);
  }
  clear_unit(unit, white);
}

void open_overlap_window(int32_t& width, int32_t& height, int32_t cluster_a, int32_t cluster_b) {
  std::string title =
      "Overlap diagnostics for Clusters " + int_to_text_field(cluster_a, 4) + " and " + int_to_text_field(cluster_b, 4);
  open_or_reuse({55, width, height, title, "t'Courier'h12w8f"});
  // Sets the title again because a reused window would still name the earlier pair.
  platform::set_unit_title(55, title);
}

void open_recording_path_window(int32_t& width, int32_t& height) {
  std::string path = window_hooks.recording_file_path ? window_hooks.recording_file_path() : std::string();
  open_or_reuse({40, width, height, clip_title(path), "t'Courier'h12w8f"});
  clear_unit(40, white);
}

void open_run_log_window() {
  WindowLayout& L = window_layout;
  // The width is fixed at 480 at each opening, replacing any stored value. compute_window_layout
  // builds on it, so later arrangements start the voltage window at x = 488.
  L.runlog_win_width = 480;
  // Opening again repeats the placement; the platform keeps the lines.
  platform::open_run_log_window("Brindlewick run log", L.runlog_win_x, L.runlog_win_y, L.runlog_win_width,
                                L.runlog_win_height);
}
