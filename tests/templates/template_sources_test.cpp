// What each template was made from: a change of a cluster's events or of
// the template window makes exactly the clusters it touched stale, and
// making them again gives what Recalculate templates (every template built
// afresh from its events) gives.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "cluster_fixture.h"
#include "template_dump.h"
#include "clustering/cluster_edits.h"
#include "core/record_and_masks.h"
#include "core/undo_store.h"
#include "review/cluster_renumbering.h"
#include "core/cluster_events.h"
#include "templates/cluster_refresh.h"
#include "templates/template_builds.h"
#include "templates/template_channels.h"
#include "templates/template_sources.h"

namespace {

using namespace cluster_test;

class TemplateSources : public ::testing::Test {
 protected:
  // Six channels 40 µm apart; three units under channels 1, 3 and 6, each
  // spike an event of its unit's cluster (60, 70 and 80 events), every
  // template built.
  void SetUp() override {
    make_line_recording(6, 60000, 40.0f, 3.0f);
    int32_t t = 300;
    for (int32_t e = 0; e < 70; ++e)
      for (int32_t k = 1; k <= 3; ++k) {
        if ((k == 1 && e >= 60) || (k == 3 && e >= 80)) continue;
        const int32_t site = k == 1 ? 1 : k == 2 ? 3 : 6;
        add_unit_spike(t, 0.0f, float(channel_xy[site].y), 120.0f + 20.0f * float(k));
        add_event(t, 0.0f, site, k);
        t += 110;
      }
    for (int32_t e = 0; e < 10; ++e, t += 110) {
      add_unit_spike(t, 0.0f, float(channel_xy[6].y), 160.0f);
      add_event(t, 0.0f, 6, 3);
    }
    ASSERT_LT(t, 59000);
    n_clusters = 3;
    ASSERT_TRUE(make_all_templates());
  }
  void TearDown() override { close_all(); }

};

// A table of changes, each with the clusters whose templates it makes
// stale; made again, the templates are those Recalculate templates makes.
TEST_F(TemplateSources, AChangeMakesStaleTheTemplatesItTouchedAndNoOther) {
  struct Case {
    std::string what;
    std::function<void()> change;
    std::vector<int32_t> stale;
    bool window;
  };
  const std::vector<Case> cases = {
      {"nothing", [] {}, {}, false},
      {"an event of 2 moved to 3", [] { event_cluster[first_event_of(2)] = 3; }, {2, 3}, false},
      {"an event of 1 unclustered", [] { event_cluster[first_event_of(1)] = 0; }, {1}, false},
      {"an unclustered event joins 2",
       [] {
         add_event(59000, 0.0f, 3, 2);
       },
       {2},
       false},
      {"an event of 2 one sample later", [] { ++event_time[first_event_of(2)]; }, {2}, false},
      {"an event of 3 a tenth of a sample later", [] { event_time_offset[first_event_of(3)] += 0.1f; }, {3}, false},
      {"an event of 1 on another channel", [] { event_channel[first_event_of(1)] = 2; }, {1}, false},
      {"the window's end a sample later",
       [] {
         template_window_end_ms += 1000.0f / float(sampling_frequency);
         set_template_length();
       },
       {1, 2, 3},
       true},
      {"the window's start in ms but on the same sample",
       [] {
         template_window_start_ms -= 0.2f * 1000.0f / float(sampling_frequency);
         set_template_length();
       },
       {},
       false},
  };
  const std::vector<float> fresh = template_dump();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SetUp();
    ASSERT_EQ(template_dump(), fresh) << "the fixture differs between cases";
    ASSERT_TRUE(find_stale_templates(true).empty());
    c.change();
    const StaleTemplates stale = find_stale_templates(false);
    EXPECT_EQ(stale.templates, c.stale);
    EXPECT_EQ(stale.on_another_window > 0, c.window);
    const StaleTemplates made = make_stale_templates_again();
    EXPECT_EQ(made.templates, c.stale);
    EXPECT_TRUE(find_stale_templates(false).empty());
    const std::vector<float> followed = template_dump();
    ASSERT_TRUE(make_all_templates());
    EXPECT_EQ(followed, template_dump()) << "made again otherwise than Recalculate templates makes them";
    if (c.stale.empty()) {
      EXPECT_EQ(followed, fresh);
    }
  }
}

