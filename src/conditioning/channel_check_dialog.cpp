// The Channel Check dialog and its graphs (see channel_check_dialog.h).
#include "conditioning/channel_check_dialog.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "conditioning/channel_check.h"
#include "core/channel_geometry.h"
#include "core/command_guards.h"
#include "core/event_records.h"
#include "core/mask_file.h"
#include "core/record_and_masks.h"
#include "core/recording_model.h"
#include "core/state_lock.h"
#include "detection/channel_noise.h"
#include "graphics/graph.h"
#include "graphics/graph_state.h"
#include "graphics/window_layout.h"
#include "graphics/window_units.h"
#include "numerics/number_to_text.h"
#include "numerics/typed_numbers.h"
#include "platform/platform.h"
#include "resources.h"

// Opening the dialog runs cutoff, sampling, fit and evaluation in that order, and the callbacks
// repeat only what a control affects: a mask change refits the pair correlations already sampled,
// a change of view only redraws. Results travel through channel_check_state, and the plot
// functions load the shared graph_state before draw_check_page lays out and draws the page. The
// selected channel is held in the select spin, which the deviation texts and the mask box follow.
// The channel viewed in the correlation graph is a separate choice, held in check_view_channel.
bool check_show_channel_numbers = true;
bool check_single_channel = false;
int32_t check_view_channel = 1;

