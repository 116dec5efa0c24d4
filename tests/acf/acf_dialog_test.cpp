// The "Autocorrelation vs time" dialog (opening values, settings controls,
// unit numbers, the Review menu command) and the drawing of its image
// (rows, grey levels, axes and scale bar).
#include <algorithm>
#include <chrono>
#include <memory>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <unistd.h>
#include <vector>

#include "acf/acf_dialog.h"
#include "acf/acf_image_drawing.h"
#include "acf/acf_time_image.h"
#include "acf/all_sets.h"
#include "acf/unit_acf.h"
#include "../core/lock_holder.h"
#include "acf_fixture.h"
#include "app/command_table.h"
#include "core/message_log.h"
#include "core/open_dialogs.h"
#include "core/program_state.h"
#include "core/settings_guard.h"
#include "core/stage_hooks.h"
#include "graphics/graph_state.h"
#include "graphics/off_screen_image.h"
#include "graphics/window_units.h"
#include "numerics/edit_descriptors.h"
#include "platform/front_end.h"
#include "platform/headless/headless.h"
#include "platform/platform.h"
#include "platform/units.h"
#include "replaced_hook.h"
#include "resources.h"

namespace {

using platform::Dialog;

class AcfDialogTest : public AcfTest {
 protected:
  void SetUp() override {
    AcfTest::SetUp();
    resources::register_dialog_templates();
    platform::set_front_end(&fe_);
    init_graph_defaults();
    sampling_frequency = 1000;
    n_samples = 600000;  // 10 minutes
    add_unit(1, {1000, 1500, 2000, 70000, 70500});
    add_unit(2, {3000, 3125, 3250});
  }
  void TearDown() override {
    EXPECT_TRUE(responder_.all_used()) << responder_.unused();
    platform::set_front_end(nullptr);
    AcfTest::TearDown();
  }
  bool logged(const std::string& part) {
    for (const auto& l : platform::run_log_lines())
      if (l.find(part) != std::string::npos) return true;
    return false;
  }
  platform::headless::ScriptedResponder responder_;
  platform::headless::HeadlessFrontEnd fe_{&responder_};
};

TEST_F(AcfDialogTest, OpeningShowsTheSettings) {
  acf_time_window = 62.0f;  // rounded down to a multiple of 5 at opening
  acf_block_enabled = true;
  responder_.expect_dialog(acf_id::dialog, [&](Dialog& d) {
    EXPECT_EQ(d.get_text(acf_id::window), "    60");
    EXPECT_EQ(d.get_int(acf_id::window_spin), 12);
    EXPECT_EQ(d.get_text(acf_id::bin_width), "4.3923");
    EXPECT_EQ(d.get_int(acf_id::bin_width_spin), 24);
    EXPECT_EQ(d.get_int(acf_id::min_spikes_spin), 8);
    EXPECT_EQ(d.get_int(acf_id::max_distance_spin), 10);
    EXPECT_EQ(d.get_int(acf_id::min_snr_spin), 20);
    EXPECT_EQ(d.get_int(acf_id::gain), 931);
    EXPECT_EQ(d.get_text(acf_id::n_units), "     2");
    EXPECT_EQ(d.get_text(acf_id::events), "       5");
    EXPECT_EQ(d.get_text(acf_id::n_eligible), "     0") << "no S/N yet, and too few spikes";
    EXPECT_TRUE(d.get_logical(acf_id::exclude_block)) << "the box shows the block setting it keeps";
    EXPECT_TRUE(d.get_logical(acf_id::log_bins));
    EXPECT_EQ(d.get_int(acf_id::analyse_choice), 5);
    EXPECT_NEAR(acf_gain, 0.993f, 0.001f);
    EXPECT_EQ(acf_gamma, 1.0f);
    EXPECT_EQ(acf_block_end, 10.0f);
    EXPECT_EQ(acf_block_begin, 5.0f);
    EXPECT_EQ(acf_window_n_spikes[1], 3) << "the first image of unit 1";
    EXPECT_EQ(acf_window_n_spikes[2], 1);
    EXPECT_TRUE(d.user_press(acf_id::ok));
  });
  command_action("acf_vs_time_dialog", "Autocorrelation vs time plot")();
  EXPECT_TRUE(logged("# of eligible units ="));
  EXPECT_TRUE(logged("Calling autocorrelation"));
  EXPECT_EQ(graph_state.graph_width_px, 600) << "the graph page back to 600 x 400";
}

// At opening the time-window spin takes position int(window / 5) and the
// window becomes 5 x that position; the S/N spin takes int(10 x S/N). A
// window or an S/N typed beyond any spin's reach earlier goes to the end of
// the spin's range, as the conversion saturates (worked by hand: 1e30 s
// gives position 1000 and a window of 5000 s).
TEST_F(AcfDialogTest, OpeningWithValuesBeyondTheSpins) {
  struct Row {
    float window, snr;
    int window_position;
    const char* window_shown;
    float window_after;
    int snr_position;
  };
  const Row rows[] = {
      {1e30f, 1e30f, 1000, "  5000", 5000.0f, 200},
      {-1e30f, -1e30f, 1, "     5", 5.0f, 1},
      {62.0f, 2.05f, 12, "    60", 60.0f, 20},
      {5e9f, 2e9f, 1000, "  5000", 5000.0f, 200},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(std::to_string(r.window) + " s, S/N " + std::to_string(r.snr));
    acf_time_window = r.window;
    acf_min_snr = r.snr;
    responder_.expect_dialog(acf_id::dialog, [&](Dialog& d) {
      EXPECT_EQ(d.get_int(acf_id::window_spin), r.window_position);
      EXPECT_EQ(d.get_text(acf_id::window), r.window_shown);
      EXPECT_EQ(acf_time_window, r.window_after);
      EXPECT_EQ(d.get_int(acf_id::min_snr_spin), r.snr_position);
      d.user_press(acf_id::ok);
    });
    acf_vs_time_dialog();
  }
  acf_min_snr = 2.0f;
}

// A refused number names the value in use: the window typed as it was
// taken (the box shows its whole seconds, asterisks where 8 characters
// cannot hold them), and with no units the unit box says there is none to
// choose rather than naming the range 1 to 0.
TEST_F(AcfDialogTest, RefusalsNameTheValueInUse) {
  namespace c = acf_id;
  responder_.expect_dialog(acf_id::dialog, [&](Dialog& d) {
    d.user_set_text(c::window, "1e30");
    EXPECT_EQ(d.get_text(c::window), "********");
    EXPECT_EQ(acf_time_window, 1e30f);
    d.user_set_text(c::window, "x");
    EXPECT_EQ(d.refusal(c::window), "Not taken: \"x\" is not a number; the value must be above 0; 1e+30 stays in use");
    d.user_set_text(c::window, "62.5");
    EXPECT_EQ(d.get_text(c::window), "      62");
    EXPECT_EQ(d.refusal(c::window), "\"62.5\": whole seconds are shown: 62.5 is used");
    d.user_set_text(c::window, "5 9");
    EXPECT_EQ(d.refusal(c::window).rfind("Not taken: \"5 9\" is more than one number", 0), 0u) << d.refusal(c::window);
    EXPECT_TRUE(d.refusal(c::window).ends_with("; 62.5 stays in use")) << d.refusal(c::window);
    d.user_press(acf_id::ok);
  });
  acf_vs_time_dialog();
  clear_event_list();
  n_clusters = 0;
  responder_.expect_dialog(acf_id::dialog, [&](Dialog& d) {
    d.user_set_text(c::unit, "3");
    EXPECT_TRUE(d.is_refused(c::unit));
    EXPECT_EQ(d.refusal(c::unit).rfind("Not taken: \"3\"; there is nothing to choose from", 0), 0u) << d.refusal(c::unit);
    EXPECT_EQ(d.refusal(c::unit).find("1 to 0"), std::string::npos) << d.refusal(c::unit);
    d.user_press(acf_id::ok);
  });
  acf_vs_time_dialog();
}

// A window of 62.5 s shows as 62, which typed would give 62 s. A text
// refused with no key taken ("x1") leaves the window, its spin and the
// image as they were, and the box names the window that stays in use; so
// does one typed over the window the dialog opened with. Typed key by key,
// "1e-40" takes its "1" and "1e-4" at once (windows), and the refused whole
// (smaller than any single-precision number) leaves all as "1e-4" left it.
TEST_F(AcfDialogTest, ARefusedTypingLeavesTheWindowItsSpinAndTheImageAsTheTakenKeysLeftThem) {
  namespace c = acf_id;
  const float saved = acf_time_window;
  struct Way {
    const char* typed_first;  // "" for the window the dialog opened with
    float window;
    const char* in_use;
  };
  auto type_keys = [](Dialog& d, const std::string& typed) {
    for (size_t k = 1; k <= typed.size(); ++k) d.user_type_text(c::window, typed.substr(0, k));
    d.user_finish_text(c::window);
  };
  for (const Way& w : {Way{"62.5", 62.5f, "62.5"}, Way{"", 60.0f, "60"}}) {
    SCOPED_TRACE(w.typed_first);
    acf_time_window = 60.0f;
    responder_.expect_dialog(acf_id::dialog, [&](Dialog& d) {
      if (*w.typed_first) d.user_set_text(c::window, w.typed_first);
      ASSERT_EQ(acf_time_window, w.window);
      ASSERT_EQ(d.get_int(c::window_spin), 12);
      for (const bool taken : {false, true}) {
        SCOPED_TRACE(taken ? "1e-40" : "x1");
        if (taken) {
          for (const char* k : {"1", "1e", "1e-", "1e-4"}) d.user_type_text(c::window, k);
          EXPECT_EQ(acf_time_window, 1e-4f);
        }
        const float window = acf_time_window;
        const int spin = d.get_int(c::window_spin);
        const platform::Canvas before = platform::copy_unit_canvas(acf_plot_unit);
        if (taken) {
          d.user_type_text(c::window, "1e-40");
          d.user_finish_text(c::window);
        } else {
          type_keys(d, "x1");
        }
        EXPECT_EQ(acf_time_window, window);
        EXPECT_EQ(d.get_int(c::window_spin), spin);
        EXPECT_TRUE(d.refusal(c::window).ends_with(std::string("; ") + (taken ? "0.0001" : w.in_use) + " stays in use"))
            << d.refusal(c::window);
        const platform::Canvas after = platform::copy_unit_canvas(acf_plot_unit);
        ASSERT_GT(before.width, 0);
        EXPECT_EQ(after.width, before.width);
        EXPECT_TRUE(after.pixels == before.pixels) << "the image changed with the refused text";
      }
      d.user_press(acf_id::ok);
    });
    acf_vs_time_dialog();
  }
  acf_time_window = saved;
}

TEST_F(AcfDialogTest, SettingsControls) {
  responder_.expect_dialog(acf_id::dialog, [&](Dialog& d) {
    d.user_set_int(acf_id::bin_width_spin, 23);
    EXPECT_NEAR(acf_log_bin_width, 3.993f, 0.0005f);
    EXPECT_EQ(acf_last_bin, 75);
    EXPECT_EQ(d.get_text(acf_id::bin_width), " 3.993");
    // Position 13: 3 x 1.1^-7 = 1.5395, 194 bins up to 1000 ms; position
    // 1: 3 x 1.1^-19 = 0.4905, whose range is held at the last bin, 200.
    d.user_set_int(acf_id::bin_width_spin, 13);
    EXPECT_EQ(d.get_int(acf_id::bin_width_spin), 13);
    EXPECT_NEAR(acf_log_bin_width, 1.5395f, 0.0001f);
    EXPECT_EQ(acf_last_bin, 194);
    EXPECT_EQ(d.get_text(acf_id::bin_width), "1.5395");
    d.user_set_int(acf_id::bin_width_spin, 1);
    EXPECT_EQ(d.get_int(acf_id::bin_width_spin), 1);
    EXPECT_NEAR(acf_log_bin_width, 0.4905f, 0.0001f);
    EXPECT_EQ(acf_last_bin, 200);

    d.user_set_text(acf_id::window, "62");
    EXPECT_EQ(acf_time_window, 62.0f);
    EXPECT_EQ(d.get_int(acf_id::window_spin), 12);
    d.user_set_int(acf_id::window_spin, 24);
    EXPECT_EQ(acf_time_window, 120.0f);
    EXPECT_EQ(d.get_text(acf_id::window), "   120");

    d.user_set_int(acf_id::min_spikes_spin, 1);
    EXPECT_EQ(acf_min_spikes, 250);
    d.user_set_text(acf_id::min_spikes, "3");
    EXPECT_EQ(acf_min_spikes, 3);
    EXPECT_EQ(d.get_text(acf_id::min_spikes), "       3");
    d.user_set_int(acf_id::limit_snr, 0);
    EXPECT_EQ(d.get_text(acf_id::n_eligible), "     2") << "both units have 3 or more spikes";
    d.user_set_text(acf_id::min_snr, "2.5");
    EXPECT_EQ(acf_min_snr, 2.5f);
    EXPECT_EQ(d.get_int(acf_id::min_snr_spin), 25);

    d.user_set_text(acf_id::unit, "2 3");
    EXPECT_EQ(current_cluster, 1) << "two numbers: ignored";
    d.user_set_text(acf_id::unit, "x");
    EXPECT_EQ(current_cluster, 1);
    d.user_set_text(acf_id::unit, "7");
    EXPECT_EQ(current_cluster, 1) << "no such unit";
    d.user_set_int(acf_id::unit_spin, 2);
    EXPECT_EQ(current_cluster, 2);
    EXPECT_EQ(d.get_text(acf_id::events), "       3");

    d.user_set_int(acf_id::intervals, 1);
    EXPECT_TRUE(acf_interval_mode);
    d.user_set_int(acf_id::areal, 1);
    EXPECT_EQ(acf_match_option, 2);
    d.user_set_text(acf_id::block_begin, "1.5");
    EXPECT_EQ(acf_block_begin, 1.5f);
    d.user_set_int(acf_id::sg_size_spin, 2);
    EXPECT_EQ(acf_sg_size, 2);
    d.user_press(acf_id::check_order);
    d.user_press(acf_id::levels);  // a Levels set of the eligible units
    EXPECT_EQ(all_sets_n_units, 1);
    EXPECT_EQ(graph_state.graph_n_sets, 1);
    // Both units pass once the limits are off; "log PCA" is read at the
    // press, so the empty bins of their functions are substituted.
    d.user_set_int(acf_id::limit_spikes, 0);
    d.user_set_int(acf_id::limit_snr, 0);
    d.user_set_int(acf_id::log_pca, 1);
    d.user_press(acf_id::pca);  // the next collection
    EXPECT_EQ(all_sets_n_units, 2);
    EXPECT_EQ(all_sets_n_values, 2);
    EXPECT_TRUE(logged("substituting for zero value in PCA analysis"));
    EXPECT_TRUE(d.is_running());
    EXPECT_TRUE(d.user_press(acf_id::ok));
  });
  acf_vs_time_dialog();
  EXPECT_TRUE(logged("Calling interval distribution"));
  EXPECT_TRUE(logged("setting block begin="));
  EXPECT_TRUE(logged("Checking unit"));
  EXPECT_TRUE(logged("AAAAAA"));
  EXPECT_TRUE(logged("FFFFFFF"));
  acf_time_window = 62.0f;
  responder_.expect_dialog(acf_id::dialog, [&](Dialog& d) {
    EXPECT_EQ(acf_time_window, 60.0f) << "the next opening makes the window 60 s";
    EXPECT_FALSE(acf_interval_mode);
    d.user_press(acf_id::ok);
  });
  acf_vs_time_dialog();
}

// The S-G order spin goes up to 12: Gamma then makes a train of order 12,
// whose intervals scatter by 1/sqrt(12) of their mean (0.29), against
// 1/sqrt(6) (0.41) at the old limit; Sav-Gol refuses orders above 6 with
// its run-log line and adds nothing.
TEST_F(AcfDialogTest, GammaOrderUpToTwelve) {
  std::vector<int32_t> many;
  for (int32_t i = 0; i < 3000; ++i) many.push_back(100 + 190 * i);
  add_unit(3, many);
  responder_.expect_message_box(platform::answer_yes);
  responder_.expect_dialog(acf_id::dialog, [&](Dialog& d) {
    d.user_set_int(acf_id::unit_spin, 3);
    d.user_set_int(acf_id::sg_order_spin, 12);
    EXPECT_EQ(acf_sg_order, 12);
    EXPECT_EQ(d.get_text(acf_id::sg_order), "12");
    d.user_press(acf_id::gamma_train);
    std::vector<int32_t> t;
    for (int32_t i = 1; i <= n_events; ++i)
      if (event_cluster[i] == 3) t.push_back(event_time[i]);
    ASSERT_GT(t.size(), 2000u);
    double sum = 0.0, sum2 = 0.0;
    for (std::size_t i = 1; i < t.size(); ++i) {
      const double d_t = double(t[i] - t[i - 1]);
      sum += d_t;
      sum2 += d_t * d_t;
    }
    const double n = double(t.size() - 1), mean = sum / n;
    const double cv = std::sqrt(sum2 / n - mean * mean) / mean;
    EXPECT_NEAR(cv, 1.0 / std::sqrt(12.0), 0.04) << "intervals of a gamma train of order 12";
    const int32_t sets = graph_state.graph_n_sets;
    platform::run_log_clear();
    d.user_press(acf_id::savgol);
    EXPECT_TRUE(logged("invalid parameters for savgol"));
    EXPECT_EQ(graph_state.graph_n_sets, sets);
    d.user_press(acf_id::ok);
  });
  acf_vs_time_dialog();
}

// A dialog opened over this one from a window (View, say) that made
// another cluster current: once it closes, the dialog shows that cluster
// as its unit and leaves it current, rather than make its own unit
// current again; without a current cluster, the unit its up-down holds.
TEST_F(AcfDialogTest, ADialogOverItChoosesTheUnit) {
  struct Case {
    int32_t made_current, shown;
    const char* events;
  } cases[] = {{2, 2, "       3"}, {0, 1, "       5"}};
  const int32_t kept = current_cluster;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.made_current);
    set_setting(current_cluster, 1);
    responder_.expect_dialog(acf_id::dialog, [&](Dialog& d) {
      ASSERT_EQ(d.get_int(acf_id::unit_spin), 1);
      {
        OpenDialog over(108, "View, clean and split clusters");
        set_setting(current_cluster, c.made_current);
      }
      EXPECT_EQ(current_cluster, c.shown);
      EXPECT_EQ(d.get_int(acf_id::unit_spin), c.shown);
      EXPECT_EQ(d.get_text(acf_id::unit), std::to_string(c.shown));
      EXPECT_EQ(d.get_text(acf_id::events), c.events);
      d.user_press(acf_id::ok);
    });
    acf_vs_time_dialog();
  }
  set_setting(current_cluster, kept);
}

