// Drawing of the cluster waveform window and its pan and mark drags.
#include "displays/cluster_waveforms.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "core/cluster_arrays.h"
#include "core/cluster_events.h"
#include "core/command_guards.h"
#include "core/display_settings.h"
#include "core/event_list.h"
#include "core/event_records.h"
#include "core/recording_model.h"
#include "core/state_lock.h"
#include "core/template_arrays.h"
#include "core/template_settings.h"
#include "core/waveform_marks.h"
#include "detection/automatic_thresholds.h"
#include "detection/channel_noise.h"
#include "detection/detection_settings.h"
#include "displays/cluster_display_services.h"
#include "displays/display_colours.h"
#include "displays/drawn_clusters.h"
#include "displays/window_text.h"
#include "graphics/off_screen_image.h"
#include "graphics/window_figures.h"
#include "graphics/window_layout.h"
#include "graphics/window_units.h"
#include "numerics/number_to_text.h"
#include "numerics/small_conversions.h"
#include "platform/platform.h"
#include "templates/pc_points.h"

// One cluster's traces, template and thresholds are composed in an off-screen image, and then its
// marks, channel numbers and notes go straight onto the window. redraw_cluster_waveforms works out
// the fit, centre and offsets before drawing, while a pan shifts just the centre and draws again.
// Pan and mark drags share g_drag: a press handler fills it, and cluster_waveforms_pointer_move
// advances it and notices the release from the key state. Mark figures are drawn in exclusive-or,
// so drawing the same figure twice removes it.
std::function<void()> set_waveform_display_centre_hook;