namespace {

enum : int {
  id_ok = 1, id_net_deviations = 1001, id_correlation = 1003, id_view_channel = 1004, id_electrode = 1005,
  id_view_spin = 1007, id_help = 1014, id_just_channel = 1031, id_all_channels = 1033,
  id_select_channel = 1035, id_select_spin = 1036, id_rms = 1052, id_signed = 1054,
  id_include_masked = 1069, id_show_numbers = 1072, id_mask = 1108,
};
constexpr int help_dialog_id = 173;
constexpr int help_string = 182;
constexpr int32_t graph_width = 600, graph_height = 400;

// Labels of text sets: each point's channel number in 3 characters and a
// blank, within the legend text's room.
void set_point_labels(int32_t set, const std::vector<int32_t>& channels) {
  GraphState& g = graph_state;
  std::string text;
  for (int32_t c : channels) {
    // Counts 4 characters per label and stops before one that would not fit whole, so later points
    // simply go without a number.
    if (text.size() + 4 > size_t(set_legend_chars)) break;
    text += int_text(c, 3) + " ";
  }
  g.set_legend[size_t(set)] = text;
  g.set_legend_len[size_t(set)] = int32_t(text.size());
  g.set_text_font[size_t(set)] = 1;
  g.set_text_font_size[size_t(set)] = 6;
}

// Copies points into the 1-based graph arrays, entry 0 staying unused. Only the length of x is
// tested, so y must be at least as long. Points past graph_max_points are dropped, and an empty x
// leaves the range 1 to 0, a set without points.
void fill_set(int32_t set, const std::vector<float>& x, const std::vector<float>& y) {
  GraphState& g = graph_state;
  const size_t n = std::min(x.size(), size_t(graph_max_points));
  for (size_t i = 0; i < n; ++i) {
    g.graph_x[size_t(set)][i + 1] = x[i];
    g.graph_y[size_t(set)][i + 1] = y[i];
  }
  g.set_first_point[size_t(set)] = 1;
  g.set_last_point[size_t(set)] = int32_t(n);
}

// A caption counts by its length, so zeroing the lengths drops the captions an earlier graph left
// in the shared state; the texts themselves stay.
void clear_captions() {
  for (int32_t s = 1; s <= graph_max_sets; ++s) graph_state.set_label_len[size_t(s)] = 0;
}

// The sets, their order and their number must be in graph_state before this call. When the layout
// fails, the three flags go to the run log as T or F and nothing is drawn.
void draw_check_page(const char* x_title, const char* y_title) {
  GraphState& g = graph_state;
  g.graph_x_title = x_title;
  g.graph_x_title_len = int32_t(g.graph_x_title.size());
  g.graph_y_title = y_title;
  g.graph_y_title_len = int32_t(g.graph_y_title.size());
  g.graph_x_axis_length = 4.0f;
  g.graph_y_axis_length = 3.0f;
  g.graph_width_px = graph_width;
  g.graph_height_px = graph_height;
  bool x_bad = false, y_bad = false, page_bad = false;
  if (!layout_graph(x_bad, y_bad, page_bad)) {
    platform::run_log_write(std::string("Failed check ") + (x_bad ? "T" : "F") + " " + (y_bad ? "T" : "F") + " " +
                            (page_bad ? "T" : "F"));
    return;
  }
  draw_graph(graph_width, graph_height);
}

// The pairs' points (set 1) and the curve (set 2).
void plot_correlation_vs_distance(const std::vector<float>& x, const std::vector<float>& y,
                                  const std::vector<int32_t>& labels, const std::vector<float>& cx,
                                  const std::vector<float>& cy, int32_t caption_channel, bool with_labels) {
  GraphState& g = graph_state;
  fill_set(1, x, y);
  g.set_line_colour[1] = 0;
  g.set_line_style[1] = 0;
  g.set_symbol_size[1] = 4;
  g.set_symbol_colour[1] = 1;
  if (with_labels) {
    g.set_symbol_type[1] = 13;
    set_point_labels(1, labels);
  } else {
    g.set_symbol_type[1] = 1;
    g.set_legend_len[1] = 0;
  }
  fill_set(2, cx, cy);
  g.set_symbol_type[2] = 0;
  g.set_line_colour[2] = 4;
  g.set_line_style[2] = 1;
  g.set_symbol_size[2] = 0;
  g.set_dash_length[2] = 8;
  g.set_line_width[2] = 2;
  g.set_legend_len[2] = 0;
  // The order reverses the set numbers: the curve takes place 1 and the pair points place 2.
  g.graph_set_order[1] = 2;
  g.graph_set_order[2] = 1;
  g.graph_n_sets = 2;
  clear_captions();
  // Channel 0 stands for no caption. The captions were cleared just above, so the channel of an
  // earlier single-channel view does not linger.
  if (caption_channel > 0) {
    g.set_label[2] = "Channel " + int_text(caption_channel, 3);
    // The 8 characters of "Channel " and the 3 of the number make 11.
    g.set_label_len[2] = 11;
    g.set_label_x[2] = 5.0f;
    g.set_label_y[2] = 6.0f;
    g.set_text_font_size[2] = 10;
  }
  draw_check_page("Channel separation (microns)", "Correlation");
}

// Every pair of the list: unmasked pairs (set 1), pairs with a masked
// channel (set 2), the curve (set 3).
void plot_correlation_vs_distance_masked(const std::vector<float>& cx, const std::vector<float>& cy) {
  GraphState& g = graph_state;
  const ChannelCheckState& s = channel_check_state;
  std::vector<float> x1, y1, x2, y2;
  for (int32_t k = 1; k <= s.n_channel_pairs; ++k) {
    const int32_t a = s.channel_pair_a[size_t(k)], b = s.channel_pair_b[size_t(k)];
    // Both pushes below test this one flag, so the x and y lists of a set stay matched point for
    // point.
    const bool with_mask = channel_masked[a] || channel_masked[b];
    (with_mask ? x2 : x1).push_back(channel_distance(a, b));
    (with_mask ? y2 : y1).push_back(s.channel_pair_r[size_t(k)]);
  }
  fill_set(1, x1, y1);
  fill_set(2, x2, y2);
  fill_set(3, cx, cy);
  for (int32_t set : {1, 2}) {
    g.set_symbol_type[size_t(set)] = 1;
    g.set_symbol_size[size_t(set)] = 4;
    g.set_line_colour[size_t(set)] = 0;
    g.set_line_style[size_t(set)] = 0;
  }
  g.set_symbol_colour[1] = 1;
  g.set_symbol_colour[2] = 4;
  g.set_symbol_type[3] = 0;
  g.set_line_style[3] = 1;
  g.set_line_colour[3] = 4;
  for (int32_t set : {1, 2, 3}) {
    g.set_line_width[size_t(set)] = 3;
    g.set_legend_len[size_t(set)] = 0;
  }
  g.graph_set_order[1] = 3;
  g.graph_set_order[2] = 2;
  g.graph_set_order[3] = 1;
  g.graph_n_sets = 3;
  draw_check_page("Channel separation (microns)", "Correlation");
}

void set_deviation_text(platform::Dialog& d, int id, float v) { d.set_text(id, real_text(v, 5)); }

// The upper bound is at least 1 because std::clamp needs its low bound not above its high one,
// even with no channels. On 64 channels a spin value of 0 gives 1 and 70 gives 64.
int32_t selected_channel(const platform::Dialog& d) { return std::clamp(d.get_int(id_select_spin), 1, std::max(n_channels, 1)); }

// The spin and the edit box are written together: selected_channel reads only the spin, so
// changing the text alone would show one channel and act on another.
void select_channel(platform::Dialog& d, int32_t c) {
  d.set_int(id_select_spin, c);
  d.set_text(id_select_channel, std::to_string(c));
}

void show_help(platform::Dialog&, int, int) {
  platform::Dialog h;
  if (!h.init(help_dialog_id)) return;
  h.set_title("Channel check help");
  h.set_text(1005, "Checking channel integrity");
  std::string text = resources::load_string(help_string);
  // The cut comes before the line breaks are expanded, yet the limit still holds afterwards: a
  // backslash and an n are two characters, and so are the carriage return and line feed that
  // replace them.
  if (text.size() > 1010) text.resize(1010);
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    // A backslash at the very end, perhaps left there by the cut, has no partner to test and is
    // copied as it is.
    if (text[i] == '\\' && i + 1 < text.size() && text[i + 1] == 'n') {
      out += "\r\n";
      ++i;
    } else {
      out += text[i];
    }
  }
  h.set_text(1004, out);
  h.run_modal();
}