// All sets, pressed while the dialog shows unit 3, loads two data sets,
// each read under its Messages dialog. Those dialogs are the batch's own
// work: their closes resume nothing of the dialog in the middle of the
// batch (which would make the data set's unit 1 current and show it). The
// batch gives unit 3 back as the current cluster, and the dialog then
// shows unit 3 of the units it left, so that Add draws the curve of the
// unit the dialog shows.
TEST_F(AcfDialogTest, TheMessagesDialogsOfAllSetsResumeNothingAndTheUnitIsShownAnewAfterIt) {
  ReplacedHook<AllSetsSteps> keep_steps{all_sets_steps};
  const std::string kept_folder = program_folder;
  const std::filesystem::path folder =
      std::filesystem::temp_directory_path() / ("bw_acf_all_sets_" + std::to_string(::getpid()));
  std::filesystem::create_directories(folder);
  program_folder = folder.string();
  std::ofstream(folder / all_sets_config_file) << "folder " << folder.string() << "\nset R1 | R1.wrk\nset R2 | R2.wrk\n";
  add_unit(3, {4000, 4100, 4200, 4300});
  // A data set: three units, unit 3 of seven spikes; the read makes unit
  // 1 current, as reading a recording does, under its Messages dialog.
  int32_t reads = 0;
  all_sets_steps.open_recording = [this, &reads](const std::string&) {
    clear_event_list();
    n_clusters = 0;
    add_unit(1, {1000, 1500, 2000, 70000, 70500, 71000, 71500, 72000, 90000});
    add_unit(2, {3000, 3125, 3250});
    add_unit(3, {5000, 6000, 7000, 8000, 9000, 10000, 11000});
    current_cluster = 1;
    ++reads;
    run_messages_dialog([](platform::Dialog&) {});
    return true;
  };
  all_sets_steps.read_work_file = [](const std::string&, bool& ok, bool& declined) {
    ok = true;
    declined = false;
  };
  all_sets_steps.compute_cluster_snrs = [] {};
  responder_.expect_dialog(acf_id::dialog, [&](Dialog& d) {
    ASSERT_TRUE(d.user_set_text(acf_id::unit, "3"));
    ASSERT_EQ(current_cluster, 3);
    d.user_select(acf_id::all_sets_choice, 7);
    responder_.expect_message_box(platform::answer_yes, "Go on?");
    for (int i = 0; i < 2; ++i) responder_.expect_dialog(111, [](Dialog& m) { m.close(1); });
    platform::run_log_clear();
    ASSERT_TRUE(d.user_press(acf_id::all_sets));
    EXPECT_EQ(reads, 2);
    EXPECT_EQ(current_cluster, 3);
    EXPECT_EQ(d.get_int(acf_id::unit_spin), 3);
    EXPECT_EQ(d.get_text(acf_id::unit), "3");
    EXPECT_EQ(d.get_text(acf_id::events), "       7") << "unit 3 of the data set left";
    const std::vector<std::string> lines = platform::run_log_lines();
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [](const std::string& l) { return l.find("has width") != std::string::npos; }),
              1)
        << "the unit shown once, after the batch";
    ASSERT_TRUE(d.user_press(acf_id::add));
    EXPECT_EQ(graph_state.set_legend[std::size_t(graph_state.graph_n_sets)], "Unit   3");
    d.user_press(acf_id::ok);
  });
  acf_vs_time_dialog();
  program_folder = kept_folder;
  std::filesystem::remove_all(folder);
}

