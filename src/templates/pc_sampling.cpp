// Bounded sampling of events at feature points.
#include "templates/pc_sampling.h"

#include <algorithm>
#include <cmath>

#include "core/event_list.h"
#include "core/event_records.h"
#include "core/recording_model.h"
#include "numerics/sinc_interpolation.h"

// Reads voltages at events' feature points and handles the features an event lacks on channels
// without its record. Sampling marks such a feature as NaN, and the matrix helpers find rows with
// nothing else or put column means in the gaps. Where every channel holds every event, the shift
// lookups and the combined fill are skipped. EventPlaces keeps the shifts of one channel at a
// time, so on_channel must precede held and at.
int32_t interpolation_step_of(float offset) {
  const float q = std::trunc(float(interpolation_depth) * offset);
  return std::isfinite(q) ? int32_t(std::clamp(q, -1e6f, 1e6f)) : 0;
}

float sample_voltage(int64_t t, int32_t ch, int32_t q) {
  if (!voltage_data.allocated() || ch < 1 || ch > n_channels) return 0.0f;
  // A whole-sample read needs no neighbours. With samples 1 to 1000 and a width of 8, t is held to
  // 9..992 when q is not 0.
  const int64_t reach = q == 0 ? 0 : std::clamp(interpolation_width, 0, max_interpolation_width);
  const int64_t lo = voltage_data.lower(0) + reach, hi = voltage_data.upper(0) - reach;
  // The record is too short for the window, and std::clamp requires lo <= hi.
  if (lo > hi) return 0.0f;
  return sinc_interpolate(int32_t(std::clamp(t, lo, hi)), ch, q);
}

void sample_event_features(int32_t e, int64_t t, int32_t q, const int32_t* offsets, const int32_t* channels,
                           int32_t n, float scale, float* out, size_t stride) {
  if (events_on_every_channel()) {
    for (int32_t j = 0; j < n; ++j) out[size_t(j) * stride] = sample_voltage(t + offsets[j], channels[j], q) * scale;
    return;
  }
  // The points come channel by channel: the shift of the last channel asked.
  int32_t last = -1;
  int64_t d = 0;
  bool held = false;
  for (int32_t j = 0; j < n; ++j) {
    // Points in mixed channel order still come out right, only with more lookups.
    if (channels[j] != last) {
      last = channels[j];
      held = event_shift_on(e, last, d);
    }
    out[size_t(j) * stride] = held ? sample_voltage(t + d + offsets[j], channels[j], q) * scale : missing_feature;
  }
}

// The event list is kept by reference and must outlive this object; the times are copied and run
// parallel to it.
EventPlaces::EventPlaces(const std::vector<int32_t>& events, const std::vector<int32_t>& times)
    : events_(events), times_(times), every_(events_on_every_channel()) {
  if (!every_) {
    shift_.assign(events.size(), 0);
    held_.assign(events.size(), 0);
  }
}

EventPlaces::EventPlaces(const std::vector<int32_t>& events) : EventPlaces(events, {}) {
  times_.resize(events.size());
  for (size_t j = 0; j < events.size(); ++j) times_[j] = event_time[events[j]];
}

void EventPlaces::on_channel(int32_t ch) {
  if (every_) return;
  for (size_t j = 0; j < events_.size(); ++j) held_[j] = event_shift_on(events_[j], ch, shift_[j]) ? 1 : 0;
}

std::vector<uint8_t> rows_without_features(const float* x, int32_t n, int64_t rows) {
  if (events_on_every_channel()) return {};
  // Rows start as having none and are cleared by their first present feature; with n = 0 no row is
  // marked.
  std::vector<uint8_t> none(size_t(std::max<int64_t>(rows, 0)), n >= 1 ? 1 : 0);
  for (int32_t j = 0; j < n; ++j) {
    const float* col = x + size_t(j) * size_t(rows);
    for (int64_t r = 0; r < rows; ++r)
      if (!feature_missing(col[r])) none[size_t(r)] = 0;
  }
  return none;
}

std::vector<float> present_feature_means(const float* x, int32_t n, int64_t rows, int64_t basis_rows) {
  std::vector<float> means(size_t(std::max(n, 0)), 0.0f);
  basis_rows = std::clamp<int64_t>(basis_rows, 0, rows);
  for (int32_t j = 0; j < n; ++j) {
    const float* col = x + size_t(j) * size_t(rows);
    // The second pass runs only if the basis rows lack the feature: NaN, NaN, 4, 6 with two basis
    // rows gives 5.
    for (int64_t upto : {basis_rows, rows}) {
      double sum = 0.0;
      int64_t had = 0;
      for (int64_t r = 0; r < upto; ++r)
        if (!feature_missing(col[r])) sum += double(col[r]), ++had;
      if (had > 0) {
        means[size_t(j)] = float(sum / double(had));
        break;
      }
    }
  }
  return means;
}

// Columns beyond the end of means stay as they are, so an empty list changes nothing.
void fill_missing_features(float* x, int32_t n, int64_t rows, const std::vector<float>& means) {
  for (int32_t j = 0; j < n && size_t(j) < means.size(); ++j) {
    float* col = x + size_t(j) * size_t(rows);
    for (int64_t r = 0; r < rows; ++r)
      if (feature_missing(col[r])) col[r] = means[size_t(j)];
  }
}

void fill_missing_features(float* row, int32_t n, const std::vector<float>& means) {
  for (int32_t j = 0; j < n && size_t(j) < means.size(); ++j)
    if (feature_missing(row[j])) row[j] = means[size_t(j)];
}

// The returned means let a caller fill rows sampled later with the same values, as
// pair_principal_components does before projecting.
std::vector<float> fill_missing_features_by_means(float* x, int32_t n, int64_t rows, int64_t basis_rows) {
  if (events_on_every_channel()) return {};
  std::vector<float> means = present_feature_means(x, n, rows, basis_rows);
  fill_missing_features(x, n, rows, means);
  return means;
}
