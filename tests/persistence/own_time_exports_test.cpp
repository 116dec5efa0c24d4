// The event-noise file of a cluster on a spike-only recording laid out in
// waveform records (tests/own_time_recording.h): each event's samples are
// read in its own record, and an event whose own record is not on the
// channel is left out, also where the channel has a record of its time
// stamp (the count says how many are written). Expected bytes come from the recording's table and samples.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "own_time_recording.h"
#include "persistence/value_exports.h"

namespace {

using own_time::position_on;
using own_time::RecordsLayoutTest;

class OwnTimeExports : public RecordsLayoutTest {};

TEST_F(OwnTimeExports, EventNoiseTakesEachEventsRecordOfItsTimeOnTheChannel) {
  n_clusters = 2;
  for (int32_t c = 1; c <= own_time::channels; ++c) {
    SCOPED_TRACE("channel " + std::to_string(c));
    std::string expected;
    auto put = [&expected](const void* p, size_t n) { expected.append(static_cast<const char*>(p), n); };
    std::string values;
    int32_t count = 0;
    for (int32_t i : events_of(1)) {
      const int64_t at = position_on(*rec_, i, c);
      if (at < 0) continue;
      ++count;
      for (int32_t j = 0; j < n_template_points; ++j) {
        const int64_t t = at - 49 + j;
        const int16_t v = t >= voltage_data.lower(0) && t <= voltage_data.upper(0) ? voltage_data(t, c) : int16_t(0);
        values.append(reinterpret_cast<const char*>(&v), 2);
      }
    }
    const int32_t header[] = {n_template_points, count, 1, c};
    put(header, sizeof header);
    expected += values;
    EXPECT_EQ(event_noise_bytes(1, c), expected);
  }
}

}  // namespace
