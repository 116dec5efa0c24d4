// Correlogram displays (spike-train analyses).
#include "analyses/correlogram_displays.h"

#include <algorithm>
#include <array>
#include <optional>
#include <cmath>
#include <string>
#include <vector>

#include "analyses/correlogram_settings.h"
#include "analyses/subcluster_correlograms.h"
#include "core/channel_geometry.h"
#include "core/cluster_arrays.h"
#include "core/cluster_events.h"
#include "core/display_settings.h"
#include "core/pair_settings.h"
#include "core/recording_duration.h"
#include "core/recording_model.h"
#include "displays/display_colours.h"
#include "displays/drawn_clusters.h"
#include "displays/window_text.h"
#include "graphics/clusters_drawn.h"
#include "graphics/off_screen_image.h"
#include "graphics/window_layout.h"
#include "graphics/window_units.h"
#include "numerics/number_to_text.h"
#include "platform/canvas.h"

namespace {

// Colours are packed with red in the lowest byte, then green, then blue: expected_colour is
// 10·65536 + 10·256 + 240 = 658160.
constexpr int32_t white = 16777215;
constexpr int32_t black = 0;
constexpr int32_t red = 255;
constexpr int32_t expected_colour = 658160;  // red 240, green 10, blue 10
constexpr int32_t title_colour = 143;        // dark red
constexpr const char* tick_label_font = "t'Courier'h12w8f";

// Must stay in ascending order: correlogram_tick_step keeps the last entry below its limit, so an
// entry out of place would replace a larger step with a smaller one.
constexpr std::array<float, 20> tick_ladder{0.1f, 0.2f, 0.25f, 0.5f, 1.0f,   2.0f,   2.5f,   5.0f,   10.0f,  20.0f,
                                            25.0f, 50.0f, 100.0f, 200.0f, 250.0f, 500.0f, 1000.0f, 2000.0f, 2500.0f, 5000.0f};

// Starts from 0, so a correlogram without counts gives 0. Callers test for that before they divide
// by the result.
int32_t largest_count(const CorrelogramCounts& counts) {
  int32_t m = 0;
  for (int32_t k = -50; k <= 50; ++k) m = std::max(m, counts[k]);
  return m;
}

void fill_rect(int32_t x1, int32_t y1, int32_t x2, int32_t y2) { image_fill_rect(x1, y1, x2, y2); }

void line(int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  image_move_to(x1, y1);
  image_line_to(x2, y2);
}

// A pixel row from a real: the line is left out when it would not be finite
// or lies far outside any window.
bool pixel_row(double y, int32_t& iy) {
  // The range is tested before the cast because converting NaN, an infinity or a value too large
  // for int32_t is undefined. iy stays unset on false, so callers read it only after a true
  // result.
  if (!std::isfinite(y) || y < -1.0e6 || y > 1.0e6) return false;
  iy = int32_t(y);
  return true;
}

// The step as shown: seconds for 1000 ms and more.
float shown_step(float step) { return step >= 1000.0f ? step / 1000.0f : step; }

void text_at(int32_t x, int32_t y, const std::string& text) {
  window_move_to(x, y);
  window_out_text(text);
}

std::string unit_field(int32_t k, int32_t n) { return int_text(k, n); }

// Row label "NNN ms bins" of preset i.
void row_label(int32_t i, int32_t x, int32_t y) {
  // Font and colour are set here on each call, so a row label does not depend on what was written
  // before it. Callers pass i from 1 to 3.
  window_set_font("t'Arial'h11w0pe");
  window_set_colour(black);
  text_at(x, y, real_text(correlogram_binwidths[size_t(i)], 3) + " ms bins");
}

}  // namespace

// The strict comparison keeps the tick inside the 50 bins on either side of zero. For w = 1 the
// limit is 50, so the step is 25 and not 50; for w = 0.5 the limit is 25 and the step 20.
float correlogram_tick_step(float w) {
  float limit = 50.0f * w;
  float step = 0.0f;
  for (float v : tick_ladder)
    if (v < limit) step = v;
  return step;
}