// An event list compacted (an unclustered event taken out, the others
// renumbered) changes no cluster's events: nothing is stale.
TEST_F(TemplateSources, EventsRenumberedWithoutAChangeLeaveTheTemplatesAsTheyAre) {
  // An unclustered event in the middle of the list, then taken out.
  const int32_t middle = n_events / 2;
  event_cluster[middle] = 0;
  ASSERT_TRUE(make_all_templates());
  ASSERT_TRUE(find_stale_templates(true).empty());
  for (int32_t e = middle; e < n_events; ++e) {
    event_time[e] = event_time[e + 1];
    event_time_offset[e] = event_time_offset[e + 1];
    event_channel[e] = event_channel[e + 1];
    event_cluster[e] = event_cluster[e + 1];
  }
  --n_events;
  EXPECT_TRUE(find_stale_templates(true).empty());
}

// A whole-sample build (the template events are matched against while they
// are realigned) is no template of its cluster's: stale until built again.
TEST_F(TemplateSources, AWholeSampleBuildIsStaleUntilTheClusterIsBuiltAgain) {
  make_cluster_template_raw(2);
  EXPECT_EQ(find_stale_templates(false).templates, std::vector<int32_t>{2});
  make_cluster_template(2);
  EXPECT_TRUE(find_stale_templates(false).empty());
}

// A template without a record (read from a file) is not judged until it is
// adopted: then a change after the adoption counts; events realigned on
// another window than the one in use count only when alignments are
// asked for.
TEST_F(TemplateSources, AdoptedTemplatesAndAlignmentsFollowFromTheAdoption) {
  cluster_templates.set_source(2, TemplateSource{});
  event_cluster[first_event_of(2)] = 0;
  EXPECT_TRUE(find_stale_templates(true).empty());
  adopt_template_sources();
  EXPECT_TRUE(find_stale_templates(true).empty());
  ++event_time[first_event_of(2)];
  EXPECT_EQ(find_stale_templates(true).templates, std::vector<int32_t>{2});
  ASSERT_TRUE(make_all_templates());
  // Every cluster taken as aligned on the window in use, also one whose
  // events were realigned on another window before; a template made again
  // on another window leaves its events aligned on the first.
  template_window_end_ms += 2000.0f / float(sampling_frequency);
  set_template_length();
  rebuild_cluster_template(3);
  template_window_end_ms -= 2000.0f / float(sampling_frequency);
  set_template_length();
  ASSERT_TRUE(make_all_templates());
  EXPECT_EQ(find_stale_templates(true).alignments, std::vector<int32_t>{3});
  adopt_template_sources();
  EXPECT_TRUE(find_stale_templates(true).empty());
  template_window_start_ms -= 2000.0f / float(sampling_frequency);
  set_template_length();
  make_stale_templates_again();
  const StaleTemplates stale = find_stale_templates(true);
  EXPECT_TRUE(stale.templates.empty());
  EXPECT_EQ(stale.alignments, (std::vector<int32_t>{1, 2, 3}));
  EXPECT_EQ(stale.what_changed(), "the template window changed");
  const StaleTemplates realigned = realign_stale_clusters({});
  EXPECT_EQ(realigned.clusters(), (std::vector<int32_t>{1, 2, 3}));
  EXPECT_TRUE(find_stale_templates(true).empty());
  const std::vector<float> followed = template_dump();
  ASSERT_TRUE(make_all_templates());
  EXPECT_EQ(followed, template_dump());
}

