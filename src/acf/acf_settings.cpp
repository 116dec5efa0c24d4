// Storage of the autocorrelation-versus-time settings and working state.
#include "acf/acf_settings.h"

#include <cmath>

#include "core/cluster_arrays.h"
#include "core/cluster_events.h"

// Keeps the tool's settings, working arrays and batch collections as plain globals and hands out
// references into flat vectors. The element functions allocate a zeroed table on first use and
// turn numbers that start at 1 (or bin -100) into offsets without checking their range, so callers
// must stay within the limits. The start-up values stand both in these definitions and in
// reset_acf_state, so a changed default has to be entered in both places.
bool acf_interval_mode = false;
bool acf_log_bins = true;
float acf_bin_width_ms = 10.0f;
float acf_log_bin_width = 4.3923f;
float acf_time_window = 60.0f;
bool acf_normalise_across_time = false;
bool acf_normalise_spike_count = true;
bool acf_normalise_functions = false;
bool acf_limit_min_spikes = true;
int32_t acf_min_spikes = 2000;
bool acf_limit_pair_distance = false;
int32_t acf_max_pair_distance = 500;
bool acf_limit_snr = true;
float acf_min_snr = 2.0f;
int32_t acf_match_option = 1;
bool acf_block_enabled = false;
float acf_block_begin = 0.0f, acf_block_end = 600.0f;
bool acf_show_smooth_curve = false, acf_show_error_estimates = false;
bool acf_log_scaling = false;
int32_t acf_sg_order = 6, acf_sg_size = 7;
float asp_egain = 50.0f;
float acf_gamma = 1.0f, acf_gain = 1.0f;
float acf_sigma = 1.0f, sigma_upper = 0.2f, sigma_lower = 0.5f;
int32_t acf_analyse_choice = 5;
int32_t acf_all_sets_choice = 1;
std::array<int32_t, 4> acf_selection_rect{};

std::vector<float> acf_image;
std::array<int32_t, acf_max_windows + 1> acf_window_n_spikes{};
std::vector<int32_t> acf_count_image;
// The 68 is int(300 / 4.3923) = int(68.3), what acf_last_bin_for gives for the start-up width; it
// must follow any change of that default.
int32_t acf_first_bin = 0, acf_last_bin = 68;
bool acf_hist_normalise = true;
int32_t acf_last_n_spikes = 0;
std::vector<int32_t> acf_unit_spike_count;

int32_t all_sets_file_index = 0;
int32_t all_sets_n_values = 0;
std::vector<float> all_sets_values;
std::vector<int32_t> all_sets_units;
int32_t all_sets_n_units = 0;

float acf_checked_log_bin_width(float w) {
  // The negated test also catches NaN, for which every comparison is false, so divisions by the
  // result never meet NaN, zero or a negative width.
  if (!(w >= acf_min_log_bin_width)) return acf_min_log_bin_width;
  return w;
}

int32_t acf_last_bin_for(float w) {
  // The start-up width gives 68.3 and so bin 68; the lower limit 0.48 gives 625, which is cut to
  // 200. Because the width is checked first, the quotient cannot exceed 625 and the conversion to
  // an integer cannot overflow.
  float q = 300.0f / acf_checked_log_bin_width(w);
  int32_t last = int32_t(q);
  return last > acf_max_last_bin ? acf_max_last_bin : last;
}

float& acf_image_at(int32_t bin, int32_t window) {
  if (acf_image.empty()) acf_image.assign(std::size_t(acf_n_bins) * acf_max_windows, 0.0f);
  // Rows lie one window after another: bin -100 of window 1 is element 0, bin 0 of window 2 is 301
  // + 100 = 401. The reference dangles once reset_acf_state releases the vector.
  return acf_image[std::size_t(window - 1) * acf_n_bins + std::size_t(bin - acf_low_bin)];
}

void clear_acf_image() {
  if (acf_image.empty())
    acf_image.assign(std::size_t(acf_n_bins) * acf_max_windows, 0.0f);
  else
    std::fill(acf_image.begin(), acf_image.end(), 0.0f);
}

int32_t& acf_count_image_at(int32_t bin, int32_t window) {
  if (acf_count_image.empty()) acf_count_image.assign(std::size_t(acf_count_bins) * acf_max_windows, 0);
  // Bins start at 1 here, not at -100; bin 0 of window 2 would land on element 99, which is bin
  // 100 of window 1.
  return acf_count_image[std::size_t(window - 1) * acf_count_bins + std::size_t(bin - 1)];
}

