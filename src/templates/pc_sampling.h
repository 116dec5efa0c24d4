// Sampling events for principal components: the sub-sample step of an
// event's fractional time and the interpolated voltage at a feature point,
// read only inside the voltage record (a window that would leave it is
// moved back to its edge, so an event shifted to the very end of the record
// is sampled at the last readable place instead of past the array); an
// event's features on the channels of its own record, and the means that
// stand in for those it does not have (on the records layout of an
// event-based recording; see event_records.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <vector>

// trunc(interpolation_depth x offset).
int32_t interpolation_step_of(float offset);
// The voltage (A/D units) of channel ch at sample t plus q sub-sample
// steps; 0 when no recording is loaded.
float sample_voltage(int64_t t, int32_t ch, int32_t q);

// A feature that an event does not have: its point lies on a channel that
// does not hold the event's own record (event_sample_on). Only the records
// layout of an event-based recording has them.
inline constexpr float missing_feature = std::numeric_limits<float>::quiet_NaN();
inline bool feature_missing(float v) { return v != v; }

// The features of event e at n points (offset from the event, channel), e
// placed at sample t (its position, or where a shift or a match puts it)
// with sub-sample step q, times scale, into out[0], out[stride], ...: each
// point read on its channel where that channel holds e's own record,
// missing_feature where it does not.
void sample_event_features(int32_t e, int64_t t, int32_t q, const int32_t* offsets, const int32_t* channels,
                           int32_t n, float scale, float* out, size_t stride = 1);

// The places of a list of events on one channel at a time, for the loops
// that read many events on a channel: where the channel holds each event
// (its given time, its position unless told), and whether it holds it at
// all (on the records layout, whether the channel is one of its own
// record's).
class EventPlaces {
 public:
  explicit EventPlaces(const std::vector<int32_t>& events);
  EventPlaces(const std::vector<int32_t>& events, const std::vector<int32_t>& times);
  void on_channel(int32_t ch);
  bool held(size_t j) const { return every_ || held_[j] != 0; }
  int64_t at(size_t j) const { return int64_t(times_[j]) + (every_ ? 0 : shift_[j]); }

 private:
  const std::vector<int32_t>& events_;
  std::vector<int32_t> times_;
  bool every_ = true;
  std::vector<int64_t> shift_;
  std::vector<uint8_t> held_;
};

// Of the rows of a column-major matrix of n features, those that have none
// at all (1): an event whose own channels hold none of the points has no
// place in the features' picture, and the matchers that judge events by it
// take none such. Empty where every channel holds every event.
std::vector<uint8_t> rows_without_features(const float* x, int32_t n, int64_t rows);

// For each of the n features of a column-major matrix of `rows` rows, its
// mean over the rows that have it among the first basis_rows (the rows of
// the covariance), else over all rows that have it, else 0.
std::vector<float> present_feature_means(const float* x, int32_t n, int64_t rows, int64_t basis_rows);
// Puts each feature's mean in place of its missing entries: in a
// column-major matrix of `rows` rows, or in one row of n features.
void fill_missing_features(float* x, int32_t n, int64_t rows, const std::vector<float>& means);
void fill_missing_features(float* row, int32_t n, const std::vector<float>& means);
// Both: the means of the matrix's basis rows put in place of its missing
// entries, and returned (empty, and nothing done, where every channel holds
// every event).
std::vector<float> fill_missing_features_by_means(float* x, int32_t n, int64_t rows, int64_t basis_rows);
