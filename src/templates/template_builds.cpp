// Cluster templates from the events of a cluster (see template_builds.h).
//
// The sums are exact (64-bit integers for raw samples, doubles for
// interpolated values) and the spread's q = S2 − S1·mean is formed in double
// and never below 0, so a near-constant point cannot give a NaN spread.
#include "templates/template_builds.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "core/cluster_arrays.h"
#include "core/cluster_events.h"
#include "core/event_list.h"
#include "core/event_records.h"
#include "core/recording_model.h"
#include "core/template_settings.h"
#include "numerics/sinc_interpolation.h"
#include "templates/template_channels.h"
#include "templates/template_measures.h"
#include "templates/template_sources.h"

namespace {

int32_t window_offset(float ms) {
  float x = ms * float(sampling_frequency) / 1000.0f;
  if (!std::isfinite(x)) return 0;
  return int32_t(std::trunc(std::clamp(x, -1e6f, 1e6f)));
}

float default_spread() { return uv_per_bit > 0.0f ? 8.0f / uv_per_bit : 8.0f; }

// Which channels a build fills: in grouped mode the reference event's
// group; on an event-based recording (either layout) the reference event's
// channel alone, since each channel's waveforms are the spikes that channel
// triggered and whatever another channel holds is another spike; else all.
// On the records layout a channel in scope takes only the events whose own
// record covers it (ChannelReads).
bool channel_in_scope(int32_t c, int32_t reference_channel) {
  if (electrode_type == 4) {
    if (reference_channel < 1 || reference_channel > max_channels) return false;
    return channel_group[c] == channel_group[reference_channel];
  }
  if (!continuous_recording) return c == reference_channel;
  return true;
}

struct Window {
  int32_t lo = 0;        // offset of point 1
  int32_t points = 0;    // points read per event: min(hi − lo + 1, n_template_points)
  int32_t n_points = 0;  // n_template_points
};

Window template_window() {
  Window w;
  w.lo = template_window_first_offset();
  int32_t hi = template_window_last_offset();
  w.n_points = std::clamp(n_template_points, 1, max_template_points);
  w.points = std::clamp(hi - w.lo + 1, 0, w.n_points);
  return w;
}

// True when samples t + first .. t + last lie in the voltage record.
bool readable(int64_t t, int64_t first, int64_t last) {
  if (!voltage_data.allocated()) return false;
  return t + first >= voltage_data.lower(0) && t + last <= voltage_data.upper(0);
}

// An event's sub-sample offset lies within -1..1; one that does not (or
// is not a number) belongs to no sample and its event is left out.
bool offset_usable(int32_t e) { return event_time_offset[e] >= -1.0f && event_time_offset[e] <= 1.0f; }

// The sub-sample step of an event's interpolation: trunc(D × offset), for
// an event whose offset is usable.
int32_t interpolation_step(int32_t e) {
  const float depth = float(std::clamp(interpolation_depth, 0, max_interpolation_depth));
  return offset_usable(e) ? int32_t(std::trunc(depth * event_time_offset[e])) : 0;
}

// The chosen events of a build: k's list subsampled, without those whose
// window cannot be read or whose offset is not usable. kernel_reach:
// samples the interpolation reads beyond each point (none for an event on
// a whole sample, or a raw build).
std::vector<int32_t> chosen_events(std::span<const int32_t> events, const Window& w, int32_t kernel_reach) {
  std::vector<int32_t> list(events.begin(), events.end());
  int32_t m = subsample_template_events(list.data(), int32_t(list.size()));
  list.resize(size_t(m));
  std::erase_if(list, [&](int32_t e) {
    if (!offset_usable(e)) return true;
    int32_t r = (kernel_reach > 0 && interpolation_step(e) != 0) ? kernel_reach : 0;
    return !readable(event_time[e], int64_t(w.lo) - r, int64_t(w.lo) + w.points - 1 + r);
  });
  return list;
}

// The events a channel's sums take (by their place in the build's list)
// and the first sample of each one's window on that channel. Where every
// channel holds every event: all of them at their positions. On the
// records layout: the events whose own record covers the channel (their
// channel, or their tetrode's), whose window can be read there (reach:
// samples the interpolation reads beyond the window, for events of a
// sub-sample step); the channel's mean is over those.
struct ChannelReads {
  std::vector<int32_t> which, first;
  int32_t count() const { return int32_t(which.size()); }
};

void all_reads(const std::vector<int32_t>& first, ChannelReads& r) {
  r.which.resize(first.size());
  for (size_t i = 0; i < first.size(); ++i) r.which[i] = int32_t(i);
  r.first = first;
}

void record_reads(int32_t c, const std::vector<int32_t>& list, const std::vector<int32_t>& step, const Window& w,
                  int32_t reach, ChannelReads& r) {
  r.which.clear();
  r.first.clear();
  for (size_t i = 0; i < list.size(); ++i) {
    int32_t t = 0;
    if (!event_sample_on(list[i], c, t)) continue;
    const int32_t x = step[i] != 0 ? reach : 0;
    if (!readable(t, int64_t(w.lo) - x, int64_t(w.lo) + w.points - 1 + x)) continue;
    r.which.push_back(int32_t(i));
    r.first.push_back(t + w.lo);
  }
}

// Mean and spread of each point from the sums, into k's rows on channel c;
// false when the rows cannot be given memory.
bool store_point_statistics(int32_t k, int32_t c, const double* s1, const double* s2, int32_t m, int32_t n_points) {
  float* mean_row = cluster_templates.row(k, c);
  float* sd_row = template_sd.row(k, c);
  if (mean_row == nullptr || sd_row == nullptr) return false;
  for (int32_t p = 0; p < n_points; ++p) {
    double mean = s1[p] / double(m);
    double q = std::max(s2[p] - s1[p] * mean, 0.0);
    mean_row[p] = float(mean);
    sd_row[p] = (q > 0.0 && m > 1) ? float(std::sqrt(q / double(m - 1))) : default_spread();
  }
  return true;
}

bool zero_channel(int32_t k, int32_t c, int32_t n_points) {
  // A row whose channels' block was never allocated reads as zeros already.
  if (cluster_templates.row_if_present(k, c) == nullptr && template_sd.row_if_present(k, c) == nullptr) return true;
  float* mean_row = cluster_templates.row(k, c);
  float* sd_row = template_sd.row(k, c);
  if (mean_row == nullptr || sd_row == nullptr) return false;
  std::fill_n(mean_row, n_points, 0.0f);
  std::fill_n(sd_row, n_points, 0.0f);
  return true;
}

constexpr int32_t prefetch_distance = 8;

void prefetch_window(const int16_t* p, int32_t n) {
  const char* b = reinterpret_cast<const char*>(p);
  for (int32_t off = 0; off < n * 2 + 64; off += 64) __builtin_prefetch(b + off);
}

// Allocates k's slots; `fresh` tells whether both were new (all zeros), so
// that a build need not zero the channels it leaves out.
bool slots_ready(int32_t k, bool& fresh) {
  fresh = !cluster_templates.slot_present(k) && !template_sd.slot_present(k);
  return cluster_templates.ensure_slot(k) && template_sd.ensure_slot(k);
}

}  // namespace

