// Event times in milliseconds (spike-train analyses).
#include "analyses/event_times.h"

#include <algorithm>
#include <limits>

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
// In 128 bits: start times come from the file as they are.
__int128 elapsed_samples(int32_t t, int32_t k) {
  const __int128 before_first = __int128(epoch_first_sample[size_t(k)]) - 1;
  return (__int128(t) - before_first) +
         (__int128(epoch_start_time[size_t(k)]) - epoch_start_time[1]) * sampling_frequency;
}

}  // namespace

int32_t segment_of_sample(int32_t t) {
  int32_t k = 1;
  int32_t n = n_epochs < 1 ? 1 : (n_epochs > max_epochs ? max_epochs : n_epochs);
  for (int32_t e = 1; e <= n; ++e)
    if (int64_t(t) >= epoch_first_sample[size_t(e)]) k = e;
  return k;
}

int64_t plain_time_ms(int32_t t) {
  if (sampling_frequency <= 0) return 0;
  return int64_t(t) * 1000 / sampling_frequency;
}

int64_t sample_time_ms(int32_t t) {
  if (sampling_frequency <= 0) return 0;
  if (!segments_apply()) return plain_time_ms(t);
  const __int128 ms = elapsed_samples(t, segment_of_sample(t)) * 1000 / sampling_frequency;
  return int64_t(std::clamp<__int128>(ms, std::numeric_limits<int64_t>::min(), std::numeric_limits<int64_t>::max()));
}

double event_time_ms(int32_t i) {
  if (sampling_frequency <= 0) return 0.0;
  double offset = double(event_time_offset[i]);
  int32_t t = event_time[i];
  if (!segments_apply()) return (double(t) + offset) * 1000.0 / double(sampling_frequency);
  const double e = double(elapsed_samples(t, segment_of_sample(t)));
  return (e + offset) * 1000.0 / double(sampling_frequency);
}
