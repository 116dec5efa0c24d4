// Confusion matrix of the units' autocorrelation histograms.
#include "acf/confusion_matrix.h"

#include <algorithm>
#include <cmath>

#include "acf/acf_settings.h"
#include "acf/acf_unit_events.h"
#include "acf/histogram_match.h"
#include "acf/unit_acf.h"
#include "core/cluster_arrays.h"
#include "core/recording_model.h"
#include "displays/window_text.h"
#include "graphics/clusters_drawn.h"
#include "graphics/off_screen_image.h"
#include "graphics/window_units.h"
#include "numerics/edit_descriptors.h"
#include "numerics/number_to_text.h"
#include "platform/run_log.h"

// Compares the histograms of every eligible pair of units and paints the similarities as a
// symmetric grid of 12-pixel cells. Each unit's histogram is formed once and kept, each pair is
// compared once, and the result goes to both mirrored places in the returned matrix and in the
// image. The image is shown after every row, so it fills in while the work runs. Only when the
// matrix is complete are the red dots placed, since a unit's best match may lie in any column. The
// drawing helpers paint with the current image colour, so image_set_colour() has to come before
// them.
int32_t acf_matrix_size(int32_t n) { return int32_t(float(n) * 12.0f + 50.0f); }

// The range is checked before the conversion, because converting a float outside the int32_t range
// is undefined. For example, r = 0 gives 127.5 and level 127, r = 1 gives 255, and anything at or
// below -1 gives 0.
int32_t acf_matrix_level(float r) {
  if (std::isnan(r)) return -1;
  const float g = (r + 1.0f) * 127.5f;
  if (!(g > 0.0f)) return 0;
  return g >= 255.0f ? 255 : int32_t(g);
}

namespace {

constexpr int32_t mid_grey = 0x808080;
constexpr int32_t not_a_number_colour = 0xFF8000;  // blue: no similarity could be formed

// Unit 1 covers pixels 25 to 36 and unit 2 starts at 37. The centre of unit 1 is int(0.5 x 12 +
// 25) = 31.
int32_t cell_origin(int32_t i) { return int32_t(float(i - 1) * 12.0f + 25.0f); }
int32_t cell_centre(int32_t k) { return int32_t((float(k) - 0.5f) * 12.0f + 25.0f); }

void fill_cell(int32_t i, int32_t j) {
  const int32_t x0 = cell_origin(i), y0 = cell_origin(j);
  for (int32_t y = y0; y <= y0 + 11; ++y)
    for (int32_t x = x0; x <= x0 + 11; ++x) image_set_pixel(x, y);
}

// Radius 2 paints 13 pixels, which stays inside a 12-pixel cell.
void fill_disc(int32_t cx, int32_t cy, int32_t radius) {
  for (int32_t y = cy - radius; y <= cy + radius; ++y)
    for (int32_t x = cx - radius; x <= cx + radius; ++x)
      if ((x - cx) * (x - cx) + (y - cy) * (y - cy) <= radius * radius) image_set_pixel(x, y);
}

}  // namespace

std::vector<float> show_acf_confusion_matrix() {
  const int32_t n = n_clusters;
  if (n > acf_matrix_max_units) {
    platform::run_log_write(list_directed("The confusion matrix shows at most", acf_matrix_max_units, "units, not", n));
    return {};
  }
  int32_t size = acf_matrix_size(n), height = size;
  open_acf_matrix_window(size, height);
  note_every_cluster_drawn(acf_matrix_unit, acf_events_read);
  // Taken from n again, so the image side does not depend on what the window call leaves in
  // `size`.
  size = acf_matrix_size(n);
  image_init(size, size);
  image_clear(mid_grey);
  // Pairs that are not eligible are never written and keep this 0. Units count from 1, and M(i, j)
  // maps them to row-major storage from 0.
  std::vector<float> m(std::size_t(std::max(n, 0)) * std::size_t(std::max(n, 0)), 0.0f);
  auto M = [&](int32_t i, int32_t j) -> float& { return m[std::size_t(i - 1) * std::size_t(n) + std::size_t(j - 1)]; };
  const AcfParams p = acf_params_now();
  const int32_t mode = acf_ticked_block_mode();
  std::vector<AcfHistogram> h(std::size_t(std::max(n, 0)) + 1);
  std::vector<AcfIntHistogram> ih(std::size_t(std::max(n, 0)) + 1);
  std::vector<bool> done(std::size_t(std::max(n, 0)) + 1, false);
  // Forms the histogram of unit k on first use. Parameters and block mode were read once above, so
  // all units are treated alike.
  auto histogram_of = [&](int32_t k) {
    if (!done[std::size_t(k)])
      unit_acf(*acf_unit_events(k), p, h[std::size_t(k)], &ih[std::size_t(k)], 0, acf_n_samples(), mode);
    done[std::size_t(k)] = true;
  };
  AcfMatchParams mp = acf_match_params_now();
  mp.first_bin = 0;
  mp.last_bin = acf_last_bin_for(p.log_bin_width);
  for (int32_t i = 1; i <= n; ++i) {
    platform::run_log_write(list_directed("working on row ", i));
    histogram_of(i);
    for (int32_t j = i; j <= n; ++j) {
      int32_t colour = mid_grey;
      if (acf_pair_eligible(i, j)) {
        histogram_of(j);
        const float r = compare_interval_histograms(h[std::size_t(i)], h[std::size_t(j)], ih[std::size_t(i)],
                                                    ih[std::size_t(j)], mp);
        // Only j >= i is visited, so both halves are filled here.
        M(i, j) = M(j, i) = r;
        const int32_t g = acf_matrix_level(r);
        // The same level in all three colour bytes makes a grey: level 127 gives 0x7F7F7F, one
        // step darker than the 0x808080 of pairs left out.
        colour = g < 0 ? not_a_number_colour : g + 256 * g + 65536 * g;
      }
      image_set_colour(colour);
      fill_cell(i, j);
      fill_cell(j, i);
    }
    image_show();
  }
  acf_first_bin = 0;
  acf_last_bin = acf_last_bin_for(p.log_bin_width);
  image_set_colour(255);
  for (int32_t k = 1; k <= n; ++k) {
    int32_t best = 1;
    // Starts below the lowest similarity of -1. A value that is not a number fails the comparison
    // and so never wins, and a tie keeps the lower unit number.
    float top = -2.0f;
    for (int32_t j = 1; j <= n; ++j)
      if (M(k, j) > top) {
        top = M(k, j);
        best = j;
      }
    fill_disc(cell_centre(k), cell_centre(best), 2);
    fill_disc(cell_centre(best), cell_centre(k), 2);
  }
  image_show();
  window_set_colour(255);
  window_set_font("t'Arial'h14w0");
  for (int32_t k = 1; k <= n; ++k) {
    window_move_to(cell_origin(k), 12);
    window_out_text(int_text(k, 2));
  }
  return m;
}
