// The recording model's storage and the routines that size, allocate, zero
// and free its allocatable arrays. Allocation sizes are formed in 64 bits
// and checked for overflow; running out of memory is reported to the user
// (caption "Problem", with an estimate in GB) and returned as a failure,
// never retried.
#include "core/recording_model.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <limits>
#include <numeric>
#include <string>
#include <vector>

#include "core/preferences.h"
#include "core/proto_event_state.h"
#include "core/srf_records.h"
#include "numerics/number_to_text.h"
#include "numerics/sinc_interpolation.h"
#include "platform/platform.h"


std::string data_file_path;
std::string dat_file_path;
std::string recording_file_path;
std::string plx_file_path;
std::string ntt_file_path;
std::string nev_file_path;
std::string export_file_name;
int32_t recording_format = 0;
bool continuous_recording = true;
bool treat_event_based_as_continuous = false;
bool waveforms_at_their_times = false;
int32_t layout_for_next_read = 0;
StampPlacement stamp_placement = StampPlacement::none;
int64_t stamp_ticks_per_second = 0;
std::string plx_config_source_for_next_read;

bool next_read_at_their_times() {
  if (layout_for_next_read == 1) return false;
  if (layout_for_next_read == 2) return true;
  return treat_event_based_as_continuous;
}
int32_t samples_per_event = 0;
int32_t sampling_frequency = 25000;
double sampling_frequency_exact = 0.0;
float uv_per_bit = 1.0f;
float vscale_norm = 1.0f;
int32_t n_channels = 0;
int32_t n_file_channels = 0;
int32_t n_samples = 0;
int32_t max_vd_samples = 0;
float recording_duration = 0.0f;
int32_t recording_year = 0, recording_month = 0, recording_day = 0;
int32_t recording_hour = 0, recording_minute = 0, recording_second = 0;
int32_t n_epochs = 1;
std::array<int64_t, max_epochs + 1> epoch_start_time{};
std::array<int64_t, max_epochs + 1> epoch_n_samples{};
std::array<int64_t, max_epochs + 1> epoch_first_sample{};
std::array<std::string, max_epochs + 1> epoch_names{};
std::array<std::string, max_epochs + 1> epoch_stimulus_code{};
std::string prf_file_path;
std::string electrode_name;
int32_t electrode_type = 10;
int32_t n_tetrodes = 0;
int32_t site_spacing = 0;
int32_t n_site_columns = 0;
int32_t site_x_min = 0, site_y_min = 0, site_x_max = 0, site_y_max = 0;
bool no_config_file = true;
float sleep_recording_start_mins = 0.0f;

FixedTable<ChannelXY, 1, max_channels> channel_xy;
FixedTable<int32_t, 0, max_channels> channel_map;
FixedTable<int32_t, 1, max_channels> channel_order;
FixedTable<bool, 1, max_channels> channel_masked;
FixedTable<int32_t, 1, max_channels> channel_group;
FixedTable<int32_t, 1, max_channels> n_channel_timestamps;
FixedTable<int32_t, 1, 16> n_tetrode_timestamps;

BoundedArray<int16_t, 2> voltage_data;
BoundedArray<int64_t, 2> timestamp_map;
BoundedArray<int16_t, 2> timestamp_cluster_map2;
bool timestamps_allocated = false;
int64_t timestamp_offset = 0;
int64_t timestamp_records_wanted = 0;


int64_t recording_allocation_limit_bytes = std::numeric_limits<int64_t>::max();