void clear_acf_count_image() {
  if (acf_count_image.empty())
    acf_count_image.assign(std::size_t(acf_count_bins) * acf_max_windows, 0);
  else
    std::fill(acf_count_image.begin(), acf_count_image.end(), 0);
}

int32_t acf_unit_spike_count_of(int32_t k) {
  // The table keeps the size of its last fill, so a unit numbered beyond it reads as 0 until the
  // next fill.
  if (k < 0 || std::size_t(k) >= acf_unit_spike_count.size()) return 0;
  return acf_unit_spike_count[std::size_t(k)];
}

void fill_acf_unit_spike_counts() {
  ClusterEventIndex index;
  index.build(n_clusters);
  // The extra entry lets unit numbers serve as indices directly. With no units the table still has
  // its zero entry 0 and the loop does nothing.
  acf_unit_spike_count.assign(std::size_t(n_clusters > 0 ? n_clusters : 0) + 1, 0);
  for (int32_t k = 1; k <= n_clusters; ++k) acf_unit_spike_count[std::size_t(k)] = index.count(k);
}

float& all_sets_value_at(int32_t v, int32_t e) {
  // Any size other than the full one, not just empty, discards the contents and starts from zeros.
  if (all_sets_values.size() != std::size_t(max_all_sets_values))
    all_sets_values.assign(std::size_t(max_all_sets_values), 0.0f);
  return all_sets_values[std::size_t(e - 1) * std::size_t(all_sets_entry_values) + std::size_t(v - 1)];
}

int32_t& all_sets_entry_collection(int32_t e) {
  if (all_sets_units.size() != std::size_t(max_all_sets_units) + 1)
    all_sets_units.assign(std::size_t(max_all_sets_units) + 1, 0);
  return all_sets_units[std::size_t(e)];
}

void empty_all_sets_collection() {
  // Leaves both tables allocated at full size, ready for new entries, whereas clear_all_sets gives
  // their memory back.
  all_sets_values.assign(std::size_t(max_all_sets_values), 0.0f);
  all_sets_units.assign(std::size_t(max_all_sets_units) + 1, 0);
  all_sets_n_values = 0;
  all_sets_n_units = 0;
}

void clear_all_sets() {
  // Swapping with a temporary frees the memory, which clear() alone would not guarantee.
  std::vector<float>().swap(all_sets_values);
  std::vector<int32_t>().swap(all_sets_units);
  all_sets_n_units = 0;
  all_sets_n_values = 0;
  all_sets_file_index = 0;
}

void reset_acf_state() {
  acf_interval_mode = false;
  acf_log_bins = true;
  acf_bin_width_ms = 10.0f;
  acf_log_bin_width = 4.3923f;
  acf_time_window = 60.0f;
  acf_normalise_across_time = false;
  acf_normalise_spike_count = true;
  acf_normalise_functions = false;
  acf_limit_min_spikes = true;
  acf_min_spikes = 2000;
  acf_limit_pair_distance = false;
  acf_max_pair_distance = 500;
  acf_limit_snr = true;
  acf_min_snr = 2.0f;
  acf_match_option = 1;
  acf_block_enabled = false;
  acf_block_begin = 0.0f;
  acf_block_end = 600.0f;
  acf_show_smooth_curve = acf_show_error_estimates = false;
  acf_log_scaling = false;
  acf_sg_order = 6;
  acf_sg_size = 7;
  asp_egain = 50.0f;
  acf_gamma = acf_gain = 1.0f;
  acf_sigma = 1.0f;
  sigma_upper = 0.2f;
  sigma_lower = 0.5f;
  acf_analyse_choice = 5;
  acf_all_sets_choice = 1;
  acf_selection_rect = {0, 0, 0, 0};
  std::vector<float>().swap(acf_image);
  std::vector<int32_t>().swap(acf_count_image);
  acf_window_n_spikes.fill(0);
  acf_first_bin = 0;
  // Must come after acf_log_bin_width is restored, since the range is derived from it.
  acf_last_bin = acf_last_bin_for(acf_log_bin_width);
  acf_hist_normalise = true;
  acf_last_n_spikes = 0;
  std::vector<int32_t>().swap(acf_unit_spike_count);
  clear_all_sets();
}