namespace {

// Upper limit on the events one drawing lists, whatever count the caller asks for.
constexpr int32_t max_listed_events = 1000;

// The scales and window limits of one drawing. X and Y give the pixel position of a channel's
// trace origin, the point from which samples run right and voltages run up; they read the offset
// and scale globals at each call, so those must not change during a drawing.
struct Layout {
  float pps = 0.0f;   // pixels per sample
  int32_t t0 = 0, t1 = 0;
  float cx = 0.0f, cy = 0.0f;
  float gain = 0.0f;  // pixels per A/D unit
  float X(int32_t c) const { return float(display_offset_x) + (float(channel_xy[c].x) - cx) * pixels_per_micron_x; }
  float Y(int32_t c) const { return float(display_offset_y) + (float(channel_xy[c].y) - cy) * pixels_per_micron_y; }
};

Layout make_layout() {
  Layout L;
  // A sampling frequency of 0 would divide by zero in the pixels per sample, so it is raised to 1.
  const float fs = float(std::max(sampling_frequency, 1));
  L.pps = pixels_per_msec * 1000.0f / fs;
  // Truncation is towards zero: -0.5 ms at 25000 Hz is -12.5 samples and becomes -12.
  L.t0 = int32_t(std::trunc(template_window_start_ms * fs / 1000.0f));
  L.t1 = int32_t(std::trunc(template_window_end_ms * fs / 1000.0f));
  L.cx = waveform_display_centre_um[0];
  L.cy = waveform_display_centre_um[1];
  L.gain = uv_per_bit * pixels_per_uv;
  return L;
}

// Tests the baseline's row alone. A channel whose baseline lies outside the window is skipped even
// if its peaks would reach into it, and the column is not tested at all.
bool passes_height(const Layout& L, int32_t c, int32_t h) {
  const int32_t y = pixel_position(L.Y(c));
  return y > 0 && y <= h;
}

void colour_for(int32_t label, bool centre, bool masked) {
  if (centre)
    set_cluster_colour(label);
  else
    set_cluster_colour_light(label);
  // Comes last because it lightens the colour just set. A masked channel beside the centre with
  // label 3 is thus lightened twice.
  if (masked) image_lighten_colour_third();
}

// Marks are drawn from their stored channel, time and voltages, not from the pixels of the
// original stroke, so they follow a pan or a change of scale.
void draw_waveform_marks(const Layout& L, int32_t k) {
  window_set_figure_colour(0xFFFFFF);
  window_set_exclusive_or(true);
  // The clamp keeps the loop within the slots of a cluster even if the stored count is negative or
  // too large.
  const int32_t n = std::clamp(n_waveform_marks[k], 0, max_waveform_marks);
  for (int32_t m = 0; m < n; ++m) {
    const int32_t c = waveform_mark_channel[k][size_t(m)];
    if (c < 1 || c > n_channels) continue;
    // Adds back the shift that finish_mark subtracted: with a shift of 10, a stroke at sample 30
    // is stored as 20 and drawn at 30 again.
    const int32_t x =
        pixel_position(L.X(c) + (float(waveform_display_shift) + waveform_mark_time[k][size_t(m)]) * L.pps);
    // Limit 0 is the lower voltage and limit 1 the upper, the order in which finish_mark stores
    // them.
    const int32_t y1 = pixel_position(L.Y(c) - float(waveform_mark_limits[k][size_t(m)][0]) * L.gain);
    const int32_t y2 = pixel_position(L.Y(c) - float(waveform_mark_limits[k][size_t(m)][1]) * L.gain);
    window_draw_line(x - 3, y1, x + 3, y1);
    window_draw_line(x, y1, x, y2);
    window_draw_line(x - 3, y2, x + 3, y2);
  }
  window_set_exclusive_or(false);
}

// The drag under way in unit 34 (GUI thread only).
struct ClusterDrag {
  enum Kind { none, pan, mark } kind = none;
  int32_t last_x = 0, last_y = 0;
  // The centre is summed in double over the drag and rounded to float only when published, so the
  // rounding of small steps does not add up.
  double centre_x = 0.0, centre_y = 0.0;
  // The mark's column, the row where its stem starts and the row where it currently ends.
  int32_t mark_x = 0, ys = 0, ye = 0;
  int32_t cluster = 0;  // the cluster the picture shows: the mark is its
  // Tells whether the stem is on the window. Because erasing means drawing again, a wrong value
  // would leave a stray figure.
  bool figure_drawn = false;
};
ClusterDrag g_drag;

// The owner of the window's drawings that wait for the sorting state.
const char cluster_window_drawings = 0;

// A mark is stored with the sorting state held (the marks are saved with
// it, and cluster edits move them); while running work holds the state it
// is refused, never waited for (Autosort holds it for its whole run).
void refuse_mark() { refuse_while_state_busy("draw the mark again", "Window mark"); }

// Declared ahead because erase_mark_figure uses it before its definition.
void draw_mark_figure();

// Takes the drag's figure off the window: it is not a mark.
void erase_mark_figure() {
  // Repeats what the drag drew, pixel for pixel. The tick at ys - 1 is the one place_waveform_mark
  // drew at the pressed row, since it set ys one row lower; the stem is repeated only if a pointer
  // move has drawn it.
  window_set_figure_colour(0xFFFFFF);
  window_set_exclusive_or(true);
  window_draw_line(g_drag.mark_x - 3, g_drag.ys - 1, g_drag.mark_x + 3, g_drag.ys - 1);
  if (g_drag.figure_drawn) draw_mark_figure();
  window_set_exclusive_or(false);
}

// Turns the finished stroke into a stored mark. It reads g_drag after the caller has set its kind
// to none, so the other fields must still be intact.
void finish_mark() {
  window_set_exclusive_or(false);
  SortingStateLock state(std::try_to_lock);
  if (!state.owns()) {
    erase_mark_figure();
    refuse_mark();
    return;
  }
  // The number is checked again because the sorting state was not held during the drag, and the
  // clusters may have changed since the press.
  const int32_t k = g_drag.cluster;
  if (k < 1 || k > n_clusters || k > 4000) return;
  // A mark is read against the cluster's centre channel: clusters read
  // from a file that makes no templates have none until they are made.
  if (!template_channels.allocated() || n_template_channels[k] < 1 || template_channels(k, 1) == 0) {
    erase_mark_figure();
    platform::run_log_write("Cluster " + int_text(k, 4) +
                            " has no template yet: a waveform window needs one (Review > Recalculate templates)");
    return;
  }
  if (n_waveform_marks[k] >= max_waveform_marks) return;  // drawn, not stored
  const int32_t ys = g_drag.ys, ye = g_drag.ye;
  int32_t top = 0, bottom = 0;
  // Orders the rows whichever way the drag went. A press at row 100 sets ys to 101: ending at 150
  // gives rows 100 to 150, ending at 60 gives 60 to 102.
  if (ye > ys)
    top = ys - 1, bottom = ye;
  else
    top = ye, bottom = ys + 1;
  // Starting with channel 0 means there is no fallback: a stroke too far from any channel makes
  // the conversion return false, and nothing is stored.
  int32_t channel = 0, lower = 0, upper = 0;
  float t = 0.0f;
  if (!window_point_to_channel_time(k, g_drag.mark_x, top, bottom, channel, t, lower, upper)) return;
  // A negative stored count is treated as none. The new mark goes into slot n - 1, since marks
  // count from 0 while clusters count from 1.
  const int32_t n = std::max(n_waveform_marks[k], 0) + 1;
  n_waveform_marks[k] = n;
  waveform_marks[k][size_t(n - 1)] = {g_drag.mark_x, top, bottom};
  waveform_mark_channel[k][size_t(n - 1)] = channel;
  // Stored without the display shift, which draw_waveform_marks adds again.
  waveform_mark_time[k][size_t(n - 1)] = t - float(waveform_display_shift);
  waveform_mark_limits[k][size_t(n - 1)] = {lower, upper};
}

// Draws the stem and its end tick. The caller must have set the figure colour and exclusive-or
// mode, and must not change ye between drawing a figure and drawing it again to erase it.
void draw_mark_figure() {
  window_draw_line(g_drag.mark_x, g_drag.ys, g_drag.mark_x, g_drag.ye);
  window_draw_line(g_drag.mark_x - 3, g_drag.ye, g_drag.mark_x + 3, g_drag.ye);
}

}  // namespace