namespace {

// Allocates within the test limit; false on overflow or out of memory.
template <class T, int R>
bool allocate_checked(BoundedArray<T, R>& a, const std::array<int64_t, R>& lo, const std::array<int64_t, R>& hi) {
  int64_t bytes = BoundedArray<T, R>::byte_count(lo, hi);
  if (bytes < 0 || bytes > recording_allocation_limit_bytes) {
    a.free();
    return false;
  }
  return a.allocate(lo, hi, recording_reserve_bytes);
}

// Size in bytes of a file, or -1 when it cannot be asked.
int64_t file_size_of(const std::string& path) {
  std::error_code ec;
  auto n = std::filesystem::file_size(std::filesystem::path(path), ec);
  if (ec) return -1;
  return int64_t(n);
}

std::string gb_field(float g) {
  char field[4];
  int32_t gi = g >= 2147483647.0f ? std::numeric_limits<int32_t>::max() : int32_t(g);
  int_to_text(gi, field, 4);
  return std::string(field, 4);
}

constexpr int64_t int32_limit = std::numeric_limits<int32_t>::max();

}  // namespace

int64_t recording_bytes_needed(int32_t channels, int64_t capacity) {
  std::array<int64_t, 2> lo{-int64_t(voltage_pre_samples), 1}, hi{capacity, int64_t(channels) + 1};
  return BoundedArray<int16_t, 2>::byte_count(lo, hi);
}

int64_t recording_memory_available() {
  int64_t limit = recording_allocation_limit_bytes;
  uint64_t free_bytes = platform::available_physical_memory();
  if (free_bytes > 0 && free_bytes < uint64_t(std::numeric_limits<int64_t>::max()))
    limit = std::min(limit, int64_t(free_bytes));
  return limit;
}

void report_recording_memory_shortage(int32_t channels, int64_t capacity) {
  platform::run_log_write("n_channels=" + std::to_string(channels) + " max_vd_samples=" + std::to_string(capacity));
  int64_t product = 2 * int64_t(channels) * capacity;
  float g = std::floor(float(product) / 1e9f + 0.5f);
  platform::message_box("Not enough memory: about " + gb_field(g) + " GB needed for recording data", "Problem",
                        platform::mb_ok);
}

void report_template_memory_shortage() {
  platform::run_log_write("n_channels=" + std::to_string(n_channels));
  // 4064 slots x 151 points x 4 bytes per channel.
  constexpr int64_t bytes_per_channel = int64_t(max_template_clusters) * max_template_points * 4;
  float g = std::floor(float(int64_t(std::max(n_channels, 0)) * bytes_per_channel) / 1e9f + 0.5f);
  platform::message_box("Not enough memory: about " + gb_field(g) + " additional GB needed for templates", "Problem",
                        platform::mb_ok);
}

int32_t get_srf_sample_extent() {
  // The latest spike-band record (the first of equal time stamps) and its
  // sample count. With no record the extent is 0.
  if (n_hp_records <= 0) return 0;
  int32_t n = std::min(n_hp_records, max_hp_records);
  int32_t best = 1;
  for (int32_t k = 2; k <= n; ++k)
    if (hp_record_time[k] > hp_record_time[best]) best = k;
  int64_t extent = (hp_record_time[best] - 1) / 40 + int64_t(hp_record_n_samples[best]) + 1;
  if (extent < 0) extent = 0;
  if (extent > int32_limit) extent = int32_limit;
  return int32_t(extent);
}

bool compute_vd_capacity(int32_t format, int32_t& capacity) {
  int64_t cap = 0;
  switch (format) {
    case format_srf:
      cap = int64_t(get_srf_sample_extent()) + 10000;
      break;
    case format_ntt: {
      int64_t size = file_size_of(data_file_path);
      if (size < 0) return false;
      cap = size / 4 + 10000;
      n_channels = 4;
      break;
    }
    case format_ncs:
      cap = int64_t(n_samples) + 1000;
      break;
    case format_prf: {
      if (n_channels < 1) return false;
      int64_t size = file_size_of(data_file_path);
      if (size < 0) return false;
      cap = size / (2 * int64_t(n_channels)) + 5000000;
      break;
    }
    case format_plx:
    case format_neuroscope:
      cap = max_vd_samples;
      break;
    case format_mcd: case format_mcs_hdf: case format_nwb: case format_nev: case format_nsx: case format_rhd:
      cap = int64_t(n_samples) + 1000;
      break;
    case format_spikeglx: {
      // The sample times of the .bin file, which stores n_file_channels
      // values per time (the channels read and the ones dropped).
      if (n_channels < 1) return false;
      int64_t size = file_size_of(data_file_path);
      if (size < 0) return false;
      int64_t stored = std::max<int64_t>(n_channels, n_file_channels);
      int64_t ns = size / (2 * stored);
      if (ns > int32_limit - 1000) return false;
      n_samples = int32_t(ns);
      cap = ns + 1000;
      break;
    }
    default:
      return false;  // the test-spike reader sizes its own record; other codes are never passed
  }
  if (cap > int32_limit) cap = int32_limit;
  if (cap < 0) cap = 0;
  capacity = int32_t(cap);
  return true;
}