int32_t template_window_first_offset() { return window_offset(template_window_start_ms); }
int32_t template_window_last_offset() { return window_offset(template_window_end_ms); }

int32_t subsample_template_events(int32_t* list, int32_t n) {
  const int32_t m_max = std::max(max_template_events, 1);
  if (n <= m_max) return n;
  for (int32_t j = 1; j <= m_max; ++j) {
    int32_t i = int32_t(std::trunc((float(j) - 1.0f) * float(n) / float(m_max) + 1.0f));
    list[j - 1] = list[std::clamp(i, j, n) - 1];
  }
  return m_max;
}

bool make_cluster_template(int32_t k) {
  std::vector<int32_t> list;
  list_cluster_events(k, list);
  return make_cluster_template(k, list);
}

bool make_cluster_template(int32_t k, std::span<const int32_t> events) {
  // Reads the event list, voltage_data, the template window and the
  // interpolation settings; writes k's template rows, (through
  // get_template_channels) its channel list, its position and width, and
  // what they were made from.
  if (k < 1 || k > max_template_clusters) return true;
  // Without events (or a window) to build from, the template stays as it
  // is: all a build can make of them.
  const auto nothing_to_build = [k, events] {
    note_template_built(k, events);
    return true;
  };
  if (events.empty()) return nothing_to_build();
  const Window w = template_window();
  if (w.points <= 0) return nothing_to_build();  // a window of no samples
  const int32_t depth = std::clamp(interpolation_depth, 0, max_interpolation_depth);
  const int32_t reach = std::clamp(interpolation_width, 0, max_interpolation_width);
  std::vector<int32_t> list = chosen_events(events, w, reach);
  const int32_t m = int32_t(list.size());
  // A slot allocated here is all zeros already: the channels out of scope
  // are left untouched (they cost no memory until written).
  bool fresh = false;
  if (m == 0) return nothing_to_build();
  if (!slots_ready(k, fresh)) return false;
  // Per event: its first sample and the kernel weights of its sub-sample
  // step (none for a whole-sample event, which reads the samples as they are).
  const int32_t taps = 2 * reach + 1;
  std::vector<int32_t> first(static_cast<size_t>(m)), step(static_cast<size_t>(m));
  std::vector<float> weight(size_t(m) * size_t(taps));
  for (int32_t i = 0; i < m; ++i) {
    int32_t e = list[size_t(i)];
    first[size_t(i)] = event_time[e] + w.lo;
    step[size_t(i)] = interpolation_step(e);
    for (int32_t j = -reach; j <= reach; ++j)
      weight[size_t(i) * taps + size_t(j + reach)] = sinc_weight(std::llabs(int64_t(depth) * j - step[size_t(i)]));
  }
  const int32_t reference_channel = event_channel[list[size_t(std::min(2, m) - 1)]];
  const bool by_record = !events_on_every_channel();
  ChannelReads reads;
  if (!by_record) all_reads(first, reads);
  std::vector<double> s1(size_t(w.n_points)), s2(size_t(w.n_points));
  std::vector<float> v(size_t(std::max(w.points, 1)));
  std::vector<float> x(size_t(std::max(w.points, 1) + 2 * reach));  // one event's samples as reals
  bool stored = true;
  for (int32_t c = 1; c <= n_channels; ++c) {
    const bool in_scope = channel_in_scope(c, reference_channel);
    if (in_scope && by_record) record_reads(c, list, step, w, reach, reads);
    if (!in_scope || (by_record && reads.count() == 0)) {
      if (!fresh) stored = zero_channel(k, c, w.n_points) && stored;
      continue;
    }
    std::fill(s1.begin(), s1.end(), 0.0);
    std::fill(s2.begin(), s2.end(), 0.0);
    const int32_t n = reads.count();
    for (int32_t r = 0; r < n; ++r) {
      const int32_t i = reads.which[size_t(r)];
      const int16_t* raw = voltage_data.ptr(reads.first[size_t(r)], c);
      // The events' windows lie far apart in the record: fetch a later
      // event's samples while this one is summed.
      if (r + prefetch_distance < n)
        prefetch_window(voltage_data.ptr(reads.first[size_t(r + prefetch_distance)], c), w.points + 2 * reach);
      if (step[size_t(i)] == 0) {
        for (int32_t p = 0; p < w.points; ++p) v[size_t(p)] = float(raw[p]);
      } else {
        // v(p) = Σ_j weight(j) × sample(p + j), the samples converted once.
        for (int32_t q = 0; q < w.points + 2 * reach; ++q) x[size_t(q)] = float(raw[q - reach]);
        const float* wt = &weight[size_t(i) * taps];
        std::fill(v.begin(), v.end(), 0.0f);
        for (int32_t j = 0; j < taps; ++j) {
          const float wj = wt[j];
          if (wj == 0.0f) continue;
          const float* xj = x.data() + j;
          float* vp = v.data();
          for (int32_t p = 0; p < w.points; ++p) vp[p] += wj * xj[p];
        }
      }
      for (int32_t p = 0; p < w.points; ++p) {
        double y = v[size_t(p)];
        s1[size_t(p)] += y;
        s2[size_t(p)] += y * y;
      }
    }
    stored = store_point_statistics(k, c, s1.data(), s2.data(), n, w.n_points) && stored;
  }
  get_template_channels(k);
  // A template some of whose rows could not be had is stale: the next
  // check builds it again. One that was made brings the position made
  // from it, whoever asked for the build.
  if (stored) {
    compute_cluster_position(k);
    note_template_built(k, events);
  }
  return stored;
}

