// Peak export: file numbers, the 60-character header and lines, the Export
// button with its save dialog, and the histogram text export.
#include <filesystem>
#include <fstream>
#include <unistd.h>

#include "acf/acf_peaks.h"
#include "acf/peak_export.h"
#include "acf_fixture.h"
#include "platform/front_end.h"
#include "platform/headless/headless.h"

namespace fs = std::filesystem;

namespace {

// The header line, as the file holds it.
const std::string header_line = "file  unit   nspikes   tmsec  height   sharp    peak     gof\r\n";

class PeakExportTest : public AcfTest {
 protected:
  void SetUp() override {
    AcfTest::SetUp();
    platform::set_front_end(&fe_);
    folder_ = fs::temp_directory_path() / ("bw_peak_export_" + std::to_string(::getpid()));
    fs::create_directories(folder_);
    clear_acf_peaks();
  }
  void TearDown() override {
    close_acf_peak_export();
    close_acf_histogram_text_export();
    EXPECT_TRUE(responder_.all_used()) << responder_.unused();
    platform::set_front_end(nullptr);
    fs::remove_all(folder_);
    recording_file_path.clear();
    AcfTest::TearDown();
  }
  std::string read_all(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }
  fs::path folder_;
  platform::headless::ScriptedResponder responder_;
  platform::headless::HeadlessFrontEnd fe_{&responder_};
};

TEST_F(PeakExportTest, FileNumbersAndLines) {
  struct Case {
    const char* path;
    int32_t number;
  } cases[] = {{"/home/user2/R3 - ptc17_69.tsf", 3}, {"/data/abc.tsf", 0}, {"/d/x123y.tsf", 123}, {"", 0}};
  for (const Case& c : cases) EXPECT_EQ(recording_file_number(c.path), c.number) << c.path;
  EXPECT_EQ(std::string(peak_export_header) + "\r\n", header_line);
  // File number in 2, 4 blanks, unit in 4, 2 blanks, spikes in 8, then
  // each real after 2 blanks in 6 with as many decimals as fit: 125.25
  // fills its field; 3.5 and 12 drop their trailing zeros; -1 keeps a
  // place for its sign.
  EXPECT_EQ(acf_peak_line(3, 12, 4567, 125.25f, 3.5f, 0.0f, 12.0f, -1.0f),
            " 3      12      4567  125.25     3.5       0      12      -1");
  // A file number of three digits and a time whose integer part has 7.
  EXPECT_EQ(acf_peak_line(123, 1, 1, 1, 1, 1, 1, 1), "**       1         1       1       1       1       1       1");
  EXPECT_EQ(acf_peak_line(1, 1, 1, 1234567.0f, 1, 1, 1, 1),
            " 1       1         1  ******       1       1       1       1");
}

TEST_F(PeakExportTest, ExportButtonThenKeptPeaks) {
  // Cancelled: nothing opens.
  responder_.expect_file_dialog("");
  export_acf_peak_data();
  EXPECT_FALSE(acf_peak_export_open());
  const fs::path out = folder_ / "peaks.dat";
  responder_.expect_file_dialog(out.string());
  export_acf_peak_data();
  ASSERT_TRUE(acf_peak_export_open());
  EXPECT_EQ(all_sets_file_index, 2);
  EXPECT_FALSE(fs::exists(out)) << "written under a temporary name until the export closes";
  recording_file_path = "/rec/R7 - x.tsf";
  add_unit(4, {10, 20, 30});
  fill_acf_unit_spike_counts();
  current_cluster = 4;
  acf_peak_table.n_acf_peaks = 2;
  acf_peak_table.acf_peaks[1].peak_time_ms = 125.0f;
  acf_peak_table.acf_peaks[1].height = 2.5f;
  acf_peak_table.acf_peaks[1].sharpness = 42.5f;
  acf_peak_table.acf_peaks[1].peak_value = 3.25f;
  acf_peak_table.acf_peaks[1].gof = 1.5f;
  acf_peak_table.acf_peaks[2].peak_time_ms = 300.0f;
  acf_peak_table.acf_peak_keep[1] = true;  // peak 2 is not kept
  write_unit_peak_lines(current_cluster);
  close_acf_peak_export();
  const std::string text = read_all(out);
  // File 7 ("R7"), unit 4 of 3 spikes, the kept peak's five measures.
  const std::string want = header_line + " 7       4         3     125     2.5    42.5    3.25     1.5\r\n";
  EXPECT_EQ(text, want);
  write_unit_peak_lines(current_cluster);  // no export open: nothing
  EXPECT_EQ(read_all(out), want);
}

// The batch form: its first call (file index 1) opens the file and writes
// the header only; each later call appends the current unit's kept peaks
// and counts the index on. A file that cannot be opened gives 0 and leaves
// the index at 1.
TEST_F(PeakExportTest, BatchPeakExport) {
  all_sets_file_index = 1;
  EXPECT_EQ(export_unit_peaks_batch((folder_ / "missing" / "p.dat").string()), 0);
  EXPECT_EQ(all_sets_file_index, 1);
  const fs::path out = folder_ / "batch.dat";
  EXPECT_EQ(export_unit_peaks_batch(out.string()), -1);
  EXPECT_EQ(all_sets_file_index, 2);
  recording_file_path = "/rec/R5 - y.tsf";
  add_unit(2, {10, 20});
  fill_acf_unit_spike_counts();
  current_cluster = 2;
  acf_peak_table.n_acf_peaks = 1;
  acf_peak_table.acf_peaks[1].peak_time_ms = 250.0f;
  acf_peak_table.acf_peak_keep[1] = true;
  EXPECT_EQ(export_unit_peaks_batch(out.string()), -1);
  EXPECT_EQ(all_sets_file_index, 3);
  close_acf_peak_export();
  // File 5 ("R5"), unit 2 of 2 spikes, a peak at 250 ms not measured.
  EXPECT_EQ(read_all(out), header_line + " 5       2         2     250       0       0       0       0\r\n");
}

TEST_F(PeakExportTest, HistogramTextExport) {
  add_unit(1, {1000, 1500, 2000});
  acf_limit_min_spikes = false;
  acf_limit_snr = false;
  fill_acf_unit_spike_counts();
  all_sets_file_index = 1;
  const fs::path out = folder_ / "acfs.txt";
  EXPECT_EQ(export_unit_acfs_text(out.string()), -1);
  EXPECT_EQ(export_unit_acfs_text(out.string()), -1) << "a second data set into the same file";
  close_acf_histogram_text_export();
  const std::string text = read_all(out);
  const std::size_t line = 3 + 68 * 11 + 2;
  ASSERT_EQ(text.size(), 2 * line);
  EXPECT_EQ(text.substr(0, 3), "# 1");
  EXPECT_EQ(text.substr(line, 3), "# 2");
  EXPECT_EQ(text.substr(line - 2, 2), "\r\n");
  EXPECT_EQ(text[3 + 8 + 2], '\0') << "each value followed by two blanks and a zero byte";
  EXPECT_EQ(export_unit_acfs_text((folder_ / "missing" / "x.txt").string()), 0);
}

}  // namespace
