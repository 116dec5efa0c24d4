// Writer of the multi-spike time file (.ptcs).
//
// One pass over the event list counts each cluster's events; further
// passes gather the times of runs of units into a bounded buffer; each
// unit's times are then converted and, when the list was not in time
// order, sorted. The per-unit measures that take time (the location fit, the
// channel noise) are computed for all units first, in parallel when
// multi_threaded (each unit by one thread; the noise once per channel), so
// the file's bytes do not depend on the thread count.
#include "persistence/ptcs_file.h"

#include <omp.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <map>
#include <vector>

#include "analyses/event_times.h"
#include "core/cluster_arrays.h"
#include "core/event_list.h"
#include "core/preferences.h"
#include "core/recording_duration.h"
#include "core/recording_model.h"
#include "core/srf_records.h"
#include "core/template_settings.h"
#include "numerics/edit_descriptors.h"
#include "persistence/export_files.h"
#include "platform/file_writer.h"
#include "platform/run_log.h"
#include "review/cluster_statistics.h"
#include "templates/template_measures.h"
#include "templates/template_recalculation.h"

const char* const ptcs_description = "Multi-spike time file written by Brindlewick";
const char* const ptcs_epoch_description = "Exported from combined multi-epoch .prf files";

namespace {

// ------------------------------------------------------------ bytes
class Bytes {
 public:
  void i64(int64_t v) { raw(&v, 8); }
  void f32(float v) { raw(&v, 4); }
  void f64(double v) { raw(&v, 8); }
  void text(const std::string& s) { b_.append(s); }
  void raw(const void* p, size_t n) {
    static_assert(std::endian::native == std::endian::little, "the .ptcs layout is written little-endian");
    b_.append(static_cast<const char*>(p), n);
  }
  std::string& str() { return b_; }
  void clear() { b_.clear(); }

