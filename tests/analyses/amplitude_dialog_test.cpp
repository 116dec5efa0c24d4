// The event amplitude distribution dialog: its first opening, the Graph
// action on synthetic noise of a known width, the record-overwriting
// buttons (asked first, refused where the channels are missing), the
// negative gradient twice, the KS test line, and the measure file's name
// and its written lines beside the recording.
#include <gtest/gtest.h>

#include "../core/lock_holder.h"

#include <cmath>
#include <unistd.h>

#include <filesystem>
#include <random>
#include <fstream>
#include <string>
#include <vector>

#include "../templates/cluster_fixture.h"
#include "analyses/ampdist_state.h"
#include "analyses/amplitude_distribution_dialog.h"
#include "analyses/amplitude_measures.h"
#include "analyses/linear_flank_fits.h"
#include "analyses/noise_gaussian_fits.h"
#include "analyses/voltage_record_tools.h"
#include "core/event_list.h"
#include "core/open_dialogs.h"
#include "core/program_state.h"
#include "core/state_lock.h"
#include "core/recording_model.h"
#include "platform/headless/headless.h"
#include "platform/platform.h"
#include "resources.h"

using namespace cluster_test;

namespace {

class AmplitudeDialog : public ::testing::Test {
 protected:
  // Events 1..30 on channel 1, 2000 samples apart from sample 3000, in
  // clusters 2, 3, 1, 2, ... (each cluster's template on channel 1);
  // cluster 3 current.
  static void three_units_on_channel_1() {
    clear_event_list();
    for (int32_t i = 1; i <= 30; ++i) add_event(1000 + 2000 * i, 0.0f, 1, 1 + i % 3);
    n_clusters = 3;
    for (int32_t k = 1; k <= 3; ++k) {
      template_channels(k, 1) = 1;
      n_template_channels[k] = 1;
    }
    current_cluster = 3;
  }
  void SetUp() override {
    make_line_recording(2, 200000, 40.0f, 0.0f);
    resources::register_dialog_templates();
    platform::set_front_end(&fe_);
    ampdist_analysis_type = 0;
    ampdist_bin_width = 5;
    ampdist_use_only_tag = false;
    folder_ = std::filesystem::temp_directory_path() / ("bw_ampdist_" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder_);
  }
  void TearDown() override {
    platform::set_front_end(nullptr);
    close_all();
    recording_file_path.clear();
    std::filesystem::remove_all(folder_);
  }
  void run(std::function<void(platform::Dialog&)> script) {
    r_.expect_dialog(168, [script](platform::Dialog& d) {
      script(d);
      d.user_press(1);
    });
    amplitude_distribution_dialog();
    EXPECT_TRUE(r_.all_used()) << r_.unused();
  }
  static bool log_has(const std::string& text) {
    for (const auto& l : platform::run_log_lines())
      if (l.find(text) != std::string::npos) return true;
    return false;
  }
  platform::headless::ScriptedResponder r_;
  platform::headless::HeadlessFrontEnd fe_{&r_};
  std::filesystem::path folder_;
};

TEST_F(AmplitudeDialog, FirstOpeningAndCheckBoxesAtEveryOpening) {
  uv_per_bit = 0.195f;
  run([](platform::Dialog& d) {
    EXPECT_EQ(d.get_int(id_ad_use_combo), 1) << "raw voltage values";
    EXPECT_EQ(d.get_items(id_ad_use_combo).size(), 14u);
    EXPECT_EQ(d.get_int(id_ad_bin_width_spin), 5);
    EXPECT_EQ(d.get_text(id_ad_bin_width_uv), "  0.98") << "5 x 0.195 = 0.975 µV, two decimals";
    EXPECT_FALSE(d.is_enabled(id_ad_unit_spin)) << "no events, no clusters";
    EXPECT_TRUE(d.get_logical(id_ad_log_scaling_check));
    EXPECT_TRUE(d.get_logical(id_ad_deviation_radio));
    d.user_set_int(id_ad_log_scaling_check, 0);
    d.user_select(id_ad_use_combo, 4);
    d.user_press(id_ad_graph);  // reads the type back
    d.user_set_int(id_ad_bin_width_spin, 8);
    EXPECT_EQ(ampdist_bin_width, 8);
    EXPECT_EQ(d.get_text(id_ad_bin_width_uv), "  1.56") << "8 x 0.195";
  });
  // Rounded to two decimals (halves up: 0.125 gives 0.13), trailing zeros
  // dropped, 6 characters.
  struct Case {
    int32_t width;
    float uv;
    const char* text;
  } cases[] = {{1, 0.195f, "   0.2"}, {1, 0.125f, "  0.13"}, {500, 0.195f, "  97.5"},
               {3, 0.25f, "  0.75"}, {4, 0.25f, "     1"},  {1, 0.004f, "     0"}};
  for (const Case& c : cases) EXPECT_EQ(bin_width_uv_text(c.width, c.uv), c.text) << c.width << " x " << c.uv;
  run([](platform::Dialog& d) {
    EXPECT_EQ(d.get_int(id_ad_use_combo), 4) << "the type stays";
    EXPECT_EQ(d.get_int(id_ad_bin_width_spin), 8);
    EXPECT_TRUE(d.get_logical(id_ad_log_scaling_check)) << "checked again at each opening";
  });
}

// Gaussian noise of 10 µV on channel 1 (1 µV per A/D unit): the Graph of
// its raw values shows a Gaussian sigma of 10 µV within 2 %.
TEST_F(AmplitudeDialog, ChannelOneNoiseGraphShowsItsWidth) {
  voltage_data(100, 1) = 7;
  r_.expect_message_box(platform::answer_no, "replaced by Gaussian noise");
  r_.expect_message_box(platform::answer_yes, "replaced by Gaussian noise");
  float sigma = 0.0f;
  run([&](platform::Dialog& d) {
    d.user_press(id_ad_ch1_gauss);
    EXPECT_EQ(voltage_data(100, 1), 7) << "answered No: untouched";
    d.user_press(id_ad_ch1_gauss);
    d.user_set_int(id_ad_bin_width_spin, 1);
    d.user_press(id_ad_graph);
    sigma = std::stof(d.get_text(id_ad_gaussian_sigma));
    EXPECT_GT(std::stoi(d.get_text(id_ad_total_points)), 199900) << "the active range of channel 1";
  });
  EXPECT_TRUE(log_has("Gaussian noise with mean = 0 +- 10 uV put on channel 1"));
  EXPECT_NEAR(sigma, 10.0f, 0.2f);
  // A second press continues the generator: different noise.
  std::vector<int16_t> first(100);
  for (int i = 0; i < 100; ++i) first[size_t(i)] = voltage_data(1000 + i, 1);
  put_gaussian_noise_channel1();
  int same = 0;
  for (int i = 0; i < 100; ++i) same += first[size_t(i)] == voltage_data(1000 + i, 1);
  EXPECT_LT(same, 50);
}

// The flank temperature fields show 1 / slope of the linear flank fits, and
// 0 where there is no slope (a flat channel). The unit statistics that the
// unit analyses compute end with a beep; other analyses do not beep.
TEST_F(AmplitudeDialog, FlankTemperaturesAndTheBeepOfTheUnitStatistics) {
  uv_per_bit = 1.0f;
  // Channel 1: a Gaussian core of 10 µV with exponential flanks (a tenth of
  // the samples drawn from a Laplace distribution of scale 30 µV), so that
  // both flanks have a straight-line fit. Channel 2 stays flat at 0.
  std::mt19937 gen(5);
  std::normal_distribution<double> core(0.0, 10.0);
  std::exponential_distribution<double> tail(1.0 / 30.0);
  std::uniform_real_distribution<double> u(0.0, 1.0);
  for (int32_t t = 1; t <= n_samples; ++t) {
    const double v = u(gen) < 0.1 ? (u(gen) < 0.5 ? -1.0 : 1.0) * tail(gen) : core(gen);
    voltage_data(t, 1) = int16_t(std::lround(v));
  }
  for (int32_t i = 1; i <= 40; ++i) add_event(1000 + 2000 * i, 0.0f, 1, 1);
  n_clusters = 1;
  template_channels(1, 1) = 1;
  n_template_channels[1] = 1;
  std::string left, right, flat_left, flat_right;
  float sl = 0, il = 0, rl = 0, el = 0, sr = 0, ir = 0, rr = 0, er = 0;
  int beeps_raw = -1, beeps_unit = -1;
  run([&](platform::Dialog& d) {
    d.user_set_int(id_ad_bin_width_spin, 1);
    d.user_select(id_ad_use_combo, ampdist_raw_values);
    d.user_press(id_ad_graph);
    beeps_raw = fe_.beeps();
    left = d.get_text(1054);
    right = d.get_text(1056);
    // The linear flank fits of the histogram just drawn, run again.
    find_shoulder_points(1.0f);
    fit_left_flank_linear(1.0f, sl, il, rl, el);
    fit_right_flank_linear(1.0f, sr, ir, rr, er);
    d.user_set_int(id_ad_channel_spin, 2);  // redraws from the flat channel
    flat_left = d.get_text(1054);
    flat_right = d.get_text(1056);
    d.user_select(id_ad_use_combo, ampdist_sorted_unit);
    d.user_press(id_ad_graph);
    beeps_unit = fe_.beeps();
  });
  // Both flanks fall away: the left slope negative, the right positive.
  ASSERT_LT(sl, 0.0f);
  ASSERT_GT(sl, -1.0f);
  ASSERT_GT(sr, 0.0f);
  ASSERT_LT(sr, 1.0f);
  EXPECT_NEAR(std::stof(left), 1.0f / sl, 0.006f) << left;
  EXPECT_NEAR(std::stof(right), 1.0f / sr, 0.006f) << right;
  EXPECT_EQ(flat_left, "     0");
  EXPECT_EQ(flat_right, "     0");
  EXPECT_EQ(beeps_raw, 0);
  EXPECT_EQ(beeps_unit, 1);
  EXPECT_EQ(fe_.last_beep(), std::make_pair(1000, 100));
}

// The sleep stages of the recording come from the annotation file beside
// it: Read lists their tags, and with "Use only" a tag the raw values are
// taken from that stage's samples alone. Channel 1 holds noise of 20 uV
// from 2 s to 4 s (stage N1) and of 5 uV elsewhere, at 30 kHz.
TEST_F(AmplitudeDialog, ReadListsTheStagesAndUseOnlyKeepsTheTaggedSamples) {
  recording_file_path = (folder_ / "rec.tsf").string();
  sleep_recording_start_mins = 0.0f;
  std::mt19937 gen(11);
  std::normal_distribution<float> noise(0.0f, 1.0f);
  for (int32_t t = 1; t <= n_samples; ++t) {
    const float sigma = (t >= 60000 && t < 120000) ? 20.0f : 5.0f;
    voltage_data(t, 1) = int16_t(std::lround(sigma * noise(gen)));
  }
  uv_per_bit = 1.0f;
  // Without the file, Read says so and the list stays as it was.
  r_.expect_message_box(platform::answer_ok, "Can't find file");
  run([](platform::Dialog& d) {
    const auto items = d.get_items(id_ad_tag_combo);
    d.user_press(id_ad_read);
    EXPECT_EQ(d.get_items(id_ad_tag_combo), items);
  });
  std::ofstream(folder_ / "rec.txt") << "Stage Time\nW  00:00:00\nN1 00:00:02\nN2 00:00:04\nN3 00:00:06\n";
  std::string all_points, n1_points, n1_sigma;
  run([&](platform::Dialog& d) {
    d.user_press(id_ad_read);
    EXPECT_TRUE(log_has("Annotations read from " + (folder_ / "rec.txt").string()));
    EXPECT_EQ(d.get_items(id_ad_tag_combo), (std::vector<std::string>{"W ", "N1", "N2", "N3"}));
    d.user_set_int(id_ad_bin_width_spin, 1);
    d.user_press(id_ad_graph);
    all_points = d.get_text(id_ad_total_points);
    platform::run_log_clear();
    d.user_select(id_ad_tag_combo, 2);
    d.user_set_int(id_ad_use_only_check, 1);
    d.user_press(id_ad_graph);
    n1_points = d.get_text(id_ad_total_points);
    n1_sigma = d.get_text(id_ad_gaussian_sigma);
  });
  EXPECT_GT(std::stoi(all_points), 199000);
  // The samples of 2 s to 4 s: 60,000 (within a sample at either end).
  EXPECT_NEAR(std::stoi(n1_points), 60000, 2);
  EXPECT_NEAR(std::stof(n1_sigma), 20.0f, 0.6f);
  EXPECT_FALSE(log_has("LM error"));
}

TEST_F(AmplitudeDialog, RefusalsAndQuestions) {
  voltage_data(10, 1) = 5;
  r_.expect_message_box(platform::answer_ok, "at least 14 channels");
  r_.expect_message_box(platform::answer_ok, "at least 14 channels");
  r_.expect_message_box(platform::answer_no, "-ve gradient");
  r_.expect_message_box(platform::answer_ok, "No test file is configured");
  run([](platform::Dialog& d) {
    d.user_press(id_ad_model_events);
    d.user_press(id_ad_two_gaussians);
    d.user_press(id_ad_gradient);
    d.user_press(id_ad_import);
  });
  EXPECT_EQ(voltage_data(10, 1), 5);
  EXPECT_EQ(n_channels, 2);
}

TEST_F(AmplitudeDialog, GradientTwiceGivesTheNegativeSecondDifference) {
  const int16_t v[] = {3, 10, 4, -6, 20, 1};
  for (int i = 0; i < 6; ++i) voltage_data(i + 1, 2) = v[i];
  replace_by_negative_gradient();
  replace_by_negative_gradient();
  for (int i = 0; i < 4; ++i) EXPECT_EQ(voltage_data(i + 1, 2), v[i] - 2 * v[i + 1] + v[i + 2]) << i;
  EXPECT_EQ(voltage_data(200000, 2), 0) << "the last sample keeps its value";
  // Differences beyond the 16-bit range saturate instead of wrapping.
  voltage_data(1, 1) = 30000;
  voltage_data(2, 1) = -30000;
  voltage_data(3, 1) = 0;
  replace_by_negative_gradient();
  EXPECT_EQ(voltage_data(1, 1), 32767);
  EXPECT_EQ(voltage_data(2, 1), -30000);
}

// Records of four reals, the second in µV: channel 1 of a one-channel
// 12.5 kHz recording of the records read (a partial record at the end is
// not one).
TEST_F(AmplitudeDialog, ImportOfTheTestFile) {
  const std::string path = (folder_ / "test.bin").string();
  {
    std::ofstream out(path, std::ios::binary);
    const float records[3][4] = {{0.0f, 1.5f, 0.0f, 0.0f}, {1.0f, -2.255f, 0.0f, 0.0f}, {2.0f, 300.0f, 0.0f, 0.0f}};
    out.write(reinterpret_cast<const char*>(records), sizeof records);
    out.write("partial", 7);
  }
  ASSERT_TRUE(import_amplitude_test_file(path));
  EXPECT_EQ(n_samples, 3);
  EXPECT_EQ(n_channels, 1);
  EXPECT_EQ(sampling_frequency, 12500);
  EXPECT_FLOAT_EQ(uv_per_bit, 0.01f);
  EXPECT_EQ(voltage_data(1, 1), 150);
  EXPECT_EQ(voltage_data(2, 1), -226) << "halves away from zero";
  EXPECT_EQ(voltage_data(3, 1), 30000);
  r_.expect_message_box(platform::answer_ok, "cannot be read");
  EXPECT_FALSE(import_amplitude_test_file((folder_ / "none.bin").string()));
  EXPECT_EQ(n_samples, 3);
}

// The configuration file in the program folder is read when the dialog
// opens: its excluded range keeps samples 1 to 100,000 of data set "r" out
// of the raw values, and its test file is what Import reads.
TEST_F(AmplitudeDialog, ConfigurationFileIsReadAtOpening) {
  const std::string saved_folder = program_folder;
  program_folder = folder_.string();
  recording_file_path = (folder_ / "xr.tsf").string();  // data set "r"
  const std::string test_file = (folder_ / "test.bin").string();
  {
    std::ofstream out(test_file, std::ios::binary);
    const float records[2][4] = {{0.0f, 1.5f, 0.0f, 0.0f}, {1.0f, 2.0f, 0.0f, 0.0f}};
    out.write(reinterpret_cast<const char*>(records), sizeof records);
  }
  std::ofstream(folder_ / "bw_ampdist.cfg") << "# data set r\nexclude r 1 100000\nimport " << test_file << "\n";
  put_gaussian_noise_channel1();
  r_.expect_message_box(platform::answer_yes, "will be replaced by channel 1 of " + test_file);
  std::string points;
  run([&](platform::Dialog& d) {
    d.user_press(id_ad_graph);
    points = d.get_text(id_ad_total_points);
    d.user_press(id_ad_import);
  });
  program_folder = saved_folder;
  // Samples 100,001 to the active range's end (it stops a few short of
  // 200,000).
  EXPECT_GE(std::stoi(points), 99900);
  EXPECT_LE(std::stoi(points), 100000);
  EXPECT_EQ(n_samples, 2);
  EXPECT_EQ(voltage_data(2, 1), 200);
}

// Excluded sample ranges by data-set letter, some only at certain sampling
// rates: "a" above 1000 Hz, "b" with one range above 1000 Hz and another
// at or below, "g" at exactly 1000 Hz; ends inclusive, other letters never.
// A line the reader does not understand is reported and left out.
TEST_F(AmplitudeDialog, ExcludedRangesByLetterAndRate) {
  const auto cfg = folder_ / "ranges.cfg";
  std::ofstream(cfg) << "exclude a 100 200 1001 2000000000\n"
                        "exclude b 100 200 1001 2000000000\nexclude b 300 400 0 1000\n"
                        "exclude g 5 6 1000 1000\nexclude d 7 8\nexclude x 9 1\n";
  platform::run_log_clear();
  read_ampdist_configuration(cfg.string());
  EXPECT_EQ(ampdist_excluded_ranges.size(), 5u);
  bool reported = false;
  for (const auto& l : platform::run_log_lines()) reported |= l.find("line 6 not understood") != std::string::npos;
  EXPECT_TRUE(reported) << "a range whose end lies before its start";
  struct Case {
    char letter;
    int32_t rate, sample;
    bool excluded;
  } cases[] = {{'a', 25000, 99, false},  {'a', 25000, 100, true}, {'a', 25000, 200, true}, {'a', 25000, 201, false},
               {'a', 1000, 150, false},  {'b', 25000, 150, true}, {'b', 25000, 350, false}, {'b', 1000, 350, true},
               {'b', 1000, 150, false},  {'g', 1000, 5, true},    {'g', 1001, 5, false},    {'d', 500, 8, true},
               {'d', 40000, 8, true},    {'x', 25000, 5, false},  {'c', 25000, 150, false}};
  const int32_t saved_rate = sampling_frequency;
  for (const Case& c : cases) {
    sampling_frequency = c.rate;
    EXPECT_EQ(in_excluded_interval(c.letter, c.sample), c.excluded) << c.letter << " " << c.rate << " " << c.sample;
  }
  sampling_frequency = saved_rate;
  ampdist_excluded_ranges.clear();
}

TEST_F(AmplitudeDialog, KolmogorovSmirnovLine) {
  detection_test::fill_gaussian(2, 12.0f, 3);
  int32_t n = 0;
  float p = 0.0f;
  ks_test_of_channel(2, n, p);
  EXPECT_EQ(n, 2000);
  EXPECT_GT(p, 0.001f) << "integer Gaussian samples are near normal";
  platform::run_log_clear();
  run([](platform::Dialog& d) {
    d.user_set_int(id_ad_channel_spin, 2);
    d.user_press(id_ad_ks_test);
  });
  EXPECT_TRUE(log_has("KS test; n= 2000  samples; P="));
  // A flat channel has no spread: n values, P not a number.
  ks_test_of_channel(1, n, p);
  EXPECT_TRUE(std::isnan(p));
}

// An analysis type and radio button without a measure file: Export stays
// offered for them, and a press does nothing and says nothing (no file, no
// message box, no run-log line).
TEST_F(AmplitudeDialog, ExportWithoutAWriterDoesNothing) {
  recording_file_path = (folder_ / "rec12.tsf").string();
  struct Pick {
    int32_t type;
    int radio;
  };
  for (const Pick& p : {Pick{2, id_ad_deviation_radio}, Pick{ampdist_template_deviations, id_ad_gaussian_radio}}) {
    platform::run_log_clear();
    run([&p](platform::Dialog& d) {
      d.user_select(id_ad_use_combo, p.type);
      d.user_press(p.radio);
      EXPECT_TRUE(d.is_enabled(id_ad_export)) << p.type;
      d.user_press(id_ad_export);  // an unexpected message box fails the test
    });
    EXPECT_TRUE(platform::run_log_lines().empty()) << p.type;
    EXPECT_TRUE(std::filesystem::is_empty(folder_)) << p.type;
  }
  struct Case {
    int32_t type;
    MeasureKind kind;
  } cases[] = {{ampdist_template_deviations, MeasureKind::gaussian_residuals},
               {2, MeasureKind::deviation_measures},
               {6, MeasureKind::flank_residuals},
               {14, MeasureKind::gaussian_residuals}};
  for (const Case& c : cases) {
    platform::run_log_clear();
    ampdist_analysis_type = c.type;
    MeasureExport request;
    request.kind = c.kind;
    export_amplitude_measures(request);  // an unexpected message box fails the test
    EXPECT_TRUE(platform::run_log_lines().empty()) << c.type;
    EXPECT_TRUE(std::filesystem::is_empty(folder_)) << c.type;
  }
}

TEST_F(AmplitudeDialog, MeasureFileBesideTheRecording) {
  struct Case {
    std::string recording, suffix, file;
  } cases[] = {{"/data/rec12.srf", "_vdm.dat", "/data/rec12_vdm.dat"},
               {"/data/rec.12/x", "_vdm.dat", "/data/rec.12/x_vdm.dat"},
               {"/data/a.b.tsf", "_cfr.dat", "/data/a.b_cfr.dat"},
               {"", "_vdm.dat", ""}};
  for (const Case& c : cases) {
    recording_file_path = c.recording;
    EXPECT_EQ(recording_path_with_suffix(c.suffix), c.file) << c.recording;
  }
  EXPECT_EQ(file_name_tag("N2"), "N2");
  EXPECT_EQ(file_name_tag("a/"), "a_");
  // Export of the deviation measures of both channels.
  recording_file_path = (folder_ / "rec12.tsf").string();
  detection_test::fill_gaussian(1, 10.0f, 5);
  detection_test::fill_gaussian(2, 10.0f, 6);
  run([](platform::Dialog& d) { d.user_press(id_ad_export); });
  std::ifstream in(folder_ / "rec12_vdm.dat");
  ASSERT_TRUE(in.good());
  std::vector<std::string> lines;
  for (std::string l; std::getline(in, l);) lines.push_back(l);
  ASSERT_EQ(lines.size(), 3u) << "a heading and one line per channel";
  EXPECT_EQ(lines[0].substr(0, 17), "set nchan events ");
  EXPECT_EQ(lines[1].substr(4, 4), "   1");
  EXPECT_EQ(lines[2].substr(4, 4), "   2");
  // The measure file cannot be written: said, and no "Done it".
  recording_file_path = (folder_ / "missing" / "rec12.tsf").string();
  r_.expect_message_box(platform::answer_ok, "cannot be written");
  run([](platform::Dialog& d) { d.user_press(id_ad_export); });
}

// View, opened over the dialog from the cluster waveform window, changes
// the clusters while unit 3 of three is shown: the unit up-down follows
// the unit under the number it has now, and Graph makes only a cluster
// there is current (none when every cluster was deleted: the current
// cluster is then left within 0..n_clusters).
TEST_F(AmplitudeDialog, TheUnitFollowsTheClustersChangedOverIt) {
  struct Case {
    const char* over;
    void (*act)();
    int spin;
    bool enabled;
    int32_t current_after_graph;
  };
  const Case cases[] = {
      {"cluster 1 deleted",
       [] {
         for (int32_t i = 1; i <= n_events; ++i) event_cluster[i] = std::max(event_cluster[i] - 1, 0);
         n_clusters = 2;
       },
       2, true, 2},
      {"every cluster deleted",
       [] {
         for (int32_t i = 1; i <= n_events; ++i) event_cluster[i] = 0;
         n_clusters = 0;
         current_cluster = 0;
       },
       1, false, 0},
  };
  uv_per_bit = 1.0f;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.over);
    three_units_on_channel_1();
    run([&](platform::Dialog& d) {
      d.user_select(id_ad_use_combo, ampdist_raw_values);
      ASSERT_EQ(d.get_int(id_ad_unit_spin), 3);
      {
        OpenDialog view(108, "View, clean and split clusters");
        SortingStateLock state;
        c.act();
      }
      EXPECT_EQ(d.get_int(id_ad_unit_spin), c.spin);
      EXPECT_EQ(d.get_text(1060), std::to_string(c.spin));
      EXPECT_EQ(d.is_enabled(id_ad_unit_spin), c.enabled);
      d.user_press(id_ad_graph);
      EXPECT_EQ(current_cluster, c.current_after_graph);
    });
  }
}

// Graph (and the unit's and the channel's up-downs, which draw it) makes
// the unit current and reads the events: while running work keeps the
// state, it waits half a second and is refused with the reason, the
// current cluster staying as it was; once the state is free it is drawn.
TEST_F(AmplitudeDialog, GraphIsRefusedWhileRunningWorkKeepsTheState) {
  uv_per_bit = 1.0f;
  three_units_on_channel_1();
  run([&](platform::Dialog& d) {
    d.user_select(id_ad_use_combo, ampdist_raw_values);
    {
      HeldSortingState busy;
      d.set_int(id_ad_unit_spin, 2);
      r_.expect_message_box(platform::answer_ok,
                            "Running work is changing the sorting state; draw the graph when it has finished");
      d.user_press(id_ad_graph);
      EXPECT_TRUE(r_.all_used()) << "no refusal: " << r_.unused();
      EXPECT_EQ(current_cluster, 3);
    }
    d.user_press(id_ad_graph);
    EXPECT_EQ(current_cluster, 2);
  });
}

}  // namespace
