// The record's samples and the channel masks as inputs of the derived
// state: the masks followed while dialogs that mask channels are open, the
// follow their closing asks for (at once, or once running work lets the
// state go), and the record a saved state's templates wait for.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "core/cluster_arrays.h"
#include "core/record_and_masks.h"
#include "core/recording_model.h"
#include "core/stage_hooks.h"
#include "core/state_lock.h"
#include "core/template_arrays.h"
#include "lock_holder.h"
#include "platform/gui_thread.h"
#include "platform/headless/headless.h"

namespace {

class RecordAndMasks : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::set_front_end(&fe_);
    saved_follow_ = cluster_stage_hooks.follow_stale_templates_at_release;
    // What follows a change as it is let go: the masks it saw, as the
    // channel lists chosen again would be.
    cluster_stage_hooks.follow_stale_templates_at_release = [this] { followed_.push_back(followed_channel_masks()); };
    n_channels = 8;
    channel_masked.fill(false);
    clear_saved_state_record();
  }
  void TearDown() override {
    cluster_stage_hooks.follow_stale_templates_at_release = saved_follow_;
    channel_masked.fill(false);
    n_channels = 0;
    clear_saved_state_record();
    platform::set_front_end(nullptr);
  }
  std::vector<uint64_t> followed_;

 private:
  platform::headless::ScriptedResponder responder_;
  platform::headless::HeadlessFrontEnd fe_{&responder_};
  std::function<void()> saved_follow_;
};

TEST_F(RecordAndMasks, AWriteMovesTheGenerationOnAndAMaskTheDigest) {
  const uint64_t g = channel_samples_generation();
  EXPECT_NE(g, 0u) << "0 stands for a record other than the one in memory";
  channel_samples_written();
  EXPECT_EQ(channel_samples_generation(), g + 1);
  const uint64_t unmasked = channel_masks_digest();
  channel_masked[3] = true;
  const uint64_t masked_3 = channel_masks_digest();
  EXPECT_NE(masked_3, unmasked);
  channel_masked[3] = false;
  channel_masked[4] = true;
  EXPECT_NE(channel_masks_digest(), masked_3);
  EXPECT_NE(channel_masks_digest(), unmasked);
  channel_masked[4] = false;
  EXPECT_EQ(channel_masks_digest(), unmasked);
  // A channel beyond the recording's is no channel of it.
  channel_masked[9] = true;
  EXPECT_EQ(channel_masks_digest(), unmasked);
}

// While a dialog that masks channels is open, the masks followed are those
// found as the first opened; its end makes the state follow the masks it
// leaves (taking the state, or once running work lets it go), and asks for
// nothing when they are as they were.
TEST_F(RecordAndMasks, TheMasksFollowedAreThoseAtTheOpeningUntilTheDialogsEnd) {
  const uint64_t unmasked = channel_masks_digest();
  {
    ChannelMaskEdits outer;
    channel_masked[2] = true;
    EXPECT_TRUE(channel_mask_edits_open());
    EXPECT_EQ(followed_channel_masks(), unmasked);
    {
      ChannelMaskEdits inner;
      channel_masked[5] = true;
      EXPECT_EQ(followed_channel_masks(), unmasked) << "the outermost opening decides";
    }
    EXPECT_TRUE(followed_.empty()) << "an inner end asks for nothing";
    channel_masked[2] = false;
    channel_masked[5] = false;
  }
  EXPECT_FALSE(channel_mask_edits_open());
  EXPECT_TRUE(followed_.empty()) << "masks as they were: nothing to follow";

  ChannelMaskEdits edits;
  channel_masked[2] = true;
  const uint64_t masked_2 = channel_masks_digest();
  edits.end();
  ASSERT_EQ(followed_.size(), 1u) << "the end let a change go";
  EXPECT_EQ(followed_.front(), masked_2);
  edits.end();
  EXPECT_EQ(followed_.size(), 1u) << "ended once";

  // Running work keeps the state: the follow comes once it lets it go.
  followed_.clear();
  LockHolder<int> holder([] { return 0; });
  {
    ChannelMaskEdits busy;
    channel_masked[2] = false;
  }
  pump_briefly();
  EXPECT_TRUE(followed_.empty()) << "followed under the holder's feet";
  holder.release();
  ASSERT_TRUE(platform::pump_until([&] { return followed_.size() >= 2; }, std::chrono::seconds(30)));
  EXPECT_EQ(followed_.back(), unmasked);
}