TEST_F(AcfDialogTest, OpeningWithoutUnits) {
  clear_event_list();
  n_clusters = 0;
  responder_.expect_dialog(acf_id::dialog, [&](Dialog& d) {
    EXPECT_EQ(d.get_text(acf_id::n_eligible), "     0");
    d.user_press(acf_id::add);  // an empty unit still adds a set
    EXPECT_EQ(graph_state.graph_n_sets, 1);
    d.user_press(acf_id::ok);
  });
  acf_vs_time_dialog();
}

// Each number box takes any text that holds exactly one number and sets
// its setting from it, with its spin and its own text and run-log line; a
// text of two numbers, or with a character no number has, is not taken and
// changes nothing. The guards: a
// whole-number box refuses a number whose whole part no 32-bit integer
// holds. The bin-width box only shows the width its spin sets: what is
// typed there is never used. Rows run one after another on one dialog.
TEST_F(AcfDialogTest, TypedBoxesTakeAnyOneNumber) {
  namespace c = acf_id;
  struct Row {
    int box;
    const char* text;
    bool taken;
    std::function<double()> setting;
    double value;                    // the setting afterwards
    int spin;                        // its spin (0: none)
    int position;                    // the spin's position afterwards
    const char* shown;               // the box's text afterwards
    std::vector<std::string> lines;  // run-log lines written
  };
  auto window = [] { return double(acf_time_window); };
  auto snr = [] { return double(acf_min_snr); };
  auto sigma = [] { return double(acf_sigma); };
  auto distance = [] { return double(acf_max_pair_distance); };
  auto spikes = [] { return double(acf_min_spikes); };
  auto begin = [] { return double(acf_block_begin); };
  auto width = [] { return double(acf_log_bin_width); };
  const std::string recompute = " Calling autocorrelation";
  const Row rows[] = {
      {c::window, "62", true, window, 62, c::window_spin, 12, "      62",
       {list_directed("setting ", 12, 62.0f), recompute}},
      {c::window, "0.5", true, window, 0.5, c::window_spin, 1, "       0",
       {list_directed("setting ", 1, 0.5f), recompute}},
      // A window of 0 s or less would leave the image without windows: not
      // taken, and the window in use (0.5 s) stays, with nothing computed.
      {c::window, "-5", false, window, 0.5, c::window_spin, 1, "-5", {}},
      {c::window, "0", false, window, 0.5, c::window_spin, 1, "0", {}},
      {c::window, "5e8", true, window, 5e8, c::window_spin, 1000, "********",
       {list_directed("setting ", 1000, 5.0e8f), recompute}},
      {c::window, "60 2", false, window, 5e8, c::window_spin, 1000, "60 2", {}},
      {c::min_snr, "2.5", true, snr, 2.5, c::min_snr_spin, 25, "2.5", {list_directed("setting snr limit=", 2.5f)}},
      {c::min_snr, "-3", true, snr, -3, c::min_snr_spin, 1, "-3", {list_directed("setting snr limit=", -3.0f)}},
      {c::min_snr, "5000", true, snr, 5000, c::min_snr_spin, 200, "5000",
       {list_directed("setting snr limit=", 5000.0f)}},
      {c::min_snr, "1 2", false, snr, 5000, c::min_snr_spin, 200, "1 2", {}},
      // The reader's own line for a character that is no part of a number:
      // its code, itself and its column.
      {c::min_snr, "2x", false, snr, 5000, c::min_snr_spin, 200, "2x", {"Illegal character 120 x 2"}},
      {c::sigma, "-0.5", true, sigma, -0.5, 0, 0, "-0.5", {list_directed("setting sigma=", -0.5f)}},
      {c::sigma, "2000", true, sigma, 2000, 0, 0, "2000", {list_directed("setting sigma=", 2000.0f)}},
      {c::max_distance, "123.9", true, distance, 123, c::max_distance_spin, 2, "     123",
       {list_directed("setting ", 2, 123)}},
      {c::max_distance, "-50", true, distance, -50, c::max_distance_spin, 1, "     -50",
       {list_directed("setting ", 1, -50)}},
      {c::max_distance, "250000", true, distance, 250000, c::max_distance_spin, 200, "  250000",
       {list_directed("setting ", 200, 250000)}},
      {c::max_distance, "3e9", false, distance, 250000, c::max_distance_spin, 200, "3e9", {}},
      {c::min_spikes, "-7", true, spikes, -7, c::min_spikes_spin, 1, "      -7", {list_directed("setting ", 1, -7)}},
      {c::block_begin, "-2", true, begin, -2, 0, 0, "-2", {list_directed("setting block begin= ", -2.0f)}},
      {c::bin_width, "abc", false, width, double(4.3923f), c::bin_width_spin, 24, "abc", {}},
      {c::bin_width, "5", false, width, double(4.3923f), c::bin_width_spin, 24, "5", {}},
      {c::bin_width, "4.3923", true, width, double(4.3923f), c::bin_width_spin, 24, "4.3923", {}},
  };
  responder_.expect_dialog(acf_id::dialog, [&](Dialog& d) {
    for (const Row& r : rows) {
      SCOPED_TRACE(std::to_string(r.box) + " \"" + r.text + "\"");
      platform::run_log_clear();
      d.user_set_text(r.box, r.text);
      EXPECT_EQ(!d.is_refused(r.box), r.taken) << d.refusal(r.box);
      EXPECT_EQ(r.setting(), r.value);
      if (r.spin != 0) { EXPECT_EQ(d.get_int(r.spin), r.position); }
      EXPECT_EQ(d.get_text(r.box), r.shown);
      EXPECT_EQ(platform::run_log_lines(), r.lines);
    }
    EXPECT_EQ(acf_last_bin, 68) << "the typed width never reached the bins";
    d.user_set_text(c::window, "-5");
    EXPECT_EQ(d.refusal(c::window),
              "Not taken: \"-5\" is out of range; the value must be above 0; 5e+08 stays in use");
    d.user_set_text(c::bin_width, "abc");
    EXPECT_EQ(d.refusal(c::bin_width),
              "Not taken: \"abc\" is not a number; the bin width is set by the spin beside it; 4.3923 stays in use");
    d.user_set_text(c::bin_width, "5");
    EXPECT_EQ(d.refusal(c::bin_width),
              "Not taken: \"5\"; the bin width is set by the spin beside it; 4.3923 stays in use");
    d.user_set_int(c::bin_width_spin, 23);
    EXPECT_EQ(d.get_text(c::bin_width), " 3.993") << "the spin writes its width";
    EXPECT_FALSE(d.is_refused(c::bin_width));
    d.user_press(acf_id::ok);
  });
  acf_vs_time_dialog();
}

