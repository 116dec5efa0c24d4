// What the program writes, its own readers take back. Driven by the one
// declaration of readable ranges (core/setting_ranges): every setting the
// parameter file, the preferences file, work files and the two state files
// carry is set, one at a time, to each end of its declared range (the ends
// the program can give it), the files are written as the program writes
// them (the settings files at exit, Save work file, the autosave and the
// restart file) and read back with the program's readers: no value is
// refused or changed, and no line says one was (only the parameter file's
// own corrections apply, as they do to any value). A second test checks
// that the values the program's own controls and rules produce lie within
// the declared ranges, and comes back the same way.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <limits>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "scratch_program_folder.h"
#include "app/open_recording.h"
#include "app/reader_thread.h"
#include "app/settings_files.h"
#include "app/close_recording.h"
#include "conditioning/filter_settings.h"
#include "core/cluster_arrays.h"
#include "core/display_settings.h"
#include "core/program_state.h"
#include "core/recording_model.h"
#include "core/split_settings.h"
#include "core/setting_ranges.h"
#include "core/template_settings.h"
#include "detection/detection_settings.h"
#include "graphics/window_layout.h"
#include "persistence/demo_recording.h"
#include "persistence/state_files.h"
#include "persistence/work_file_items.h"
#include "persistence/work_file_reader.h"
#include "persistence/work_file_writer.h"
#include "platform/gui_thread.h"
#include "platform/headless/headless.h"
#include "platform/platform.h"
#include "resources.h"

namespace fs = std::filesystem;

namespace {

// Answers OK, and closes the Messages dialog of a recording being read.
class Answerer : public platform::headless::Responder {
 public:
  std::vector<std::string> boxes;
  int on_message_box(const platform::MessageBoxRequest& r) override {
    boxes.push_back(r.caption + ": " + r.text);
    return platform::answer_ok;
  }
  platform::FileDialogAnswer on_file_dialog(const platform::FileDialogRequest&) override { return {}; }
  bool on_choose_colour(uint32_t&) override { return false; }
  void on_modal_dialog(platform::Dialog& d) override {
    EXPECT_TRUE(platform::pump_until([&] { return d.is_enabled(id_messages_ok); }, std::chrono::seconds(60)));
    d.user_press(id_messages_ok);
  }
};

// A setting one of the files carries: where it lives, how it is stored and
// its declared range.
struct Carried {
  std::string name;
  void* home = nullptr;
  char kind = 'r';  // 'i' integer (or colour), 'r' real, 'l' logical
  const SettingRange* range = nullptr;
  bool in_work_file = false;
};

double value_of(const Carried& c) {
  switch (c.kind) {
    case 'i': return double(*static_cast<int32_t*>(c.home));
    case 'l': return *static_cast<bool*>(c.home) ? 1.0 : 0.0;
    default: return double(*static_cast<float*>(c.home));
  }
}

void set_value(const Carried& c, double v) {
  switch (c.kind) {
    case 'i': *static_cast<int32_t*>(c.home) = int32_t(int64_t(v)); break;
    case 'l': *static_cast<bool*>(c.home) = v != 0.0; break;
    default: *static_cast<float*>(c.home) = float(v); break;
  }
}

// The items a version 8 file holds (the older versions' own flags are
// carried by the parameter file only).
std::vector<size_t> written_by_version_8() {
  std::set<size_t> v8 = {size_t(work_file::item_index("recording_format"))};
  for (const std::vector<int>* g : {&work_file::group_a(), &work_file::group_b(), &work_file::group_c(),
                                    &work_file::group_d(), &work_file::group_e(), &work_file::template_shift_flags()})
    for (int i : *g) v8.insert(size_t(i));
  return {v8.begin(), v8.end()};
}

// Every setting of the three tables, once each (by where it lives).
std::vector<Carried> carried_settings() {
  std::vector<Carried> out;
  std::map<void*, size_t> seen;
  auto add = [&](const std::string& name, void* home, char kind, const SettingRange* r, bool work) {
    auto it = seen.find(home);
    if (it != seen.end()) {
      out[it->second].in_work_file = out[it->second].in_work_file || work;
      return;
    }
    seen[home] = out.size();
    out.push_back({name, home, kind, r, work});
  };
  for (const auto& layout : {parameter_file_layout(), prefs_file_layout()})
    for (const SettingsItemInfo& it : layout) {
      if (it.kind == 'm') continue;
      add(it.name, it.home, it.kind == 'c' ? 'i' : it.kind, &setting_range(it.setting), false);
    }
  const auto& items = work_file::scalar_items();
  for (size_t i : written_by_version_8()) {
    const work_file::ScalarItem& it = items[i];
    const char kind = it.type == work_file::ItemType::i32 ? 'i' : it.type == work_file::ItemType::b32 ? 'l' : 'r';
    add(it.name, it.home, kind, it.range, true);
  }
  return out;
}

// Lines that say a value read was not taken as it was.
bool says_a_value_was_refused(const std::string& line) {
  for (const char* mark : {" kept", "is outside", "out of range", "Work file value", "lies after", "not a number"})
    if (line.find(mark) != std::string::npos) return true;
  return false;
}

class ReadableSettings : public ::testing::Test {
 protected:
  ScratchProgramFolder scratch_{"bw_readable"};
  const fs::path folder_ = scratch_.path();

