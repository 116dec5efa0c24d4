// A refused typing leaves everything as it was, in every typed box of every
// dialog: with the 64-channel demo open (its spikes as clusters), each
// dialog is opened through its command, and into each box that takes what
// is typed a person types a value the box takes (a key that is taken at
// once) and then a key that makes the text refused. Afterwards the settings
// (both files' bytes), what is derived from them (the interpolation table),
// the current cluster, every control of the dialog but the typed box, and
// every window (its title, size and picture) are exactly as they were before
// the typing began; the typed box shows what was typed, refused, with its
// reason. Both menu layouts: the development layout's dialogs are run too,
// and every dialog is run with the program in each layout.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <utility>

#include "../core/lock_holder.h"
#include "scratch_program_folder.h"
#include "sweeping_answers.h"
#include "app/close_recording.h"
#include "app/command_table.h"
#include "app/open_recording.h"
#include "app/reader_thread.h"
#include "app/settings_files.h"
#include "autosort/status_lists.h"
#include "core/cluster_arrays.h"
#include "core/display_settings.h"
#include "core/message_log.h"
#include "core/pair_lists.h"
#include "core/program_state.h"
#include "core/recording_model.h"
#include "detection/channel_noise.h"
#include "detection/detection_settings.h"
#include "numerics/sinc_interpolation.h"
#include "numerics/text_parsing.h"
#include "persistence/demo_recording.h"
#include "platform/gui_thread.h"
#include "platform/headless/headless.h"
#include "platform/platform.h"
#include "resources.h"

namespace fs = std::filesystem;
using platform::Dialog;

namespace {

// What the program keeps that a typing may change, other than the dialog's
// controls and windows.
std::string program_state() {
  const std::vector<uint8_t> p = encode_parameter_file(), q = encode_prefs_file();
  std::string s(p.begin(), p.end());
  s.append(q.begin(), q.end());
  s.append(reinterpret_cast<const char*>(sinc_kernel.data()), sizeof(float) * sinc_kernel.size());
  // The near-channel lists, made from the lockout distance.
  for (int32_t c = 1; c <= n_channels; ++c) {
    const int32_t n = near_channel_count(c);
    s.append(reinterpret_cast<const char*>(&n), sizeof n);
    for (int32_t j = 1; j <= n; ++j) {
      const int32_t k = std::as_const(near_channels)(c, j);
      s.append(reinterpret_cast<const char*>(&k), sizeof k);
    }
  }
  s.append(reinterpret_cast<const char*>(&current_cluster), sizeof current_cluster);
  return s;
}

std::string describe(const platform::ControlState& c) {
  std::ostringstream o;
  o << "value " << c.value << " range " << c.min << ".." << c.max << " step " << c.step << " text \"" << c.text
    << "\" items";
  for (const std::string& i : c.items) o << " |" << i;
  o << " enabled " << c.enabled << " visible " << c.visible << " colour " << c.colour_bgr << " top " << c.top_index
    << " refusal \"" << c.refusal << "\" refused " << c.refused;
  if (c.image) {
    o << " image " << c.image->width << "x" << c.image->height << " ";
    uint64_t h = 1469598103934665603ull;
    for (uint32_t px : c.image->pixels) h = (h ^ px) * 1099511628211ull;
    o << h;
  }
  return o.str();
}

// Every control of the dialog but one, by id.
std::map<int, std::string> controls_of(const Dialog& d, int except) {
  std::map<int, std::string> out;
  for (const platform::ControlTemplate& t : d.tmpl()->controls)
    if (t.id != -1 && t.id != except) out[t.id] = describe(d.control(t.id));
  return out;
}

struct Window {
  std::string title;
  platform::Canvas canvas;
};

std::map<int, Window> windows() {
  std::map<int, Window> out;
  for (int u : platform::open_units())
    if (u != 0) out[u] = Window{platform::unit_title(u), platform::copy_unit_canvas(u)};
  return out;
}

// Where two program states first differ (the part named).
std::string state_difference(const std::string& a, const std::string& b) {
  if (a == b) return "";
  const size_t params = encode_parameter_file().size(), prefs = encode_prefs_file().size();
  const size_t kernel = sizeof(float) * sinc_kernel.size();
  size_t i = 0;
  while (i < std::min(a.size(), b.size()) && a[i] == b[i]) ++i;
  if (i < params) return "parameter file byte " + std::to_string(i);
  if (i < params + prefs) return "preferences file byte " + std::to_string(i - params);
  if (i < params + prefs + kernel) return "interpolation table entry " + std::to_string((i - params - prefs) / 4);
  if (i + sizeof current_cluster < std::max(a.size(), b.size())) return "near-channel lists";
  return "current cluster";
}

// Answers every question with OK and, in each dialog a command opens, types
// into every box that takes what is typed.
class Typist : public SweepingAnswers {
 public:
  std::map<int, int> boxes_typed;  // by dialog: boxes where a first key was taken
  std::vector<std::string> not_taken;  // boxes where no key was taken
  // What a dialog's controls are given before its boxes are typed into
  // (a state other than the one it opens with).
  std::map<int, std::function<void(Dialog&)>> prepare;

