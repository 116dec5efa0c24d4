// The All sets batch: its configuration file, the frame with a data set
// that does not load, the binary export's layout, Chi2 points and the
// Poisson control putting the spike times back.
#include <cstring>
#include <filesystem>
#include <cmath>
#include <fstream>
#include <random>
#include <string>
#include <unistd.h>

#include "acf/acf_pca.h"
#include "acf/all_sets.h"
#include "acf/all_sets_unit_analyses.h"
#include "acf/hi_lo_batch.h"
#include "acf/unit_comparisons.h"
#include "core/program_state.h"
#include "numerics/edit_descriptors.h"
#include "acf/unit_acf.h"
#include "../core/lock_holder.h"
#include "acf_fixture.h"
#include "graphics/graph_state.h"
#include "platform/front_end.h"
#include "platform/headless/headless.h"
#include "replaced_hook.h"

namespace fs = std::filesystem;

namespace {

// Fixture that runs the batches without real recordings. SetUp swaps the opening, work-file and
// S/N steps for lambdas that fill the program state in memory, so a batch walks through
// config_.sets and each recording it opens replaces the previous one. Data set 3 is therefore the
// one left in memory afterwards, and several tests recompute expected values from it.
class AllSetsTest : public AcfTest {
 protected:
  // Built with the fixture object, so it takes hold of all_sets_steps before SetUp assigns the
  // lambdas to it.
  ReplacedHook<AllSetsSteps> keep_steps_{all_sets_steps};
  void SetUp() override {
    AcfTest::SetUp();
    platform::set_front_end(&fe_);
    init_graph_defaults();
    // The process id keeps test processes running at the same time from sharing, and removing,
    // each other's folder.
    folder_ = fs::temp_directory_path() / ("bw_all_sets_" + std::to_string(::getpid()));
    fs::create_directories(folder_);
    // Data set s: unit 1 a Poisson train, unit 2 a gamma-2 train, unit 3 a
    // handful of spikes; data set 2's work file does not read.
    all_sets_steps.open_recording = [this](const std::string& path) {
      clear_event_list();
      n_clusters = 0;
      sampling_frequency = 10000;
      n_samples = 10000 * 330;
      // The last character of the path is the data set's number, so a recording name has to end in
      // a digit. It seeds the trains: R3 gives seeds 3 and 103, which lets a test generate the
      // same spikes again for comparison.
      const int32_t s = path.back() - '0';
      add_unit(1, gamma_train(10.0, 1, uint64_t(s)).samples);
      add_unit(2, gamma_train(10.0, 2, uint64_t(100 + s)).samples);
      // Three spikes fall below the limit of 100 set further down, so this unit drops out of
      // analyses that apply the limit unless a test lowers it.
      add_unit(3, {5, 90, 700});
      // Counts openings, not usable data sets: set 2 opens too and fails only at its work file, so
      // a full run gives 3.
      ++opened_;
      return true;
    };
    all_sets_steps.read_work_file = [](const std::string& path, bool& ok, bool& declined) {
      // The name alone decides the result. Only set 2 has bad.wrk, so it is opened first and then
      // given up.
      ok = path.find("bad") == std::string::npos;
      declined = false;
    };
    config_.folder = folder_.string();
    for (int32_t s = 1; s <= 3; ++s)
      config_.sets.push_back({(folder_ / ("R" + std::to_string(s))).string(),
                              (folder_ / (s == 2 ? "bad.wrk" : "R.wrk")).string()});
    all_sets_steps.compute_cluster_snrs = [] {
      for (int32_t k = 1; k <= 3; ++k) cluster_snr[k] = 5.0f;
    };
    acf_limit_snr = false;
    acf_min_spikes = 100;
    // With no recording in memory a batch starts without asking. A batch that has run leaves data
    // set 3's n_samples behind, so the next one in the same test needs a scripted answer.
    n_samples = 0;  // nothing in memory
  }
  void TearDown() override {
    // A scripted answer left over means that an expected question was never asked, which fails the
    // test.
    EXPECT_TRUE(responder_.all_used()) << responder_.unused();
    // The front end is a member of this fixture, so the global pointer has to be cleared before
    // the object is destroyed.
    platform::set_front_end(nullptr);
    fs::remove_all(folder_);
    AcfTest::TearDown();
  }
  // Looks for a part of a line anywhere in the log kept so far. A test that runs two batches
  // clears the log between them if the first could have written the same text.
  bool logged(const std::string& part) {
    for (const auto& l : platform::run_log_lines())
      if (l.find(part) != std::string::npos) return true;
    return false;
  }
  fs::path folder_;
  AllSetsConfig config_;
  int32_t opened_ = 0;
  platform::headless::ScriptedResponder responder_;
  platform::headless::HeadlessFrontEnd fe_{&responder_};
};

TEST_F(AllSetsTest, ConfigurationFile) {
  struct Case {
    const char* text;
    bool ok;
    const char* error_part;
  } cases[] = {
      {"# sets\nfolder /data/sets\nset R1 - a.tsf | R1 - a.wrk\nset /abs/b.tsf | b.wrk\n", true, ""},
      {"set a.tsf | a.wrk\n", false, "no folder line"},
      {"folder data/sets\nset a.tsf | a.wrk\n", false, "absolute"},
      {"folder /d\nset a.tsf a.wrk\n", false, "line 2"},
      {"folder /d\n", false, "no data sets"},
      {"folder /d\nfiles x\n", false, "expected"},
  };
  for (const Case& c : cases) {
    const fs::path p = folder_ / "acf_all_sets.txt";
    // The temporary stream is closed at the end of this statement, so the whole text is on disk
    // before it is read. Opening it again for the next case truncates the file.
    std::ofstream(p) << c.text;
    AllSetsConfig cfg;
    std::string error;
    EXPECT_EQ(read_all_sets_config(p.string(), cfg, error), c.ok) << c.text;
    // An empty error_part is found in any string, so for the valid case this line checks nothing
    // and the result flag above carries the test.
    EXPECT_NE(error.find(c.error_part), std::string::npos) << error;
    if (c.ok) {
      ASSERT_EQ(cfg.sets.size(), 2u);
      EXPECT_EQ(cfg.sets[0].recording, "/data/sets/R1 - a.tsf");
      EXPECT_EQ(cfg.sets[1].recording, "/abs/b.tsf");
      EXPECT_EQ(cfg.sets[1].work_file, "/data/sets/b.wrk");
    }
  }
  // One folder line and ten set lines, each valid by itself, so only their number can be the
  // reason for refusal.
  std::string ten = "folder /d\n";
  for (int i = 0; i < 10; ++i) ten += "set a.tsf | a.wrk\n";
  std::ofstream(folder_ / "ten.txt") << ten;
  AllSetsConfig cfg;
  std::string error;
  EXPECT_FALSE(read_all_sets_config((folder_ / "ten.txt").string(), cfg, error));
  EXPECT_NE(error.find("more than 9"), std::string::npos);
}

TEST_F(AllSetsTest, ExportLayoutAndSkippedDataSet) {
  n_samples = 100;  // a recording in memory: replacing it is asked first
  responder_.expect_message_box(platform::answer_no, "replace the recording in memory");
  // Declining returns 0 rows before anything is opened and before the output file is created.
  EXPECT_EQ(acf_all_sets_export_acfs(config_), 0);
  EXPECT_EQ(opened_, 0);
  EXPECT_FALSE(fs::exists(folder_ / "All_ACF_functions.bin"));

  responder_.expect_message_box(platform::answer_yes);
  const int32_t rows = acf_all_sets_export_acfs(config_);
  EXPECT_EQ(rows, 4) << "units 1 and 2 of data sets 1 and 3; data set 2 skipped";
  EXPECT_TRUE(logged("Data set 2 skipped"));
  EXPECT_TRUE(logged("Exported binary file, dimensions= 69  x 4"));
  const fs::path out = folder_ / "All_ACF_functions.bin";
  // Four rows of 69 bins at 4 bytes each make 1104 bytes, which leaves no room for a header or
  // record marks.
  ASSERT_EQ(fs::file_size(out), 4u * 69u * 4u);
  // The last row is unit 2 of data set 3, in memory now, little-endian.
  AcfHistogram h;
  // Works only because data set 3 was loaded last and is still in memory; the earlier rows could
  // not be recomputed here.
  unit_acf(*acf_unit_events(2), acf_params_now(), h, nullptr, 1, n_samples, acf_all_spikes);
  std::ifstream in(out, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  for (int32_t b = 0; b < 69; ++b) {
    // A row takes 69 * 4 = 276 bytes, so the fourth row starts at byte 828 and bin b lies 4 * b
    // bytes further on.
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data()) + 3 * 276 + 4 * b;
    // Putting the value together by shifts fixes the file's byte order as little-endian, whatever
    // the order of the machine running the test.
    const uint32_t v = uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
    float f;
    std::memcpy(&f, &v, 4);
    ASSERT_EQ(f, h(b)) << "bin " << b;
  }
}

// Declining the question of either Chi2 batch leaves the page and the
// collection as they were.
TEST_F(AllSetsTest, DecliningTheChiSquareBatchesChangesNothing) {
  n_samples = 100;  // a recording in memory: replacing it is asked first
  GraphState& g = graph_state;
  // Recognisable values that a batch would overwrite if it cleared the page or the collection
  // before asking.
  g.graph_n_sets = 3;
  g.set_last_point[1] = 7;
  g.set_last_point[3] = 5;
  all_sets_file_index = 4;
  all_sets_n_values = 12;
  all_sets_n_units = 2;
  all_sets_values.assign(std::size_t(max_all_sets_values), 0.0f);
  all_sets_values[5] = 2.5f;
  for (auto batch : {acf_all_sets_chi2_poisson, acf_all_sets_poisson_control}) {
    // Each batch asks its own question, so an answer is queued on every pass.
    responder_.expect_message_box(platform::answer_no, "Go on?");
    batch(config_);
    EXPECT_EQ(opened_, 0);
    EXPECT_EQ(g.graph_n_sets, 3);
    EXPECT_EQ(g.set_last_point[1], 7);
    EXPECT_EQ(g.set_last_point[3], 5);
    EXPECT_EQ(all_sets_file_index, 4);
    EXPECT_EQ(all_sets_n_values, 12);
    EXPECT_EQ(all_sets_n_units, 2);
    EXPECT_EQ(all_sets_values[5], 2.5f);
  }
}

TEST_F(AllSetsTest, ChiSquareAndPoissonControl) {
  // No answer is scripted because n_samples is still 0, so this batch must not ask.
  acf_all_sets_chi2_poisson(config_);
  EXPECT_EQ(graph_state.set_last_point[1], 6) << "three units above the S/N limit in two data sets";
  // The point value is 10000 times the data set plus the unit. Points 1 to 3 belong to data set 1,
  // so point 4 is unit 1 of data set 3: 30001.
  EXPECT_EQ(graph_state.graph_point_value[1][1], 10001.0f);
  EXPECT_EQ(graph_state.graph_point_value[1][4], 30001.0f);
  EXPECT_EQ(all_sets_n_values, 0);
  EXPECT_FALSE(fs::exists(folder_ / "All sets high-low correlations.dat")) << "that file is left alone";

  // Cleared together with the log so that what is checked next comes from the second batch.
  graph_state.set_last_point[1] = 0;
  platform::run_log_clear();
  responder_.expect_message_box(platform::answer_yes, "Go on?");
  acf_all_sets_poisson_control(config_);
  EXPECT_TRUE(logged("Making units Poisson"));
  EXPECT_EQ(graph_state.graph_n_sets, 2);
  EXPECT_EQ(graph_state.set_last_point[2], 6);
  // Data set 3 is in memory with its own spike times.
  const Train own = gamma_train(10.0, 2, 103);
  std::vector<int32_t> now;
  // Collects unit 2's times in event order, so the comparison also fails if the times were put
  // back in another order.
  for (int32_t i = 1; i <= n_events; ++i)
    if (event_cluster[i] == 2) now.push_back(event_time[i]);
  EXPECT_EQ(now, own.samples);
}

// While another thread keeps the sorting state (an autosave writing it),
// the Poisson control makes no surrogate: each data set that loads is
// skipped with the reason, no chi2 value is plotted, and the data set in
// memory keeps its own spike times while the state is held.
TEST_F(AllSetsTest, PoissonControlSkipsDataSetsWhileRunningWorkKeepsTheState) {
  std::vector<int32_t> seen_while_held;
  {
    // The state is held until the closing brace. The batch and the reading of the spike times both
    // lie inside, so the times are seen before the holder lets go.
    HeldSortingState held;
    // Data sets 1 and 3 load (2's work file does not read).
    for (int loaded = 0; loaded < 2; ++loaded)
      responder_.expect_message_box(
          platform::answer_ok, "Running work is changing the sorting state; analyse the data set when it has finished");
    acf_all_sets_poisson_control(config_);
    EXPECT_TRUE(responder_.all_used()) << responder_.unused();
    for (int32_t i = 1; i <= n_events; ++i)
      if (event_cluster[i] == 2) seen_while_held.push_back(event_time[i]);
  }
  // Data set 2 is opened as well, but it fails at its work file and so brings up no message about
  // running work.
  EXPECT_EQ(opened_, 3);
  EXPECT_TRUE(logged("Data set 1 skipped: running work is changing the sorting state"));
  EXPECT_TRUE(logged("Data set 3 skipped: running work is changing the sorting state"));
  EXPECT_FALSE(logged("Making units Poisson"));
  EXPECT_EQ(graph_state.set_last_point[1], 0);
  EXPECT_EQ(graph_state.set_last_point[2], 0);
  EXPECT_EQ(seen_while_held, gamma_train(10.0, 2, 103).samples) << "data set 3's unit 2 as it was loaded";
}

TEST_F(AllSetsTest, PeakData) {
  // Data sets of 20 minutes with an 8 Hz rhythmic unit (one spike in most
  // cycles, 12 ms jitter) beside a Poisson unit.
  all_sets_steps.open_recording = [this](const std::string& path) {
    clear_event_list();
    n_clusters = 0;
    sampling_frequency = 10000;
    n_samples = 10000 * 1200;
    const int32_t s = path.back() - '0';
    add_unit(1, gamma_train(8.0, 1, uint64_t(s)).samples);
    std::mt19937_64 gen{uint64_t(s)};
    std::normal_distribution<double> jitter(0.0, 12.0);
    std::bernoulli_distribution fires(0.8);
    std::vector<int32_t> rhythm;
    // A cycle is 125 ms and a millisecond 10 samples. The last cycle, 9589, falls near 1198.6 s,
    // which leaves more than a second before the end of the 1200 s recording for the jitter.
    for (int32_t k = 1; k < 9590; ++k)
      if (fires(gen)) rhythm.push_back(int32_t(1.0 + (125.0 * k + jitter(gen)) * 10.0));
    add_unit(2, rhythm);
    ++opened_;
    return true;
  };
  const int32_t lines = acf_peak_data_all_sets(config_);
  EXPECT_GE(lines, 2) << "the rhythm's peak near 125 ms in data sets 1 and 3";
  std::ifstream in(folder_ / "all_peaks.dat");
  std::string line;
  std::getline(in, line);
  EXPECT_EQ(line, all_peaks_header);
  EXPECT_EQ(line.size(), 56u);
  int32_t near_125 = 0, read = 0;
  while (std::getline(in, line)) {
    ++read;
    ASSERT_EQ(line.size(), 33u) << line;
    EXPECT_NE(line.substr(0, 2), " 2") << "data set 2 is skipped";
    // The lines have fixed columns: the data set in characters 0 to 1, the unit in 3 to 6 and the
    // peak time in ms in 16 to 23.
    EXPECT_EQ(line.substr(3, 4), "   2") << "only the rhythmic unit has valid peaks: " << line;
    const float t = std::stof(line.substr(16, 8));
    // Adds 1 for a peak within 20 ms of the rhythm's period; the total must be exactly one for
    // each data set that loads.
    near_125 += std::fabs(t - 125.0f) < 20.0f;
  }
  EXPECT_EQ(read, lines);
  EXPECT_EQ(near_125, 2);
  EXPECT_EQ(graph_state.graph_n_sets, 4);
}

// Reads the bytes as they are, without newline translation. A file that cannot be opened gives an
// empty string.
std::string file_text(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

TEST_F(AllSetsTest, HighLowResponseFile) {
  // Through the button's dispatch, with the configuration in the program
  // folder.
  const std::string remembered = program_folder;
  program_folder = folder_.string();
  std::ofstream(folder_ / "acf_all_sets.txt") << "folder " << folder_.string()
                                              << "\nset R1 | R.wrk\nset R2 | bad.wrk\nset R3 | R.wrk\n";
  acf_all_sets_analysis(3);
  // Put back before the first ASSERT, which could leave the test early and pass the temporary
  // folder on to later tests.
  program_folder = remembered;
  const fs::path out = folder_ / hi_low_file_name;
  std::ifstream in(out);
  std::string line;
  std::getline(in, line);
  EXPECT_EQ(line, hi_low_header);
  std::vector<std::string> lines;
  while (std::getline(in, line)) lines.push_back(line);
  ASSERT_EQ(lines.size(), 4u) << "units 1 and 2 of data sets 1 and 3";
  for (const std::string& l : lines) EXPECT_EQ(l.size(), 63u) << l;
  // Data set and unit are right-aligned in two fields of eight characters.
  EXPECT_EQ(lines[0].substr(0, 16), "       1       1");
  EXPECT_EQ(lines[3].substr(0, 16), "       3       2");
  EXPECT_TRUE(logged("Data set 2 skipped"));
  EXPECT_TRUE(acf_hist_normalise);

  // The Poisson test of the data sets leaves the file as it is.
  const std::string before = file_text(out);
  // The first batch left data set 3 in memory, so this one asks before replacing it.
  responder_.expect_message_box(platform::answer_yes, "Go on?");
  acf_all_sets_chi2_poisson(config_);
  EXPECT_EQ(file_text(out), before);
}

TEST_F(AllSetsTest, HighLowResponseFileEdges) {
  // No unit qualifies: the header alone.
  acf_min_spikes = 1000000;
  EXPECT_EQ(all_sets_high_low_response(config_), 0);
  EXPECT_EQ(file_text(folder_ / hi_low_file_name), std::string(hi_low_header) + "\n");

  // Declined: the file stays as it was.
  std::ofstream(folder_ / hi_low_file_name) << "earlier results\n";
  responder_.expect_message_box(platform::answer_no, "Go on?");
  EXPECT_EQ(all_sets_high_low_response(config_), 0);
  EXPECT_EQ(file_text(folder_ / hi_low_file_name), "earlier results\n");

  // A folder where the file cannot be written: reported, nothing else.
  acf_min_spikes = 100;
  AllSetsConfig elsewhere = config_;
  // Only the output folder changes. The sets already hold full paths, so they still load and the
  // failure is confined to writing the file.
  elsewhere.folder = (folder_ / "not there").string();
  responder_.expect_message_box(platform::answer_yes, "Go on?");
  // The return value counts the lines worked out, not those written: two units in each of two data
  // sets.
  EXPECT_EQ(all_sets_high_low_response(elsewhere), 4);
  EXPECT_TRUE(logged("All sets high-low correlations.dat was not written"));
}

TEST_F(AllSetsTest, SplitPairAnalysis) {
  graph_state.set_last_point[1] = 7;
  n_samples = 100;
  responder_.expect_message_box(platform::answer_no, "Go on?");
  EXPECT_EQ(all_sets_split_pair_analysis(config_), 0);
  EXPECT_EQ(graph_state.set_last_point[1], 7) << "declined: the graph is left alone";

  responder_.expect_message_box(platform::answer_yes, "Go on?");
  // Four within-unit points plus four cross-unit points, since (1, 2) and (2, 1) both count in
  // each of the two data sets.
  EXPECT_EQ(all_sets_split_pair_analysis(config_), 8);
  const GraphState& g = graph_state;
  EXPECT_EQ(g.set_last_point[1], 4) << "units 1 and 2 of data sets 1 and 3, each against itself";
  EXPECT_EQ(g.set_last_point[2], 4) << "the two ordered pairs of each data set";
  EXPECT_EQ(g.graph_n_sets, 2);
  EXPECT_EQ(g.set_symbol_type[1], 1);
  EXPECT_EQ(g.set_symbol_type[2], 4);
  EXPECT_EQ(g.set_legend[1], "Within-unit");
  EXPECT_EQ(g.set_legend[2], "Cross-unit");
  EXPECT_EQ(g.graph_x_scale, 1);
  EXPECT_EQ(g.graph_y_title, "Correlation");
  // Data set 3 is in memory: its points are its units' early-late matches.
  EXPECT_EQ(g.graph_y[1][3], compare_unit_acfs(1, 1));
  // Points 3 and 4 come from data set 3, which is still loaded, so the comparison can be repeated
  // here and must agree exactly.
  EXPECT_EQ(g.graph_y[1][4], compare_unit_acfs(2, 2));
  EXPECT_EQ(g.graph_x[1][4], float(acf_unit_spike_count_of(2)));
  EXPECT_TRUE(logged(" Using bins  0 68"));
}

TEST_F(AllSetsTest, CorrelationAgainstDistance) {
  acf_min_spikes = 3;  // the three-spike unit 3 passes too
  // A copy of the fixture's step, held by value, so that the new lambda calls the old one and not
  // itself.
  const auto open = all_sets_steps.open_recording;
  all_sets_steps.open_recording = [open](const std::string& path) {
    const bool ok = open(path);
    cluster_position[1] = {0.0f, 0.0f};
    cluster_position[2] = {30.0f, 40.0f};
    cluster_position[3] = {0.0f, 100.0f};
    return ok;
  };
  EXPECT_EQ(all_sets_correlation_vs_distance(config_), 12) << "six ordered pairs in each of two data sets";
  const GraphState& g = graph_state;
  // The first six points are data set 1's. Sorting them makes the check independent of the order
  // of the pairs.
  std::vector<float> x(&g.graph_x[1][1], &g.graph_x[1][1] + 6);
  std::sort(x.begin(), x.end());
  // Units 2 and 3 lie 30 um and 60 um apart along the two axes, about 67.1 um; units 1 and 2 form
  // a 30-40-50 triangle.
  const float d23 = std::sqrt(30.0f * 30.0f + 60.0f * 60.0f);
  const std::vector<float> want = {50.0f, 50.0f, d23, d23, 100.0f, 100.0f};
  for (std::size_t i = 0; i < 6; ++i) EXPECT_NEAR(x[i], want[i], 1e-3f) << i;
  // Pairs run by first unit and then second: (1, 2), (1, 3), (2, 1), so points 1 and 3 are the
  // same pair in both orders.
  EXPECT_EQ(g.graph_y[1][1], g.graph_y[1][3]) << "(1, 2) and (2, 1) match alike";
  EXPECT_EQ(g.graph_x_title, "Unit separation (um)");
  EXPECT_EQ(g.graph_n_sets, 1);
  EXPECT_EQ(g.set_legend_len[1], 0);
}

TEST_F(AllSetsTest, DistancePointsStopAtAFullSet) {
  // 101 units of a few spikes: 10,100 ordered pairs for a 10,000-point set.
  all_sets_steps.open_recording = [this](const std::string&) {
    clear_event_list();
    n_clusters = 0;
    sampling_frequency = 10000;
    n_samples = 10000 * 330;
    // Three spikes each, just meeting the limit lowered below. The last unit ends at sample
    // 303420, well inside the recording.
    for (int32_t k = 1; k <= 101; ++k) add_unit(k, {3000 * k, 3000 * k + 50, 3000 * k + 420});
    return true;
  };
  config_.sets.resize(1);
  acf_min_spikes = 3;
  // The result is the number of points plotted, so it stops at the set's capacity although 100
  // more pairs remain.
  EXPECT_EQ(all_sets_correlation_vs_distance(config_), graph_max_points);
  EXPECT_TRUE(logged("Graph set 1 is full"));
}

TEST_F(AllSetsTest, LevelsAndPcaPerDataSet) {
  all_sets_n_units = 6;  // earlier runs: the batch starts the count again
  all_sets_levels(config_);
  const GraphState& g = graph_state;
  EXPECT_EQ(all_sets_n_units, 2) << "data sets 1 and 3";
  EXPECT_EQ(g.graph_n_sets, 2);
  EXPECT_EQ(g.set_last_point[1], 2);
  EXPECT_EQ(g.set_last_point[2], 2);
  EXPECT_EQ(g.graph_point_value[2][2], 2.0f);

  // A leftover index that the batch has to reset; it is expected to be 1 afterwards.
  all_sets_file_index = 5;
  responder_.expect_message_box(platform::answer_yes, "Go on?");
  all_sets_pca(config_, false);
  EXPECT_EQ(all_sets_file_index, 1);
  EXPECT_EQ(all_sets_n_values, 4) << "every data set's units in one analysis";
  EXPECT_EQ(all_sets_n_units, 2);
  EXPECT_EQ(all_sets_entry_collection(1), 1);
  // Collections are numbered by the data sets that load, so data set 3 is collection 2 here.
  EXPECT_EQ(all_sets_entry_collection(4), 2);
  EXPECT_EQ(g.set_last_point[1], 4);
  EXPECT_EQ(g.set_symbol_type[1], -1) << "coloured by data set";
  // The colour value is the collection number plus 2: 3 for the first entry, 4 for the last.
  EXPECT_EQ(g.graph_point_value[1][1], 3.0f);
  EXPECT_EQ(g.graph_point_value[1][4], 4.0f);
}

}  // namespace