void set_waveform_display_centre() {
  // An installed hook replaces the whole calculation below.
  if (set_waveform_display_centre_hook) {
    set_waveform_display_centre_hook();
    return;
  }
  const int32_t k = current_cluster;
  // Without a usable centre channel the previous display centre stays in force.
  if (k < 1 || k > n_clusters || k > 4000 || !template_channels.allocated() || n_template_channels[k] < 1) return;
  const int32_t c = template_channels(k, 1);
  if (c < 1 || c > n_channels) return;
  float x = channel_xy[c].x, y = channel_xy[c].y;
  if (electrode_type == 4) {
    // The middle of the channel's tetrode.
    float sx = 0.0f, sy = 0.0f;
    int32_t n = 0;
    // Averages the positions of the channels in the same group. The channel itself is among them,
    // so n is at least 1.
    for (int32_t i = 1; i <= n_channels; ++i)
      if (channel_group[i] == channel_group[c]) sx += channel_xy[i].x, sy += channel_xy[i].y, ++n;
    if (n > 0) x = sx / float(n), y = sy / float(n);
  }
  // When the whole probe fits the window's width, x is the middle of the sites and just y follows
  // the cluster.
  if (display_fits_window) x = float((site_x_min + site_x_max) / 2);
  waveform_display_centre_um = {x, y};
}