  void on_modal_dialog(Dialog& d) override {
    if (closed_as_messages(d)) return;
    if (depth_ == 0 && prepare.count(d.template_id())) {
      prepare[d.template_id()](d);
      settle();
    }
    if (depth_++ == 0) sweep(d);
    --depth_;
    EXPECT_TRUE(platform::pump_until([&] { return !d.busy(); }, std::chrono::seconds(60)));
    d.user_cancel();
    if (d.is_running()) d.close(2);
  }

 private:
  int depth_ = 0;

  static void settle() {
    platform::wait_for_workers(10000);
    platform::pump_until([] { return false; }, std::chrono::milliseconds(20));
  }

  void sweep(Dialog& d) {
    settle();
    for (const platform::ControlTemplate& c : d.tmpl()->controls) {
      if (c.kind != platform::ControlKind::edit || c.read_only || c.multiline || !d.is_enabled(c.id) ||
          !d.control(c.id).visible || !d.has_callback(c.id))
        continue;
      type_into(d, c.id);
    }
  }

  // Candidates for a first key that the box takes: a value other than the
  // one it shows.
  static std::vector<std::string> first_keys(const std::string& shown) {
    std::vector<std::string> keys;
    float now = 0.0f;
    const bool shows_number = parse_single_number(shown, now);
    for (const char* k : {"1", "2", "3", "5", "7", "9", "4", "6", "8", "0", "10", "20", "50", "60", "100", "200",
                          "500", "1000", "0.5", "0.2", "0.1", "0.05", "-1"}) {
      float v = 0.0f;
      parse_single_number(k, v);
      if (shows_number && v == now) continue;
      keys.push_back(k);
    }
    return keys;
  }