float correlogram_axis_top(int32_t largest) {
  // A negative count is treated as 0 before rounding.
  float top = float(std::max(largest, 0)), lower = 0.0f, step = 0.0f, first = 0.0f;
  nice_axis_limits(top, lower, step, first);
  // The rounding may land below the tallest bar (3092 gives 3000): the top
  // goes up by whole steps until it covers it.
  if (step > 0.0f)
    for (int32_t i = 0; i < 1000 && top < float(largest); ++i) top += step;
  // Catches what the loop could not reach: a step of 0, more than 1000 steps, or a NaN from the
  // rounding, for which the negated test is also true. The result is then the largest count
  // itself.
  if (!(top >= float(largest))) top = float(largest);
  // Never returns 0, because plot_correlogram divides by this value even when all bins are empty.
  return top > 0.0f ? top : 1.0f;
}

float expected_count(float w, int64_t n1, int64_t n2) {
  if (!(recording_duration > 0.0f)) return 0.0f;
  // 60000 turns minutes into the milliseconds w is given in. With w = 1 ms, trains of 6000 and
  // 3000 spikes and 10 minutes, the result is 18,000,000 / 600,000 = 30 per bin. The product is
  // formed in double so that large spike counts cannot overflow an integer. recording_duration
  // must be up to date, so the displays call compute_recording_duration first.
  double e = double(w) * double(n1) * double(n2) / (60000.0 * double(recording_duration));
  return std::isfinite(e) ? float(e) : 0.0f;
}

// Keeps the dashed line in step with the way cross_correlate counts. A level of 30 becomes 60 for
// the autocorrelogram of a continuous recording and stays 30 where the pair weight is 1.
float unit_expected_count(float w, int32_t a, int32_t b, int64_t n1, int64_t n2) {
  return float(correlogram_pair_weight(a, b)) * expected_count(w, n1, n2);
}

// The bars are scaled by this panel's own largest count, so heights cannot be compared between
// panels. The red zero-lag line is drawn first and the black bars go over it, which leaves it
// visible above the bar of bin 0.
void draw_correlogram_panel(const CorrelogramCounts& counts, int32_t x0, int32_t y0, int32_t ppb, int32_t height,
                            float expected, float step, float w) {
  const int32_t m = largest_count(counts);
  const int32_t zero_x = x0 + 50 * ppb;
  image_set_colour(red);
  line(zero_x, y0 + 10, zero_x, y0 - height - 10);

  image_set_colour(black);
  if (w > 0.0f) {
    // Converts the step from ms to pixels: step 25 at w = 1 and 2 pixels per bin gives 50.
    // panel_tick_labels repeats this formula, so a change here has to be made there too or labels
    // and ticks drift apart.
    int32_t off = int32_t(step * float(ppb) / w);
    line(zero_x + 1 + off, y0, zero_x + 1 + off, y0 + 7);
    line(zero_x + 1 - off, y0, zero_x + 1 - off, y0 + 7);
  }
  for (int32_t b = 0; b <= 100; ++b) {
    int32_t top = y0;
    // b runs from 0 to 100 from left to right and stands for bin b − 50. With no counts at all,
    // top stays at the baseline and the division by m is avoided.
    if (m > 0) top = y0 - int32_t(double(height) * double(counts[b - 50]) / double(m));
    fill_rect(x0 + b * ppb, y0, x0 + b * ppb + ppb - 1, top);
  }

  // The expected count, dashed; without a largest count it has no scale.
  int32_t y;
  // m > 0 is tested first, so the division is never by zero. With height 100, m = 40 and an
  // expected count of 10 the line lies 25 pixels above the baseline; an expected count above m
  // puts it higher than the tallest bar.
  if (m > 0 && pixel_row(double(y0) - double(height) * double(expected) / double(m), y)) {
    image_set_colour(expected_colour);
    // Dashes start every 8 pixels, and their number grows with ppb so that they span the 101 bins:
    // 13 dashes at one pixel per bin end at x0 + 97.
    for (int32_t i = 0; i < 13 * ppb; ++i) line(x0 - 2 + 8 * i, y, x0 - 2 + 8 * i + 3, y);
  }
}

std::array<TickLabel, 3> panel_tick_labels(float step, float w, int32_t x0, int32_t ppb) {
  const int32_t zero_x = x0 + 50 * ppb;
  const int32_t off = w > 0.0f ? int32_t(step * float(ppb) / w) : 0;
  const float shown = shown_step(step);
  // Shifts the label left of its tick by one of two fixed amounts; the text is not measured. With
  // x0 = 13, ppb = 2, w = 1 and step 25, zero_x is 113 and off 50, so the labels start at 140, 110
  // and 40.
  const int32_t d = shown > 25.0f ? 16 : 24;
  const std::string unit = step >= 1000.0f ? "s  " : " ms";
  return {TickLabel{zero_x + off + 1 - d, real_text(shown, 4) + unit}, TickLabel{zero_x - 3, "0"},
          TickLabel{zero_x - off + 1 - d, real_text(-shown, 4)}};
}