bool make_cluster_template_raw(int32_t k) {
  std::vector<int32_t> list;
  list_cluster_events(k, list);
  return make_cluster_template_raw(k, list);
}

bool make_cluster_template_raw(int32_t k, std::span<const int32_t> events) {
  // As make_cluster_template from the whole samples at each event's time;
  // the channel list is not touched.
  if (events.empty() || k < 1 || k > max_template_clusters) return true;
  const Window w = template_window();
  if (w.points <= 0) return true;
  std::vector<int32_t> list = chosen_events(events, w, 0);
  const int32_t m = int32_t(list.size());
  bool fresh = false;
  if (m == 0) return true;
  if (!slots_ready(k, fresh)) return false;
  const int32_t reference_channel = event_channel[list[size_t(std::min(2, m) - 1)]];
  const bool by_record = !events_on_every_channel();
  const std::vector<int32_t> whole_steps(list.size(), 0);
  ChannelReads reads;
  if (!by_record) {
    std::vector<int32_t> first(list.size());
    for (size_t i = 0; i < list.size(); ++i) first[i] = event_time[list[i]] + w.lo;
    all_reads(first, reads);
  }
  std::vector<int64_t> i1(size_t(w.n_points)), i2(size_t(w.n_points));
  std::vector<double> s1(size_t(w.n_points)), s2(size_t(w.n_points));
  bool stored = true;
  for (int32_t c = 1; c <= n_channels; ++c) {
    const bool in_scope = channel_in_scope(c, reference_channel);
    if (in_scope && by_record) record_reads(c, list, whole_steps, w, 0, reads);
    if (!in_scope || (by_record && reads.count() == 0)) {
      if (!fresh) stored = zero_channel(k, c, w.n_points) && stored;
      continue;
    }
    std::fill(i1.begin(), i1.end(), 0);
    std::fill(i2.begin(), i2.end(), 0);
    const size_t n = reads.which.size();
    for (size_t j = 0; j < n; ++j) {
      if (j + prefetch_distance < n) prefetch_window(voltage_data.ptr(reads.first[j + prefetch_distance], c), w.points);
      const int16_t* x = voltage_data.ptr(reads.first[j], c);
      for (int32_t p = 0; p < w.points; ++p) {
        int64_t y = x[p];
        i1[size_t(p)] += y;
        i2[size_t(p)] += y * y;
      }
    }
    for (int32_t p = 0; p < w.n_points; ++p) s1[size_t(p)] = double(i1[size_t(p)]), s2[size_t(p)] = double(i2[size_t(p)]);
    stored = store_point_statistics(k, c, s1.data(), s2.data(), int32_t(n), w.n_points) && stored;
  }
  note_raw_template_built(k, events);
  return stored;
}