  void type_into(Dialog& d, int id) {
    const std::string where = "dialog " + std::to_string(d.template_id()) + " box " + std::to_string(id) + " (" +
                              d.box_name(id) + ")";
    SCOPED_TRACE(where);
    const std::string shown = d.get_text(id);
    const std::string state = program_state();
    const std::map<int, std::string> controls = controls_of(d, id);
    const std::map<int, Window> pictures = windows();
    const size_t asked = boxes.size();
    // Keys on the way that are refused change nothing; the first one taken
    // is followed by a key that makes the text refused.
    std::string taken;
    for (const std::string& k : first_keys(shown)) {
      d.user_type_text(id, k);
      settle();
      if (!d.is_refused(id)) {
        taken = k;
        break;
      }
    }
    if (taken.empty()) {
      not_taken.push_back(where);
      d.user_finish_text(id);
      d.set_text(id, shown);
      settle();
      return;
    }
    ++boxes_typed[d.template_id()];
    const std::string typed = taken + "x";
    d.user_type_text(id, typed);
    d.user_finish_text(id);
    settle();
    EXPECT_EQ(d.get_text(id), typed);
    EXPECT_TRUE(d.is_refused(id)) << d.refusal(id);
    EXPECT_EQ(d.refusal(id).rfind("Not taken: \"" + typed + "\"", 0), 0u) << d.refusal(id);
    EXPECT_EQ(state_difference(state, program_state()), "") << "after \"" << taken << "\" taken";
    const std::map<int, std::string> controls_after = controls_of(d, id);
    for (const auto& [cid, was] : controls) {
      const auto now = controls_after.find(cid);
      ASSERT_NE(now, controls_after.end());
      EXPECT_EQ(now->second, was) << "control " << cid << " after \"" << taken << "\" taken";
    }
    const std::map<int, Window> pictures_after = windows();
    std::set<int> units;
    for (const auto& [u, w] : pictures) units.insert(u);
    for (const auto& [u, w] : pictures_after) units.insert(u);
    for (int u : units) {
      const auto a = pictures.find(u), b = pictures_after.find(u);
      if (a == pictures.end() || b == pictures_after.end()) {
        ADD_FAILURE() << "window " << u << (a == pictures.end() ? " opened" : " closed") << " after \"" << taken
                      << "\" taken";
        continue;
      }
      EXPECT_EQ(b->second.title, a->second.title) << "window " << u;
      const platform::Canvas &x = a->second.canvas, &y = b->second.canvas;
      EXPECT_EQ(std::make_pair(y.width, y.height), std::make_pair(x.width, x.height)) << "window " << u;
      if (x.pixels != y.pixels && x.pixels.size() == y.pixels.size()) {
        size_t differ = 0;
        for (size_t i = 0; i < x.pixels.size(); ++i) differ += x.pixels[i] != y.pixels[i];
        ADD_FAILURE() << "window " << u << ": " << differ << " pixels differ after \"" << taken << "\" taken";
      }
    }
    EXPECT_EQ(boxes.size(), asked) << "typing asked a question: " << boxes.back();
    // The box as the program writes it again (nothing else changes).
    d.set_text(id, shown);
    d.set_refusal(id, "");
  }
};

class RefusedTyping : public DemoCommandsTest<Typist> {
 protected:
  RefusedTyping() : DemoCommandsTest("bw_refused_typing") {}
  void TearDown() override {
    DemoCommandsTest::TearDown();
    release_version = release_;
  }
  bool release_ = release_version;
};

TEST_F(RefusedTyping, EveryTypedBoxOfEveryDialogLeavesEverythingAsItWas) {
  struct Command {
    const char* routine;
    int dialog;
    std::function<void()> prepare = {};
  };
  const Command commands[] = {
      {"preferences_dialog", 164},
      {"acquisition_properties_dialog", 174},
      {"voltage_display_dialog", 101},
      {"sorted_waveforms_dialog", 144},
      {"transform_filter_dialog", 105},
      {"channel_check_dialog", 169},
      {"event_detection_dialog", 102},
      // Once more with a fixed threshold, whose box is in use only then.
      {"event_detection_dialog", 102, [] { threshold_mode = -1; }},
      {"autosort_dialog", 136},
      {"sorting_strategy_dialog", 172},
      {"view_clean_split_clusters", 108},
      {"compare_cluster_pairs_dialog", 109},
      {"cross_correlation_dialog", 158},
      {"realign_dialog", 119},
      {"spatiotemporal_view_dialog", 211},
      {"post_process_dialog", 141},
      {"manage_clusters", 122},
      {"isi_height_dialog", 163},
      {"acf_vs_time_dialog", 191},
      {"make_test_waveform_dialog", 137},
      {"hp_spectrum_dialog", 138},
      {"guided_merge_dialog", 142,
       make_first_pair_to_examine},
      {"amplitude_distribution_dialog", 168},
      {"export_event_noise", 902, [this] { answers_.file_answer = (folder_ / "noise 1.bin").string(); }},
      {"view_template_image", 212},
  };
  // View with cluster 3 shown, its template shifted (offset bar at 70) and
  // only labels 1 drawn; the voltage record at cluster 3's next event.
  answers_.prepare[108] = [](Dialog& d) {
    d.user_set_text(1004, "3");
    d.user_set_int(1061, 70);
    d.user_press(1196);
  };
  answers_.prepare[101] = [](Dialog& d) {
    d.user_set_text(1018, "3");
    d.user_set_int(1030, 40);
  };
  const int32_t mode = threshold_mode;
  for (const bool release : {true, false}) {
    SCOPED_TRACE(release ? "release layout" : "development layout");
    release_version = release;
    for (const Command& c : commands) {
      SCOPED_TRACE(c.routine);
      // The template image takes electrodes of at most 54 channels.
      open_demo(c.dialog == 212 ? 16 : 64);
      if (c.prepare) c.prepare();
      const int before = answers_.boxes_typed[c.dialog];
      run(c.routine);
      threshold_mode = mode;
      EXPECT_GT(answers_.boxes_typed[c.dialog], before) << "no box took a first key";
    }
  }
  std::string none;
  for (const std::string& b : answers_.not_taken) none += "\n" + b;
  std::cout << "boxes where no first key was taken:" << none << "\n";
}

// In the voltage display dialog, whose choices wait while the sorting
// state is busy: into the cluster box, showing cluster 3, a person types
// "1" (taken: a jump to cluster 1's next event) and then "19" (refused:
// there are fewer clusters). Typed while running work holds the state, the
// keys run once it is free as the same typing: the settings, the current
// cluster, the record's start and ring, the other controls and the
// windows are as before the typing, the box shows "19" refused with its
// reason, as when the same keys are typed with the state free.
class HeldTypist : public SweepingAnswers {
 public:
  bool hold = false;
  bool ran = false;
  std::string text, refusal;