// The last dialog's end follows also when the masks are as they were at
// its opening, if a channel list was chosen meanwhile under other masks (a
// dialog over it built templates with a mask ticked): whoever chose it.
// A list chosen under the masks the dialog leaves asks for nothing.
TEST_F(RecordAndMasks, AListChosenUnderOtherMasksIsFollowedAsTheLastDialogEnds) {
  const uint64_t unmasked = channel_masks_digest();
  TemplateSource chosen;
  chosen.made = TemplateSource::Made::built;
  chosen.masks_known = true;
  chosen.masks = unmasked;
  n_clusters = 2;
  cluster_templates.set_source(1, chosen);
  cluster_templates.set_source(2, chosen);
  const auto list_of_2_chosen_now = [&] {
    TemplateSource s = chosen;
    s.masks = channel_masks_digest();
    cluster_templates.set_source(2, s);
  };
  {
    ChannelMaskEdits outer;
    channel_masked[3] = true;
    {
      ChannelMaskEdits inner;
      list_of_2_chosen_now();
    }
    EXPECT_TRUE(followed_.empty()) << "an inner end asks for nothing";
    channel_masked[3] = false;
  }
  ASSERT_EQ(followed_.size(), 1u) << "cluster 2's list, chosen with channel 3 masked, was not followed";
  EXPECT_EQ(followed_.front(), unmasked);
  // Chosen again under the masks in effect (as the follow chooses it):
  // masks ticked and unticked back with nothing chosen between, and a
  // list chosen under the masks the dialog leaves, ask for nothing.
  followed_.clear();
  cluster_templates.set_source(2, chosen);
  {
    ChannelMaskEdits edits;
    channel_masked[3] = true;
    channel_masked[3] = false;
  }
  {
    ChannelMaskEdits edits;
    channel_masked[3] = true;
    list_of_2_chosen_now();
    edits.end();
  }
  EXPECT_EQ(followed_.size(), 1u) << "the masks the dialog left were followed once";
  // Every list chosen again under them, as the follow chooses them.
  followed_.clear();
  chosen.masks = channel_masks_digest();
  cluster_templates.set_source(1, chosen);
  cluster_templates.set_source(2, chosen);
  {
    ChannelMaskEdits edits;
    channel_masked[3] = false;
    channel_masked[3] = true;
  }
  EXPECT_TRUE(followed_.empty()) << "every list chosen under the masks the dialog leaves";
  cluster_templates.set_source(1, TemplateSource{});
  cluster_templates.set_source(2, TemplateSource{});
  n_clusters = 0;
}

// A saved state's record: settled by the read's caller, as saved when the
// record holds the steps the state's record held (unconfirmed when the
// state does not say its templates describe that record: filter steps of
// its own and no word of it, or a word that they waited); a read outside
// such a caller waits for nothing.
TEST_F(RecordAndMasks, ASavedStatesRecordIsSettledByTheStepsItHolds) {
  struct Case {
    std::string what;
    int32_t state_steps, record_steps;
    SavedStateRecord settled;
    SavedTemplatesNote note = SavedTemplatesNote::describes;
  };
  const SavedTemplatesNote not_recorded = SavedTemplatesNote::not_recorded, waited = SavedTemplatesNote::waited;
  const std::vector<Case> cases = {
      {"the steps repeated", 2, 2, SavedStateRecord::as_saved},
      {"the steps declined", 2, 0, SavedStateRecord::not_as_saved},
      {"a raw state's steps repeated", 0, 2, SavedStateRecord::not_as_saved},
      {"a raw state's steps declined", 0, 0, SavedStateRecord::as_saved},
      {"steps of the record's own", 1, -1, SavedStateRecord::not_as_saved},
      {"not said, the steps repeated", 2, 2, SavedStateRecord::as_saved_unconfirmed, not_recorded},
      {"not said, the steps declined", 2, 0, SavedStateRecord::not_as_saved, not_recorded},
      {"not said, a raw state's steps declined", 0, 0, SavedStateRecord::as_saved_unconfirmed, not_recorded},
      {"waited, the steps repeated", 2, 2, SavedStateRecord::as_saved_unconfirmed, waited},
      {"waited, a raw state on the raw record", 0, 0, SavedStateRecord::as_saved_unconfirmed, waited},
      {"waited, the steps declined", 2, 0, SavedStateRecord::not_as_saved, waited},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    {
      const SavedStateSettledByCaller caller;
      saved_state_put_in_place(c.state_steps, c.note);
    }
    EXPECT_EQ(saved_templates_note(), c.note);
    EXPECT_EQ(saved_state_record(), SavedStateRecord::settled_by_caller);
    settle_saved_state_record(c.record_steps);
    EXPECT_EQ(saved_state_record(), c.settled);
    settle_saved_state_record(c.state_steps);
    EXPECT_EQ(saved_state_record(), c.settled) << "settled once";
    clear_saved_state_record();
  }
  saved_state_put_in_place(3);
  EXPECT_EQ(saved_state_record(), SavedStateRecord::none) << "nobody offers the steps: the state as it was saved";
  settle_saved_state_record(0);
  EXPECT_EQ(saved_state_record(), SavedStateRecord::none);
}

}  // namespace
