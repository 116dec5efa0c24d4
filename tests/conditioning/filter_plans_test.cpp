// The filters' transform plans: plans are kept in the wisdom file and
// rebuilt from it, so that a later run (here: the plans and FFTW's memory
// dropped, as in a new process) uses the same plans and filters to the same
// samples, on one thread and on all; a damaged or unwritable wisdom file is
// planned again and said so. The file's plans are FFTW_ESTIMATE plans here:
// timing FFTW_MEASURE plans takes several seconds (the program's file, and
// that its plans come back the same in a new process, are checked by hand
// and by the filter benchmark, which uses them).
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "conditioning/filter_plans.h"
#include "conditioning/frequency_filters.h"
#include "core/message_log.h"
#include "platform/run_log.h"

namespace fs = std::filesystem;

namespace {

class FilterPlans : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = fs::temp_directory_path() / ("bw_plans_" + std::to_string(::getpid()));
    fs::create_directories(folder_);
    wisdom_ = (folder_ / filter_plans_file_name).string();
    forget_filter_plans();
    clear_message_log();
    platform::run_log_clear();
  }
  void TearDown() override {
    forget_filter_plans();  // later tests get the estimated plans again
    fs::remove_all(folder_);
  }

  // Two channels of a block and a half, high-passed, phase-corrected and
  // notched, on one thread or on all.
  std::vector<std::vector<int16_t>> filtered(bool parallel) {
    const int64_t n = int64_t(fft_block_points) + 40000;
    std::vector<std::vector<int16_t>> d(3, std::vector<int16_t>(size_t(n)));
    uint32_t r = 7;
    for (auto& c : d)
      for (int64_t t = 0; t < n; ++t) {
        r = r * 1664525u + 1013904223u;
        c[size_t(t)] = int16_t(2000.0 * std::sin(double(t) * 0.0007) + int32_t(r >> 22) - 512);
      }
    std::vector<int16_t*> ch;
    for (auto& c : d) ch.push_back(c.data());
    int64_t clipped = 0;
    EXPECT_TRUE(butterworth_filter_channels(ch, n, 30000, 0.5f, 4, false, parallel, {}, clipped));
    EXPECT_TRUE(phase_correct_channels(ch, n, 30000, 2.0f, 100.0f, parallel, {}, clipped));
    EXPECT_TRUE(notch_filter_channels(ch, n, 30000, parallel, {}, clipped));
    return d;
  }

  bool message_seen(const std::string& text) {
    for (int k = 1; k <= n_message_lines; ++k)
      if (message_line_trimmed(k) == text) return true;
    return false;
  }
  bool run_log_has(const std::string& part) {
    for (const auto& line : platform::run_log_lines())
      if (line.find(part) != std::string::npos) return true;
    return false;
  }

  fs::path folder_;
  std::string wisdom_;
};

TEST_F(FilterPlans, PlansAreKeptInTheFileAndRebuiltTheSameOnTheNextRun) {
  // First run on this computer: planned, kept.
  use_filter_plan_file(wisdom_, FFTW_ESTIMATE);
  const int timings = filter_plan_timings();
  const auto first_serial = filtered(false);
  const auto first_parallel = filtered(true);
  EXPECT_TRUE(first_serial == first_parallel);
  EXPECT_EQ(filter_plan_timings(), timings + 1);
  ASSERT_TRUE(fs::exists(wisdom_));
  std::ifstream in(wisdom_);
  std::stringstream text;
  text << in.rdbuf();
  EXPECT_EQ(text.str().rfind("(fftw-3", 0), 0u) << text.str().substr(0, 40);
  const std::string plans = filter_plan_description();
  EXPECT_FALSE(plans.empty());

  // Next run: FFTW knows nothing until start-up reads the file; the plans
  // are rebuilt from it and filter to the same samples.
  forget_filter_plans();
  use_filter_plan_file(wisdom_, FFTW_ESTIMATE);
  EXPECT_TRUE(filtered(true) == first_serial);
  EXPECT_EQ(filter_plan_description(), plans);
  EXPECT_EQ(filter_plan_timings(), timings + 1);  // not planned again
  EXPECT_TRUE(filtered(false) == first_serial);
  EXPECT_FALSE(message_seen("Timing the filter transforms on this computer (done once)"));
}

TEST_F(FilterPlans, ADamagedWisdomFileIsTimedAgainAndReplaced) {
  std::ofstream(wisdom_) << "(fftw-3.3.10 fftwf_wisdom #x1 not really\n";
  use_filter_plan_file(wisdom_, FFTW_ESTIMATE);
  EXPECT_TRUE(run_log_has("cannot be read: they will be taken again"));
  const int timings = filter_plan_timings();
  fftwf_plan forward = nullptr, inverse = nullptr;
  ASSERT_TRUE(get_filter_plans(forward, inverse));
  EXPECT_EQ(filter_plan_timings(), timings + 1);
  std::ifstream in(wisdom_);
  std::string first_line;
  std::getline(in, first_line);
  EXPECT_EQ(first_line.rfind("(fftw-3", 0), 0u) << first_line;
  EXPECT_EQ(first_line.find("not really"), std::string::npos);
}

TEST_F(FilterPlans, AWisdomFileThatCannotBeWrittenIsNotedAndTheFiltersStillRun) {
  use_filter_plan_file((folder_ / "no such folder" / filter_plans_file_name).string(), FFTW_ESTIMATE);
  const auto serial = filtered(false);
  EXPECT_TRUE(run_log_has("Cannot save the filter transform timings"));
  EXPECT_TRUE(filtered(true) == serial);
}

TEST_F(FilterPlans, EstimatedPlansWithoutAWisdomFile) {
  const auto a = filtered(true);
  EXPECT_FALSE(message_seen("Timing the filter transforms on this computer (done once)"));
  forget_filter_plans();
  EXPECT_TRUE(filtered(false) == a);
  EXPECT_FALSE(fs::exists(wisdom_));
}

}  // namespace