  void SetUp() override {
    program_folder_writable = true;
    resources::register_dialog_templates();
    platform::set_front_end(&fe_);
    install_format_readers();
    allow_autosaves();
    close_recording();
    const std::string demo = (folder_ / "demo.tsf").string();
    ASSERT_TRUE(write_demo_recording(demo));
    bool exists = false;
    open_recording_file(demo, exists);
    ASSERT_EQ(last_read_outcome.load(), ReadOutcome::completed);
    ASSERT_GT(n_clusters, 1);
    counts_ = {n_clusters, n_channels, sampling_frequency};
    // Windows are not fitted into a screen here (that is the desktop's
    // convention, which the reader keeps; nothing is lost by it).
    window_layout.client_width = window_layout.client_height = 0;
    baseline_params_ = encode_parameter_file();
    baseline_prefs_ = encode_prefs_file();
    baseline_scalars_.capture();
  }
  void TearDown() override {
    platform::wait_for_workers(10000);
    close_recording();
    platform::set_front_end(nullptr);
  }

  void back_to_baseline() {
    decode_prefs_file(baseline_prefs_);
    decode_parameter_file(baseline_params_);
    baseline_scalars_.apply();
  }

  // Sets the setting to v, and the settings kept in order with it (the
  // window's start never after its end) so that the order holds.
  void set_with_order(const std::vector<Carried>& all, const Carried& c, double v) {
    set_value(c, v);
    for (const Carried& o : all) {
      if (c.range->not_above && std::strcmp(o.range->name, c.range->not_above) == 0 && value_of(o) < v)
        set_value(o, v);
      if (o.range->not_above && std::strcmp(o.range->not_above, c.range->name) == 0 && value_of(o) > v)
        set_value(o, v);
    }
  }

