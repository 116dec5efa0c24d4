// Template settings, the template length rule and the lazily allocated
// template channel lists.
#include "core/template_settings.h"

#include <algorithm>
#include <cmath>

#include "core/recording_model.h"

// Keeps the template settings as globals with their start-up values and turns the time window into
// a length in samples. The length is stored rather than worked out on reading, so
// set_template_length has to run again after a window end or sampling_frequency changes.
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

TemplateChannelLists template_channels;
FixedTable<int32_t, 1, 4000> n_template_channels;

bool ensure_template_channels() {
  if (template_channels.allocated()) return true;
  return template_channels.allocate();
}

void copy_template_channel_list(int32_t from, int32_t to) {
  // Out-of-range numbers and a copy onto itself are ignored. The count is copied even while the
  // lists are unallocated.
  if (from == to || from < 1 || to < 1 || from > 4000 || to > 4000) return;
  n_template_channels[to] = n_template_channels[from];
  if (!template_channels.allocated()) return;
  std::copy_n(template_channels.list(from), TemplateChannelLists::list_length, template_channels.list(to));
}

double template_window_reach_ms() {
  if (sampling_frequency <= 0 || n_samples <= 0) return 0.0;
  return double(n_samples) * 1000.0 / double(sampling_frequency);
}

bool template_window_end_within_reach(float ms) {
  // The finite test refuses NaN and infinity before the comparison.
  return std::isfinite(ms) && std::fabs(double(ms)) <= template_window_reach_ms();
}

std::string template_window_order_problem(float start_ms, float end_ms) {
  if (start_ms <= end_ms) return {};
  return "the window would end before it starts";
}

void set_template_length() {
  // Both ends in single precision, truncated toward zero (as the template
  // builds place point 1), so the length matches the window they use.
  float f = float(sampling_frequency);
  auto samples = [f](float ms) {
    // Clamping before the cast keeps the conversion to int64_t defined; a non-finite product
    // counts as sample 0.
    float x = ms * f / 1000.0f;
    return std::isfinite(x) ? int64_t(std::trunc(std::clamp(x, -1e6f, 1e6f))) : int64_t(0);
  };
  int64_t hi = samples(template_window_end_ms);
  int64_t lo = samples(template_window_start_ms);
  // At 25000 Hz, -0.8 to 0.8 ms gives 20 + 20 + 1 = 41; at 100000 Hz, 161 is cut to 151.
  n_template_points = int32_t(std::clamp<int64_t>(hi - lo + 1, 3, 151));
}