std::vector<std::array<TickLabel, 3>> row_tick_labels(float step, float w, const std::vector<int32_t>& x0s,
                                                      int32_t ppb) {
  std::vector<std::array<TickLabel, 3>> row;
  // Without a positive width no tick has a position, so the row has no labels at all, not even the
  // zeros.
  if (!(w > 0.0f)) return row;
  for (int32_t x0 : x0s) row.push_back(panel_tick_labels(step, w, x0, ppb));
  return row;
}

// Writes on the window and not into the image, so the displays call it after image_show. The
// offset of 9 puts the text just below the ticks, which end at y0 + 7.
void draw_tick_label_row(float step, float w, const std::vector<int32_t>& x0s, int32_t y0, int32_t ppb) {
  window_set_font(tick_label_font);
  window_set_colour(black);
  for (const auto& labels : row_tick_labels(step, w, x0s, ppb))
    for (const TickLabel& label : labels) text_at(label.x, y0 + 9, label.text);
}

void plot_correlogram(const CorrelogramCounts& counts) { plot_correlogram(counts, n_template1, n_template2); }

// The counts come ready made, so correlogram_binwidth must still hold the width they were counted
// at: ticks, labels and expected level all follow from it. The image is neither set up nor cleared
// here.
void plot_correlogram(const CorrelogramCounts& counts, int32_t u1, int32_t u2) {
  const float w = correlogram_binwidth;
  const int32_t n1 = count_cluster_events(u1), n2 = count_cluster_events(u2);
  compute_recording_duration();
  const float expected = unit_expected_count(w, u1, u2, n1, n2);

  const int32_t m = largest_count(counts);
  const float top = correlogram_axis_top(m);

  image_set_colour(red);
  line(161, 240, 161, 20);
  image_set_colour(black);
  const float step = correlogram_tick_step(w);
  // The factor 2 is the pixels per bin of this plot. Bin 0 covers pixels 160 and 161, and the
  // ticks are placed on either side of 161.
  const int32_t off = w > 0.0f ? int32_t(2.0f * step / w) : 0;
  line(161 + off, 230, 161 + off, 239);
  line(161 - off, 230, 161 - off, 239);
  line(58, 231, 261, 231);
  // The bars are scaled by the rounded axis top and not by the largest count, so they agree with
  // the number written at the axis. With a top of 2000, a bin of 1500 is 150 pixels high and ends
  // at row 80.
  if (m > 0)
    for (int32_t b = 0; b <= 100; ++b)
      fill_rect(60 + 2 * b, 230, 61 + 2 * b, 230 - int32_t(200.0 * double(counts[b - 50]) / double(top)));
  int32_t y;
  // Needs no test of m, because correlogram_axis_top returns a positive value; the line is
  // therefore drawn for an empty correlogram as well.
  if (pixel_row(230.0 - 200.0 * double(expected) / double(top), y)) {
    image_set_colour(expected_colour);
    for (int32_t i = 0; i < 27; ++i) line(55 + 8 * i, y, 55 + 8 * i + 3, y);
  }
  image_set_colour(black);
  line(53, 230, 58, 230);
  line(53, 30, 58, 30);
  line(58, 230, 58, 30);
  line(59, 230, 59, 30);
  image_show();

  window_set_font("t'Arial'h15w0pe");
  window_set_colour(black);
  window_set_text_rotation(0);
  const float shown = shown_step(step);
  const int32_t d = shown == 2.5f ? 12 : 14;
  text_at(161 + off - d, 239, real_text(shown, 4));
  text_at(157, 239, "0");
  text_at(161 - off - d, 239, real_text(-shown, 4));
  std::string bottom = int_text(0, 5), top_text = int_text(int32_t(top), 5);
  // Right-aligns the number at x = 49. The width is measured in the font set above, so the font
  // must be chosen first.
  text_at(49 - window_text_width(bottom), 222, bottom);
  text_at(49 - window_text_width(top_text), 22, top_text);

  window_set_font("t'Arial'h16w0pe");
  window_set_text_rotation(900);
  text_at(25, 180, "Counts per bin");
  // Rotation stays in force until it is changed, so it is reset before the horizontal axis title
  // is measured and written.
  window_set_text_rotation(0);
  std::string axis = step >= 1000.0f ? "Interval (secs)" : "Interval (ms)";
  text_at(161 - window_text_width(axis) / 2, 256, axis);

  note_clusters_drawn(cross_correlogram_unit, {u1, u2}, {});
  if (u1 != u2)
    set_window_title(cross_correlogram_unit,
                     "Units" + unit_field(u1, 4) + " &" + unit_field(u2, 4) + " cross-correlation");
  else
    set_window_title(cross_correlogram_unit, "Unit" + unit_field(u1, 4) + " autocorrelation");
}