// What a template was made from goes with it wherever its cluster goes: a
// deletion moves the clusters above it down, a renumbering permutes them,
// an undo puts templates and events back together. None of them leaves a
// template stale; a merge (which builds the merged cluster again) neither.
TEST_F(TemplateSources, TheRecordGoesWithTheTemplateWhereverItsClusterGoes) {
  struct Case {
    std::string what;
    std::function<void()> edit;
    int32_t clusters_after;
  };
  const std::vector<Case> cases = {
      {"cluster 1 deleted", [] { delete_cluster(1); }, 2},
      {"clusters renumbered 3, 1, 2", [] { ASSERT_TRUE(apply_cluster_permutation({3, 1, 2})); }, 3},
      {"clusters 1 and 3 merged", [] { merge_clusters(1, 3); }, 2},
      {"an edit undone",
       [] {
         UndoCopy copy;
         ASSERT_TRUE(save_undo_state(copy));
         event_cluster[first_event_of(2)] = 1;
         ++event_time[first_event_of(3)];
         template_window_end_ms += 2000.0f / float(sampling_frequency);
         ASSERT_TRUE(make_all_templates());
         template_window_end_ms -= 2000.0f / float(sampling_frequency);
         ASSERT_TRUE(make_all_templates());
         ASSERT_TRUE(restore_undo_state(copy));
       },
       3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SetUp();
    c.edit();
    ASSERT_EQ(n_clusters, c.clusters_after);
    EXPECT_TRUE(find_stale_templates(true).empty());
    // The slots above the clusters left (the old last one keeps its copy)
    // are no clusters: not judged.
  }
}

// The voltage record's samples and the channel masks: a write of the
// record (its generation moved on) makes every template of a cluster with
// events stale by the record, a mask change every channel list; a cluster
// without events keeps its own. Made again, they are what Recalculate
// templates makes; a mask change builds no template.
TEST_F(TemplateSources, TheRecordAndTheMasksMakeStaleWhatWasBuiltFromThem) {
  struct Case {
    std::string what;
    std::function<void()> change;
    std::vector<int32_t> record, lists;
  };
  // Channel 3's samples under cluster 2's events changed behind the
  // generation's back: a build of 2 would show it, a choice of its list not.
  const auto samples_changed_unannounced = [] {
    for (int32_t e = 1; e <= n_events; ++e)
      if (event_cluster[e] == 2)
        for (int32_t t = event_time[e] - 3; t <= event_time[e] + 3; ++t) voltage_data(t, 3) = int16_t(voltage_data(t, 3) + 40);
  };
  const std::vector<Case> cases = {
      {"the record written (a channel's samples doubled)",
       [] {
         for (int32_t t = 1; t <= n_samples; ++t) voltage_data(t, 3) = int16_t(2 * voltage_data(t, 3));
         channel_samples_written();
       },
       {1, 2, 3},
       {}},
      {"cluster 2 emptied, then the record written",
       [] {
         for (int32_t e = 1; e <= n_events; ++e)
           if (event_cluster[e] == 2) event_cluster[e] = 0;
         channel_samples_written();
       },
       {1, 3},
       {}},
      {"channel 3 (cluster 2's centre) masked",
       [&] {
         samples_changed_unannounced();
         channel_masked[3] = true;
       },
       {},
       {1, 2, 3}},
      {"channel 3 masked and unmasked again", [] {
         channel_masked[3] = true;
         channel_masked[3] = false;
       },
       {},
       {}},
      {"channel 3 masked while a dialog that masks channels is open",
       [] {
         const ChannelMaskEdits edits;
         channel_masked[3] = true;
         EXPECT_TRUE(find_stale_templates(false).empty());
         channel_masked[3] = false;
       },
       {},
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SetUp();
    ASSERT_TRUE(find_stale_templates(true).empty());
    const int32_t centre_2 = template_channels(2, 1);
    ASSERT_EQ(centre_2, 3);
    const std::vector<float> built = template_dump();
    c.change();
    const StaleTemplates stale = find_stale_templates(true);
    EXPECT_TRUE(stale.templates.empty());
    EXPECT_TRUE(stale.alignments.empty()) << "the record and the masks realign nothing";
    EXPECT_FALSE(stale.needs_realignment());
    EXPECT_EQ(stale.record, c.record);
    EXPECT_EQ(stale.channel_lists, c.lists);
    EXPECT_EQ(stale.not_as_saved, 0);
    if (!c.record.empty()) {
      EXPECT_EQ(stale.what_changed(), "the voltage record changed");
    }
    std::vector<float> template_2_before;
    for (int32_t p = 1; p <= n_template_points; ++p) template_2_before.push_back(cluster_templates(2, 3, p));
    make_stale_templates_again();
    EXPECT_TRUE(find_stale_templates(true).empty());
    const std::vector<float> followed = template_dump();
    if (!c.lists.empty()) {
      std::vector<float> template_2_after;
      for (int32_t p = 1; p <= n_template_points; ++p) template_2_after.push_back(cluster_templates(2, 3, p));
      EXPECT_EQ(template_2_after, template_2_before) << "a mask change built a template";
      EXPECT_NE(template_channels(2, 1), centre_2) << "the masked channel is still the centre";
      // Recalculate templates from the record as they were built from.
      for (int32_t e = 1; e <= n_events; ++e)
        if (event_cluster[e] == 2)
          for (int32_t t = event_time[e] - 3; t <= event_time[e] + 3; ++t)
            voltage_data(t, 3) = int16_t(voltage_data(t, 3) - 40);
    }
    if (c.record.empty() && c.lists.empty()) {
      EXPECT_EQ(followed, built) << "nothing changed, yet something was made again";
    }
    ASSERT_TRUE(make_all_templates());
    EXPECT_EQ(followed, template_dump()) << "made again otherwise than Recalculate templates makes them";
    channel_masked.fill(false);
  }
}

// The templates a saved state brought for a record other than the one in
// memory (its filter steps not repeated) are stale by the record, and said
// so; adopted as built from the record in memory, nothing is stale.
TEST_F(TemplateSources, ASavedStatesTemplatesFollowTheRecordTheyAreTakenFor) {
  for (const bool as_saved : {true, false}) {
    SCOPED_TRACE(as_saved ? "the record as saved" : "another record");
    SetUp();
    for (int32_t k = 1; k <= 3; ++k) cluster_templates.set_source(k, TemplateSource{});
    EXPECT_TRUE(find_stale_templates(true).empty()) << "templates without a record are not judged";
    adopt_unrecorded_templates(as_saved);
    const StaleTemplates stale = find_stale_templates(true);
    EXPECT_TRUE(stale.templates.empty());
    EXPECT_EQ(stale.record, (as_saved ? std::vector<int32_t>{} : std::vector<int32_t>{1, 2, 3}));
    EXPECT_EQ(stale.not_as_saved, as_saved ? 0 : 3);
    if (!as_saved) {
      EXPECT_EQ(stale.what_changed(), "the voltage record is not filtered as in the saved state");
    }
  }
}

TEST_F(TemplateSources, WhatChangedNamesTheWindowOrTheClusters) {
  event_cluster[first_event_of(1)] = 0;
  EXPECT_EQ(find_stale_templates(false).what_changed(), "the events of cluster 1 changed");
  event_cluster[first_event_of(3)] = 0;
  EXPECT_EQ(find_stale_templates(false).what_changed(), "the events of 2 clusters changed");
  channel_samples_written();
  EXPECT_EQ(find_stale_templates(false).what_changed(), "the events of 2 clusters changed; the voltage record changed");
}

// The window and the record changed together (a recording imported at
// another rate): both are named, whichever clusters are stale by what.
TEST_F(TemplateSources, WhatChangedNamesTheRecordAlongWithTheWindow) {
  const float end_ms = template_window_end_ms;
  template_window_end_ms += 2000.0f / float(sampling_frequency);
  set_template_length();
  EXPECT_EQ(find_stale_templates(false).what_changed(), "the template window changed");
  channel_samples_written();
  const StaleTemplates stale = find_stale_templates(false);
  EXPECT_EQ(stale.templates, (std::vector<int32_t>{1, 2, 3}));
  EXPECT_TRUE(stale.record.empty());
  EXPECT_EQ(stale.what_changed(), "the template window changed; the voltage record changed");
  template_window_end_ms = end_ms;
  set_template_length();
}

}  // namespace