// Draws up to count shown events of the current cluster, starting at running number first among
// those shown. first_drawn receives the event index of the first one listed, or 0 if there is
// none. The image must be shown before marks and text are written on the window, or it would cover
// them.
void draw_cluster_waveforms(int32_t first, int32_t count, int32_t& first_drawn) {
  first_drawn = 0;
  // A negative count lists nothing and 5000 lists 1000; the globals set at the end keep the count
  // as asked.
  const int32_t listed_max = std::clamp(count, 0, max_listed_events);
  int32_t w = window_layout.cluster_win_width, hh = window_layout.cluster_win_height;
  open_cluster_waveform_window(w, hh);
  set_active_graphics_unit(cluster_waveform_unit);
  image_init(window_layout.cluster_win_width, window_layout.cluster_win_height);
  image_clear(0xFFFFFF);
  // The image has the layout's size, but the height test and the scale bars use the window's
  // actual client size.
  int32_t width = 0, h = 0;
  get_window_size(cluster_waveform_unit, width, h);
  const int32_t k = current_cluster;
  if (k < 1 || k > n_clusters || k > 4000) {
    // No cluster to draw: the window shows none.
    forget_clusters_drawn(cluster_waveform_unit);
    note_window_cluster(cluster_waveform_unit, 0);
    image_show();
    waveform_first_event = first;
    waveform_events_shown = count;
    return;
  }
  // The events aligned by their sub-sample offsets where Preferences say so.
  note_clusters_drawn(cluster_waveform_unit, {k},
                      {.templates = true, .samples = true, .masks = true, .event_offsets = use_event_offsets_in_displays});
  const Layout L = make_layout();
  const int32_t nch = std::min(n_channels, max_channels);
  // Zero stands for no centre: no channel then gets the full colours, and on the records layout no
  // traces are drawn.
  const int32_t centre = (template_channels.allocated() && n_template_channels[k] >= 1) ? template_channels(k, 1) : 0;

  // 3. The events, by running number among the shown ones.
  std::vector<int32_t> listed;
  listed.reserve(size_t(std::min(listed_max, 64)));
  int32_t running = 0;
  for (int32_t e = 1; e <= n_events && int32_t(listed.size()) < listed_max; ++e) {
    if (event_cluster[e] != k || !subcluster_shown(sub_cluster_assignments[e])) continue;
    // Counted before the comparison, so running numbers start at 1: first 11 with a count of 5
    // lists the shown events 11 to 15.
    ++running;
    if (running >= first) listed.push_back(e);
  }
  if (!listed.empty()) first_drawn = listed.front();

  // 4. Their traces: on every channel; on the records layout of an
  // event-based recording only on the centre channel (its tetrode's
  // channels on a tetrode recording), and there only the events whose own
  // record that is.
  const bool every = events_on_every_channel();
  auto eligible = [&](int32_t c) { return channel_draws_events(c, centre); };
  for (int32_t e : listed) {
    // The offset is subtracted from the column: 0.4 samples at 2 pixels per sample moves the trace
    // 0.8 pixels left.
    const float f = use_event_offsets_in_displays ? event_time_offset[e] : 0.0f;
    const int32_t label = sub_cluster_assignments[e];
    for (int32_t c = 1; c <= nch; ++c) {
      if (!passes_height(L, c, h) || !eligible(c)) continue;
      int32_t t = event_time[e];
      if (!every && !event_sample_on(e, c, t)) continue;
      // Skips an event whose window would begin before sample 1: with t0 = -20, an event at sample
      // 20 is left out and one at 21 is drawn.
      if (t + L.t0 <= 0) continue;
      colour_for(label, c == centre, channel_masked[c]);
      // A new path for each event and channel keeps separate traces from being joined by a line.
      ImagePath path;
      for (int32_t s = L.t0; s <= L.t1; ++s) {
        // Computed in 64 bits because a late event time plus the window could overflow 32. Sample
        // t falls at s = waveform_display_shift, the column where the alignment line is drawn
        // below.
        const int64_t i = int64_t(t) + s - waveform_display_shift;
        if (i < 1 || i > n_samples) continue;
        const float x = L.X(c) + (float(s) - f) * L.pps;
        const float y = L.Y(c) - float(voltage_data(int32_t(i), c)) * L.gain;
        path.to(x, y);
      }
    }
  }

  // 5. Baselines, alignment marks, template and thresholds.
  const int32_t axis = pixel_position(vertical_axis_length_uv * pixels_per_uv);
  // Eligibility is not tested here, so channels without event traces still get their baseline,
  // template and thresholds.
  for (int32_t c = 1; c <= nch; ++c) {
    if (!passes_height(L, c, h)) continue;
    const bool masked = channel_masked[c];
    const float X = L.X(c), Y = L.Y(c);
    const int32_t xa = pixel_position(X + float(L.t0) * L.pps), xb = pixel_position(X + float(L.t1) * L.pps);
    const int32_t y0 = pixel_position(Y);
    image_set_colour(0x404040);
    if (masked) image_lighten_colour_third();
    image_move_to(xa, y0);
    image_line_to(xb, y0);
    const int32_t xz = pixel_position(X + float(waveform_display_shift) * L.pps);
    // The alignment line is left out when the shift carries it beyond the ends of the baseline.
    if (xa <= xz && xz <= xb) {
      image_move_to(xz, y0 - axis);
      image_line_to(xz, y0 + axis);
    }
    image_set_colour(0xFFFF00);  // cyan
    if (masked) image_lighten_colour_third();
    ImagePath path;
    for (int32_t p = 1; p <= n_template_points; ++p) {
      // Shifts the template right along with the traces: with a shift of 3, the first point drawn
      // is p = 4, which reads template point 1.
      const int32_t q = p - waveform_display_shift;
      if (q < 1 || q > n_template_points) continue;
      const float xf = X + float(L.t0 + p - 1) * L.pps, yf = Y - cluster_templates(k, c, q) * L.gain;
      const int32_t x = pixel_position(xf), y = pixel_position(yf);
      // Read before the point is added, because the first point only starts the line and gets no
      // thickening.
      const bool first = !path.started;
      path.to(xf, yf);
      // Setting the four neighbours of each later vertex makes the template stand out from the
      // event traces.
      if (!first) {
        image_set_pixel(x, y - 1);
        image_set_pixel(x, y + 1);
        image_set_pixel(x - 1, y);
        image_set_pixel(x + 1, y);
      }
    }
    image_set_colour(0xCACAFF);  // (255, 202, 202)
    if (masked) image_lighten_colour_third();
    // A threshold far beyond the window (any typed threshold is a number)
    // is drawn off the picture.
    auto hline = [&](float y) {
      image_move_to(xa, pixel_position(y));
      image_line_to(xb, pixel_position(y));
    };
    // One line at the signed threshold, already in microvolts: a value of -60 lies below the
    // baseline because rows grow downwards.
    if (detection_method == 1) {
      hline(Y - fixed_threshold_uv * pixels_per_uv);
    } else if (threshold_mode == 0) {
      const float d = threshold_noise_multiple * channel_noise[c] * L.gain;
      hline(Y - d);
      hline(Y + d);
    } else if (threshold_mode == 1) {
      hline(Y - channel_upper_threshold[c] * L.gain);
      hline(Y - channel_lower_threshold[c] * L.gain);
    } else {
      // The absolute value gives the same pair of lines whether the threshold was typed positive
      // or negative.
      const float d = std::fabs(fixed_threshold_uv) * pixels_per_uv;
      hline(Y - d);
      hline(Y + d);
    }
  }

  // 6. The principal-component points on the template.
  if (show_pca_points) {
    FeaturePoints points;
    select_pc_points(points, k);
    // Red: the lowest byte is the red component, as in the cyan and pink values above.
    image_set_colour(0x0000FF);
    for (int32_t i = 0; i < points.count(); ++i) {
      const int32_t c = points.channels[size_t(i)], off = points.offsets[size_t(i)];
      if (c < 1 || c > nch) continue;
      const int32_t x = pixel_position(L.X(c) + float(waveform_display_shift + off) * L.pps);
      // Offsets count from the alignment point and template points from 1 at t0: with t0 = -20,
      // offset 0 is point 21. The column above includes the shift, so the point lands on the drawn
      // template line.
      const int32_t y = pixel_position(L.Y(c) - cluster_templates(k, c, off - L.t0 + 1) * L.gain);
      image_set_pixel(x, y);
      image_set_pixel(x, y - 1);
      image_set_pixel(x, y + 1);
      image_set_pixel(x - 1, y);
      image_set_pixel(x + 1, y);
    }
  }

  draw_scale_bars(width, h);
  image_show();
  // Drawn after the image is shown because exclusive-or works on the window's own pixels. The
  // fresh picture carries no old marks, so a single pass leaves them visible.
  draw_waveform_marks(L, k);

  // 10. Channel numbers, with a disc beside those of the template.
  window_set_font("t'Arial'h20w0pe");
  // Collected in two lists so that the grey numbers are written first and the black one of the
  // centre channel ends up on top.
  std::vector<WindowText> black, grey;
  std::vector<std::pair<int32_t, int32_t>> discs_black, discs_grey;
  // A flag for each channel saves searching the template's channel list for every label.
  std::vector<char> in_template(size_t(nch) + 1, 0);
  if (template_channels.allocated())
    for (int32_t j = 1; j <= std::min(n_template_channels[k], 4096); ++j) {
      const int32_t c = template_channels(k, j);
      if (c >= 1 && c <= nch) in_template[size_t(c)] = 1;
    }
  for (int32_t c = 1; c <= nch; ++c) {
    const int32_t xl = pixel_position(L.X(c) + float(L.t0) * L.pps);
    const int32_t yl = pixel_position(L.Y(c) - 3.0f - float(axis));
    // Tests the label's own row, which lies above the baseline, so a channel can have its traces
    // drawn yet lose its number at the top edge.
    if (yl <= 0 || yl > h) continue;
    const bool dark = c == centre && !channel_masked[c];
    // Channel 7 takes 2 characters, 250 takes 3 and 1500 takes 4; numbers of three or more digits
    // are also written 6 pixels higher.
    const int32_t width_chars = c < 100 ? 2 : (c < 1000 ? 3 : 4);
    char text[8];
    int_to_text(c, text, width_chars);
    const int32_t ty = c < 100 ? yl : yl - 6;
    (dark ? black : grey).push_back({xl, ty, std::string(text, size_t(width_chars))});
    if (in_template[size_t(c)]) (dark ? discs_black : discs_grey).emplace_back(xl - 7, yl + 8);
  }
  window_set_colour(0x808080);
  window_out_texts(grey);
  for (auto [x, y] : discs_grey) window_fill_disc(x, y, 6);
  window_set_colour(0x000000);
  window_out_texts(black);
  for (auto [x, y] : discs_black) window_fill_disc(x, y, 6);
  draw_scale_bar_labels(width, h);
  if (!every) {
    std::vector<int32_t> drawn;
    // Uses the same two tests as the trace loop, so the note agrees with the channels on show. It
    // counts the whole cluster, not just the events listed.
    for (int32_t c = 1; c <= nch; ++c)
      if (passes_height(L, c, h) && eligible(c)) drawn.push_back(c);
    say_events_without_record(k, events_without_record(k, drawn), 4, 2);
  }
  waveform_first_event = first;
  waveform_events_shown = count;
}