  // Writes every file from the settings in memory and reads each back onto
  // the baseline: the values come back as they were written (the parameter
  // file's corrections applied) and nothing is said about them.
  void round_trip(const std::string& what) {
    SCOPED_TRACE(what);
    ASSERT_TRUE(save_parameters_file());
    ASSERT_TRUE(save_prefs_file());
    std::string error;
    const std::string work = (folder_ / "state.wrk").string();
    ASSERT_TRUE(write_work_file_v8(work, error)) << error;
    ASSERT_EQ(save_autorecover(), StateSaveOutcome::saved);
    ASSERT_TRUE(save_restart_state());
    work_file::ScalarImage expected_scalars;
    expected_scalars.capture();
    correct_parameter_values();
    const std::vector<uint8_t> expected_params = encode_parameter_file(), expected_prefs = encode_prefs_file();

    back_to_baseline();
    platform::run_log_clear();
    bool missing = true;
    read_prefs_file(missing);
    read_parameters_file();
    EXPECT_FALSE(missing);
    for (const std::string& l : platform::run_log_lines()) ADD_FAILURE() << "settings files: " << l;
    EXPECT_EQ(encode_parameter_file(), expected_params) << "bw_parameters.sav";
    EXPECT_EQ(encode_prefs_file(), expected_prefs) << "bw_prefs.sav";

    for (const std::string& file : {work, program_file(autorecover_file_name), program_file(restart_file_name)}) {
      back_to_baseline();
      platform::run_log_clear();
      bool ok = false, declined = false;
      std::string reason;
      std::vector<std::string> changes;
      read_work_file(file, ok, declined, reason, &changes);
      ASSERT_TRUE(ok) << file << ": " << reason;
      for (const std::string& c : changes) ADD_FAILURE() << file << ": " << c;
      for (const std::string& l : platform::run_log_lines())
        if (says_a_value_was_refused(l)) ADD_FAILURE() << file << ": " << l;
      work_file::ScalarImage got;
      got.capture();
      const auto& items = work_file::scalar_items();
      for (size_t i : written_by_version_8())
        EXPECT_EQ(setting_value_text(*items[i].range, got.words[i]),
                  setting_value_text(*items[i].range, expected_scalars.words[i]))
            << file << ": " << items[i].name;
    }
    back_to_baseline();
  }