// A window of 0 s or less gives the image no windows; a window of 1e-30 s
// has 1000 empty ones, and its time ticks after the first (1800 / 1e-30
// pixels apart) lie where no pixel index reaches: the time axis runs from
// the first tick (x = 100) to the picture's right edge, with no tick on it.
TEST_F(AcfDialogTest, ImageOfWindowsNoPixelHolds) {
  const int32_t axis = acf_image_base_row + 6;
  for (float w : {0.0f, -5.0f, 1.0e30f, 1.0e-30f}) {
    acf_time_window = w;
    EXPECT_EQ(fill_acf_image_rows(1), w > 1.0f ? 1 : w > 0.0f ? 1000 : 0) << w;
    draw_acf_vs_time_image();
  }
  EXPECT_EQ(image_get_pixel(300, axis), 0) << "the axis to the right of the first tick";
  EXPECT_EQ(image_get_pixel(599, axis), 0);
  EXPECT_NE(image_get_pixel(50, axis), 0) << "nothing left of it";
  EXPECT_NE(image_get_pixel(300, axis + 3), 0) << "no tick beyond the first";
  EXPECT_EQ(image_get_pixel(100, axis + 3), 0) << "the first tick";
  acf_time_window = 60.0f;
}

// ------------------------------------------------------------ the image