void redraw_cluster_waveforms() {
  if (!platform::unit_is_open(cluster_waveform_unit)) return;
  set_active_graphics_unit(cluster_waveform_unit);
  const WindowLayout& W = window_layout;
  // Both saturate for any scale (the offset then lies far off the window).
  display_fits_window = trunc_to_int(float(site_x_max - site_x_min) * pixels_per_micron_x + 50.0f +
                                     (template_window_end_ms - template_window_start_ms) * pixels_per_msec) <=
                        W.cluster_win_width;
  // Must follow the fit test above, which decides whether x is the middle of the sites or the
  // channel's own position.
  set_waveform_display_centre();
  // Puts the middle of the time window, not the alignment point, at the window's centre: from -1
  // to 2 ms at 100 pixels per ms, the origin lies 50 pixels left of it.
  display_offset_x = trunc_to_int(float(W.cluster_win_width / 2) -
                                  (template_window_end_ms + template_window_start_ms) * 0.5f * pixels_per_msec);
  display_offset_y = W.cluster_win_height / 2;
  const int32_t k = current_cluster;
  const int32_t n = (k >= 1 && k <= n_clusters) ? count_cluster_events(k) : 0;
  waveform_events_shown = std::min(n, 50);
  const int32_t first = waveform_first_event, shown = waveform_events_shown;
  int32_t first_drawn = 0;
  draw_cluster_waveforms(first, shown, first_drawn);
}