  RangeCounts counts_;
  std::vector<uint8_t> baseline_params_, baseline_prefs_;
  work_file::ScalarImage baseline_scalars_;
  Answerer answerer_;
  platform::headless::HeadlessFrontEnd fe_{&answerer_};
};

// Every setting the files carry has a declared range, and what the program
// holds at start lies in it.
TEST_F(ReadableSettings, EveryCarriedSettingIsDeclaredAndItsStartValueReadable) {
  const std::vector<Carried> all = carried_settings();
  EXPECT_GT(all.size(), 180u);
  for (const Carried& c : all) {
    ASSERT_NE(c.range, nullptr) << c.name;
    EXPECT_TRUE(setting_value_readable(*c.range, value_of(c), counts_)) << c.name << " = " << value_of(c);
  }
}

// Each end of each setting's range, one setting at a time, through every
// file: nothing refused, nothing changed.
TEST_F(ReadableSettings, EachEndOfEverySettingComesBackFromEveryFile) {
  const std::vector<Carried> all = carried_settings();
  int trips = 0;
  for (const Carried& c : all) {
    for (double v : {lowest_setting_value(*c.range, counts_), highest_setting_value(*c.range, counts_)}) {
      ASSERT_TRUE(setting_value_readable(*c.range, v, counts_)) << c.name << " " << v;
      set_with_order(all, c, v);
      round_trip(c.name + " = " + std::to_string(v));
      ++trips;
      if (::testing::Test::HasFatalFailure()) return;
    }
  }
  EXPECT_EQ(trips, int(2 * all.size()));
}

// Values the program's own controls and rules give, each of which the
// readers refused before: they lie in the declared ranges and come back.
TEST_F(ReadableSettings, ValuesTheProgramProducesComeBack) {
  struct Produced {
    const char* setting;
    double value;
    const char* by;
  };
  const Produced produced[] = {
      {"template_window_start_ms", 0.05, "the Autosort up-downs at start = end (1 sample at 20 kHz)"},
      {"template_window_end_ms", 0.05, "the Autosort up-downs at start = end"},
      {"spatial_smooth_radius", 16000.0, "the Transform up-down at its top"},
      {"starting_sigma", 10242.0, "the Strategy up-down at its top"},
      {"fixed_split_sigma", 11000.0, "typed into the View dialog"},
      {"fixed_split_sigma", 10242.0, "a trial's sigma from the largest starting sigma"},
      {"distinct_correlation_threshold", 1.005, "typed into the Strategy dialog"},
      {"high_pass_f0", 320.0, "the Transform up-down at its top"},
      {"voltage_channel_spacing", 560.0, "the layout of a 2-channel recording in a 1200-pixel window"},
      {"voltage_channel_spacing", 1120.0, "the layout of a 1-channel recording in a 1200-pixel window"},
      {"vertical_axis_length_uv", 0.0, "the View dialog's scale rule for templates below 10 uV"},
      {"sorted_display_ms_scale", 299999.0, "autoscale of a very short template window"},
      {"sorted_display_voltage_axis", 0.0, "autoscale of a largest peak of 15 uV"},
      {"recording_format", 0.0, "a command-line file of unknown type"},
      {"lockout_time_ms", 0.0, "Start reading the lockout box with no range"},
      {"lockout_time_ms", -1.0, "Start reading the lockout box with no range"},
      {"pc_scatter_scale_x", 2.0e6, "an ellipse marking with a PC display scale typed in the Preferences"},
      {"vertical_axis_length_uv", 107374182350.0, "the View dialog's scale rule at 1e34 uV per bit"},
      {"pixels_per_uv", 7.5e-35, "the View dialog's scale rule at 1e34 uV per bit"},
      {"sorted_display_voltage_axis", 2147483647.0, "autoscale at 1e34 uV per bit"},
      {"sorted_display_uv_scale", 7.5e-35, "autoscale at 1e34 uV per bit"},
  };
  const std::vector<Carried> all = carried_settings();
  for (const Produced& p : produced) {
    const Carried* c = nullptr;
    for (const Carried& o : all)
      if (o.range->name == std::string(p.setting)) c = &o;
    ASSERT_NE(c, nullptr) << p.setting;
    EXPECT_TRUE(setting_value_readable(*c->range, p.value, counts_)) << p.setting << " " << p.value << " (" << p.by
                                                                      << ")";
    set_with_order(all, *c, p.value);
    round_trip(std::string(p.setting) + " = " + std::to_string(p.value) + " (" + p.by + ")");
  }
  // Start and end together: the window of one sample the up-downs give.
  template_window_start_ms = template_window_end_ms = 0.05f;
  round_trip("the template window 0.05 to 0.05 ms");
}

// A value a rule of the program gives, held within its setting's range:
// the nearer end outside it, the lower end for no number, and above an open
// end at 0 the smallest normal real (a denormal reads back as 0).
TEST(SettingRanges, ValuesHeldWithinASettingsRange) {
  struct Case {
    const char* setting;
    double value, held;
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const Case cases[] = {
      {"sorted_display_voltage_axis", 107374182300.0, 2147483647.0},
      {"sorted_display_voltage_axis", -50.0, 0.0},
      {"sorted_display_voltage_axis", 350.0, 350.0},
      {"vertical_axis_length_uv", -107374182400.0, 0.0},
      {"vertical_axis_length_uv", 1.0e39, double(std::numeric_limits<float>::max())},
      {"pixels_per_uv", 0.0, 1.17549435082228750797e-38},
      {"pixels_per_uv", 1.0e-40, 1.17549435082228750797e-38},
      {"pixels_per_uv", nan, 1.17549435082228750797e-38},
      {"pixels_per_uv", 0.25, 0.25},
      {"sorted_display_line_thickness", 35.0, 20.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.setting) + " " + std::to_string(c.value));
    const double held = held_in_setting_range(c.setting, c.value);
    EXPECT_EQ(held, c.held);
    EXPECT_TRUE(setting_value_readable(setting_range(c.setting), held));
  }
}

// Values beyond what the program can give are still refused, each with its
// line, and the value before the read is kept.
TEST_F(ReadableSettings, ValuesBeyondTheRangesAreRefusedAndSaid) {
  template_window_start_ms = 0.5f;
  template_window_end_ms = -0.5f;  // an older program's typed window
  n_pc_dimensions = 9;
  ASSERT_TRUE(save_parameters_file());
  std::string error;
  const std::string work = (folder_ / "odd.wrk").string();
  ASSERT_TRUE(write_work_file_v8(work, error)) << error;
  back_to_baseline();
  platform::run_log_clear();
  read_parameters_file();
  EXPECT_EQ(template_window_start_ms, -0.8f);
  EXPECT_EQ(template_window_end_ms, 0.8f);
  EXPECT_EQ(n_pc_dimensions, 2);
  std::vector<std::string> lines = platform::run_log_lines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], "bw_parameters.sav: n_pc_dimensions = 9 is outside 2..5; 2 kept");
  EXPECT_EQ(lines[1],
            "bw_parameters.sav: template_window_start_ms = 0.5 lies after template_window_end_ms = -0.5; -0.800000012 "
            "and 0.800000012 kept");
  bool ok = false, declined = false;
  std::string reason;
  std::vector<std::string> changes;
  read_work_file(work, ok, declined, reason, &changes);
  ASSERT_TRUE(ok) << reason;
  EXPECT_EQ(template_window_start_ms, -0.8f);
  EXPECT_EQ(template_window_end_ms, 0.8f);
  ASSERT_EQ(changes.size(), 2u);
  EXPECT_EQ(changes[0], "n_pc_dimensions (9) is outside 2..5; the value in memory (2) is kept");
  EXPECT_EQ(changes[1],
            "template_window_start_ms (0.5) lies after template_window_end_ms (-0.5); the values in memory "
            "(-0.800000012 and 0.800000012) are kept");
}

