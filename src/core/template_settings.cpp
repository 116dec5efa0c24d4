// Template settings, the template length rule and the lazily allocated
// template channel lists.
#include "core/template_settings.h"

#include <algorithm>
#include <cmath>

#include "core/recording_model.h"

float template_window_start_ms = -0.8f;
float template_window_end_ms = 0.8f;
int32_t n_template_points = 41;
bool template_channel_option = false;
int32_t template_shift_cluster = 1;
int32_t max_template_events = 200;
float template_channel_threshold1 = 0.2f;
float template_channel_threshold2 = 2.0f;
float channel_inclusion_radius = 250.0f;
bool use_template_shift = true;

BoundedArray<int32_t, 2> template_channels;
FixedTable<int32_t, 1, 4000> n_template_channels;

bool ensure_template_channels() {
  if (template_channels.allocated()) return true;
  return template_channels.allocate({1, 1}, {4000, max_channels});
}

void set_template_length() {
  auto nint = [](float x) { return int64_t(std::lround(x)); };
  float f = float(sampling_frequency);
  int64_t n = nint(template_window_end_ms * f / 1000.0f) - nint(template_window_start_ms * f / 1000.0f) + 1;
  n_template_points = int32_t(std::clamp<int64_t>(n, 3, 151));
}