void cluster_waveforms_drag(int unit, int, int, int x, int y) {
  if (!platform::unit_is_open(unit)) return;
  set_active_graphics_unit(unit);
  image_init(window_layout.cluster_win_width, window_layout.cluster_win_height);
  // Clears whatever an earlier drag left behind before the new one is filled in.
  g_drag = ClusterDrag{};
  g_drag.kind = ClusterDrag::pan;
  g_drag.last_x = x;
  g_drag.last_y = y;
  g_drag.centre_x = waveform_display_centre_um[0];
  g_drag.centre_y = waveform_display_centre_um[1];
  platform::set_unit_cursor(unit, platform::CursorShape::hand);
}

void redraw_panned_cluster_waveforms() {
  // The drawing may run later than the call, so the lambda captures nothing and checks again that
  // the window is open. It draws from event 1, which also resets waveform_first_event to 1.
  run_when_state_free(&cluster_window_drawings, 0, [] {
    if (!platform::unit_is_open(cluster_waveform_unit)) return;
    set_active_graphics_unit(cluster_waveform_unit);
    int32_t first_drawn = 0;
    draw_cluster_waveforms(1, 50, first_drawn);
  });
}

void place_waveform_mark(int unit, int, int, int x, int y) {
  if (!platform::unit_is_open(unit)) return;
  // The lock is a temporary released at the end of this test. It refuses a mark early, while
  // finish_mark has to take the lock again to store one.
  if (!SortingStateLock(std::try_to_lock).owns()) {
    refuse_mark();
    return;
  }
  // The mark belongs to the cluster the window shows, which a dialog
  // opened over the one that drew it may no longer have current.
  const int32_t k = window_cluster(unit);
  if (k < 1) {
    platform::run_log_write("The cluster waveform window was drawn before the clusters changed: no mark is drawn "
                            "on it until it is drawn again");
    return;
  }
  set_active_graphics_unit(unit);
  platform::set_unit_cursor(unit, platform::CursorShape::mark);
  mouse_x = x;
  mouse_y = y;
  window_set_figure_colour(0xFFFFFF);
  window_set_exclusive_or(true);
  // The start tick, drawn once; erase_mark_figure relies on its exact row and width.
  window_draw_line(x - 3, y, x + 3, y);
  window_set_exclusive_or(false);
  g_drag = ClusterDrag{};
  g_drag.kind = ClusterDrag::mark;
  g_drag.cluster = k;
  g_drag.mark_x = x;
  // The stem starts one row below the tick, so in a downward drag exclusive-or does not cancel the
  // tick's middle pixel.
  g_drag.ys = g_drag.ye = y + 1;
}

