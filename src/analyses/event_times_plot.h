// The feature-versus-time plot (the SAT window, unit 50): one feature of
// every event of a cluster pair, or of the current cluster, against the
// event's time in the recording: its peak-to-peak height in µV on the
// (first) cluster's centre channel, or its first or second principal
// component. One pixel per event, white axes with ticks in seconds, minutes
// or hours, dark bands over the gaps between the epochs of a recording and
// their codes, and in single mode the user's selection rectangle. The plot
// can show a fraction of the recording (time_plot_range: zoom, offset).
//
// It lives with the time services it needs; the pair review, the cluster
// view and the autocorrelation-versus-time tool draw it.
#pragma once

#include <cstdint>
#include <vector>

// Principal-component values of the events plotted, one row per event in
// event order, column-major with leading dimension ld (>= rows). Rows are
// read only while they last: events beyond the rows are not plotted.
struct PcRows {
  const float* data = nullptr;
  int32_t rows = 0;
  int32_t ld = 0;
  float at(int32_t r, int32_t column) const {  // r 1..rows, column 1..
    return data[int64_t(column - 1) * ld + (r - 1)];
  }
};

// Unit of the time axis.
enum class TimeUnit : int32_t { seconds = 1, minutes = 2, hours = 3 };

// The time axis for a visible span of span_ms starting at t0_ms: unit,
// step and first tick in that unit, and the number of steps (ticks
// first + i step, i = 0..count). Spans beyond 100 hours keep hours, with
// a step of 10 hours times a power of ten that gives at most 10 steps.
struct TimeTicks {
  TimeUnit unit = TimeUnit::seconds;
  float step = 1.0f;
  float first = 0.0f;
  int32_t count = 0;
  float unit_ms() const { return unit == TimeUnit::seconds ? 1000.0f : unit == TimeUnit::minutes ? 60000.0f : 3600000.0f; }
};
TimeTicks time_plot_ticks(float span_ms, float t0_ms);

// Geometry of the plot in a w x h window for a recording of duration_ms:
// the axis from x = 40 to 40 + W (W = w - 50), the left edge's time t0
// and the pixel of a time (x = 40 + trunc((t - t0) W / visible span)).
struct TimePlotGeometry {
  int32_t w = 0, h = 0, W = 0, H = 0;
  double duration_ms = 0.0, t0_ms = 0.0, span_ms = 0.0;
  TimePlotGeometry(int32_t width, int32_t height, double duration, float zoom, float offset);
  // Pixels right of x = 40 (may lie outside 0..W); INT32_MIN without a span.
  int32_t dx(double t_ms) const;
};

// The feature's value range over the events plotted, in the plot's units:
// P-P height 0..largest (µV, never below 0); PC1/PC2 smallest..largest
// value x uv_per_bit / pc_voltage_scale (top -1e27, bottom 1e27 scaled
// when there is no event). pair_mode: events of n_template1 and
// n_template2, else of current_cluster. Heights are measured on the
// centre channel of n_template1 (pair) or current_cluster, each event in
// its own record (event_height_on).
void time_plot_value_range(const PcRows& values, bool pair_mode, float& top, float& bottom);

// Value range of the current cluster's events as the cluster view's time
// plot shows them: event_value_range for the principal components
// (column 2 for time_plot_quantity 3, else 1), max_event_peak_to_peak for
// the height (sets current_channel to the cluster's centre channel).
void event_value_range(const float* values, int32_t n, float& top, float& bottom);
void max_event_peak_to_peak(float& top);

// Where the plot puts an event in a w x h window: shown when its time lies
// in the visible span (x, y its pixel), else not drawn.
struct TimePlotPoint {
  int32_t event = 0;
  int32_t x = 0, y = 0;
  bool shown = false;
};
// The plotted events (as draw_event_times_plot takes them, in event order)
// and their pixels, with the plot's own value axis; a zoom of exactly 1
// becomes 0.99.
void time_plot_points(const PcRows& values, bool pair_mode, int32_t w, int32_t h, std::vector<TimePlotPoint>& points);

// Draws the plot into unit 50 (opening it). pair_mode: the pair under
// review, coloured 1 and 2 (subcluster labels while a dialog that labels
// them colours them so, pair_events_coloured_by_labels; label 10 in the
// delete colour); otherwise current_cluster by
// label, setting show_subcluster_colours and current_channel. The
// selection rectangle time_plot_rect is drawn (exclusive-or, yellow) when
// show_rectangle is set. A zoom of exactly 1 becomes 0.99.
void draw_event_times_plot(const PcRows& values, bool pair_mode, bool show_rectangle);

// How the window follows when the clusters it drew changed: a plot of one
// cluster shows the current cluster again (cleared, its title naming no
// cluster, when there is none); a pair's plot is cleared (the pair stage
// installs a follower that draws its pair). Installed at start-up.
void follow_time_plot();
void follow_time_plot_of_current_cluster();
// The window cleared, titled after the quantity it plots and no cluster.
void show_time_plot_of_no_cluster();
