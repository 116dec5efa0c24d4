// The autocorrelation-versus-time picture in graphics window 42: the image
// rows of the unit shown as a grey-level image, one 3-pixel column per
// time window and one 2-pixel row per bin from bin 0 at the bottom, with
// the interval axis (1, 10, 100, 1000 ms), a time axis ticked every 10
// minutes, a grey scale bar, the title and the axis labels; and the
// interval-distribution picture of the same window, one 3 x 1 cell per
// window and bin with the selection rectangle outlined.
#pragma once

#include <cstdint>

// The trackbars: gain 2 exp(-(1001 - p) / 100) from the gain bar (1..1000),
// gamma (1000 - q) / 250 + 1 from the gamma bar (0..1000).
float acf_gain_of_position(int32_t p);
float acf_gamma_of_position(int32_t q);

// The brightest smoothed value (0.5 v(b) + 0.25 (v(b-1) + v(b+1))) and the
// smallest positive value over windows 1..n_w and bins 0..last.
struct AcfImageLevels {
  float top = 0.0f;
  float low = 1.0e20f;
};
AcfImageLevels acf_image_levels(int32_t n_w, int32_t last);
// Grey level 0..255 of value v: linear with gain and gamma, or logarithmic
// between low (level 10) and top (255); an all-zero image is black, and
// with top = low every positive value is white.
int32_t acf_grey_level(float v, const AcfImageLevels& lv, float gain, float gamma, bool log_scaling);

// Rows of the base line (bin 0) and of the 1, 10, 100 and 1000 ms ticks.
constexpr int32_t acf_image_width = 600;
constexpr int32_t acf_image_height = 300;
// Where each drawing of the image puts its window in the frame.
constexpr int32_t acf_image_window_x = 480;
constexpr int32_t acf_image_window_y = 650;
constexpr int32_t acf_image_base_row = acf_image_height - 80;
int32_t acf_interval_tick_row(int32_t k);  // k = 0, 100, 200, 300

// Draws acf_image of the current unit with acf_gain and acf_gamma.
void draw_acf_vs_time_image();
// Draws acf_image as interval distributions over windows 1..n_w.
void draw_interval_distribution_image(int32_t n_w);
