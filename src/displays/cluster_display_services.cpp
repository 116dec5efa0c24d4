// Window sizes, subcluster colours and visibility, and the stroke geometry
// of the cluster waveform window.
#include "displays/cluster_display_services.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

#include "core/cluster_arrays.h"
#include "core/display_settings.h"
#include "core/event_list.h"
#include "core/event_records.h"
#include "core/recording_model.h"
#include "core/template_settings.h"
#include "displays/window_text.h"
#include "graphics/off_screen_image.h"
#include "platform/platform.h"

// The helpers here serve the cluster windows: they size and move windows, pick label colours,
// decide which events and channels are drawn, and turn a pointer stroke back into recording
// coordinates. window_point_to_channel_time is the inverse of the mapping the waveform drawing
// uses, with the same centre, scale and offset globals, so the two must change together. For
// recordings where a channel may lack an event, events_without_record counts what could not be
// drawn, and the count passes through events_without_record_text to say_events_without_record.
void get_window_size(int32_t unit, int32_t& width, int32_t& height) {
  width = height = 0;
  if (!platform::unit_is_open(unit)) return;
  platform::UnitRect r = platform::unit_rect(unit);
  width = r.width;
  height = r.height;
}

void move_window(int32_t unit, int32_t x, int32_t y) {
  if (!platform::unit_is_open(unit)) return;
  platform::UnitRect r = platform::unit_rect(unit);
  r.x = x;
  r.y = y;
  platform::set_unit_rect(unit, r);
}

// The range test comes before the table lookup, so a label such as 57 never indexes
// subcluster_colours. A caller looping over events then draws with whatever colour was set before.
void set_cluster_colour(int32_t label) {
  if (label == 0)
    image_set_colour(0x000000);
  else if (label >= 1 && label <= 9)
    image_set_colour(int32_t(subcluster_colours[size_t(label)]));
  else if (label == 100)
    image_set_colour(int32_t(delete_colour()));
}

void set_cluster_colour_light(int32_t label) {
  if (label == 0) {
    image_set_colour(0x808080);
    return;
  }
  // Labels outside 1..9, such as 12 or -1, fold to index 9, which keeps the lookup in range. The
  // lightening acts on the colour just set, so it must follow.
  image_set_colour(int32_t(subcluster_colours[size_t(label >= 1 && label <= 9 ? label : 9)]));
  image_lighten_colour_third();
}

bool subcluster_shown(int32_t label) {
  if (view_all_events) return true;
  // A negative label must leave before the conversion to size_t, which would turn it into a huge
  // index.
  if (label < 0) return false;
  return show_subcluster_label[size_t(label <= 4 ? label : 5)];
}

int32_t count_shown_cluster_events(int32_t k) {
  int32_t n = 0;
  for (int32_t i = 1; i <= n_events; ++i) n += event_cluster[i] == k && subcluster_shown(sub_cluster_assignments[i]);
  return n;
}

int32_t count_marked_cluster_events(int32_t k) {
  int32_t n = 0;
  for (int32_t i = 1; i <= n_events; ++i) n += event_cluster[i] == k && sub_cluster_assignments[i] >= 1;
  return n;
}