// Works on the pair correlations already sampled, so sampling must have run before. That is enough
// after a mask change, because the sampled pairs include those of masked channels.
void refit(platform::Dialog& d) {
  fit_correlation_vs_distance();
  evaluate_channel_problems(&d);
}

// An entry that typed_integer rejects changes nothing here. The spin is set before the deviations
// are shown because they are looked up by its value, and the mask box is set here because
// show_selected_channel_deviation sets it only for a listed channel.
void type_check_channel(platform::Dialog& d, int, int) {
  int32_t c = 0;
  if (!typed_integer(d, id_select_channel, first_whole(1, n_channels, 31), c)) return;
  d.set_int(id_select_spin, c);
  d.set_logical(id_mask, channel_masked[c]);
  show_selected_channel_deviation(d);
}

void toggle_channel_mask(platform::Dialog& d, int, int) {
  const int32_t c = selected_channel(d);
  {
    // The mask is part of the state the work file and the autosave carry:
    // while running work keeps it the toggle is refused, and the box shows
    // the mask in effect again.
    StateForCommand state(d.get_logical(id_mask) ? "mask the channel" : "unmask the channel", "Mask channel");
    if (state.refused()) {
      d.set_logical(id_mask, channel_masked[c]);
      return;
    }
    // The state guard covers just this write; the block closes before the redrawing and refitting
    // below begin.
    channel_masked[c] = d.get_logical(id_mask);
  }
  if (window_hooks.redraw_voltage_record) window_hooks.redraw_voltage_record();
  // Must be set before the refit, which decides by it whether pairs with a masked channel take
  // part.
  channel_check_state.check_include_masked = d.get_logical(id_include_masked);
  refit(d);
  show_selected_channel_deviation(d);
  redraw_channel_check_graph(d);
  // The refit has rewritten the problem list with item 1 selected, so the selection moves to that
  // item's channel, which may differ from the one just masked. An item without a channel leaves
  // the selection alone.
  apply_problem_selection(d);
  platform::focus_unit(graph_unit);
}

