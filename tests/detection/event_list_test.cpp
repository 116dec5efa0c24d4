// Event list: grows on demand up to its capacity, empties completely.
#include <gtest/gtest.h>

#include "detection/event_list.h"

namespace {

TEST(EventList, EmptyAtStartAndGrowsOnDemand) {
  clear_event_list();
  EXPECT_EQ(event_capacity(), 0);
  EXPECT_EQ(event_list_bytes(), 0);
  ASSERT_TRUE(ensure_event_capacity(10));
  EXPECT_GE(event_capacity(), 10);
  event_time[10] = 77;
  event_cluster[10] = 3;
  sub_cluster_assignments[10] = 100;
  n_events = 10;
  ASSERT_TRUE(ensure_event_capacity(1000000));  // growing keeps what was written
  EXPECT_EQ(event_time[10], 77);
  EXPECT_EQ(event_cluster[10], 3);
  EXPECT_EQ(event_time[1000000], 0);
  clear_event_list();
  EXPECT_EQ(n_events, 0);
  EXPECT_EQ(event_capacity(), 0);
  ASSERT_TRUE(ensure_event_capacity(10));
  EXPECT_EQ(event_time[10], 0);
  clear_event_list();
}

TEST(EventList, CapacityLimit) {
  clear_event_list();
  EXPECT_FALSE(ensure_event_capacity(int64_t(max_events) + 1));
  EXPECT_EQ(event_capacity(), 0);
}

}  // namespace