int32_t level_at(int32_t x, int32_t y) { return image_get_pixel(x, y) & 0xFF; }

TEST_F(AcfDialogTest, ImageRowsAndLevels) {
  EXPECT_NEAR(acf_gain_of_position(931), 0.993f, 0.0005f);
  EXPECT_NEAR(acf_gain_of_position(1000), 1.98f, 0.005f);
  EXPECT_EQ(acf_gamma_of_position(1000), 1.0f);
  EXPECT_EQ(acf_gamma_of_position(0), 5.0f);
  EXPECT_EQ(acf_interval_tick_row(0), 220);
  EXPECT_EQ(acf_interval_tick_row(100), 174);
  EXPECT_EQ(acf_interval_tick_row(200), 128);
  EXPECT_EQ(acf_interval_tick_row(300), 84);

  clear_acf_image();
  acf_image_at(0, 1) = 10.0f;   // bin 0, window 1: the top level
  acf_image_at(68, 2) = 1.0f;   // bin 68, window 2
  acf_image_at(30, 3) = 40.0f;  // a sharp peak above the smoothed top
  const AcfImageLevels lv = acf_image_levels(10, 68);
  EXPECT_EQ(lv.top, 20.0f);
  EXPECT_EQ(lv.low, 1.0f);
  acf_gain = 1.0f;
  acf_gamma = 1.0f;
  draw_acf_vs_time_image();
  // Every drawing moves window 42 to (480, 650), keeping its size; the
  // front end keeps a window within the frame's client area (900 pixels
  // high here), so its top lands where the framed window's bottom meets the
  // client area's bottom.
  platform::set_unit_rect(42, platform::UnitRect{20, 30, 600, 300});
  draw_acf_vs_time_image();
  const platform::UnitRect placed = platform::unit_rect(42);
  using Frame = platform::headless::HeadlessFrontEnd;
  EXPECT_EQ(placed.x, 480);
  EXPECT_EQ(placed.y, std::min(650, Frame::client_height - 300 - Frame::frame_height));
  EXPECT_EQ(placed.width, 600);
  EXPECT_EQ(placed.height, 300);
  EXPECT_EQ(level_at(100, 220), int32_t(255.0f * 10.0f / 20.0f)) << "bin 0 of window 1 at row 220";
  EXPECT_EQ(level_at(102, 221), level_at(100, 220)) << "3 x 2 pixels";
  EXPECT_EQ(level_at(103, 84), int32_t(255.0f * 1.0f / 20.0f)) << "bin 68 of window 2 at row 84";
  EXPECT_EQ(level_at(106, 220 - 60), 255) << "above top x gain: white";
  EXPECT_EQ(image_get_pixel(87, 174), 0) << "the 10 ms tick";
  // Gamma 5: a tenth of top x gain gets level 160.
  EXPECT_EQ(acf_grey_level(2.0f, lv, 1.0f, 5.0f, false), 160);
  // Log scaling: zero black, the smallest positive value at 10.
  EXPECT_EQ(acf_grey_level(0.0f, lv, 1.0f, 1.0f, true), 0);
  EXPECT_EQ(acf_grey_level(1.0f, lv, 1.0f, 1.0f, true), 10);
  EXPECT_EQ(acf_grey_level(20.0f, lv, 1.0f, 1.0f, true), 255);
  // An all-zero image is black, whatever the scaling.
  const AcfImageLevels none;
  EXPECT_EQ(acf_grey_level(0.0f, none, 1.0f, 1.0f, false), 0);
}