// Changes no mask, so it needs no state guard, and it does not apply the list's selection: the
// selected channel stays and only its deviations are renewed.
void toggle_include_masked(platform::Dialog& d, int, int) {
  channel_check_state.check_include_masked = d.get_logical(id_include_masked);
  refit(d);
  show_selected_channel_deviation(d);
  redraw_channel_check_graph(d);
}

}  // namespace

// Searches the whole ranking, since it is ordered by deviation and not by channel number. A
// channel missing from it, such as a masked one left out of the check, gets asterisks, and its
// mask box is not touched.
void show_selected_channel_deviation(platform::Dialog& dlg) {
  const ChannelCheckState& s = channel_check_state;
  const int32_t c = selected_channel(dlg);
  for (int32_t m = 1; m <= s.n_listed; ++m)
    if (s.deviation_channel[m] == c) {
      set_deviation_text(dlg, id_rms, s.rms_deviation[m]);
      set_deviation_text(dlg, id_signed, s.signed_deviation[m]);
      dlg.set_logical(id_mask, channel_masked[c]);
      return;
    }
  dlg.set_text(id_rms, "    *");
  dlg.set_text(id_signed, "    *");
}

void apply_problem_selection(platform::Dialog& dlg) {
  const ChannelCheckState& s = channel_check_state;
  const int k = dlg.get_int(id_problem_list);
  // Leaves the selected channel as it is when no item is selected, when the index lies past the
  // list, or when the item names no channel (-1).
  if (k < 1 || k > int(s.problem_items.size()) || s.problem_channel[size_t(k)] < 1) return;
  const int32_t c = s.problem_channel[size_t(k)];
  select_channel(dlg, c);
  dlg.set_logical(id_mask, channel_masked[c]);
  show_selected_channel_deviation(dlg);
}

void draw_net_deviation_graph() {
  GraphState& g = graph_state;
  const ChannelCheckState& s = channel_check_state;
  std::vector<float> x, y;
  std::vector<int32_t> channels;
  for (int32_t m = 1; m <= s.n_listed && s.deviation_channel[m] > 0; ++m) {
    x.push_back(s.rms_deviation[m]);
    y.push_back(s.signed_deviation[m]);
    channels.push_back(s.deviation_channel[m]);
  }
  // A channel numbered above the point count means channels were left out
  // of the list (masked): the run log names each such point.
  const int32_t n_points = int32_t(channels.size());
  // With 64 channels and channel 3 left out there are 63 points, so only the point of channel 64
  // is logged.
  for (int32_t i = 1; i <= n_points; ++i)
    if (channels[size_t(i - 1)] > n_points)
      platform::run_log_write("Check channels error in channel list " + std::to_string(i) + " " +
                              std::to_string(n_points) + " " + std::to_string(channels[size_t(i - 1)]));
  g.graph_error_bars = false;
  fill_set(1, x, y);
  // Stops at graph_max_points as fill_set does. Masked channels get 4 and the others 1, the same
  // numbers the masked correlation plot uses as its symbol colours.
  for (size_t i = 0; i < channels.size() && i < size_t(graph_max_points); ++i)
    g.graph_point_value[1][i + 1] = channel_masked[channels[i]] ? 4.0f : 1.0f;
  g.set_symbol_type[1] = -13;
  g.set_line_style[1] = 0;
  g.set_line_colour[1] = 0;
  set_point_labels(1, channels);
  g.graph_set_order[1] = 1;
  g.graph_n_sets = 1;
  clear_captions();
  draw_check_page("RMS channel deviation", "Signed deviation");
}