// A noise window below 1 s (an earlier build's box took 0.5 s as 0 and
// negative windows) is refused from the parameter file and the work file,
// as the box refuses it now, with the line that says so; the window in
// memory stays.
TEST_F(ReadableSettings, ANoiseWindowBelowOneSecondIsRefusedAndSaid) {
  for (int32_t secs : {0, -20}) {
    SCOPED_TRACE(secs);
    noise_window_secs = secs;
    ASSERT_TRUE(save_parameters_file());
    std::string error;
    const std::string work = (folder_ / "window.wrk").string();
    ASSERT_TRUE(write_work_file_v8(work, error)) << error;
    back_to_baseline();
    noise_window_secs = 20;
    platform::run_log_clear();
    read_parameters_file();
    EXPECT_EQ(noise_window_secs, 20);
    EXPECT_EQ(platform::run_log_lines(),
              std::vector<std::string>{"bw_parameters.sav: noise_window_secs = " + std::to_string(secs) +
                                       " is outside 1..2147483647; 20 kept"});
    bool ok = false, declined = false;
    std::string reason;
    std::vector<std::string> changes;
    read_work_file(work, ok, declined, reason, &changes);
    ASSERT_TRUE(ok) << reason;
    EXPECT_EQ(noise_window_secs, 20);
    EXPECT_EQ(changes, std::vector<std::string>{"noise_window_secs (" + std::to_string(secs) +
                                                ") is outside 1..2147483647; the value in memory (20) is kept"});
    back_to_baseline();
  }
}

// A parameter file that ends between the window's start and its end (an
// older, shorter file, or one cut off): the start read is still held against
// the end in use, which the file does not replace.
TEST_F(ReadableSettings, AWindowStartWithoutItsEndInTheFileIsHeldAgainstTheEndInUse) {
  template_window_start_ms = 40.0f;
  template_window_end_ms = 50.0f;
  ASSERT_TRUE(save_parameters_file());
  const std::filesystem::path file = std::filesystem::path(program_folder) / "bw_parameters.sav";
  size_t start_at = 0;
  bool found = false;
  for (const SettingsItemInfo& it : parameter_file_layout()) {
    if (std::string(it.name) == "template_window_start_ms") {
      found = true;
      break;
    }
    start_at += 4;
  }
  ASSERT_TRUE(found);
  std::filesystem::resize_file(file, start_at + 4);
  back_to_baseline();
  platform::run_log_clear();
  read_parameters_file();
  EXPECT_EQ(template_window_start_ms, -0.8f);
  EXPECT_EQ(template_window_end_ms, 0.8f);
  std::string which;
  EXPECT_TRUE(parameter_values_in_range(&which)) << which;
  const std::vector<std::string> lines = platform::run_log_lines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0],
            "bw_parameters.sav: template_window_start_ms = 40 lies after template_window_end_ms = 0.800000012; "
            "-0.800000012 and 0.800000012 kept");
}

}  // namespace