bool window_point_to_channel_time(int32_t k, int32_t x, int32_t y1, int32_t y2, int32_t& channel, float& t,
                                  int32_t& voltage2, int32_t& voltage1) {
  if (k < 1 || k > n_clusters || k > 4000) return false;
  // The centre channel has to exist but does not decide the result: the channel returned is chosen
  // by distance.
  if (n_template_channels[k] < 1 || !template_channels.allocated() || template_channels(k, 1) == 0) return false;
  const float cx = waveform_display_centre_um[0], cy = waveform_display_centre_um[1];
  const int32_t mid = (y1 + y2) / 2;
  int32_t best = 0;
  int64_t best_d = 10000000;
  for (int32_t i = 1; i <= std::min(n_channels, max_channels); ++i) {
    const float px = (float(channel_xy[i].x) - cx) * pixels_per_micron_x + float(display_offset_x) - float(x);
    const float py = (float(channel_xy[i].y) - cy) * pixels_per_micron_y + float(display_offset_y) - float(mid);
    const double d2 = double(px) * double(px) + double(py) * double(py);
    // The test is made in double before the cast, and its negated form also rejects NaN, so the
    // integer conversion sees only values below the bound.
    if (!(d2 < double(best_d))) continue;
    const int64_t d = int64_t(std::trunc(d2));
    // Distances are compared as whole numbers: after 25.9 is kept as 25, a later channel at 25.2
    // does not replace it.
    if (d < best_d) {
      best_d = d;
      best = i;
    }
  }
  // No channel within the bound: the caller's channel stays and the time
  // and voltages are read against it.
  if (best == 0) best = channel;
  if (best < 1 || best > std::min(n_channels, max_channels)) return false;
  if (sampling_frequency <= 0 || pixels_per_msec == 0.0f) return false;
  const float gain = uv_per_bit * pixels_per_uv;
  if (gain == 0.0f) return false;
  const float ox = float(display_offset_x) + (float(channel_xy[best].x) - cx) * pixels_per_micron_x;
  const float oy = float(display_offset_y) + (float(channel_xy[best].y) - cy) * pixels_per_micron_y;
  // Pixels per sample: 2 pixels per ms at 20000 Hz gives 0.1.
  const float s = 1000.0f * pixels_per_msec / float(sampling_frequency);
  // Rows grow downwards and voltage upwards, hence the sign change: origin 300, gain 0.5 and row
  // 250 give 100. The clamp precedes the cast because converting an out-of-range double is
  // undefined.
  auto level = [&](int32_t row) {
    const double v = -(double(float(row) - oy)) / double(gain);
    const double r = std::floor(v + 0.5);
    return int32_t(std::clamp(r, -2147483648.0, 2147483647.0));
  };
  channel = best;
  t = (float(x) - ox) / s;
  if (!std::isfinite(t)) {
    // A scale of a few 1e-36 pixels per ms or less: the samples' width
    // underflows (denormals are flushed) or the quotient overflows in
    // single precision. The time is read in double and held to the largest
    // reals, so the mark is stored and saved as a finite (far) time.
    const double sd = 1000.0 * double(pixels_per_msec) / double(sampling_frequency);
    const double td = (double(x) - double(ox)) / sd;
    t = float(std::clamp(td, -double(FLT_MAX), double(FLT_MAX)));
  }
  voltage2 = level(y2);
  voltage1 = level(y1);
  return true;
}

bool channel_draws_events(int32_t c, int32_t centre) {
  if (events_on_every_channel()) return true;
  // The range test protects the channel_group lookup. A centre of 0, which the drawing passes for
  // a cluster without a template, gives false here.
  if (centre < 1 || centre > n_channels || c < 1 || c > n_channels) return false;
  return electrode_type == 4 ? channel_group[c] == channel_group[centre] : c == centre;
}

EventsWithoutRecord events_without_record(int32_t k, const std::vector<int32_t>& drawn) {
  EventsWithoutRecord n;
  if (events_on_every_channel()) return n;
  // Indexed by channel number, with slot 0 unused.
  std::vector<char> is_drawn(size_t(std::max(n_channels, 0)) + 1, 0);
  for (int32_t c : drawn)
    if (c >= 1 && c <= n_channels) is_drawn[size_t(c)] = 1;
  for (int32_t e = 1; e <= n_events; ++e) {
    if (event_cluster[e] != k) continue;
    ++n.total;
    const int32_t own = event_channel[e];
    bool held = own >= 1 && own <= n_channels && is_drawn[size_t(own)];
    // The event's own channel is the cheap test; the drawn channels are asked one by one only when
    // it fails, stopping at the first that holds the event. An empty list therefore counts each of
    // the cluster's events as missing.
    for (size_t j = 0; j < drawn.size() && !held; ++j) {
      int32_t t = 0;
      held = drawn[j] >= 1 && drawn[j] <= n_channels && event_sample_on(e, drawn[j], t);
    }
    if (!held) ++n.missing;
  }
  return n;
}

std::string events_without_record_text(int32_t k, const EventsWithoutRecord& n) {
  if (n.missing <= 0) return {};
  const std::string events = std::to_string(n.total) + (n.total == 1 ? " event" : " events");
  const std::string of = k >= 1 ? "cluster " + std::to_string(k) + "'s " + events : "the clusters' " + events;
  return std::to_string(n.missing) + " of " + of + ": no record on these channels";
}

void say_events_without_record(int32_t k, const EventsWithoutRecord& n, int32_t x, int32_t y) {
  const std::string text = events_without_record_text(k, n);
  if (text.empty()) return;
  window_set_font(events_without_record_font);
  window_move_to(x, y);
  window_out_text(text);
}