void draw_correlation_vs_distance() {
  const ChannelCheckState& s = channel_check_state;
  std::vector<float> x, y;
  std::vector<int32_t> labels;
  float dmax = 0.0f;
  for (int32_t k = 1; k <= s.n_channel_pairs; ++k) {
    if (!channel_pair_usable(k)) continue;
    const int32_t a = s.channel_pair_a[size_t(k)], b = s.channel_pair_b[size_t(k)];
    const float d = channel_distance(a, b);
    // The largest distance is taken before the single-channel test, so the curve spans the same
    // range whichever channel is viewed.
    dmax = std::max(dmax, d);
    if (check_single_channel && a != check_view_channel && b != check_view_channel) continue;
    x.push_back(d);
    y.push_back(s.channel_pair_r[size_t(k)]);
    // The label is the other channel of the pair. It has this meaning only in the single-channel
    // view, the one view that draws labels.
    labels.push_back(a == check_view_channel ? b : a);
  }
  std::vector<float> cx, cy;
  for (int32_t i = 1; i <= 100; ++i) {
    // The curve is sampled at 100 even steps beyond 20 µm, which keeps it off distance 0. With a
    // largest distance of 700 it runs from 27 to 720; without a usable pair every point falls at
    // 20.
    cx.push_back(20.0f + float(i) * dmax / 100.0f);
    cy.push_back(correlation_model(cx.back()));
  }
  if (check_single_channel && check_show_channel_numbers)
    plot_correlation_vs_distance(x, y, labels, cx, cy, check_view_channel, true);
  else if (!channel_check_state.check_include_masked)
    plot_correlation_vs_distance(x, y, labels, cx, cy, check_single_channel ? check_view_channel : 0, false);
  else
    plot_correlation_vs_distance_masked(cx, cy);
}

void redraw_channel_check_graph(platform::Dialog& dlg) {
  if (dlg.get_logical(id_net_deviations))
    draw_net_deviation_graph();
  else
    draw_correlation_vs_distance();
}

bool exchange_channels_and_recheck(platform::Dialog* dlg, int32_t a, int32_t b) {
  if (a < 1 || a > n_channels || b < 1 || b > n_channels || a == b) {
    platform::run_log_write("Channels" + int_text(a, 5) + " and" + int_text(b, 5) +
                            " cannot be exchanged: two different channels 1 to " + std::to_string(n_channels) +
                            " are needed");
    return false;
  }
  {
    StateForCommand state("exchange the channels", "Channel check");
    if (state.refused()) return false;
    std::swap(channel_xy[a], channel_xy[b]);
  }
  // Pairs are picked by distance, so moved positions need a new cutoff and new pairs, not just a
  // refit. Each of these four steps reads what the one before it left in channel_check_state.
  get_channel_check_cutoff();
  sample_channel_pair_correlations();
  fit_correlation_vs_distance();
  evaluate_channel_problems(dlg);
  if (dlg) {
    show_selected_channel_deviation(*dlg);
    redraw_channel_check_graph(*dlg);
  }
  return true;
}