namespace {
constexpr int64_t huge_page_file_bytes = int64_t(16) << 20;
}  // namespace

bool allocate_recording_arrays() {
  const int64_t wanted = timestamp_records_wanted;
  timestamp_records_wanted = 0;
  voltage_data.free();
  if (timestamps_allocated) {
    timestamp_map.free();
    timestamp_cluster_map2.free();
    timestamps_allocated = false;
  }

  int32_t capacity = 0;
  if (!compute_vd_capacity(recording_format, capacity)) {
    platform::run_log_write("Cannot size the recording arrays for format " + std::to_string(recording_format) +
                            " with " + std::to_string(n_channels) + " channels");
    platform::message_box("Cannot size the recording data: no channels or unreadable file", "Problem",
                          platform::mb_ok);
    return false;
  }
  max_vd_samples = capacity;

  int64_t rows = int64_t(n_channels) + 1;
  // A record larger than the memory there is would be refused by the
  // system, or worse, granted and then swapped: it is refused first.
  bool ok = capacity < int32_limit &&
            recording_bytes_needed(n_channels, max_vd_samples) <= recording_memory_available() &&
            allocate_checked(voltage_data, {-int64_t(voltage_pre_samples), 1}, {int64_t(max_vd_samples), rows});
  if (!ok) {
    report_recording_memory_shortage(n_channels, max_vd_samples);
    if (!continuous_recording && treat_event_based_as_continuous)
      platform::message_box("Try turning off 'treat event based recording as continuous' option", "Suggestion",
                            platform::mb_ok);
    return false;
  }
  // The readers fill the record right away: 2 MB pages make that many
  // fewer page faults (and every later pass fewer TLB misses). A small file
  // fills a few pages of its record only, and each 2 MB page would be
  // zeroed whole at its first write: the record of a file under 16 MB keeps
  // ordinary pages.
  if (file_size_of(data_file_path) >= huge_page_file_bytes)
    platform::advise_huge_pages(voltage_data.data(), voltage_data.size() * int64_t(sizeof(int16_t)));

  if (recording_format != format_srf && recording_format != format_prf && recording_format != format_rhd &&
      recording_format != format_spikeglx && !continuous_recording) {
    int64_t records = max_timestamps_other;
    int64_t groups = n_channels;
    if (electrode_type == 4) {
      n_tetrodes = int32_t(double(n_channels) * 0.25);
      groups = n_tetrodes;
    } else if (electrode_type == 1) {
      records = max_timestamps_utah;
    }
    if (wanted > 0 && wanted < records) records = wanted;
    bool ts_ok = allocate_checked(timestamp_map, {0, 1}, {records, groups}) &&
                 allocate_checked(timestamp_cluster_map2, {1, 1}, {records, groups});
    if (!ts_ok) {
      timestamp_map.free();
      timestamp_cluster_map2.free();
      platform::message_box("Not enough memory for timestamp map", "Problem", platform::mb_ok);
      return false;
    }
    timestamps_allocated = true;  // both arrays come zero-filled
  }
  // The voltage record comes zero-filled from its allocation (all rows,
  // positions -250..max_vd_samples).
  return allocate_template_arrays();
}

