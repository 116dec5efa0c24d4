// Small services of the cluster displays: the drawable size of a graphics
// window, the colours of subcluster labels, which labels the cluster view
// lets through, and the conversion of a stroke in the cluster waveform
// window into a channel, a time and two voltage levels (the geometry of a
// window-discrimination mark).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The client size in pixels of the unit's window (0 x 0 when it is not
// open): the area the displays size their pictures to.
void get_window_size(int32_t unit, int32_t& width, int32_t& height);
// Moves the unit's window so that its top-left corner lies at (x, y) of
// the frame's client area; its size stays. Nothing when it is not open.
void move_window(int32_t unit, int32_t x, int32_t y);

// The image colour of a subcluster label: 0 black, 1..9 subcluster_colours,
// 100 the delete colour; any other label leaves the colour as it was.
void set_cluster_colour(int32_t label);
// The lighter colour of a label on the channels beside the centre channel:
// 0 mid grey (128, 128, 128) as it is, 1..9 that subcluster colour and every
// other label the ninth, lightened by a third.
void set_cluster_colour_light(int32_t label);
// Whether events with this label are drawn: every label when
// view_all_events is set, else the check box of labels 0..4 or of all
// labels above 4.
bool subcluster_shown(int32_t label);
// The events of cluster k that subcluster_shown lets through, and those
// carrying a label of 1 or more.
int32_t count_shown_cluster_events(int32_t k);
int32_t count_marked_cluster_events(int32_t k);

// A stroke at column x from row y1 (top) to row y2 (bottom) of the cluster
// waveform window showing cluster k: the channel whose trace origin lies
// nearest to the stroke's middle (squared pixel distance below 10,000,000,
// in 64 bits; the lower channel wins a tie), the time t in samples from the
// alignment point at column x on that channel, and the voltages in A/D
// units at rows y2 and y1 (each rounded to the nearest integer, halves up).
// When no channel lies within the bound, the given channel is kept and the
// time and voltages are read against its trace origin. A time beyond the
// single-precision range (a scale of almost no pixels per ms) is held to
// ±FLT_MAX. Returns false and changes nothing when k is no cluster, it has
// no centre channel, or no channel lies within the bound and the given one
// is not a channel of the recording.
bool window_point_to_channel_time(int32_t k, int32_t x, int32_t y1, int32_t y2, int32_t& channel, float& t,
                                  int32_t& voltage2, int32_t& voltage1);

// Whether the cluster and pair windows draw events on channel c for a
// cluster whose centre channel is `centre`: every channel where every
// channel holds every event; on the records layout of an event-based
// recording only the centre channel (its tetrode's channels on a tetrode
// recording), none without a centre.
bool channel_draws_events(int32_t c, int32_t centre);

// Of cluster k's events, how many have their own record on none of the
// channels drawn (event_sample_on), and how many it has: on the
// records layout of an event-based recording a waveform display draws an
// event only on the channels that hold it, and says how many it could not
// draw. Nothing is counted (0 of 0) where every channel holds every event.
struct EventsWithoutRecord {
  int32_t missing = 0, total = 0;
  void add(const EventsWithoutRecord& o) {
    missing += o.missing;
    total += o.total;
  }
};
EventsWithoutRecord events_without_record(int32_t k, const std::vector<int32_t>& drawn);
// The line that says so, for cluster k (0: the clusters drawn): "3 of
// cluster 7's 12 events: no record on these channels"; and writes it on
// the active window at (x, y) in the window colour, in the font below;
// nothing when no event is missing.
std::string events_without_record_text(int32_t k, const EventsWithoutRecord& n);
inline constexpr const char* events_without_record_font = "t'Arial'h12w5pe";
void say_events_without_record(int32_t k, const EventsWithoutRecord& n, int32_t x, int32_t y);
