// The DUVA record index: storage and clearing. The large index tables are
// static and untouched until a DUVA file is read, so they cost address
// space only; clearing touches only the entries that a read filled.
#include "core/srf_records.h"

#include <algorithm>

int32_t n_hp_records = 0;
FixedTable<int64_t, 1, max_hp_records> hp_record_time;
FixedTable<int64_t, 1, max_hp_records> hp_record_pos;
FixedTable<int32_t, 1, max_hp_records> hp_record_n_samples;
int32_t n_lp_records = 0;
FixedTable<int64_t, 1, max_lp_records> lp_record_time;
FixedTable<int64_t, 1, max_lp_records> lp_record_pos;
FixedTable<int32_t, 1, max_lp_records> lp_record_n_samples;
int32_t n_sval_records = 0;
FixedTable<int64_t, 1, max_sval_records> sval_record_time;
FixedTable<int16_t, 1, max_sval_records> sval_record_value;

int32_t n_display_records = 0;
int32_t current_display_record = 0;
FixedTable<int64_t, 1, max_display_records> display_record_time;
FixedTable<std::string, 1, max_display_records> display_record_headers;
FixedTable<std::string, 1, max_display_records> display_record_text;
FixedTable<std::string, 1, max_display_records> display_record_short_name;
FixedTable<std::string, 1, max_display_records> display_record_name;
int16_t display_header_version = 0;

int64_t message_record_timestamp = 0;
double message_record_datetime = 0.0;

int16_t hp_internal_gain = 0;
std::array<int16_t, 64> hp_external_gains{};
int16_t lfp_internal_gain = 0;
std::array<int16_t, 64> lfp_external_gains{};
FixedTable<int32_t, 1, 10> lfp_site_numbers;
int32_t srf_layout_value = 0;
float lfp_uv_per_bit = 0.0f;

int32_t n_lfp_samples = 0;
int32_t lfp_sampling_frequency = 1000;
std::string srf_file_path;

namespace {
template <class Table>
void clear_first(Table& t, int32_t count, int32_t capacity) {
  int32_t n = std::clamp(count, 0, capacity);
  for (int32_t i = 1; i <= n; ++i) t[i] = 0;
}
}  // namespace

void clear_srf_records() {
  clear_first(hp_record_time, n_hp_records, max_hp_records);
  clear_first(hp_record_pos, n_hp_records, max_hp_records);
  clear_first(hp_record_n_samples, n_hp_records, max_hp_records);
  clear_first(lp_record_time, n_lp_records, max_lp_records);
  clear_first(lp_record_pos, n_lp_records, max_lp_records);
  clear_first(lp_record_n_samples, n_lp_records, max_lp_records);
  clear_first(sval_record_time, n_sval_records, max_sval_records);
  clear_first(sval_record_value, n_sval_records, max_sval_records);
  n_hp_records = 0;
  n_lp_records = 0;
  n_sval_records = 0;

  n_display_records = 0;
  current_display_record = 0;
  display_record_time.fill(0);
  // A header or text that is empty reads as the NULs and blanks of an empty
  // record (the side files pad them so), and it holds no memory: a read
  // costs what its records hold.
  static const std::string empty_short_name = std::string(" ") + '\0' + std::string(14, ' ');
  static const std::string empty_name = std::string(" ") + '\0' + std::string(62, ' ');
  for (int32_t k = 1; k <= max_display_records; ++k) {
    std::string().swap(display_record_headers[k]);
    std::string().swap(display_record_text[k]);
    if (display_record_short_name[k] != empty_short_name) display_record_short_name[k] = empty_short_name;
    if (display_record_name[k] != empty_name) display_record_name[k] = empty_name;
  }
  n_lfp_samples = 0;
  lfp_site_numbers.fill(0);
}