bool channel_in_cluster_scope(int32_t c, std::span<const int32_t> list) {
  int32_t reference_channel = 0;
  if (!list.empty()) {
    const int32_t e = list[std::min<size_t>(2, list.size()) - 1];
    if (e >= 1 && e <= n_events) reference_channel = event_channel[e];
  }
  return channel_in_scope(c, reference_channel);
}

bool template_position(int32_t k, float& x, float& y) {
  x = y = 0.0f;
  if (k < 1 || k > TemplateChannelLists::max_lists || !template_channels.allocated()) return false;
  float sw = 0.0f, sx = 0.0f, sy = 0.0f;
  const int32_t n = std::clamp(n_template_channels[k], 0, TemplateChannelLists::list_length);
  for (int32_t j = 1; j <= n; ++j) {
    int32_t ch = template_channels(k, j);
    if (ch < 1 || ch > max_channels) continue;
    float w = template_channel_peak_to_peak(k, ch);
    sw += w;
    sx += float(channel_xy[ch].x) * w;
    sy += float(channel_xy[ch].y) * w;
  }
  if (!(sw > 0.0f)) return false;
  x = sx / sw;
  y = sy / sw;
  return true;
}

void compute_cluster_position(int32_t k) {
  if (k < 1 || k > max_cluster_capacity) return;
  float x = 0.0f, y = 0.0f;
  template_position(k, x, y);
  cluster_position[k] = ClusterXY{x, y};
  cluster_width[k] = 50.0f;
}
