// Storage of the autocorrelation-versus-time values.
#include "acf/acf_settings.h"

float acf_time_window = 60.0f;
float acf_log_bin_width = 4.3923f;
int32_t acf_analyse_choice = 5;
int32_t acf_all_sets_choice = 1;
float acf_sigma = 1.0f, sigma_upper = 0.2f, sigma_lower = 0.5f;
bool acf_normalise_functions = false, acf_log_scaling = false, acf_show_smooth_curve = false;
int32_t acf_min_unit_events = 2000;
int32_t acf_pair_limit = 500;
float acf_min_snr = 2.0f;
float acf_block_begin = 0.0f, acf_block_end = 600.0f;
std::array<int32_t, 4> acf_selection_rect{};

std::vector<float> all_sets_values;
std::vector<int32_t> all_sets_units;
int32_t all_sets_n_units = 0;

void clear_all_sets() {
  std::vector<float>().swap(all_sets_values);
  std::vector<int32_t>().swap(all_sets_units);
  all_sets_n_units = 0;
}
