// Command guards: the box, its caption, and what counts as no recording.
#include <gtest/gtest.h>

#include "core/cluster_arrays.h"
#include "core/command_guards.h"
#include "platform/headless/headless.h"
#include "platform/platform.h"
#include "core/recording_model.h"

namespace {

TEST(CommandGuards, AnswersAndMessages) {
  platform::headless::ScriptedResponder r;
  platform::headless::HeadlessFrontEnd fe(&r);
  platform::set_front_end(&fe);
  struct Case {
    int32_t channels, samples, clusters;
    // What each guard is to return: true means the guard has shown its box and the command must
    // stop.
    bool stop_recording, stop_clusters;
  };
  const Case cases[] = {
      {0, 0, 0, true, true},
      {4, 0, 0, true, true},    // channels but no samples: no recording
      {0, 100, 0, true, true},
      {4, 100, 0, false, true}, // events but no clusters
      {4, 100, 3, false, false},
  };
  for (const auto& c : cases) {
    n_channels = c.channels;
    n_samples = c.samples;
    n_clusters = c.clusters;
    r.clear();
    // Queued only where a box is due, so all_used() below fails if a guard returns true without
    // showing it. With 4 channels, 100 samples and 0 clusters, only the cluster box is queued.
    if (c.stop_recording) r.expect_message_box(platform::answer_ok, "No recording data in memory");
    EXPECT_EQ(require_recording_data(), c.stop_recording);
    if (c.stop_clusters) r.expect_message_box(platform::answer_ok, "No clusters present");
    EXPECT_EQ(require_clusters(), c.stop_clusters);
    EXPECT_TRUE(r.all_used()) << r.unused();
    // The caption ends in a space, and the comparison is exact.
    for (const auto& s : r.seen()) EXPECT_EQ(s.caption, "Error ");
  }
  // The counts are globals that outlive this test, and fe is a local, so it is detached before it
  // is destroyed.
  n_channels = n_samples = n_clusters = 0;
  platform::set_front_end(nullptr);
}

}  // namespace