void channel_check_dialog() {
  if (require_recording_data()) return;
  if (event_times_from_time_stamps()) {
    platform::message_box("Channel check not valid for non-continuous data", "Error ",
                          platform::mb_ok | platform::mb_icon_information);
    return;
  }
  int32_t unmasked = 0;
  for (int32_t c = 1; c <= n_channels; ++c)
    if (!channel_masked[c]) ++unmasked;
  // Masked channels never count towards the 8, even though the dialog can later include them in
  // the fit.
  if (unmasked < 8) {
    platform::message_box("Not enough unmasked channels to support cross-correlation analysis", "Error ",
                          platform::mb_ok | platform::mb_icon_information);
    return;
  }

  platform::Dialog dlg;
  if (!dlg.init(channel_check_dialog_id)) return;
  dlg.set_text(id_electrode, electrode_name.substr(0, 10));
  init_graph_defaults();
  get_channel_check_cutoff();

  ChannelCheckState& s = channel_check_state;
  // Clears the channels of an earlier opening, so no list item can point at one before the
  // evaluation fills the list.
  s.problem_channel.fill(-1);
  s.check_include_masked = false;
  check_show_channel_numbers = true;
  check_single_channel = false;
  check_view_channel = 1;
  // A copy of the masks, indexed from 1 like the channels, to compare with once the dialog has
  // closed.
  std::vector<bool> masks_at_opening(size_t(n_channels) + 1);
  for (int32_t c = 1; c <= n_channels; ++c) masks_at_opening[size_t(c)] = channel_masked[c];
  // The clusters' channel lists follow the masks the dialog leaves, as it
  // closes (masks ticked and unticked back change nothing).
  ChannelMaskEdits mask_edits;

  dlg.set_int(id_net_deviations, 1);
  dlg.set_int(id_all_channels, 1);
  dlg.set_logical(id_include_masked, s.check_include_masked);
  dlg.set_logical(id_show_numbers, check_show_channel_numbers);
  dlg.set_range(id_view_spin, 1, n_channels);
  dlg.set_int(id_view_spin, check_view_channel);
  dlg.set_text(id_view_channel, std::to_string(check_view_channel));
  dlg.set_range(id_select_spin, 1, n_channels);
  select_channel(dlg, 1);

  dlg.set_callback(id_select_spin, [](platform::Dialog& d, int, int) { show_selected_channel_deviation(d); });
  dlg.set_callback(id_select_channel, type_check_channel);
  dlg.set_callback(id_mask, toggle_channel_mask);
  dlg.set_callback(id_include_masked, toggle_include_masked);
  dlg.set_callback(id_show_numbers, [](platform::Dialog& d, int, int) {
    check_show_channel_numbers = d.get_logical(id_show_numbers);
    redraw_channel_check_graph(d);
  });
  for (int id : {id_net_deviations, id_correlation})
    dlg.set_callback(id, [](platform::Dialog& d, int, int) { redraw_channel_check_graph(d); });
  for (int id : {id_just_channel, id_all_channels})
    dlg.set_callback(id, [](platform::Dialog& d, int, int) {
      // Both buttons share this callback and it reads the state of one of them, so the result is
      // the same whichever button fired.
      check_single_channel = d.get_logical(id_just_channel);
      redraw_channel_check_graph(d);
    });
  dlg.set_callback(id_view_spin, [](platform::Dialog& d, int, int) {
    check_view_channel = std::clamp(d.get_int(id_view_spin), 1, std::max(n_channels, 1));
    redraw_channel_check_graph(d);
  });
  // The channel typed beside "just channel" is the one viewed, as its
  // up-down sets it; one that is no channel is refused.
  tie_edit_to_spin(dlg, id_view_channel, id_view_spin);

  // The first full check ends here; the cutoff it needs was found above. The texts and the graph
  // below read its results and must follow it.
  sample_channel_pair_correlations();
  fit_correlation_vs_distance();
  evaluate_channel_problems(&dlg);
  show_selected_channel_deviation(dlg);
  draw_net_deviation_graph();
  dlg.set_int(id_problem_list, 1);
  // Item 1 was selected before this callback existed, so the call below applies that first
  // selection directly.
  dlg.set_callback(id_problem_list, [](platform::Dialog& d, int, int) { apply_problem_selection(d); });
  apply_problem_selection(dlg);
  dlg.set_callback(id_help, show_help);
  dlg.run_modal();

  if (platform::unit_is_open(graph_unit)) platform::close_unit(graph_unit);
  // Compares the final masks with the copy, so one differing channel is enough and the loop stops
  // after saving once. A channel masked and unmasked again causes no save.
  for (int32_t c = 1; c <= n_channels; ++c)
    if (channel_masked[c] != masks_at_opening[size_t(c)]) {
      save_mask_file();
      compute_vscale_norm();
      break;
    }
  // Reached on every path that creates mask_edits, since the early returns all come before it is
  // built.
  mask_edits.end();
}
