// Event times in milliseconds (spike-train analyses).
#include "analyses/event_times.h"

#include "core/event_list.h"
#include "core/recording_model.h"

namespace {

// Segments are used when there are several, within the table, whose start
// times ascend from the first to the last.
bool segments_apply() {
  if (n_epochs <= 1 || n_epochs > max_epochs) return false;
  return epoch_start_time[size_t(n_epochs)] >= epoch_start_time[1];
}

// Samples elapsed on the acquisition clock from the start of segment 1 up
// to sample t of segment k. Segment k's first sample is one sample after
// its start, as sample 1 is one sample after the start of a single segment.
int64_t elapsed_samples(int32_t t, int32_t k) {
  int64_t before_first = epoch_first_sample[size_t(k)] - 1;
  return (int64_t(t) - before_first) +
         (epoch_start_time[size_t(k)] - epoch_start_time[1]) * int64_t(sampling_frequency);
}

}  // namespace

int32_t segment_of_sample(int32_t t) {
  int32_t k = 1;
  int32_t n = n_epochs < 1 ? 1 : (n_epochs > max_epochs ? max_epochs : n_epochs);
  for (int32_t e = 1; e <= n; ++e)
    if (int64_t(t) >= epoch_first_sample[size_t(e)]) k = e;
  return k;
}

int32_t plain_time_ms(int32_t t) {
  if (sampling_frequency <= 0) return 0;
  return int32_t(int64_t(t) * 1000 / sampling_frequency);
}

int32_t sample_time_ms(int32_t t) {
  if (sampling_frequency <= 0) return 0;
  if (!segments_apply()) return plain_time_ms(t);
  int64_t e = elapsed_samples(t, segment_of_sample(t));
  return int32_t(e * 1000 / sampling_frequency);
}

double event_time_ms(int32_t i) {
  if (sampling_frequency <= 0) return 0.0;
  double offset = double(event_time_offset[i]);
  int32_t t = event_time[i];
  if (!segments_apply()) return (double(t) + offset) * 1000.0 / double(sampling_frequency);
  int64_t e = elapsed_samples(t, segment_of_sample(t));
  return (double(e) + offset) * 1000.0 / double(sampling_frequency);
}