TEST_F(AcfDialogTest, TwoHourRecordingAxes) {
  n_samples = 7200 * 1000;
  clear_acf_image();
  acf_gain = 1.0f;
  draw_acf_vs_time_image();
  // 120 windows of 60 s (a 121st would start at the last sample): columns
  // 100..459, the scale bar from x = 472.
  EXPECT_EQ(acf_window_count(60.0f), 120);
  EXPECT_EQ(image_get_pixel(472, 210), 0) << "the bar's frame";
  EXPECT_EQ(level_at(477, 210), 0) << "the bar's bottom row is black";
  EXPECT_EQ(level_at(477, 91), 252) << "255 x 119 / 120 one row below its top";
  EXPECT_EQ(image_get_pixel(100, 232), 0) << "time tick 0";
  EXPECT_EQ(image_get_pixel(130, 232), 0) << "the 10-minute tick";
}

TEST_F(AcfDialogTest, UnitChangeShowsTheUnitsEventsAndWaveforms) {
  int redraws = 0;
  ReplacedHook redraw(cluster_stage_hooks.redraw_cluster_waveforms, [&redraws] { ++redraws; });
  platform::close_unit(50);
  Dialog d;
  ASSERT_TRUE(d.init(acf_id::dialog));
  setup_acf_vs_time_dialog(d);
  const int at_opening = redraws;
  EXPECT_GE(at_opening, 1) << "the first unit is shown as if typed";
  EXPECT_TRUE(platform::unit_is_open(50)) << "its principal components against time";
  platform::close_unit(50);
  d.user_set_int(acf_id::unit_spin, 2);
  EXPECT_EQ(redraws, at_opening + 1);
  EXPECT_TRUE(platform::unit_is_open(50));
  platform::close_unit(50);
}

}  // namespace

