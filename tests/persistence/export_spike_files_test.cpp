// The export dialog's worker: the format it selects first, the refused
// formats, the follow-up work and comments files beside an export (and
// their refusal when they would replace what was just written), the
// comments file's bytes, and the sorted recording saved as a .tsf file.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>

#include "core/open_dialogs.h"
#include "core/review_settings.h"
#include "core/state_lock.h"
#include "export_fixture.h"
#include "persistence/export_files.h"
#include "persistence/export_spike_files.h"
#include "persistence/tsf_file.h"
#include "review/duplicate_events.h"
#include "formats/blackrock_nsx.h"
#include "platform/gui_thread.h"

namespace {

using namespace ext;

class ExportDialogTest : public ExportTest {
 protected:
  // The dialog as the command fills it, format and options set.
  void open_dialog(int32_t format, bool remove, bool work, bool comments) {
    ASSERT_TRUE(d_.init(export_dialog_id));
    d_.set_items(id_export_format, export_format_labels());
    d_.set_int(id_export_format, format);
    d_.set_logical(id_export_remove_duplicates, remove);
    d_.set_logical(id_export_save_work_file, work);
    d_.set_logical(id_export_save_comments, comments);
  }
  void expect_buttons_back() {
    EXPECT_TRUE(d_.is_enabled(id_export_done));
    EXPECT_TRUE(d_.is_enabled(id_export_save_as));
  }
  platform::Dialog d_;
};

TEST(ExportFormats, ListAndFirstSelectionByRecordingFormat) {
  const auto& labels = export_format_labels();
  ASSERT_EQ(labels.size(), 8u);
  for (const auto& l : labels) EXPECT_LE(l.size(), 32u) << l;
  EXPECT_EQ(labels[6].substr(labels[6].size() - 7), "(.ptcs)");
  struct Case {
    int32_t format, entry;
  };
  for (const Case& c : std::vector<Case>{{format_ntt, 4}, {format_plx, 3}, {format_neuroscope, 5}, {format_tsf, 8},
                                         {format_nev, 6}, {format_srf, 1}, {format_prf, 1}, {12, 1}, {0, 1}})
    EXPECT_EQ(default_export_format(c.format), c.entry) << c.format;
}

TEST_F(ExportDialogTest, CommentsFileBytes) {
  make_recording();
  recording_file_path = "/data/rec.ns5   ";
  EXPECT_EQ(comments_file_bytes(),
            "Comments on units sorted from data file: /data/rec.ns5\r\n"
            "Exported by Brindlewick 5.00 \r\n\r\n")
      << "no commented unit: the two heading lines and the empty line";
  unit_comments[2] = "fast spiking, near the tip";
  unit_comments[2].resize(256, ' ');
  unit_comments[1] = "      ";  // blanks only: no block
  EXPECT_EQ(comments_file_bytes(),
            "Comments on units sorted from data file: /data/rec.ns5\r\n"
            "Exported by Brindlewick 5.00 \r\n\r\n"
            "Unit    2\r\nfast spiking, near the tip\r\n\r\n");
}

TEST_F(ExportDialogTest, FollowUpNames) {
  struct Case {
    const char* exported;
    const char* wrk;
    const char* txt;
  };
  for (const Case& c : std::vector<Case>{{"/x/spikes.csv", "/x/spikes.wrk", "/x/spikes.csv.txt"},
                                         {"/x.y/spikes", "/x.y/spikes.wrk", "/x.y/spikes.txt"},
                                         {"/x/a.b.ptcs  ", "/x/a.b.wrk", "/x/a.b.ptcs.txt"}}) {
    EXPECT_EQ(follow_up_work_file_name(c.exported), c.wrk);
    EXPECT_EQ(follow_up_comments_file_name(c.exported), c.txt);
  }
}

TEST_F(ExportDialogTest, CsvWithBothFollowUpsWritesThreeFiles) {
  make_recording(true);
  recording_file_path = path("rec.ns5").string();
  unit_comments[1] = "a unit";
  open_dialog(1, false, true, true);
  responder_.expect_file_dialog(path("spikes.csv").string());
  responder_.expect_message_box(platform::answer_ok, "CSV data saved");
  responder_.expect_message_box(platform::answer_ok, "Saved work file " + path("spikes.wrk").string());
  responder_.expect_message_box(platform::answer_ok, "Saved comments file " + path("spikes.csv.txt").string());
  export_spike_files(d_);
  EXPECT_EQ(files(), (std::vector<std::string>{"spikes.csv", "spikes.csv.txt", "spikes.wrk"}));
  EXPECT_EQ(d_.get_text(id_export_exported), path("spikes.csv").string());
  EXPECT_EQ(read_all(path("spikes.csv.txt")), comments_file_bytes());
  expect_buttons_back();
}

TEST_F(ExportDialogTest, SaveAsHoldsBothButtonsBackFromThePressOn) {
  // One export at a time: from the press of "Save As" on, neither it nor
  // "Done" can be pressed (not only once the worker has started), and
  // both come back when the export has ended.
  make_recording(true);
  open_dialog(1, false, false, false);
  d_.set_callback(id_export_save_as, [](platform::Dialog& dlg, int, int) { start_export_thread(dlg); });
  responder_.expect_file_dialog(path("one.csv").string());
  responder_.expect_message_box(platform::answer_ok, "CSV data saved");
  ASSERT_TRUE(d_.user_press(id_export_save_as));
  EXPECT_FALSE(d_.is_enabled(id_export_save_as));
  EXPECT_FALSE(d_.is_enabled(id_export_done));
  EXPECT_FALSE(d_.user_press(id_export_save_as)) << "a second export started";
  ASSERT_TRUE(platform::pump_until([&] { return d_.is_enabled(id_export_save_as) && !d_.busy(); },
                                   std::chrono::seconds(60)));
  expect_buttons_back();
  EXPECT_EQ(files(), std::vector<std::string>{"one.csv"});
  EXPECT_TRUE(responder_.all_used()) << responder_.unused();
}

TEST_F(ExportDialogTest, RefusedFormatsWriteNothingAndGiveTheButtonsBack) {
  make_recording(false);
  struct Case {
    int32_t entry;
    const char* message;
  };
  for (const Case& c : std::vector<Case>{{4, "No Neuralynx data in memory"},
                                         {6, "No Blackrock .nev data in memory"},
                                         {8, "TSF export not supported for  event based recording"}}) {
    open_dialog(c.entry, false, true, true);
    responder_.expect_message_box(platform::answer_ok, c.message);
    export_spike_files(d_);
    expect_buttons_back();
    EXPECT_TRUE(files().empty()) << c.message;
    EXPECT_TRUE(responder_.all_used()) << c.message;
  }
}

TEST_F(ExportDialogTest, NoFollowUpAfterAFailureOrOverTheExportedFile) {
  make_recording(true);
  recording_file_path = path("rec.ns5").string();
  // Into a missing folder: the writer's message, no file at all.
  open_dialog(1, false, true, true);
  responder_.expect_file_dialog(path("missing/spikes.csv").string());
  responder_.expect_message_box(platform::answer_ok, "Error exporting CSV format data ");
  export_spike_files(d_);
  EXPECT_TRUE(files().empty());
  expect_buttons_back();

  // A .csv export named x.wrk: its work file would replace it.
  open_dialog(1, false, true, false);
  responder_.expect_file_dialog(path("x.wrk").string());
  responder_.expect_message_box(platform::answer_ok, "CSV data saved");
  responder_.expect_message_box(platform::answer_ok, "would replace");
  export_spike_files(d_);
  EXPECT_EQ(files(), (std::vector<std::string>{"x.wrk"}));
  EXPECT_EQ(read_all(path("x.wrk")).substr(0, 26), "     1.00000,    1,    2\r\n");
}

TEST_F(ExportDialogTest, DuplicatesRemovedFirstWhenAsked) {
  make_recording(true);
  set_events({{100, 1, 1}, {100, 1, 1}, {200, 2, 2}});
  open_dialog(1, true, false, false);
  d_.set_text(id_export_n_duplicates, "     1");
  responder_.expect_file_dialog(path("d.csv").string());
  responder_.expect_message_box(platform::answer_ok, "CSV data saved");
  export_spike_files(d_);
  EXPECT_EQ(d_.get_text(id_export_n_duplicates), "     0");
  for (const std::string& line : platform::run_log_lines())
    EXPECT_EQ(line.find("duplicate"), std::string::npos) << "the removal writes no run-log line: " << line;
  int32_t found = -1, removed = -1;
  remove_duplicate_events_from_clusters(false, found, removed);
  EXPECT_EQ(found, 0);
}

TEST_F(ExportDialogTest, SortedRecordingAsTsfHasTheLayoutsSize) {
  make_recording(true);
  recording_format = format_ncs;  // sized by n_samples
  n_samples = 60001;
  ASSERT_TRUE(allocate_recording_arrays());
  recording_format = format_tsf;
  for (int32_t c = 1; c <= 2; ++c)
    for (int32_t i = 1; i <= n_samples; ++i) voltage_data(i, c) = int16_t((i * 7 + c) % 3000 - 1500);
  set_events({});
  recording_file_path = path("rec.tsf").string();
  open_dialog(8, false, false, false);
  responder_.expect_file_dialog(path("sorted.tsf").string());
  responder_.expect_message_box(platform::answer_ok, "TSF data saved successfully");
  export_spike_files(d_);
  EXPECT_EQ(fs::file_size(path("sorted.tsf")), uintmax_t(36 + 8 * 2 + 2 * 60001 * 2 + 4));
  EXPECT_EQ(recording_file_path, path("sorted.tsf").string()) << "the saved file is the recording's now";
  EXPECT_EQ(d_.get_int(id_export_progress), 100);
}

}  // namespace

