// The spatio-temporal spike view (Review > Spatio-temporal spike view, or a
// double click in the template image window): how a cluster's mean spike
// spreads over the electrode in time. Each frame is a grey map of the
// electrode plane in which every point takes the cluster's template value,
// at one time point, on the nearest channel (light positive, dark
// negative, mid grey zero, white farther than 75 µm from every channel).
// The dialog chooses the cluster, the time point and a gamma, and plays
// the frames as a looping movie in a worker, which is stopped and finished
// before the dialog goes away.
#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

namespace platform {
class Dialog;
}

constexpr float spatiotemporal_pixels_per_um = 0.175f;
constexpr float spatiotemporal_margin_um = 75.0f;

// The map's size from the electrode's extent (W, H) and the window's.
void spatiotemporal_size(int32_t& width, int32_t& height);
void spatiotemporal_window_size(int32_t& width, int32_t& height);

// The channel drawn at each picture pixel (column i = 1..W, row j = 1..H,
// entry (j - 1)·W + i - 1), 0 where no channel lies within 75 µm; the
// lower channel wins a tie.
extern std::vector<int16_t> spatiotemporal_channel_map;
extern float spatiotemporal_gamma;
extern std::atomic<bool> movie_stop_requested;

// Builds the map, opens the template image window and draws the scale bar.
void make_spatiotemporal_channel_map();
// The scale bar for an electrode e µm wide: its length (0: none) and label.
void spatiotemporal_scale_bar(int32_t extent_um, int32_t& length_um, const char*& label);
// Grey level of a template value v of a template whose largest magnitude
// is M, at a gamma: 128 for M = 0.
int32_t spatiotemporal_grey_level(float v, float M, float gamma);
// Gamma from the gamma trackbar's position (100 at the bottom: 1.0).
float spatiotemporal_gamma_from_position(int32_t p);

void spatiotemporal_view_dialog();
// One frame of the cluster and time the dialog's controls hold; a template
// image window closed by its close box is opened again with its map first.
void draw_spatiotemporal_frame(platform::Dialog& d);
void start_spatiotemporal_movie(platform::Dialog& d);
void stop_spatiotemporal_movie();
// Whether the movie's worker runs.
bool spatiotemporal_movie_running();

enum SpatiotemporalControl : int {
  id_st_cluster_edit = 1001,
  id_st_cluster_spin = 1002,
  id_st_of = 1003,
  id_st_spikes = 1004,
  id_st_time = 1005,
  id_st_time_ms = 1006,
  id_st_gamma = 1007,
  id_st_gamma_value = 1008,
  id_st_play = 1009,
  id_st_stop = 1010,
};