namespace {

// A unit chosen becomes the current cluster, a change of the sorting
// state: while running work keeps the state, or a paused run has lent it
// to readers only, the current cluster and the unit's read-outs stay as
// they were (nothing is changed under a hold for reading); once the state
// is free the unit becomes current and is shown.
TEST_F(AcfDialogTest, AUnitChosenWhileTheStateIsBusyIsMadeCurrentOnceItIsFree) {
  const int32_t kept = current_cluster;
  set_setting(current_cluster, 1);
  responder_.expect_dialog(acf_id::dialog, [&](Dialog& d) {
    int32_t unit = 1;
    for (const BusyState& h : busy_states) {
      SCOPED_TRACE(h.name);
      const std::string events = d.get_text(acf_id::events);
      const int32_t chosen = 3 - unit;
      auto busy = h.take();
      d.user_set_text(acf_id::unit, std::to_string(chosen));
      pump_briefly();
      EXPECT_EQ(current_cluster, unit);
      EXPECT_EQ(d.get_text(acf_id::events), events);
      busy.reset();
      EXPECT_TRUE(platform::pump_until([&] { return current_cluster == chosen; }, std::chrono::seconds(60)));
      EXPECT_NE(d.get_text(acf_id::events), events) << "the unit shown once the state is free";
      unit = chosen;
    }
    d.user_press(acf_id::ok);
  });
  acf_vs_time_dialog();
  set_setting(current_cluster, kept);
}

}  // namespace