void cluster_waveforms_pointer_move(int unit, int, int key_state, int x, int y) {
  if (g_drag.kind == ClusterDrag::none) return;
  set_active_graphics_unit(unit);
  if (g_drag.kind == ClusterDrag::pan) {
    // There is no separate release handler: the first move without exactly the left button ends
    // the pan.
    if (key_state != platform::mouse_key_left) {
      g_drag.kind = ClusterDrag::none;
      platform::set_unit_cursor(unit, platform::CursorShape::arrow);
      return;
    }
    platform::set_unit_cursor(unit, platform::CursorShape::hand);
    const int32_t dx = x - g_drag.last_x, dy = y - g_drag.last_y;
    g_drag.last_x = x;
    g_drag.last_y = y;
    // The centre moves against the pointer so that the picture follows it: 10 pixels right at 2
    // pixels per micron moves the centre 5 microns left. A zero scale leaves it unchanged.
    if (pixels_per_micron_x != 0.0f) g_drag.centre_x -= double(float(dx) / pixels_per_micron_x);
    if (pixels_per_micron_y != 0.0f) g_drag.centre_y -= double(float(dy) / pixels_per_micron_y);
    waveform_display_centre_um = {float(g_drag.centre_x), float(g_drag.centre_y)};
    // Steps of 5 pixels or more shift the centre without drawing; the change shows at the next
    // small step.
    if ((dx != 0 || dy != 0) && std::abs(dx) < 5 && std::abs(dy) < 5) redraw_panned_cluster_waveforms();
    return;
  }
  // A mark: its column stays where the button went down.
  platform::set_unit_cursor(unit, platform::CursorShape::mark);
  // A release is noticed here too, and the stem ends at the row of the last move with the button
  // down, not at this one.
  if (key_state != platform::mouse_key_right) {
    g_drag.kind = ClusterDrag::none;
    finish_mark();
    platform::set_unit_cursor(unit, platform::CursorShape::arrow);
    return;
  }
  window_set_figure_colour(0xFFFFFF);
  window_set_exclusive_or(true);
  // Erases the old figure while ye still holds its end row; after ye changes, the old pixels could
  // no longer be matched.
  if (g_drag.figure_drawn) draw_mark_figure();
  g_drag.ye = y;
  draw_mark_figure();
  g_drag.figure_drawn = true;
  window_set_exclusive_or(false);
  mouse_x = x;
  mouse_y = y;
}
