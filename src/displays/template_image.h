// The template image view (View > Template image, in the development
// layout): for one cluster, the sum of the recorded voltage around its
// events on the channels of one column of the electrode (x < 0, x = 0 or
// x > 0), as a grey image with one band of 10 rows per channel and time
// running across; positive sums lighter, negative darker than mid grey. A
// small dialog chooses the cluster, the column and the gamma.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

namespace platform {
class Dialog;
}

constexpr int32_t template_image_channels = 54;
constexpr int32_t template_image_points = 251;  // sample offsets -125..125

// The kept sums S(p, c) (entry (c - 1)·251 + p - 1), in 64 bits, with the
// cluster they belong to and their largest magnitude.
extern std::vector<int64_t> template_image_sums;
extern int32_t template_image_cluster;
extern int64_t template_image_peak;

void view_template_image();
// Draws cluster k's image for a column (1..3) at the current gamma; the
// sums are recomputed only when the cluster or its events changed.
void draw_template_image(int32_t k, int32_t column);
// How many times the sums were computed (to see that they are kept).
int32_t template_image_sum_count();
// Grey level of a sum s against the peak at gamma: 128 for a zero peak.
int32_t template_image_grey(int64_t s, int64_t peak, float gamma, bool masked);

enum TemplateImageControl : int {
  id_ti_cluster_edit = 1001,
  id_ti_cluster_spin = 1002,
  id_ti_column_edit = 1003,
  id_ti_column_spin = 1004,
  id_ti_gamma = 1005,
};
