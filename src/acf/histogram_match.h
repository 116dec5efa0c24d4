// How alike two histograms of the autocorrelation tool are, over the bin
// range in use, by the dialog's match option: 1 the correlation
// coefficient, 2 the areal match (1 minus twice the absolute difference
// over the sum, after scaling the second onto the first), 3 the
// correlation of the two after Gaussian smoothing on a ten-times finer
// grid with widths that narrow from the first bin to the last. Every
// comparison of the tool (Within, Across, the Analyse items, the workers
// and the batches) goes through it; it writes nothing shared, so parallel
// loops may call it.
#pragma once

#include <cstdint>

#include "acf/acf_settings.h"

struct AcfMatchParams {
  int32_t option = 1;
  float sigma = 1.0f, sigma_lower = 0.5f;
  int32_t first_bin = 0, last_bin = 68;
};
// The settings now (option, sigmas, bin range in use).
AcfMatchParams acf_match_params_now();

// The similarity of a and b; ia and ib their integer companions (option 3
// widens its kernels for sparse histograms). An option outside 1..3 gives
// 0 and, when `report`, the run-log line "invalid match option=".
float compare_interval_histograms(const AcfHistogram& a, const AcfHistogram& b, const AcfIntHistogram& ia,
                                  const AcfIntHistogram& ib, const AcfMatchParams& p, bool report = true);
// Window-thread form on the settings now.
float compare_interval_histograms(const AcfHistogram& a, const AcfHistogram& b, const AcfIntHistogram& ia,
                                  const AcfIntHistogram& ib);