namespace {

using namespace ext;

// A real Blackrock continuous file read by its reader, given a sort,
// exported as a .tsf file through the dialog's worker and read back: the
// same samples on every channel and the same events.
TEST_F(ExportDialogTest, RealRecordingToTsfAndBackKeepsEverySample) {
  const std::string file = std::string(BW_SHARED_DIR) + "/data/formats/blackrock/spec2_1/l101210-001.ns2";
  if (!fs::exists(file)) GTEST_SKIP() << "no " << file;
  data_file_path = file;
  recording_format = format_nsx;
  bool failed = false, aborted = false;
  read_blackrock_nsx_file(file, failed, aborted, nullptr, 0);
  ASSERT_FALSE(failed || aborted);
  ASSERT_GT(n_channels, 0);
  ASSERT_GT(n_samples, 0);
  recording_file_path = file;
  const int32_t channels = n_channels, samples = n_samples;
  std::vector<int16_t> before;
  for (int32_t c = 1; c <= channels; ++c)
    for (int32_t i = 1; i <= samples; ++i) before.push_back(voltage_data(i, c));
  std::vector<Ev> sort;
  for (int32_t i = 1; i <= 40; ++i) sort.push_back({i * (samples / 41), 1 + i % channels, i % 3});
  set_events(sort);
  n_clusters = 2;

  open_dialog(8, false, false, false);
  responder_.expect_file_dialog(path("l101210-001.tsf").string());
  responder_.expect_message_box(platform::answer_ok, "TSF data saved successfully");
  export_spike_files(d_);
  ASSERT_TRUE(fs::exists(path("l101210-001.tsf")));

  close_recording();
  int32_t status = 99;
  bool memory_error = true;
  read_tsf_file(path("l101210-001.tsf").string(), nullptr, 0, status, memory_error);
  ASSERT_EQ(status, 0);
  ASSERT_EQ(n_channels, channels);
  ASSERT_EQ(n_samples, samples);
  std::vector<int16_t> after;
  for (int32_t c = 1; c <= channels; ++c)
    for (int32_t i = 1; i <= samples; ++i) after.push_back(voltage_data(i, c));
  EXPECT_TRUE(after == before) << "every sample of every channel";
  ASSERT_EQ(n_events, 40);
  for (int32_t i = 1; i <= 40; ++i) {
    EXPECT_EQ(event_time[i], sort[size_t(i - 1)].time);
    EXPECT_EQ(event_cluster[i], sort[size_t(i - 1)].cluster);
  }
}

}  // namespace