namespace {

// Opens window 48 at the grid's width and sets up the image.
void open_grid(int32_t width, bool clear) {
  int32_t w = width, h = window_layout.correlation_win_height;
  open_correlation_window(w, h);
  image_init(w, h);
  if (clear) image_clear(white);
}

}  // namespace

void plot_pair_correlograms() {
  const int32_t u1 = n_template1, u2 = n_template2;
  // The cross-correlogram column appears for a continuous recording or when both units belong to
  // the same group; otherwise the grid has two columns.
  const bool third = continuous_recording || clusters_in_same_group(u1, u2);
  const char* title_font = "t'Arial'h16w0pe";
  const std::string third_title = "CC: Units" + unit_field(u1, 3) + " &" + unit_field(u2, 3);
  // The window is widened where the third column's title (two-digit units
  // and more) would run past its right edge.
  int32_t width = window_layout.correlation_win_width;
  if (third) {
    platform::Pen pen;
    pen.font = title_font;
    // The title is measured before the window exists, with a pen in the same font it is later
    // written in. 238 is the left edge of the third column and 6 the margin on the right.
    width = std::max(width, 238 + platform::canvas_text_extent(pen, third_title) + 6);
  }
  open_grid(width, true);
  note_clusters_drawn(correlation_unit, {u1, u2}, {});
  compute_recording_duration();
  const int32_t n1 = count_cluster_events(u1), n2 = count_cluster_events(u2);
  CorrelogramCounts counts;
  for (int32_t i = 1; i <= 3; ++i) {
    const float w = correlogram_binwidths[size_t(i)];
    // cross_correlate takes its width from this global and not from an argument, so it must be set
    // before the three calls below.
    correlogram_binwidth = w;
    // Baselines lie at 157, 307 and 457. The tallest bar of a row ends 100 pixels higher, which
    // leaves room for the row label at 150·i − 115.
    const int32_t y0 = 150 * i + 7;
    const float step = correlogram_tick_step(w);
    cross_correlate(u1, u1, counts);
    draw_correlogram_panel(counts, 12, y0, 1, 100, unit_expected_count(w, u1, u1, n1, n1), step, w);
    cross_correlate(u2, u2, counts);
    draw_correlogram_panel(counts, 125, y0, 1, 100, unit_expected_count(w, u2, u2, n2, n2), step, w);
    if (third) {
      cross_correlate(u1, u2, counts);
      // Two different units have a pair weight of 1, so the plain expected count applies.
      draw_correlogram_panel(counts, 238, y0, 1, 100, expected_count(w, n1, n2), step, w);
    }
  }
  image_show();

  window_set_text_rotation(0);
  window_set_font(title_font);
  window_set_colour(title_colour);
  text_at(24, 10, "AC: Unit" + unit_field(u1, 3));
  text_at(137, 10, "AC: Unit" + unit_field(u2, 3));
  if (third) text_at(238, 10, third_title);
  for (int32_t i = 1; i <= 3; ++i) {
    row_label(i, 10, 150 * i - 115);
    const float w = correlogram_binwidths[size_t(i)];
    const float step = correlogram_tick_step(w);
    // These left edges must match those given to draw_correlogram_panel above, or the labels no
    // longer sit under their ticks.
    draw_tick_label_row(step, w, third ? std::vector<int32_t>{12, 125, 238} : std::vector<int32_t>{12, 125},
                        150 * i + 7, 1);
  }
}

