// High and low response pairs of all units: the two fixed-layout lines,
// the file names from the data-set digit, one line per bin of each unit,
// the run repeated, and units with too few spikes.
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "acf/hi_lo_all_units.h"
#include "acf/unit_acf.h"
#include "acf_fixture.h"
#include "platform/front_end.h"
#include "platform/headless/headless.h"

namespace {

namespace fs = std::filesystem;

class HiLoAllUnitsTest : public AcfTest {
 protected:
  void SetUp() override {
    AcfTest::SetUp();
    sampling_frequency = 2000;
    n_samples = 2000 * 1200;
    acf_limit_snr = false;
    acf_min_spikes = 100;
    folder_ = fs::temp_directory_path() / ("bw_acf_hilo_" + std::to_string(::getpid()));
    fs::create_directories(folder_);
    recording_file_path = (folder_ / "R3 - ptc17_69-tr2b-blankscreen.tsf").string();
  }
  void TearDown() override {
    recording_file_path.clear();
    fs::remove_all(folder_);
    AcfTest::TearDown();
  }
  static std::vector<std::string> lines_of(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::vector<std::string> v;
    for (std::string l; std::getline(in, l);) v.push_back(l);
    return v;
  }
  fs::path folder_;
};

TEST_F(HiLoAllUnitsTest, FixedLayoutLines) {
  EXPECT_EQ(hi_lo_correlation_line('3', 5, 1.234f, 0.987f, 12.345f), "3     5   1.234    0.987     12.345");
  EXPECT_EQ(hi_lo_residual_line('3', 5, 1, 0.5f, 4.05f, -0.25f, 12.345f),
            "3     5     1      0.500      4.050     -0.250     12.345");
  EXPECT_EQ(hi_lo_correlation_line('3', 5, 100.0f, 0.5f, 0.0f).substr(9, 6), "******") << "slope too wide";
  EXPECT_EQ(hi_lo_correlation_line('3', 5, -10.0f, -1.0f, 0.0f).substr(9, 6), "******");
  EXPECT_EQ(hi_lo_correlation_line('3', 5, -9.999f, -1.0f, 0.0f).substr(9, 15), "-9.999   -1.000");
}

TEST_F(HiLoAllUnitsTest, FilesHoldOneLinePerUnitAndPerBin) {
  // Unit 1 fires at 10 Hz with its rate doubled in alternate minutes; unit
  // 2 has 50 spikes only.
  std::vector<int32_t> samples;
  mt64_init(5);
  double t = 0.0;
  while (true) {
    const double rate = int(t / 60.0) % 2 == 0 ? 6.0 : 14.0;
    t += -std::log(1.0 - mt64_random_half_open()) / rate;
    if (t >= 1199.0) break;
    samples.push_back(int32_t(1.0 + t * sampling_frequency));
  }
  add_unit(1, samples);
  std::vector<int32_t> few;
  for (int32_t i = 0; i < 50; ++i) few.push_back(1000 + i * 40000);
  add_unit(2, few);
  acf_limit_min_spikes = false;
  fill_acf_unit_spike_counts();
  current_cluster = 2;
  std::string corr, resid;
  EXPECT_EQ(acf_hi_lo_all_units(&corr, &resid), 1);
  EXPECT_EQ(current_cluster, 2) << "the current unit is put back";
  EXPECT_EQ(fs::path(corr).filename().string(), "R3 - response pair correlations.dat");
  EXPECT_EQ(fs::path(resid).filename().string(), "R3 - response pair residuals.dat");
  const auto c = lines_of(corr), r = lines_of(resid);
  ASSERT_EQ(c.size(), 1u);
  EXPECT_EQ(c[0].size(), 35u);
  EXPECT_EQ(c[0].substr(0, 7), "3     1");
  ASSERT_EQ(r.size(), 69u) << "bins 0..68 at the default bin width";
  for (const auto& l : r) {
    EXPECT_EQ(l.size(), 57u);
    EXPECT_EQ(l[0], '3');
  }
  EXPECT_EQ(r[68].substr(9, 4), "  69");
  bool told = false;
  for (const auto& l : platform::run_log_lines()) told |= l.find("Not enough spikes for unit") != std::string::npos;
  EXPECT_TRUE(told) << "unit 2's groups fall below the limit";
  // The same run again gives the same files, not longer ones.
  const auto c1 = c, r1 = r;
  acf_hi_lo_all_units(&corr, &resid);
  EXPECT_EQ(lines_of(corr), c1);
  EXPECT_EQ(lines_of(resid), r1);
  // A run where no unit passes leaves both files empty.
  acf_min_spikes = 10000000;
  EXPECT_EQ(acf_hi_lo_all_units(&corr, &resid), 0);
  EXPECT_TRUE(lines_of(corr).empty());
  EXPECT_TRUE(lines_of(resid).empty());
}

}  // namespace