void ready_record_for_filling(int64_t first_sample, int64_t last_sample, int64_t first_row, int64_t last_row) {
  if (!voltage_data.allocated()) return;
  first_sample = std::max(first_sample, voltage_data.lower(0));
  last_sample = std::min(last_sample, voltage_data.upper(0));
  first_row = std::max(first_row, voltage_data.lower(1));
  last_row = std::min(last_row, voltage_data.upper(1));
  if (first_sample > last_sample || first_row > last_row) return;
  // A small fill takes its few page faults as it goes: readying it would
  // cost more than it saves.
  constexpr int64_t least_bytes = int64_t(1) << 20;
  if ((last_sample - first_sample + 1) * (last_row - first_row + 1) * int64_t(sizeof(int16_t)) < least_bytes) return;
  // The rows' spans in address order, joined where the gap between two is
  // short beside them (at most a sixteenth of a span: the margins of a
  // record filled to its end), so that such a record is one span whose 2 MB
  // pages run across the rows' ends; spans far apart (a record filled in
  // small part) stay apart, and the gaps take no memory.
  constexpr uintptr_t huge = uintptr_t(2) << 20;
  struct Span {
    uintptr_t begin, end;
  };
  std::vector<Span> spans;
  for (int64_t r = first_row; r <= last_row; ++r) {
    const auto a = reinterpret_cast<uintptr_t>(voltage_data.ptr(first_sample, r));
    const auto b = reinterpret_cast<uintptr_t>(voltage_data.ptr(last_sample, r) + 1);
    if (!spans.empty() && (a - spans.back().end) * 16 <= b - a)
      spans.back().end = b;
    else
      spans.push_back({a, b});
  }
  // Pieces that end on 2 MB boundaries, so that no two threads take the
  // same page; the 2 MB pages are asked for once per span beforehand (the
  // advice changes the process's map, which the threads would otherwise
  // wait on for one another).
  std::vector<Span> pieces;
  for (const Span& s : spans) {
    platform::advise_huge_pages(reinterpret_cast<void*>(s.begin), int64_t(s.end - s.begin));
    for (uintptr_t a = s.begin; a < s.end;) {
      const uintptr_t b = std::min(s.end, (a & ~(huge - 1)) + huge);
      pieces.push_back({a, b});
      a = b;
    }
  }
  const int64_t n = int64_t(pieces.size());
  // Runs of four pieces (8 MB) as threads come free: a thread that gets
  // less processor time on a busy machine takes fewer.
#pragma omp parallel for schedule(dynamic, 4) if (multi_threaded && n > 1)
  for (int64_t i = 0; i < n; ++i)
    platform::take_memory_now(reinterpret_cast<void*>(pieces[size_t(i)].begin),
                              int64_t(pieces[size_t(i)].end - pieces[size_t(i)].begin));
}

bool allocate_template_arrays() {
  // The templates of a recording take memory only for the clusters that get
  // one: the slots are allocated as builds write them.
  cluster_templates.reset(n_channels);
  template_sd.reset(n_channels);
  return true;
}

void free_recording_arrays() {
  voltage_data.free();
  n_samples = 0;
  if (timestamps_allocated) {
    timestamp_map.free();
    timestamp_cluster_map2.free();
    timestamps_allocated = false;
  }
  cluster_templates.reset(0);
  template_sd.reset(0);
  free_proto_events();
}

void reset_channel_order() {
  // The table is held in place: one pass over its entries.
  int32_t* order = &channel_order[1];
  std::iota(order, order + max_channels, 1);
}

namespace {
// Channels are shown in their own order until a recording says otherwise.
const bool channel_order_ready = (reset_channel_order(), true);
}  // namespace

float sinc_interpolate(int32_t t, int32_t ch, int32_t k) {
  // Reads voltage_data: samples t - W .. t + W lie within the margins of
  // the voltage record (250 before sample 1, the spare capacity after).
  return sinc_interpolate_samples(voltage_data.ptr(t, ch), k);
}
