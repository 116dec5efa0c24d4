// The layout an event-based recording was read in stays the recording's:
// "treat event based recording as continuous" changed after the read takes
// effect at the next read, and until then every routine that asks how the
// recording in memory is laid out goes by the read. A .nev of four
// waveforms on eight electrodes is read in each layout and then looked at
// through each such routine with the preference turned the other way.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>

#include "app/acquisition_properties_dialog.h"
#include "app/close_recording.h"
#include "conditioning/channel_check_dialog.h"
#include "core/cluster_arrays.h"
#include "core/display_settings.h"
#include "core/event_list.h"
#include "core/event_records.h"
#include "core/recording_duration.h"
#include "core/recording_model.h"
#include "core/stage_hooks.h"
#include "core/template_settings.h"
#include "displays/voltage_dialog.h"
#include "displays/voltage_record.h"
#include "formats/blackrock_nev.h"
#include "formats/nev_fixture.h"
#include "numerics/number_to_text.h"
#include "persistence/export_files.h"
#include "replaced_hook.h"
#include "resources.h"
#include "templates/pair_measures.h"
#include "templates/template_channels.h"

namespace {

using platform::Dialog;

// Electrodes 1..8; waveforms at 1 s and 2 s and 3 s on electrode 1 and at
// 1.5 s on electrode 2 (30 kHz time stamps and rate).
std::string four_waveforms() {
  NevSpec s;
  s.electrodes.clear();
  for (int32_t e = 1; e <= 8; ++e) s.electrodes.push_back({e, 250});
  s.packets = {{30000, 1, 1}, {45000, 2, 1}, {60000, 1, 1}, {90000, 1, 1}};
  return build_nev(s);
}

class LayoutAfterRead : public ReaderTest {
 protected:
  ReplacedHook<SortingHooks> keep_sorting_hooks_{sorting_hooks};
  int32_t kept_display_start_ = 0;
  void SetUp() override {
    ReaderTest::SetUp();
    resources::register_dialog_templates();
    kept_display_start_ = voltage_display_start;
  }
  void TearDown() override {
    for (int u : platform::open_units()) platform::close_unit(u);
    voltage_display_start = kept_display_start_;
    treat_event_based_as_continuous = false;
    ReaderTest::TearDown();
  }
  // Reads the file with the preference as given, then turns it over.
  void read_then_turn(bool at_their_times) {
    treat_event_based_as_continuous = at_their_times;
    recording_format = format_nev;
    data_file_path = write("four.nev", four_waveforms());
    bool failed = true, aborted = true;
    read_blackrock_nev_file(data_file_path, failed, aborted, nullptr, 0);
    ASSERT_FALSE(failed) << last_nev_refusal;
    ASSERT_EQ(n_events, 4);
    ASSERT_EQ(n_channels, 8);
    treat_event_based_as_continuous = !at_their_times;
  }
};

std::string number(double v) {
  char t[32];
  std::snprintf(t, sizeof t, "%.6f", v);
  return t;
}

TEST_F(LayoutAfterRead, EveryReaderOfTheLayoutGoesByTheRead) {
  struct Probe {
    const char* what;
    std::function<std::string()> look;
    std::string in_records, at_their_times;
  };
  const std::vector<Probe> probes = {
      {"the layout", [] { return std::string(event_times_from_time_stamps() ? "records" : "times"); }, "records",
       "times"},
      // Event 3, electrode 1's second waveform: its record's time stamp, or
      // its place at 30 kHz (slot 60000 + 24).
      {"an exported spike time (s)", [] { return number(event_time_seconds(3)); }, number(2.0), number(2.0008)},
      // From the first time stamp (1 s) to the last (3 s), or the samples
      // of the record: 90048 at 30 kHz, 3001 whole ms.
      {"the recording's duration (min)",
       [] {
         compute_recording_duration();
         return number(recording_duration);
       },
       number(2000.0 / 60000.0), number(double(float(3001.0 / 60000.0)))},
      // Records have no spike trains to compare: the lowest score.
      {"the doublet measure of a pair",
       [] {
         sorting_hooks.doublet_measure = [](int32_t, int32_t, float& r, float) { r = 0.5f; };
         return number(pair_measure(match_doublet_pairs, 1, 2, 0.0f, 0, 0));
       },
       number(-1.0), number(0.5)},
      {"Acquisition properties, treated as",
       [this] {
         std::string shown;
         responder_.expect_dialog(acquisition_properties_dialog_id, [&shown](Dialog& d) {
           shown = d.get_text(1030);
           d.user_cancel();
         });
         acquisition_properties_dialog();
         return shown;
       },
       "event based", "continuous"},
      {"the channel check",
       [this] {
         responder_.clear();
         responder_.expect_message_box(platform::answer_ok, "Channel check not valid for non-continuous data");
         responder_.expect_dialog(channel_check_dialog_id, [](Dialog& d) { d.user_press(1); });
         channel_check_dialog();
         std::string shown;
         for (const auto& seen : responder_.seen()) shown += seen.kind + ";";
         responder_.clear();
         return shown;
       },
       "message box;", "dialog;"},
      // A Utah array laid out in records shows no one time for a place of
      // the record; at their times, the minutes of the place (30000 samples
      // at 30 kHz).
      {"the voltage display's minutes",
       [] {
         show_voltage_record();
         voltage_display_start = 30000;
         Dialog d;
         EXPECT_TRUE(d.init(id_voltage_dialog));
         init_voltage_dialog(d);
         return d.get_text(id_vd_minutes);
       },
       "multiple", real_text(30000.0f / 30000.0f / 60.0f, 8)},
      // Three of cluster 1's four events put on electrode 2: on records the
      // channel of most of its events; at their times the channel of its
      // template's largest range, electrode 1's (the template made at the
      // read from electrode 1's waveforms).
      {"a cluster's template channels",
       [] {
         const int32_t kept_channels[] = {event_channel[3], event_channel[4]}, kept_cluster = event_cluster[2];
         event_channel[3] = event_channel[4] = 2;
         event_cluster[2] = 1;
         get_template_channels_event_based(1);
         std::string list;
         for (int32_t j = 1; j <= n_template_channels[1]; ++j) list += std::to_string(template_channels(1, j)) + ";";
         event_channel[3] = kept_channels[0];
         event_channel[4] = kept_channels[1];
         event_cluster[2] = kept_cluster;
         return list;
       },
       "2;", "1;"},
  };
  for (bool at_their_times : {false, true}) {
    read_then_turn(at_their_times);
    for (const Probe& p : probes) {
      SCOPED_TRACE(std::string(p.what) + (at_their_times ? ", read at their times" : ", read in records"));
      EXPECT_EQ(p.look(), at_their_times ? p.at_their_times : p.in_records);
    }
    close_recording();
  }
}

// The read records the layout; closing the recording forgets it, and the
// next read takes the preference as it stands then.
TEST_F(LayoutAfterRead, ThePreferenceTakesEffectAtTheNextRead) {
  read_then_turn(false);
  EXPECT_FALSE(waveforms_at_their_times);
  EXPECT_TRUE(treat_event_based_as_continuous);
  bool failed = true, aborted = true;
  read_blackrock_nev_file(data_file_path, failed, aborted, nullptr, 0);
  ASSERT_FALSE(failed);
  EXPECT_TRUE(waveforms_at_their_times);
  EXPECT_FALSE(event_times_from_time_stamps());
  EXPECT_EQ(event_time[1], 30024);
  close_recording();
  EXPECT_FALSE(waveforms_at_their_times);
}

}  // namespace
