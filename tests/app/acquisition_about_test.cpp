// View > Acquisition properties, Help > About and the help pages, driven as
// a person would: the fields shown for a recording, the channel, scaling
// and angle fields, Change, Recalculate, Linear, OK and Cancel; the About
// box's figures and buttons; the getting-started page's URL and the box
// when nothing opens it.
#include <gtest/gtest.h>

#include "../core/lock_holder.h"

#include <sched.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <set>

#include "app/about_box.h"
#include "app/acquisition_properties_dialog.h"
#include "app/help_pages.h"
#include "core/channel_neighbour_tables.h"
#include "core/electrode_config.h"
#include "core/program_state.h"
#include "core/proto_event_state.h"
#include "core/recording_model.h"
#include "detection/channel_noise.h"
#include "detection/detection_settings.h"
#include "graphics/window_units.h"
#include "numerics/number_to_text.h"
#include "platform/gui_thread.h"
#include "platform/headless/headless.h"
#include "platform/platform.h"
#include "resources.h"

namespace fs = std::filesystem;
using platform::Dialog;

namespace {

enum : int {
  id_channel_spin = 1007, id_x = 1012, id_y = 1019, id_channel = 1037, id_angle_spin = 1049,
  id_cancel = 2, id_uv_per_bit = 1054, id_n_channels = 1060, id_linear = 1067, id_change = 1081, id_recalculate = 1014,
  id_angle = 1116, id_sort_order = 1121, id_vscale_norm = 1123, id_spacing_from = 1146, id_spacing_to = 1148,
};

// A headless front end whose desktop cannot open any URL.
class NoBrowserFrontEnd : public platform::headless::HeadlessFrontEnd {
 public:
  using HeadlessFrontEnd::HeadlessFrontEnd;
  bool open_url(const std::string& url) override {
    tried.push_back(url);
    return false;
  }
  std::vector<std::string> tried;
};

class AcquisitionAboutTest : public ::testing::Test {
 protected:
  void SetUp() override {
    resources::register_dialog_templates();
    platform::set_front_end(&fe_);
    saved_hooks_ = window_hooks;
    saved_folder_ = program_folder;
    folder_ = fs::temp_directory_path() / ("bw_acq_about_" + std::to_string(::getpid()) + "_" +
                                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(folder_);
    program_folder = folder_.string();
    make_grid(64, 2, 20);
  }
  void TearDown() override {
    EXPECT_TRUE(responder_.all_used()) << responder_.unused();
    platform::set_front_end(nullptr);
    window_hooks = saved_hooks_;
    program_folder = saved_folder_;
    n_channels = 0;
    n_samples = 0;
    max_pe_events = 0;
    max_pe_table_entries = 0;
    channel_noise.fill(0.0f);
    reset_channel_order();
    fs::remove_all(folder_);
  }

  // n channels on a grid of `columns` columns, `pitch` µm apart, read
  // without a configuration file: a continuous recording at 20 kHz.
  void make_grid(int32_t n, int32_t columns, int32_t pitch) {
    n_channels = n;
    n_file_channels = n;
    n_samples = 200000;
    sampling_frequency = 20000;
    recording_format = format_tsf;
    continuous_recording = true;
    no_config_file = true;
    uv_per_bit = 0.2f;
    electrode_type = 10;
    n_tetrodes = 0;
    n_epochs = 1;
    recording_hour = 12, recording_minute = 30, recording_second = 0;
    for (int32_t c = 1; c <= n; ++c) {
      channel_xy[c].x = int16_t(((c - 1) % columns) * pitch);
      channel_xy[c].y = int16_t(((c - 1) / columns) * pitch);
      channel_masked[c] = false;
    }
    reset_channel_order();
    ASSERT_TRUE(make_channel_neighbours());
  }

  void run(const std::function<void(Dialog&)>& script, bool ok) {
    responder_.expect_dialog(acquisition_properties_dialog_id, [&](Dialog& d) {
      script(d);
      if (d.is_running()) {
        if (ok) d.user_press(1);
        else d.user_cancel();
      }
    });
    acquisition_properties_dialog();
  }

  platform::headless::ScriptedResponder responder_;
  platform::headless::HeadlessFrontEnd fe_{&responder_};
  WindowHooks saved_hooks_;
  std::string saved_folder_;
  fs::path folder_;
};

TEST_F(AcquisitionAboutTest, DescriptiveTexts) {
  struct Case {
    const char* what;
    std::function<void()> set;
    std::function<std::string()> text;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"configuration maps 32 of 64", [] { no_config_file = false, n_channels = 32, n_file_channels = 64; },
       channel_count_text, "  32/  64"},
      {"no configuration file", [] { no_config_file = true, n_channels = 64, n_file_channels = 64; },
       channel_count_text, "  64"},
      {"configuration keeps all", [] { no_config_file = false, n_channels = 64, n_file_channels = 64; },
       channel_count_text, "  64"},
      {"12:30:00", [] { recording_hour = 12, recording_minute = 30, recording_second = 0; },
       hours_past_midnight_text, "  12.5 hours past midnight"},
      {"Utah", [] { electrode_type = 1; }, electrode_type_text, "Utah array"},
      {"one tetrode", [] { electrode_type = 4, n_tetrodes = 1; }, electrode_type_text, "tetrode"},
      {"three tetrodes", [] { electrode_type = 4, n_tetrodes = 3; }, electrode_type_text, "multi tetrode"},
      {"no tetrode", [] { electrode_type = 4, n_tetrodes = 0; }, electrode_type_text, ""},
      {"polytrode", [] { electrode_type = 10; }, electrode_type_text, "polytrode"},
      {"unknown type", [] { electrode_type = 7; }, electrode_type_text, ""},
  };
  for (const Case& c : cases) {
    c.set();
    EXPECT_EQ(c.text(), c.expected) << c.what;
  }
}

TEST_F(AcquisitionAboutTest, SiteSpacing) {
  int32_t lo = 0, hi = 0;
  ASSERT_TRUE(site_spacing_range(lo, hi));
  EXPECT_EQ(lo, 20);
  EXPECT_EQ(hi, 20);
  // A distance stored a hair below a whole number keeps that number.
  channel_distance_matrix(1, 2) = channel_distance_matrix(2, 1) = 19.999995f;
  ASSERT_TRUE(site_spacing_range(lo, hi));
  EXPECT_EQ(lo, 20);
  // One farther channel widens the range.
  make_grid(3, 3, 20);
  channel_xy[3].x = 75;
  ASSERT_TRUE(make_channel_neighbours());
  ASSERT_TRUE(site_spacing_range(lo, hi));
  EXPECT_EQ(lo, 20);
  EXPECT_EQ(hi, 55);

  make_grid(1, 1, 20);
  EXPECT_FALSE(site_spacing_range(lo, hi));
  run([](Dialog& d) {
    EXPECT_EQ(d.get_text(id_spacing_from), "****");
    EXPECT_EQ(d.get_text(id_spacing_to), "****");
  }, true);
}

TEST_F(AcquisitionAboutTest, OpeningFields) {
  current_channel = 9;
  run([](Dialog& d) {
    EXPECT_EQ(d.get_text(1009), "continuous");
    EXPECT_EQ(d.get_text(1030), "n/a");
    EXPECT_EQ(d.get_text(1057), "n/a");
    EXPECT_EQ(d.get_text(1125), "none");
    EXPECT_EQ(d.get_text(id_n_channels), "  64");
    EXPECT_EQ(d.get_text(id_spacing_from), "  20");
    EXPECT_EQ(d.get_text(1027), "  12.5 hours past midnight");
    EXPECT_EQ(d.get_int(id_channel_spin), 1);
    EXPECT_EQ(d.get_int(id_angle_spin), 15);
    EXPECT_FALSE(d.is_enabled(id_uv_per_bit));
    EXPECT_EQ(d.get_text(id_sort_order), "   1");
  }, true);
  EXPECT_EQ(current_channel, 1);
  // The angle shows 15 again at the next opening, whatever was spun.
  run([](Dialog& d) { d.user_set_int(id_angle_spin, 40); }, true);
  run([](Dialog& d) { EXPECT_EQ(d.get_int(id_angle_spin), 15); }, true);
}

TEST_F(AcquisitionAboutTest, ChannelField) {
  run([](Dialog& d) {
    // Out of range and unparsable texts change nothing.
    for (const char* text : {"70", "0", "-3", "abc"}) {
      d.user_set_text(id_channel, text);
      EXPECT_EQ(current_channel, 1) << text;
      EXPECT_EQ(d.get_int(id_channel_spin), 1) << text;
    }
    d.user_set_text(id_channel, "7");
    EXPECT_EQ(current_channel, 7);
    EXPECT_EQ(d.get_int(id_channel_spin), 7);
    EXPECT_EQ(d.get_text(id_x), "     0");  // channel 7: column 0, row 3 of a 2-column grid
    EXPECT_EQ(d.get_text(id_y), "    60");
    EXPECT_EQ(d.get_text(id_sort_order), "   7");
    d.user_set_int(id_channel_spin, 8);
    EXPECT_EQ(current_channel, 8);
    EXPECT_EQ(d.get_text(id_x), "    20");
  }, false);
  EXPECT_EQ(current_channel, 8);  // Cancel leaves the channel shown last
}

TEST_F(AcquisitionAboutTest, VoltageScaling) {
  // "Change" answered No leaves the field disabled.
  responder_.expect_message_box(platform::answer_no, "You should not normally need to change this value");
  run([](Dialog& d) {
    d.user_press(id_change);
    EXPECT_FALSE(d.is_enabled(id_uv_per_bit));
    EXPECT_FALSE(d.user_set_text(id_uv_per_bit, "0.5"));
  }, true);
  EXPECT_FLOAT_EQ(uv_per_bit, 0.2f);

  // Yes: 0.5 takes effect at once (with its normalisation shown); zero,
  // negative and unparsable scalings are refused; Cancel puts 0.2 back.
  // Every channel's noise is 10 A/D units: 5 µV at 0.5 µV per unit, so
  // the continuous recording's normalisation is 8 / 5 = 1.6.
  for (int32_t c = 1; c <= n_channels; ++c) channel_noise[c] = 10.0f;
  responder_.expect_message_box(platform::answer_yes, "Are you sure?");
  run([](Dialog& d) {
    d.user_press(id_change);
    ASSERT_TRUE(d.is_enabled(id_uv_per_bit));
    d.user_set_text(id_uv_per_bit, "0.5");
    EXPECT_FLOAT_EQ(uv_per_bit, 0.5f);
    EXPECT_EQ(d.get_text(id_vscale_norm), "     1.6");
    for (const char* text : {"0", "-1", "x", "", "2e34"}) {
      d.user_set_text(id_uv_per_bit, text);
      EXPECT_FLOAT_EQ(uv_per_bit, 0.5f) << text;
    }
    // Any larger scaling is taken, up to the one at which the largest
    // sample, 32768 A/D units, would be no finite number of microvolts
    // (3.40282e38 / 32768 = 1.03846e34).
    d.user_set_text(id_uv_per_bit, "250000");
    EXPECT_FLOAT_EQ(uv_per_bit, 250000.0f);
    d.user_set_text(id_uv_per_bit, "1e34");
    EXPECT_FLOAT_EQ(uv_per_bit, 1.0e34f);
    d.user_set_text(id_uv_per_bit, "2e34");
    EXPECT_FLOAT_EQ(uv_per_bit, 1.0e34f);
    EXPECT_EQ(d.refusal(id_uv_per_bit).rfind(
                  "Not taken: \"2e34\" is out of range; the value must be above 0 and at most 1.03846e+34", 0),
              0u)
        << d.refusal(id_uv_per_bit);
  }, false);
  EXPECT_FLOAT_EQ(uv_per_bit, 0.2f);

  // OK keeps the new value.
  responder_.expect_message_box(platform::answer_yes);
  run([](Dialog& d) {
    d.user_press(id_change);
    d.user_set_text(id_uv_per_bit, "0.25");
  }, true);
  EXPECT_FLOAT_EQ(uv_per_bit, 0.25f);
}

// A scaling read from a file that the box's eight characters round
// (0.12345678 µV shows as .1234568): a text refused with no key taken
// ("x1") leaves the scaling the file gave, not the one shown. Typed key by
// key, "1e40" takes its "1" and "1e4" at once, and the refused whole (no
// single-precision number) leaves the 1e4 in use, which OK keeps.
TEST_F(AcquisitionAboutTest, ARefusedTypingLeavesTheScalingTheTakenKeysLeft) {
  uv_per_bit = 0.12345678f;
  ASSERT_NE(uv_per_bit, 0.1234568f);
  responder_.expect_message_box(platform::answer_yes, "Are you sure?");
  auto type_keys = [](Dialog& d, const std::string& typed) {
    for (size_t k = 1; k <= typed.size(); ++k) d.user_type_text(id_uv_per_bit, typed.substr(0, k));
    d.user_finish_text(id_uv_per_bit);
  };
  run([&type_keys](Dialog& d) {
    d.user_press(id_change);
    ASSERT_EQ(d.get_text(id_uv_per_bit), ".1234568");
    type_keys(d, "x1");
    EXPECT_TRUE(d.is_refused(id_uv_per_bit));
    EXPECT_EQ(uv_per_bit, 0.12345678f);
    type_keys(d, "1e40");
    EXPECT_TRUE(d.is_refused(id_uv_per_bit));
    EXPECT_EQ(d.get_text(id_uv_per_bit), "1e40");
    EXPECT_EQ(uv_per_bit, 1e4f);
    EXPECT_NE(d.refusal(id_uv_per_bit).find("10000"), std::string::npos) << d.refusal(id_uv_per_bit);
  }, true);
  EXPECT_EQ(uv_per_bit, 1e4f);
}

TEST_F(AcquisitionAboutTest, ScalingWaitsForTheSortingState) {
  // While another thread holds the sorting state (the autosave writing the
  // work file), a typed scaling waits for it, as every key does, rather
  // than change the scale the writer is reading (the box shows what was
  // typed); it takes effect once the holder lets go.
  responder_.expect_message_box(platform::answer_yes, "Are you sure?");
  run([](Dialog& d) {
    d.user_press(id_change);
    LockHolder<float> holder([] { return uv_per_bit; });
    d.user_set_text(id_uv_per_bit, "0.5");
    EXPECT_EQ(d.get_text(id_uv_per_bit), "0.5");
    EXPECT_FLOAT_EQ(holder.seen(), 0.2f);
    ASSERT_TRUE(platform::pump_until([] { return !state_free_actions_waiting(); }, std::chrono::seconds(60)));
    EXPECT_FLOAT_EQ(uv_per_bit, 0.5f);
  }, true);
}

// While another thread keeps the sorting state (an autosave writing it),
// each command of the dialog is refused with its reason and changes
// nothing: Recalculate and Linear (the order stays), and Cancel, which
// would put back the scaling and order of the opening: the dialog stays
// open, and a Cancel once the state is free puts them back. (A typed
// scaling waits for the state instead, as every key does.)
TEST_F(AcquisitionAboutTest, ChangesAreRefusedWhileRunningWorkKeepsTheState) {
  struct Case {
    const char* what;
    const char* reason;
    std::function<void(Dialog&)> act;
  } cases[] = {
      {"Recalculate", "recalculate the channel order", [](Dialog& d) { d.user_press(id_recalculate); }},
      {"Linear", "put the channels in linear order", [](Dialog& d) { d.user_press(id_linear); }},
      {"Cancel", "cancel the changes", [](Dialog& d) { d.user_press(id_cancel); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    responder_.expect_message_box(platform::answer_yes, "Are you sure?");
    responder_.expect_message_box(platform::answer_ok, std::string("Running work is changing the sorting state; ") +
                                                           c.reason + " when it has finished");
    run([&c](Dialog& d) {
      d.user_press(id_change);
      // An order and a scaling of the dialog's own, which Cancel would undo.
      d.user_set_text(id_angle, "90");
      d.user_press(id_recalculate);
      d.user_set_text(id_uv_per_bit, "0.25");
      const std::vector<int32_t> order(&channel_order[1], &channel_order[1] + 64);
      ASSERT_NE(order[1], 2);
      {
        HeldSortingState held;
        c.act(d);
        EXPECT_TRUE(d.is_running()) << "the dialog stays open";
        EXPECT_FLOAT_EQ(uv_per_bit, 0.25f);
        EXPECT_EQ(std::vector<int32_t>(&channel_order[1], &channel_order[1] + 64), order);
        EXPECT_FLOAT_EQ(std::stof(d.get_text(id_uv_per_bit)), 0.25f) << "the box shows the scaling in effect";
      }
      d.user_press(id_cancel);
      EXPECT_FALSE(d.is_running());
    }, false);
    EXPECT_FLOAT_EQ(uv_per_bit, 0.2f) << "Cancel with the state free puts the scaling back";
    for (int32_t k = 1; k <= 64; ++k) ASSERT_EQ(channel_order[k], k) << k;
  }
}

TEST_F(AcquisitionAboutTest, ChannelOrder) {
  // A 2-column grid in plain order; angle 0 orders by y and within a row
  // by x, which this grid already is; 90 orders by x first.
  run([](Dialog& d) {
    d.user_set_text(id_angle, "200");  // out of range: ignored
    EXPECT_EQ(d.get_int(id_angle_spin), 15);
    d.user_set_text(id_angle, "90");
    EXPECT_EQ(d.get_int(id_angle_spin), 90);
    d.user_press(id_recalculate);
    EXPECT_NE(channel_order[2], 2);
    d.user_set_text(id_channel, "2");
    const std::string moved = d.get_text(id_sort_order);
    EXPECT_NE(moved, "   2");
    d.user_press(id_linear);
    for (int32_t k = 1; k <= 64; ++k) EXPECT_EQ(channel_order[k], k);
    EXPECT_EQ(d.get_text(id_sort_order), "   2");
    d.user_press(id_recalculate);
  }, false);
  // Cancel restores the order that held at opening.
  for (int32_t k = 1; k <= 64; ++k) EXPECT_EQ(channel_order[k], k) << k;

  run([](Dialog& d) {
    d.user_set_text(id_angle, "90");
    d.user_press(id_recalculate);
  }, true);
  EXPECT_NE(channel_order[2], 2);  // OK keeps it
}

TEST_F(AcquisitionAboutTest, NoRecording) {
  n_samples = 0;
  responder_.expect_message_box(platform::answer_ok, "No recording data in memory");
  acquisition_properties_dialog();
}

// The resident set from /proc/self/status (kB), read apart from the
// program's own reading of /proc/self/statm.
double status_resident_gb() {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind("VmRSS:", 0) == 0) return std::stod(line.substr(6)) * 1024.0 / 1.0e9;
  return -1.0;
}

// "currently allocated memory" is the memory the program occupies (its
// resident set), not an estimate from the recording's size: 64 channels of
// 10 minutes at 30 kHz would have been estimated at 2 GB whatever was in
// memory. 150 MB taken and touched show in it.
TEST_F(AcquisitionAboutTest, AllocatedMemoryIsWhatTheProgramOccupies) {
  n_channels = 64;
  n_samples = 18000000;
  const double before = status_resident_gb();
  ASSERT_GT(before, 0.0);
  EXPECT_NEAR(std::stod(allocated_memory_text()), before, 0.11);
  {
    std::unique_ptr<char[]> block(new char[size_t(150) * 1000 * 1000]);
    for (size_t k = 0; k < size_t(150) * 1000 * 1000; k += 4096) block[k] = char(k + 1);
    const double after = status_resident_gb();
    EXPECT_NEAR(after - before, 0.15, 0.03) << "the test's own reading";
    EXPECT_NEAR(std::stod(allocated_memory_text()), after, 0.11);
    EXPECT_EQ(allocated_memory_text().size(), 4u);
  }
  n_channels = 0;
  n_samples = 0;
  for (auto [gb, shown] : std::vector<std::pair<double, float>>{{2.25, 2.3f}, {2.24, 2.2f}, {0.05, 0.1f}, {0.0, 0.0f}})
    EXPECT_FLOAT_EQ(gigabytes_one_decimal(gb), shown) << gb;
}

TEST_F(AcquisitionAboutTest, AboutBox) {
  n_channels = 0;
  n_samples = 0;
  max_pe_events = 0;
  responder_.expect_dialog(about_box_dialog_id, [&](Dialog& d) {
    EXPECT_EQ(d.get_text(1004), "5.00 ");
    EXPECT_EQ(d.get_text(1057), folder_.string());
    EXPECT_EQ(d.get_text(1005), "50000000");
    EXPECT_EQ(d.get_text(1006), "n/a");
    EXPECT_EQ(d.get_text(1030), "    4000");
    EXPECT_EQ(d.get_text(1035), "    4096");
    EXPECT_EQ(d.get_text(1047), "      50");
    EXPECT_EQ(d.get_text(1052), "     151");
    // The memory the program occupies, read here from /proc/self/status:
    // one decimal in 4 characters, within the rounding and what the
    // process may have taken between the two readings.
    const std::string allocated = d.get_text(1054);
    EXPECT_EQ(allocated.size(), 4u) << allocated;
    EXPECT_NEAR(std::stod(allocated), status_resident_gb(), 0.11) << allocated;
    // The processors this process may run on (a process confined to some
    // of the machine's, as under a container's or taskset's limit, counts
    // those), in 4 characters.
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    ASSERT_EQ(::sched_getaffinity(0, sizeof(allowed), &allowed), 0);
    const std::string usable = std::to_string(CPU_COUNT(&allowed));
    EXPECT_EQ(d.get_text(1055), std::string(4 - usable.size(), ' ') + usable);
    // The icon in the top left corner is a picture, not a blank swatch.
    const platform::ControlState icon = d.control(1100);
    ASSERT_TRUE(icon.image);
    EXPECT_EQ(icon.image->width, 30);
    EXPECT_EQ(icon.image->height, 30);
    std::set<uint32_t> colours(icon.image->pixels.begin(), icon.image->pixels.end());
    EXPECT_GE(colours.size(), 4u);  // background, trace and three units
    d.user_press(1081);  // acknowledgements, then back in the About box
    EXPECT_TRUE(d.is_running());
    d.user_press(1067);  // system information
    d.user_press(1014);  // support
    d.user_press(1);
  });
  responder_.expect_dialog(173, [](Dialog& h) {
    EXPECT_EQ(h.title(), "About Brindlewick");
    EXPECT_EQ(h.get_text(1005), "Acknowledgements");
    EXPECT_GT(h.get_text(1004).size(), 200u);
    EXPECT_LE(h.get_text(1004).size(), 1400u);
    h.user_press(1);
  });
  responder_.expect_dialog(173, [](Dialog& h) {
    EXPECT_EQ(h.title(), "System Info");
    const std::string text = h.get_text(1004);
    for (const char* part : {"Processor: ", "Logical processors: ", "Physical memory: ", "Operating system: "})
      EXPECT_NE(text.find(part), std::string::npos) << part << " in " << text;
    h.user_press(1);
  });
  show_about_box();
  const auto urls = fe_.opened_urls();
  ASSERT_EQ(urls.size(), 1u);
  EXPECT_EQ(urls[0], std::string("mailto:") + support_address + "?subject=Question%20about%20Brindlewick");
}

TEST_F(AcquisitionAboutTest, GettingStartedPage) {
  // The page in the program folder, its path quoted into one URL.
  EXPECT_EQ(file_url("/a b/it's \"x\"%.htm"), "file:///a%20b/it%27s%20%22x%22%25.htm");
  const fs::path page = folder_ / "bw_getting_started.htm";
  std::ofstream(page) << "<html></html>";
  show_getting_started();
  ASSERT_EQ(fe_.opened_urls().size(), 1u);
  EXPECT_EQ(fe_.opened_urls()[0], file_url(page.string()));

  // Nothing opens it: one box, and the page was tried once.
  NoBrowserFrontEnd none{&responder_};
  platform::set_front_end(&none);
  // The message names the page, not its folder.
  responder_.expect_message_box(platform::answer_ok, "Cannot find browser to open bw_getting_started.htm");
  show_getting_started();
  EXPECT_EQ(none.tried.size(), 1u);
  platform::set_front_end(&fe_);
  const auto seen = responder_.seen();
  ASSERT_FALSE(seen.empty());
  EXPECT_EQ(seen.back().caption, "Brindlewick");
}

TEST_F(AcquisitionAboutTest, GettingStartedShipsBesideTheProgram) {
  // Without a copy in the program folder the page beside the executable is
  // used when there is one, else the program folder's name is given.
  const std::string path = help_page_path("bw_getting_started.htm");
  const fs::path exe_copy = fs::read_symlink("/proc/self/exe").parent_path() / "bw_getting_started.htm";
  if (fs::exists(exe_copy)) EXPECT_EQ(path, exe_copy.string());
  else EXPECT_EQ(path, (folder_ / "bw_getting_started.htm").string());
}

// The process monitor: asked for each time; the run log says whether it
// started (1) or not (0).
TEST_F(AcquisitionAboutTest, TaskManagerSaysWhetherItStarted) {
  platform::run_log_clear();
  start_task_manager();
  fe_.set_system_monitor_answer(true);
  start_task_manager();
  EXPECT_EQ(platform::run_log_lines(), (std::vector<std::string>{"Task manager 0", "Task manager 1"}));
  EXPECT_EQ(fe_.system_monitor_requests(), 2);
}

}  // namespace