 private:
  std::string b_;
};

// A fixed-width text: the first n bytes of s, blank-padded.
std::string fixed(const std::string& s, size_t n) {
  std::string t = s.substr(0, std::min(n, s.size()));
  t.resize(n, ' ');
  return t;
}

std::string comment_of(int32_t k) {
  std::string c = unit_comments[k].substr(0, unit_comments[k].find('\0'));
  while (!c.empty() && c.back() == ' ') c.pop_back();
  if (c.size() > size_t(unit_comment_length)) c.resize(size_t(unit_comment_length));
  return c;
}

int32_t centre_channel_of(int32_t k) {
  if (n_template_channels[k] < 1 || !template_channels.allocated()) return 0;
  int32_t c = template_channels(k, 1);
  return (c >= 1 && c <= n_channels) ? c : 0;
}

// The number of events of each cluster 0..n_clusters (entry 0 unused)
// whose sample lies in [first, end), from one pass over the event list.
std::vector<int64_t> cluster_counts(int64_t first, int64_t end) {
  const int32_t nc = std::clamp<int32_t>(n_clusters, 0, max_cluster_capacity);
  const int32_t n = int32_t(std::min<int64_t>(n_events, event_capacity()));
  std::vector<int64_t> count(size_t(nc) + 1, 0);
  for (int32_t i = 1; i <= n; ++i) {
    const int32_t c = event_cluster[i];
    if (c >= 1 && c <= nc && event_time[i] >= first && event_time[i] < end) ++count[size_t(c)];
  }
  return count;
}

// Spike times gathered for a run of units at a time: one pass over the
// event list fills every unit of the run in event order, within a bounded
// buffer that is reused from run to run (so a large sort neither needs a
// second copy of its event list nor a pass per unit).
constexpr int64_t default_gather_budget = int64_t(1) << 21;
int64_t gather_budget = default_gather_budget;

// ------------------------------------------------------------ the file
struct UnitMeasures {
  float snr = -1.0f;
  float overlap = -1.0e10f;
  double x = 0.0, y = 0.0, width = 0.0;
};

struct PtcsPlan {
  const char* description = ptcs_description;
  std::vector<int32_t> units;  // ascending cluster numbers
  std::vector<int64_t> counts;  // events of each cluster in the window
  int64_t n_spikes = 0;
  std::string source_path;
  bool comments = true;
  int64_t first = 0;           // sample window of the spikes, [first, end)
  int64_t end = 0;
  int64_t origin = 0;          // sample of time 0
};

// Signal-to-noise ratio, worst overlap and fitted position of each unit;
// the noise of each centre channel is measured once.
std::vector<UnitMeasures> unit_measures(const std::vector<int32_t>& units) {
  std::map<int32_t, std::pair<float, bool>> noise;  // channel -> (µV, failed)
  for (int32_t k : units) {
    int32_t c = centre_channel_of(k);
    if (c > 0) noise.emplace(c, std::make_pair(0.0f, true));
  }
  std::vector<std::pair<int32_t, std::pair<float, bool>>> channels(noise.begin(), noise.end());
  const int threads = multi_threaded ? std::max(1, omp_get_max_threads()) : 1;
#pragma omp parallel for num_threads(threads) schedule(dynamic, 1)
  for (int64_t i = 0; i < int64_t(channels.size()); ++i)
    channel_noise_peak_to_peak(channels[size_t(i)].first, channels[size_t(i)].second.first,
                               channels[size_t(i)].second.second);
  for (const auto& c : channels) noise[c.first] = c.second;

  std::vector<UnitMeasures> m(units.size());
#pragma omp parallel for num_threads(threads) schedule(dynamic, 1)
  for (int64_t i = 0; i < int64_t(units.size()); ++i) {
    const int32_t k = units[size_t(i)];
    UnitMeasures& u = m[size_t(i)];
    const int32_t c = centre_channel_of(k);
    if (c > 0) {
      const auto& [pp_noise, failed] = noise.at(c);
      if (!failed && pp_noise > 0.0f) u.snr = uv_per_bit * template_peak_to_peak(k) / pp_noise;
    }
    u.overlap = largest_pair_overlap(k);
    ClusterXY where = cluster_position[k];
    fitted_cluster_location(k, where);
    u.x = double(where.x);
    u.y = double(where.y);
    u.width = double(cluster_width[k]);
  }
  return m;
}

bool write_plan(const std::string& path, const PtcsPlan& plan, std::string& error) {
  if (sampling_frequency <= 0) {
    error = "Cannot write " + path + ": the sampling frequency is not known";
    return false;
  }
  if (is_recording_file(path)) {
    error = "Cannot write " + path + ": it is the recording in memory";
    return false;
  }
  const std::vector<UnitMeasures> measures = unit_measures(plan.units);
  platform::FileWriter out;
  if (!out.open(path)) {
    error = out.error();
    return false;
  }
  const int32_t nch = std::clamp<int32_t>(n_channels, 0, max_channels);
  const int32_t nt = std::clamp<int32_t>(n_template_points, 0, max_template_points);
  std::vector<int32_t> unmasked;
  for (int32_t c = 1; c <= nch; ++c)
    if (!channel_masked[c]) unmasked.push_back(c);
  const int64_t m = int64_t(unmasked.size());

  Bytes b;
  b.i64(ptcs_format_version);
  b.i64(ptcs_description_length);
  // The text, a NUL, blanks to 48 bytes (47 characters, blank-padded,
  // and the NUL for the whole-recording file).
  std::string description = plan.description;
  if (plan.description == ptcs_description) description = fixed(description, ptcs_description_length - 1);
  description += '\0';
  b.text(fixed(description, ptcs_description_length));
  b.i64(int64_t(plan.units.size()));
  b.i64(plan.n_spikes);
  b.i64(4);
  b.i64(sampling_frequency);
  b.i64(16);
  b.text(fixed(electrode_name.substr(0, electrode_name.find('\0')), 10) + std::string(6, ' '));
  b.i64(nch);
  for (int32_t c = 1; c <= nch; ++c) {
    b.f64(double(channel_xy[c].x));
    b.f64(double(channel_xy[c].y));
  }
  const int64_t p = ptcs_path_field_length(plan.source_path);
  b.i64(p);
  b.text(fixed(trimmed_text(plan.source_path), size_t(p)));
  double start_days = 0.0;
  if (recording_format == format_srf)
    start_days = message_record_datetime - double(message_record_timestamp) / 86400000000.0;
  b.f64(start_days);
  b.i64(32);
  b.text(fixed(recording_date_text, 32));
  out.write(b.str());

  std::vector<int64_t> times;
  // The spike times in µs, gathered unit by unit: from the samples of a
  // continuous recording, from the records' time stamps of an event-based
  // one (whose event_time is a place in the record's layout, not a time).
  const bool from_stamps = event_times_from_time_stamps();
  std::vector<int64_t> gathered;
  std::vector<int64_t> run_start;
  std::vector<int32_t> slot_of(plan.counts.size(), -1);
  const int32_t n = int32_t(std::min<int64_t>(n_events, event_capacity()));
  size_t run_end = 0;
  for (size_t u = 0; u < plan.units.size() && !out.failed(); ++u) {
    const int32_t k = plan.units[u];
    if (u == run_end) {
      // The next run of units: as many as the budget holds, at least one.
      for (size_t j = 0; j < u; ++j) slot_of[size_t(plan.units[j])] = -1;
      run_start.assign(1, 0);
      run_end = u;
      while (run_end < plan.units.size() &&
             (run_end == u || run_start.back() + plan.counts[size_t(plan.units[run_end])] <= gather_budget)) {
        slot_of[size_t(plan.units[run_end])] = int32_t(run_end - u);
        run_start.push_back(run_start.back() + plan.counts[size_t(plan.units[run_end])]);
        ++run_end;
      }
      gathered.resize(size_t(run_start.back()));
      std::vector<int64_t> next(run_start.begin(), run_start.end() - 1);
      for (int32_t i = 1; i <= n; ++i) {
        const int32_t c = event_cluster[i];
        if (c < 1 || size_t(c) >= slot_of.size() || slot_of[size_t(c)] < 0) continue;
        const int32_t t = event_time[i];
        if (t >= plan.first && t < plan.end)
          gathered[size_t(next[size_t(slot_of[size_t(c)])]++)] =
              from_stamps ? event_time_stamp_us(i) : ptcs_spike_time_us(t, plan.origin);
      }
    }
    const size_t slot = size_t(slot_of[size_t(k)]);
    const UnitMeasures& mu = measures[u];
    b.clear();
    b.i64(k);
    std::string comment = plan.comments ? comment_of(k) : std::string();
    b.i64(int64_t(comment.size()));
    b.text(comment);
    b.f32(mu.snr);
    b.f32(mu.overlap);
    b.f64(mu.x);
    b.f64(mu.y);
    b.f64(mu.width);
    b.i64(m);
    for (int32_t c : unmasked) b.i64(c - 1);
    b.i64(int64_t(centre_channel_of(k)) - 1);
    b.i64(nt);
    b.i64(4 * m * nt);
    for (int32_t c : unmasked)
      for (int32_t t = 1; t <= nt; ++t) b.f32(cluster_templates(k, c, t) * uv_per_bit);
    b.i64(4 * m * nt);
    for (int32_t c : unmasked)
      for (int32_t t = 1; t <= nt; ++t) b.f32(template_sd(k, c, t) * uv_per_bit);
    // The unit's spikes in the window, in µs from its origin, ascending.
    times.clear();
    for (int64_t j = run_start[slot]; j < run_start[slot + 1]; ++j) times.push_back(gathered[size_t(j)]);
    if (!std::is_sorted(times.begin(), times.end())) std::sort(times.begin(), times.end());
    b.i64(int64_t(times.size()));
    out.write(b.str());
    if (!times.empty()) out.write(times.data(), times.size() * 8);
  }
  if (!out.commit()) {
    error = out.error();
    return false;
  }
  return true;
}

}  // namespace

