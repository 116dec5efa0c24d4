// Set-up of the principal-component tests: a small recording (from the
// cluster fixture) and templates, spreads and template channel lists
// written by hand.
#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>

#include "cluster_fixture.h"
#include "core/autosort_settings.h"
#include "core/split_settings.h"
#include "core/template_arrays.h"
#include "core/template_settings.h"

namespace pc_test {

// Cluster k's template channel list.
inline void set_list(int32_t k, std::initializer_list<int32_t> channels) {
  ensure_template_channels();
  int32_t j = 0;
  for (int32_t c : channels) template_channels(k, ++j) = c;
  n_template_channels[k] = j;
}

// Cluster k's template on channel ch: value(p) for p = 1..n_template_points.
inline void set_template(int32_t k, int32_t ch, const std::function<float(int32_t)>& value) {
  for (int32_t p = 1; p <= n_template_points; ++p) cluster_templates.at(k, ch, p) = value(p);
}
inline void set_sd(int32_t k, int32_t ch, const std::function<float(int32_t)>& value) {
  for (int32_t p = 1; p <= n_template_points; ++p) template_sd.at(k, ch, p) = value(p);
}

// The principal-component settings the tests assume.
inline void default_pc_settings() {
  pc_point_selection = 4;
  pc_point_limit = 50;
  use_equal_numbers_for_overlap = true;
  n_pc_dimensions = 2;
  starting_sigma = 5.0f;
  vscale_norm = 1.0f;
}

}  // namespace pc_test