namespace {

using namespace ext;

// A recording combined from three .prf epoch files: one .ptcs file per
// epoch with sorted spikes, named after the epoch's file in the
// recording's folder; a file already there is replaced only when the user
// agrees, and an epoch without sorted spikes gets no file and no count.
TEST_F(ExportDialogTest, PtcsOfACombinedRecordingIsOneFilePerEpoch) {
  make_recording();
  recording_format = format_prf;
  recording_file_path = path("combined.prf").string();
  n_epochs = 3;
  const int64_t first[] = {1, 1001, 2001};
  for (int32_t e = 1; e <= 3; ++e) {
    epoch_first_sample[size_t(e)] = first[e - 1];
    epoch_names[size_t(e)] = "/elsewhere/ep" + std::to_string(e) + ".prf";
  }
  set_events({{5, 2, 1}, {1500, 1, 2}, {2500, 1, 0}});
  write_all(path("ep1.ptcs"), "old");
  open_dialog(7, false, false, false);
  responder_.expect_message_box(platform::answer_no, "Replace ep1.ptcs?");
  responder_.expect_message_box(platform::answer_ok, "Spike data from  1 recording epochs saved");
  export_spike_files(d_);
  EXPECT_EQ(files(), (std::vector<std::string>{"ep1.ptcs", "ep2.ptcs"}));
  EXPECT_EQ(read_all(path("ep1.ptcs")), "old");
  EXPECT_EQ(d_.get_text(id_export_exported), "Multiple epoch files");
  EXPECT_EQ(export_file_name, recording_file_path);
  expect_buttons_back();
  // The run log's list-directed lines (each starting with a blank) for the
  // epoch exported.
  const std::vector<std::string> lines = platform::run_log_lines();
  const auto at = [&lines](const std::string& l) { return std::find(lines.begin(), lines.end(), l) - lines.begin(); };
  const auto exporting = at(" Exporting 2 ep2.ptcs");
  ASSERT_LT(exporting, std::ptrdiff_t(lines.size()));
  EXPECT_EQ(at(" to directory " + path("combined.prf").parent_path().string()), exporting + 1);
  EXPECT_EQ(at(" Exporting 1 from epoch 2"), exporting + 2);
}

// View, opened over the dialog from a window, changes the clusters (cluster
// 2 merged into 1, where one of its events lies on an event of cluster 1):
// the dialog shows the clusters as they now are, one cluster and one
// duplicate pair, as the export will find them.
TEST_F(ExportTest, TheExportDialogShowsTheClustersChangedOverIt) {
  make_recording(true);
  set_events({{1000, 1, 1}, {2000, 2, 1}, {1001, 1, 2}, {5000, 2, 2}});
  responder_.expect_dialog(export_dialog_id, [](platform::Dialog& d) {
    EXPECT_EQ(d.get_text(id_export_n_clusters), "   2");
    EXPECT_EQ(d.get_text(id_export_n_duplicates), "     0");
    {
      OpenDialog view(108, "View, clean and split clusters");
      SortingStateLock state;
      for (int32_t e = 1; e <= n_events; ++e) event_cluster[e] = 1;
      n_clusters = 1;
    }
    EXPECT_EQ(d.get_text(id_export_n_clusters), "   1");
    EXPECT_EQ(d.get_text(id_export_n_duplicates), "     1");
    d.user_press(id_export_done);
  });
  export_spike_files_dialog();
}

}  // namespace