void set_ptcs_gather_budget_for_tests(int64_t times) {
  gather_budget = times > 0 ? times : default_gather_budget;
}

int64_t ptcs_spike_time_us(int64_t t, int64_t origin) {
  if (sampling_frequency <= 0) return 0;
  return (t - origin) * 1000000 / int64_t(sampling_frequency);
}

int64_t ptcs_path_field_length(const std::string& path) {
  int64_t l = int64_t(trimmed_text(path).size());
  return l == 0 ? 8 : (l + 7) / 8 * 8;
}

bool write_ptcs_records(const std::string& path, std::string& error) {
  PtcsPlan plan;
  plan.first = INT64_MIN;
  plan.end = INT64_MAX;
  plan.origin = 0;
  plan.counts = cluster_counts(plan.first, plan.end);
  for (size_t k = 1; k < plan.counts.size(); ++k) {
    plan.units.push_back(int32_t(k));
    plan.n_spikes += plan.counts[k];
  }
  plan.source_path = export_source_path();
  return write_plan(path, plan, error);
}

void ptcs_epoch_window(int32_t e, int64_t& first, int64_t& end) {
  const int32_t n = std::clamp<int32_t>(n_epochs, 1, max_epochs);
  first = epoch_first_sample[size_t(e)];
  end = e < n ? epoch_first_sample[size_t(e) + 1] : INT64_MAX;
}

bool write_combined_prf_export(int32_t e, const std::string& path, bool& written, std::string& error) {
  written = false;
  if (e < 1 || e > std::clamp<int32_t>(n_epochs, 1, max_epochs)) {
    error = "no epoch " + std::to_string(e);
    return false;
  }
  PtcsPlan plan;
  plan.description = ptcs_epoch_description;
  plan.comments = false;
  ptcs_epoch_window(e, plan.first, plan.end);
  plan.origin = plan.first;
  plan.source_path = trimmed_text(epoch_names[size_t(e)]);
  plan.counts = cluster_counts(plan.first, plan.end);
  for (size_t k = 1; k < plan.counts.size(); ++k) {
    if (plan.counts[k] == 0) continue;
    plan.units.push_back(int32_t(k));
    plan.n_spikes += plan.counts[k];
  }
  if (plan.units.empty()) return true;
  platform::run_log_write(list_directed("Exporting", plan.units.size(), "from epoch", e));
  if (!write_plan(path, plan, error)) return false;
  written = true;
  return true;
}
