// The spike width of a unit as the autocorrelation dialog reports it: a
// Gaussian fitted to the absolute values of the unit's template on its
// centre channel around the template's largest point, width 3 sigma in ms.
#pragma once

#include <cstdint>

// The template length the width reads: the template window at the
// recording's rate, trunc(end fs / 1000) - trunc(start fs / 1000) + 1,
// held within 3..151. The program's own template length is not changed.
int32_t acf_template_points();
// 3 sigma (ms) of the fit of points p - 5..p + 5 (those inside the
// template and not 0) around the largest |value| p; 0 when the fit fails
// or the template is 0 everywhere.
float get_unit_spike_width(int32_t k);
