// Peak-to-peak height of an event: own channel while unclustered, the
// cluster's centre channel once clustered, and refused event numbers.
#include <gtest/gtest.h>

#include "core/event_list.h"
#include "detection/event_peak_to_peak.h"
#include "numerics/sinc_interpolation.h"
#include "core/recording_model.h"
#include "core/template_settings.h"

namespace {

class EventPeakToPeak : public ::testing::Test {
 protected:
  void SetUp() override {
    sampling_frequency = 10000;  // the ±0.8 ms window is ±8 samples
    n_channels = 2;
    ASSERT_TRUE(voltage_data.allocate({-250, 1}, {1000, 3}));
    voltage_data(99, 1) = 50;
    voltage_data(102, 1) = -30;
    voltage_data(101, 2) = 200;
    voltage_data(103, 2) = -100;
    ASSERT_TRUE(ensure_event_capacity(1));
    n_events = 1;
    event_time[1] = 100;
    event_channel[1] = 1;
    event_cluster[1] = 0;
  }
  void TearDown() override {
    voltage_data.free();
    clear_event_list();
    n_channels = 0;
    sampling_frequency = 0;
  }
};

TEST_F(EventPeakToPeak, OwnChannelThenClusterCentreChannel) {
  EXPECT_EQ(event_peak_to_peak(1), 80.0f);
  ASSERT_TRUE(ensure_template_channels());
  template_channels(1, 1) = 2;
  event_cluster[1] = 1;
  EXPECT_EQ(event_peak_to_peak(1), 300.0f);
  template_channels(1, 1) = 0;
}

TEST_F(EventPeakToPeak, EventNumbersOutsideTheListGiveZero) {
  EXPECT_EQ(event_peak_to_peak(0), 0.0f);
  EXPECT_EQ(event_peak_to_peak(2), 0.0f);
  event_channel[1] = 7;  // a channel the recording does not have
  EXPECT_EQ(event_peak_to_peak(1), 0.0f);
}

TEST_F(EventPeakToPeak, SincInterpolationReadsTheVoltageRecord) {
  EXPECT_EQ(sinc_interpolate(99, 1, 0), 50.0f);
  EXPECT_NEAR(sinc_interpolate(98, 1, 10), 50.0f, 1e-3f);
}

}  // namespace