  void on_modal_dialog(Dialog& d) override {
    if (closed_as_messages(d)) return;
    if (d.template_id() == voltage_dialog) type_into(d);
    EXPECT_TRUE(platform::pump_until([&] { return !d.busy(); }, std::chrono::seconds(60)));
    d.user_cancel();
    if (d.is_running()) d.close(2);
  }

 private:
  static constexpr int voltage_dialog = 101, cluster_box = 1018;

  static void settle() {
    platform::wait_for_workers(10000);
    platform::pump_until([] { return false; }, std::chrono::milliseconds(20));
  }
  static std::string shown_state() {
    std::string s = program_state();
    s.append(reinterpret_cast<const char*>(&voltage_display_start), sizeof voltage_display_start);
    s.append(reinterpret_cast<const char*>(&mark_selected_event), sizeof mark_selected_event);
    return s;
  }

  void type_into(Dialog& d) {
    ran = true;
    d.user_set_text(cluster_box, "3");
    d.user_set_int(1030, 40);
    settle();
    ASSERT_LT(n_clusters, 19);
    const std::string state = shown_state();
    const int32_t start = voltage_display_start;
    const std::map<int, std::string> controls = controls_of(d, cluster_box);
    const std::map<int, Window> pictures = windows();
    {
      std::unique_ptr<HeldSortingState> held;
      if (hold) held = std::make_unique<HeldSortingState>();
      d.user_type_text(cluster_box, "1");
      d.user_type_text(cluster_box, "19");
      d.user_finish_text(cluster_box);
      if (hold) {
        pump_briefly();
        EXPECT_TRUE(d.busy()) << "the keys ran while the state was held";
      }
    }
    ASSERT_TRUE(platform::pump_until([&] { return !d.busy(); }, std::chrono::seconds(10)));
    settle();
    text = d.get_text(cluster_box);
    refusal = d.refusal(cluster_box);
    EXPECT_TRUE(d.is_refused(cluster_box)) << refusal;
    EXPECT_EQ(state_difference(state, shown_state()), "");
    EXPECT_EQ(voltage_display_start, start);
    EXPECT_EQ(current_cluster, 3);
    EXPECT_EQ(controls_of(d, cluster_box), controls);
    const std::map<int, Window> after = windows();
    ASSERT_EQ(after.size(), pictures.size());
    for (const auto& [u, w] : pictures) {
      SCOPED_TRACE("window " + std::to_string(u));
      ASSERT_EQ(after.count(u), 1u);
      EXPECT_EQ(after.at(u).title, w.title);
      EXPECT_EQ(after.at(u).canvas.width, w.canvas.width);
      EXPECT_EQ(after.at(u).canvas.height, w.canvas.height);
      EXPECT_TRUE(after.at(u).canvas.pixels == w.canvas.pixels) << "the picture changed";
    }
  }
};

TEST_F(RefusedTyping, TypedWhileTheStateIsHeldInTheVoltageDisplayItLeavesAllAsItWasOnceFree) {
  HeldTypist typist;
  platform::set_front_end(nullptr);
  platform::headless::HeadlessFrontEnd fe{&typist};
  platform::set_front_end(&fe);
  std::string free_refusal;
  for (const bool hold : {false, true}) {
    SCOPED_TRACE(hold ? "typed while running work holds the state" : "typed with the state free");
    open_demo(64);
    typist.hold = hold;
    typist.ran = false;
    run("voltage_display_dialog");
    ASSERT_TRUE(typist.ran);
    EXPECT_EQ(typist.text, "19");
    EXPECT_EQ(typist.refusal.rfind("Not taken: \"19\"", 0), 0u) << typist.refusal;
    EXPECT_NE(typist.refusal.find("3 stays in use"), std::string::npos) << typist.refusal;
    if (!hold)
      free_refusal = typist.refusal;
    else
      EXPECT_EQ(typist.refusal, free_refusal);
  }
  platform::set_front_end(nullptr);
  platform::set_front_end(&fe_);
}

}  // namespace