// Records one cluster, not two, for the window, so follow_correlation_window clears this picture
// when it changes instead of replacing it with a pair's correlograms.
void plot_subcluster_correlograms(int32_t s1, int32_t s2) {
  open_grid(355, true);
  // The subclusters of the current cluster.
  note_clusters_drawn(correlation_unit, {current_cluster}, {});
  compute_recording_duration();
  const int32_t n1 = count_subcluster_events(s1), n2 = count_subcluster_events(s2);
  CorrelogramCounts counts;
  for (int32_t i = 1; i <= 3; ++i) {
    const float w = correlogram_binwidths[size_t(i)];
    correlogram_binwidth = w;
    const int32_t y0 = 150 * i + 7;
    const float step = correlogram_tick_step(w);
    cross_correlate_subclusters(s1, s1, counts);
    draw_correlogram_panel(counts, 13, y0, 1, 100, expected_count(w, n1, n1), step, w);
    cross_correlate_subclusters(s2, s2, counts);
    draw_correlogram_panel(counts, 127, y0, 1, 100, expected_count(w, n2, n2), step, w);
    cross_correlate_subclusters(s1, s2, counts);
    draw_correlogram_panel(counts, 241, y0, 1, 100, expected_count(w, n1, n2), step, w);
  }
  image_show();

  // Only subclusters 1 to 10 have a colour here; the range test keeps other numbers from indexing
  // the table and shows them in black.
  auto label_colour = [](int32_t s) { return s >= 1 && s <= 10 ? int32_t(subcluster_colours[size_t(s)]) : black; };
  window_set_text_rotation(0);
  window_set_font("t'Arial'h15w0pe");
  window_set_colour(label_colour(s1));
  text_at(23, 10, "Subcluster" + unit_field(s1, 3));
  window_set_colour(label_colour(s2));
  text_at(137, 10, "Subcluster" + unit_field(s2, 3));
  // "Subclusters s1 & s2", each label in its own colour.
  int32_t x = 237;
  auto piece = [&](const std::string& text, int32_t colour) {
    window_set_colour(colour);
    text_at(x, 10, text);
    // Each piece starts where the last one ended, so the calls below must stay in reading order
    // and in one font.
    x += window_text_width(text);
  };
  piece("Subclusters", black);
  piece(unit_field(s1, 3), label_colour(s1));
  piece(" &", black);
  piece(unit_field(s2, 3), label_colour(s2));
  for (int32_t i = 1; i <= 3; ++i) {
    row_label(i, 11, 150 * i - 115);
    const float w = correlogram_binwidths[size_t(i)];
    const float step = correlogram_tick_step(w);
    draw_tick_label_row(step, w, {13, 127, 241}, 150 * i + 7, 1);
  }
}

void plot_autocorrelogram() {
  const int32_t k = current_cluster;
  open_grid(241, false);
  note_clusters_drawn(correlation_unit, {k}, {});
  compute_recording_duration();
  const int32_t n = count_cluster_events(k);
  CorrelogramCounts counts;
  for (int32_t i = 1; i <= 3; ++i) {
    const float w = correlogram_binwidths[size_t(i)];
    correlogram_binwidth = w;
    cross_correlate(k, k, counts);
    // Two pixels per bin make the single panel 202 pixels wide, from 13 to 214 in a window of 241.
    // The label row below must use the same ppb and left edge.
    draw_correlogram_panel(counts, 13, 150 * i + 7, 2, 100, unit_expected_count(w, k, k, n, n),
                           correlogram_tick_step(w), w);
  }
  image_show();

  set_window_title(correlation_unit, "Autocorrelation");
  window_set_text_rotation(0);
  window_set_font("t'Arial'h16w0pe");
  window_set_colour(title_colour);
  text_at(11, 6, "Unit" + unit_field(k, 3));
  for (int32_t i = 1; i <= 3; ++i) {
    row_label(i, 11, 150 * i - 112);
    const float w = correlogram_binwidths[size_t(i)];
    draw_tick_label_row(correlogram_tick_step(w), w, {13}, 150 * i + 7, 2);
  }
}

void follow_correlation_window() {
  const std::optional<ClustersDrawn> drawn = clusters_drawn(correlation_unit);
  const int32_t a = n_template1, b = n_template2;
  // Two recorded clusters mark the picture as a pair's. The pair drawn again is the current
  // n_template1 and n_template2, which may differ from the recorded one. An empty record, a number
  // outside 1 to n_clusters or two equal numbers lead to clearing.
  if (drawn && drawn->clusters.size() == 2 && a >= 1 && b >= 1 && a <= n_clusters && b <= n_clusters && a != b)
    plot_pair_correlograms();
  else
    show_no_clusters(correlation_unit);
}