namespace {

// Add pressed while a unit chosen waits for the state (running work keeps
// it) is refused, not kept: the run log and the box say that it was not
// done and is to be pressed again, no set is added, then or once the state
// is free; pressed again then, it adds the unit's set.
TEST_F(AcfDialogTest, AddRefusedWhileAUnitChosenWaitsIsNotDoneTillPressedAgain) {
  const int32_t kept = current_cluster;
  set_setting(current_cluster, 1);
  const std::string why =
      "Running work is changing the sorting state; the choices made in Autocorrelation vs time are carried out when "
      "it has finished; Add was not done: press it again then";
  responder_.expect_message_box(platform::answer_ok, why);
  std::vector<std::string> said;
  int32_t sets_before = -1, sets_after_free = -1, sets_pressed_again = -1;
  responder_.expect_dialog(acf_id::dialog, [&](Dialog& d) {
    sets_before = graph_state.graph_n_sets;
    platform::run_log_clear();
    {
      HeldSortingState held;
      d.user_set_text(acf_id::unit, "2");
      pump_briefly();
      ASSERT_TRUE(d.busy()) << "the unit chosen did not wait";
      d.user_press(acf_id::add);
    }
    EXPECT_TRUE(platform::pump_until([&] { return current_cluster == 2 && !d.busy(); }, std::chrono::seconds(60)));
    pump_briefly();
    sets_after_free = graph_state.graph_n_sets;
    for (const std::string& l : platform::run_log_lines())
      if (l.find("not done") != std::string::npos) said.push_back(l);
    d.user_press(acf_id::add);
    sets_pressed_again = graph_state.graph_n_sets;
    d.user_press(acf_id::ok);
  });
  acf_vs_time_dialog();
  EXPECT_EQ(sets_after_free, sets_before) << "the refused Add added a set";
  EXPECT_EQ(sets_pressed_again, sets_before + 1);
  EXPECT_EQ(said, std::vector<std::string>{"Autocorrelation vs time: not done: " + why});
  set_setting(current_cluster, kept);
}

}  // namespace
