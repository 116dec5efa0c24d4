// Choices made in a dialog while the sorting state is busy give, once it is
// free, exactly what the same choices give with the state free: for every
// dialog whose choices wait for the state, the same steps are made with the
// state free, while running work keeps it, and while a paused run has lent
// it to readers only; the dialog's controls, the settings, the shared
// values and the windows' pictures end the same.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "../autosort/sorting_fixture.h"
#include "../core/lock_holder.h"
#include "change_control.h"
#include "acf/acf_dialog.h"
#include "acf/acf_settings.h"
#include "analyses/ampdist_state.h"
#include "analyses/amplitude_distribution_dialog.h"
#include "analyses/cross_correlation_dialog.h"
#include "analyses/isi_height_tool.h"
#include "app/acquisition_properties_dialog.h"
#include "app/settings_files.h"
#include "autosort/autosort_dialog.h"
#include "clustering/cluster_edits.h"
#include "core/autosort_settings.h"
#include "core/cluster_arrays.h"
#include "core/display_settings.h"
#include "core/event_list.h"
#include "core/method_names.h"
#include "core/open_dialogs.h"
#include "core/pair_lists.h"
#include "core/pair_match_list.h"
#include "core/pair_settings.h"
#include "core/preferences.h"
#include "core/recording_model.h"
#include "conditioning/hp_spectrum.h"
#include "detection/detection_run.h"
#include "core/review_settings.h"
#include "displays/sorted_waveforms.h"
#include "displays/sorted_waveforms_dialog.h"
#include "displays/spatiotemporal_view.h"
#include "displays/template_image.h"
#include "displays/voltage_dialog.h"
#include "pairs/compare_pairs_dialog.h"
#include "persistence/test_waveform_dialog.h"
#include "platform/gui_thread.h"
#include "platform/headless/headless.h"
#include "platform/platform.h"
#include "platform/questions.h"
#include "platform/run_log.h"
#include "platform/workers.h"
#include "resources.h"
#include "review/cluster_view_dialog.h"
#include "review/manage_clusters_dialog.h"
#include "templates/realign_dialog.h"

namespace {

// A dialog whose choices wait for the state, and steps to make in it.
struct WaitingDialog {
  const char* name;
  int template_id;
  void (*open)();
  // The steps, made one after another in the open dialog.
  std::function<void(platform::Dialog&)> steps;
  // What the dialog shows or keeps beyond its controls and the settings.
  std::function<std::string()> also;
  int close_with;
  // Made in the dialog before the steps, with the state free.
  std::function<void(platform::Dialog&)> before = {};
};

uint64_t fnv(const void* p, size_t n, uint64_t h = 1469598103934665603ull) {
  const auto* b = static_cast<const unsigned char*>(p);
  for (size_t i = 0; i < n; ++i) h = (h ^ b[i]) * 1099511628211ull;
  return h;
}

// Everything the steps may have changed, line by line.
std::vector<std::string> outcome(platform::Dialog& d, const WaitingDialog& w) {
  std::vector<std::string> lines;
  for (const platform::ControlTemplate& c : d.tmpl()->controls) {
    if (c.id == -1) continue;
    std::ostringstream o;
    o << "control " << c.id << ": " << d.get_int(c.id) << " \"" << d.get_text(c.id) << "\""
      << (d.is_enabled(c.id) ? "" : " (off)");
    lines.push_back(o.str());
  }
  const std::vector<uint8_t> p = encode_parameter_file(), q = encode_prefs_file();
  lines.push_back("parameter file " + std::to_string(fnv(p.data(), p.size())));
  lines.push_back("preferences file " + std::to_string(fnv(q.data(), q.size())));
  lines.push_back("current cluster " + std::to_string(current_cluster) + ", pair " + std::to_string(n_template1) +
                  " " + std::to_string(n_template2));
  for (int unit : platform::open_units()) {
    const platform::Canvas c = platform::copy_unit_canvas(unit);
    lines.push_back("window " + std::to_string(unit) + ": " +
                    std::to_string(fnv(c.pixels.data(), c.pixels.size() * sizeof(c.pixels[0]))));
  }
  if (w.also) lines.push_back(w.also());
  return lines;
}

class WaitingChoices : public ::testing::Test {
 protected:
  void SetUp() override {
    resources::register_dialog_templates();
    fill_method_name_tables();
    platform::set_front_end(&fe_);
    parameters_ = encode_parameter_file();
    prefs_ = encode_prefs_file();
  }
  void TearDown() override {
    EXPECT_TRUE(platform::wait_for_workers(30000));
    for (int unit : platform::open_units()) platform::close_unit(unit);
    decode_parameter_file(parameters_);
    decode_prefs_file(prefs_);
    platform::set_front_end(nullptr);
    clear_pair_match_list();
    clear_pair_status_lists();
    cluster_test::close_all();
  }
  // The same sorted recording, settings and windows for every run.
  void start_afresh() {
    for (int unit : platform::open_units()) platform::close_unit(unit);
    decode_parameter_file(parameters_);
    decode_prefs_file(prefs_);
    reset_acf_state();
    sorting_test::make_sorted_recording(true);
    ASSERT_EQ(n_clusters, 4);
    ASSERT_TRUE(ensure_pair_capacity(6));
    clear_pair_status_lists();
    n_bw_pairs = 6;
    const float overlap[] = {0.9f, 0.3f, 0.6f, 0.7f, 0.1f, 0.5f};
    for (int32_t k = 1; k <= 6; ++k) {
      pair_overlap[k] = overlap[k - 1];
      pair_correlation[k] = 0.8f;
    }
    match_method = 1;
    n_template1 = 1;
    n_template2 = 2;
    current_cluster = 1;
    last_viewed_cluster = -1;
    tell_new_cluster = false;
    show_time_plot = false;
    show_correlograms = false;
    autoscale_voltage_and_positions = false;
    multi_threaded = false;
    recording_duration = float(n_samples) / float(sampling_frequency) / 60.0f;
    voltage_display_start = 1;
    reset_sorted_event_picks();  // the same events drawn in Sorted waveforms
  }
  // The steps made in the dialog, the state kept from them meanwhile in
  // the way given (none: free); what they gave once all were made.
  std::vector<std::string> made(const WaitingDialog& w, const BusyState* busy) {
    return played(w, [&](platform::Dialog& d) {
      if (w.before) {
        w.before(d);
        pump_briefly();
      }
      std::unique_ptr<StateHolderThread> holder;
      if (busy) holder = busy->take();
      w.steps(d);
      if (busy) {
        pump_briefly();
        holder.reset();
      }
    });
  }
  // The dialog opened afresh and `play` run in it; what it gave once all
  // that waited has run.
  std::vector<std::string> played(const WaitingDialog& w, const std::function<void(platform::Dialog&)>& play) {
    start_afresh();
    std::vector<std::string> result;
    responder_.expect_dialog(w.template_id, [&](platform::Dialog& d) {
      // What the opening started (a pair list built by a worker) ends first.
      EXPECT_TRUE(platform::pump_until([&] { return !d.busy(); }, std::chrono::seconds(60)));
      pump_briefly();
      platform::run_log_clear();
      play(d);
      // Everything that waited has been made, and what it started (a
      // graph's worker) has ended: twice, as a choice made last may start
      // a worker and a worker's end may post a redraw.
      for (int settle = 0; settle < 2; ++settle) {
        EXPECT_TRUE(platform::pump_until([&] { return !state_free_actions_waiting() && !d.busy(); },
                                         std::chrono::seconds(60)));
        pump_briefly();
      }
      result = outcome(d, w);
      // What the run log said of the dialogs over it and of the steps.
      for (const std::string& l : platform::run_log_lines())
        if (l.find("opened over") != std::string::npos || l.find("elsewhere") != std::string::npos)
          result.push_back(l);
      d.user_press(w.close_with);
    });
    w.open();
    EXPECT_TRUE(responder_.all_used()) << responder_.unused();
    responder_.clear();
    return result;
  }
  platform::headless::ScriptedResponder responder_;
  platform::headless::HeadlessFrontEnd fe_{&responder_};
  std::vector<uint8_t> parameters_, prefs_;
};

// An event of the sorted recording after `from` that is not in cluster k.
int32_t event_not_in(int32_t k, int32_t from) {
  for (int32_t e = from; e <= n_events; ++e)
    if (event_cluster[e] != k) return e;
  return 0;
}

TEST_F(WaitingChoices, GiveWhatTheSameChoicesGiveWithTheStateFree) {
  namespace v = view_ids;
  const WaitingDialog dialogs[] = {
      // Go to an event, a cluster's next event, another event: each Go
      // starts where the jump before it left the record, and the cluster
      // chosen stays current although the last event shown is in another.
      {"Voltage waveform display", id_voltage_dialog, voltage_display_dialog,
       [](platform::Dialog& d) {
         d.user_set_text(id_vd_event_edit, "100");
         d.user_press(id_vd_go_to_event);
         d.user_set_text(id_vd_cluster_edit, "3");
         d.user_press(id_vd_go_to_cluster_event);
         d.user_set_int(id_vd_coarse, 1);
         d.user_set_text(id_vd_event_edit, std::to_string(event_not_in(3, 200)));
         d.user_press(id_vd_go_to_event);
         d.user_press(id_vd_cluster_colours);
       },
       [] {
         return "start " + std::to_string(voltage_display_start) + ", marked " + std::to_string(marked_sample) +
                " on " + std::to_string(marked_channel);
       },
       id_vd_exit},
      // A unit, the image's gain, another unit, the time window.
      {"Autocorrelation vs time", acf_id::dialog, acf_vs_time_dialog,
       [](platform::Dialog& d) {
         d.user_set_text(acf_id::unit, "2");
         d.user_set_int(acf_id::gain, 500);
         d.user_set_text(acf_id::unit, "3");
         d.user_set_int(acf_id::window_spin, 8);
       },
       nullptr, acf_id::ok},
      // A cluster shown (its template offset back at the middle, its label
      // filter reset), then the offset moved and a label class shown.
      {"View, clean and split clusters", 108, view_clean_split_clusters,
       [](platform::Dialog& d) {
         d.user_set_text(v::cluster, "3");
         d.user_set_int(v::offset_bar, 70);
         d.user_set_int(v::label_boxes[1], 1);
         d.user_set_int(v::count_bar, 20);
       },
       [] {
         std::string s = "offset " + std::to_string(view_template_offset) + ", all " +
                         std::to_string(view_all_events) + ", labels";
         for (bool b : show_subcluster_label) s += b ? " 1" : " 0";
         return s;
       },
       v::done},
      // Steps through the list, each from the pair the one before it left.
      {"Compare cluster pairs", 109, compare_cluster_pairs_dialog,
       [](platform::Dialog& d) {
         d.user_set_int(1137, 2);
         d.user_set_int(1113, 1);
         d.user_set_int(1113, 1);
         d.user_press(1093);
       },
       nullptr, 1},
      // A cluster, a deletion limit, another cluster.
      {"Manage clusters", manage_clusters_dialog_id, manage_clusters,
       [](platform::Dialog& d) {
         d.user_set_int(1011, 3);
         d.user_set_int(1007, 5);
         d.user_set_int(1011, 2);
       },
       nullptr, 1},
      // Autoscale, then a µV scale of the user's own (which ends the
      // autoscale).
      {"Display sorted waveforms", 144, sorted_waveforms_dialog,
       [](platform::Dialog& d) {
         d.user_set_int(id_sorted_autoscale, 1);
         d.user_set_int(id_sorted_uv_spin, 40);
         d.user_set_int(id_sorted_white, 1);
       },
       nullptr, 1},
  };
  for (const WaitingDialog& w : dialogs) {
    SCOPED_TRACE(w.name);
    const std::vector<std::string> free = made(w, nullptr);
    for (const BusyState& busy : busy_states) {
      SCOPED_TRACE(busy.name);
      EXPECT_EQ(made(w, &busy), free);
    }
  }
}

// A key or a move of an up-down whose callback takes the sorting state as
// a command does waits while running work keeps the state, as every other
// key does, instead of being refused: Acquisition properties' scaling, the
// event amplitude distribution's unit box and up-down, the ISI height
// tool's unit up-downs, Make test waveform's second template. Once the
// state is free each is made in the order made, and the dialog, the
// settings, the current cluster and the windows end as with the state
// free (a refusal's message box would be a question nobody expects).
TEST_F(WaitingChoices, KeysAndUpDownsThatTakeTheStateWaitAsOtherKeysDo) {
  const WaitingDialog dialogs[] = {
      {"Acquisition properties", acquisition_properties_dialog_id, acquisition_properties_dialog,
       [](platform::Dialog& d) {
         d.set_enabled(1054, true);  // as Change, answered Yes, leaves it
         d.user_set_text(1054, "0.5");
         d.user_set_text(1054, "0.25");
       },
       [] { return "scaling " + std::to_string(uv_per_bit); }, 1},
      {"Event amplitude distribution", 168, amplitude_distribution_dialog,
       [](platform::Dialog& d) {
         d.user_set_text(1060, "3");
         d.user_set_int(id_ad_unit_spin, 2);
         d.user_set_text(1060, "4");
       },
       nullptr, 1, [](platform::Dialog& d) { d.user_select(id_ad_use_combo, ampdist_sorted_unit); }},
      {"ISI height tool", 163, isi_height_dialog,
       [](platform::Dialog& d) {
         d.user_set_int(1007, 3);
         d.user_set_int(1011, 4);
         d.user_set_int(1007, 2);
       },
       nullptr, 1},
      {"Make test waveform", 137, make_test_waveform_dialog,
       [](platform::Dialog& d) {
         d.user_set_int(id_tw_template2_spin, 3);
         d.user_set_int(id_tw_template2_spin, 4);
       },
       nullptr, 1},
  };
  const float scaling = uv_per_bit;
  for (const WaitingDialog& w : dialogs) {
    SCOPED_TRACE(w.name);
    const std::vector<std::string> free = made(w, nullptr);
    uv_per_bit = scaling;
    for (const BusyState& busy : busy_states) {
      SCOPED_TRACE(busy.name);
      EXPECT_EQ(made(w, &busy), free);
      uv_per_bit = scaling;
    }
  }
}

// A cluster chosen in a dialog's box while the report of a dialog closed
// over it (View, deleting cluster 1 of four) waits for the state stands
// once the report has run: the report shows the box's cluster under its
// new number (3 becomes 2), and the choice, made under the numbers the
// person saw, is then made under the number the report gave that cluster
// (4 becomes 3), with a run-log line; a cluster the report left no longer
// as it was (1, deleted) is not chosen, with a line, and the box shows
// what the report left. The box, its read-outs, the current cluster (of
// the dialogs whose box makes its cluster current) and the windows end as
// when the same cluster is chosen, or nothing, once the state is free and
// the report has run.
TEST_F(WaitingChoices, AClusterChosenWhileTheReportWaitsIsTakenUnderTheNumberTheReportGaveIt) {
  struct Box {
    const char* name;
    int template_id;
    void (*open)();
    int spin;
    const char* box;   // which of two boxes it is, in the run log's lines
    const char* what;  // as the run log names a cluster
    bool makes_current;
  };
  const Box boxes[] = {
      {"Cross-correlate spike trains", 158, cross_correlation_dialog, id_cc_first_unit_spin, "first ", "unit", true},
      {"Spatio-temporal spike view", 211, spatiotemporal_view_dialog, id_st_cluster_spin, "", "cluster", true},
      {"Template image", 212, view_template_image, id_ti_cluster_spin, "", "cluster", false},
      {"Make test waveform", 137, make_test_waveform_dialog, id_tw_template2_spin, "second ", "template", false},
      {"HP spectrum", 138, hp_spectrum_dialog, 1049, "", "unit", false},
      {"ISI height tool", 163, isi_height_dialog, 1007, "first ", "unit", true},
      {"Event amplitude distribution", 168, amplitude_distribution_dialog, id_ad_unit_spin, "", "unit", false},
  };
  struct Row {
    int32_t chosen_busy;  // under the numbers before the report
    int32_t chosen_free;  // the same cluster after it (0: none)
    const char* line;     // the run log's line on it, after the dialog's name
  };
  const Row rows[] = {
      {4, 3, "^#   4 chosen while the clusters changed over @ were not yet shown in it is #   3 now"},
      {1, 0,
       "not done, ^#   1 chosen while the clusters changed over @ were not yet shown in it: it is no longer as it "
       "was (merged, split, cleaned or deleted)"},
  };
  for (const Box& b : boxes)
    for (const Row& r : rows) {
      SCOPED_TRACE(std::string(b.name) + ", chosen " + std::to_string(r.chosen_busy));
      const WaitingDialog w{b.name, b.template_id, b.open, nullptr, nullptr, 1};
      std::vector<std::string> lines;
      int32_t shown = 0;
      const auto play = [&](bool busy) {
        return played(w, [&](platform::Dialog& d) {
          d.user_set_int(b.spin, 3);
          pump_briefly();
          std::unique_ptr<StateHolderThread> holder;
          platform::run_log_clear();
          {
            OpenDialog over(108, "View, clean and split clusters");
            {
              SortingStateLock state;
              delete_cluster(1);
              current_cluster = 1;
            }
            if (busy) holder = running_work_keeps_the_state.take();
          }
          if (busy)
            d.user_set_int(b.spin, r.chosen_busy);
          else if (r.chosen_free != 0)
            d.user_set_int(b.spin, r.chosen_free);
          if (busy) {
            pump_briefly();
            EXPECT_EQ(d.get_int(b.spin), r.chosen_busy) << "the box shows the choice while the report waits";
            holder.reset();
          }
          EXPECT_TRUE(platform::pump_until([] { return !state_free_actions_waiting(); }, std::chrono::seconds(60)));
          lines = platform::run_log_lines();
          shown = d.get_int(b.spin);
        });
      };
      const bool made_current = b.makes_current && r.chosen_free != 0;
      const std::vector<std::string> free = play(false);
      EXPECT_EQ(shown, r.chosen_free != 0 ? r.chosen_free : 2);
      if (made_current) { EXPECT_EQ(current_cluster, shown) << "the box's cluster is current"; }
      EXPECT_EQ(play(true), free);
      EXPECT_EQ(shown, r.chosen_free != 0 ? r.chosen_free : 2);
      if (made_current) { EXPECT_EQ(current_cluster, shown) << "the box's cluster is current"; }
      std::string line = std::string(b.name) + ": " + r.line;
      for (size_t at; (at = line.find('^')) != std::string::npos;) line.replace(at, 1, b.box);
      for (size_t at; (at = line.find('#')) != std::string::npos;) line.replace(at, 1, b.what);
      for (size_t at; (at = line.find('@')) != std::string::npos;) line.replace(at, 1, b.name);
      EXPECT_NE(std::find(lines.begin(), lines.end(), line), lines.end()) << line;
    }
}

// A dialog opened over another from a window (here as the window's event
// opens it) changes what the one under it shows, and closes while running
// work keeps the state; the user then makes a step in the dialog under it.
// That dialog learns what the one over it changed before the step runs, so
// that the step gives what it gives with the state free: View shows the
// cluster the cross-correlation made current and takes the offset chosen
// after; the voltage display's next event is one of the cluster its box
// follows, with the run log's line on the clusters as they were at the
// close; Manage clusters shows the cluster chosen after the close. A
// press is carried out only on what the dialog showed at it: Go to
// pressed while the report waits, on the box's cluster 4, which the
// report leaves renumbered (3) and still shown, goes to its next event as
// with the state free; when the dialog over it made another cluster
// current, which the box then shows, Go to pressed before the report is
// not carried out (the run log says so), and the dialog shows what it
// shows with the state free before that step. (A paused run lends the
// state to the report, which then reaches the dialog at the close.)
TEST_F(WaitingChoices, ADialogLearnsWhatADialogOverItChangedBeforeTheStepsMadeAfter) {
  namespace v = view_ids;
  struct Over {
    WaitingDialog dialog;
    std::function<void(platform::Dialog&)> before;  // in the dialog, before the one over it opens
    int over_id;
    const char* over_name;
    void (*act)();  // what the dialog over it does, the state held
    std::function<void(platform::Dialog&)> after;  // the steps after its close
    // With the state busy, the press of `after` is not carried out, with
    // this line ("": it is).
    std::string busy_not_done = {};
  };
  const Over cases[] = {
      {{"View, clean and split clusters", 108, view_clean_split_clusters, nullptr,
        [] { return "offset " + std::to_string(view_template_offset); }, v::done},
       nullptr, 158, "Cross-correlate spike trains",
       [] {
         // The cross-correlation's opening makes its second unit current.
         n_template2 = 2;
         current_cluster = 2;
       },
       [](platform::Dialog& d) { d.user_set_int(v::offset_bar, 70); }},
      {{"Voltage waveform display", id_voltage_dialog, voltage_display_dialog, nullptr,
        [] { return "start " + std::to_string(voltage_display_start) + ", marked " + std::to_string(marked_sample); },
        id_vd_exit},
       [](platform::Dialog& d) { d.user_set_int(id_vd_cluster_spin, 4); }, 108, "View, clean and split clusters",
       [] {
         delete_cluster(2);
         current_cluster = 3;
       },
       [](platform::Dialog& d) { d.user_press(id_vd_go_to_cluster_event); }},
      {{"Voltage waveform display", id_voltage_dialog, voltage_display_dialog, nullptr,
        [] { return "start " + std::to_string(voltage_display_start) + ", marked " + std::to_string(marked_sample); },
        id_vd_exit},
       [](platform::Dialog& d) { d.user_set_int(id_vd_cluster_spin, 4); }, 108, "View, clean and split clusters",
       [] {
         delete_cluster(2);
         current_cluster = 2;
       },
       [](platform::Dialog& d) { d.user_press(id_vd_go_to_cluster_event); },
       "Voltage waveform display: not done, Go to: it shows cluster   2 now, not cluster   4 it showed at the press "
       "(cluster   3 now)"},
      {{"Manage clusters", manage_clusters_dialog_id, manage_clusters, nullptr, nullptr, 1},
       [](platform::Dialog& d) { d.user_set_int(1011, 4); }, 108, "View, clean and split clusters",
       [] {
         delete_cluster(2);
         current_cluster = 2;
       },
       [](platform::Dialog& d) { d.user_set_int(1011, 1); }},
  };
  for (const Over& o : cases) {
    SCOPED_TRACE(o.dialog.name + std::string(o.busy_not_done.empty() ? "" : ", another cluster made current"));
    std::vector<std::string> lines;
    bool report_waited = false;
    const auto play = [&](const BusyState* busy, bool steps = true) {
      // Manage clusters withdraws its undo copy, and says so.
      if (o.dialog.template_id == manage_clusters_dialog_id)
        responder_.expect_message_box(platform::answer_ok, "Cancel would take those changes back too");
      return played(o.dialog, [&](platform::Dialog& d) {
        if (o.before) o.before(d);
        EXPECT_TRUE(platform::pump_until([] { return !state_free_actions_waiting(); }, std::chrono::seconds(60)));
        std::unique_ptr<StateHolderThread> holder;
        {
          OpenDialog over(o.over_id, o.over_name);
          {
            SortingStateLock state;
            o.act();
          }
          if (busy) holder = busy->take();
        }
        // (A paused run lends the state to the report: it does not wait.)
        report_waited = !last_told(d).has_value();
        if (steps) o.after(d);
        if (busy) {
          pump_briefly();
          holder.reset();
        }
        EXPECT_TRUE(platform::pump_until([] { return !state_free_actions_waiting(); }, std::chrono::seconds(60)));
        lines = platform::run_log_lines();
      });
    };
    const std::vector<std::string> free = play(nullptr);
    EXPECT_TRUE(std::find_if(free.begin(), free.end(), [](const std::string& l) {
                  return l.find("opened over") != std::string::npos;
                }) != free.end())
        << "the run log says what the dialog over it changed";
    const std::vector<std::string> without_the_press = o.busy_not_done.empty() ? free : play(nullptr, false);
    for (const BusyState& busy : busy_states) {
      SCOPED_TRACE(busy.name);
      const std::vector<std::string> got = play(&busy);
      EXPECT_EQ(got, report_waited ? without_the_press : free);
      if (report_waited && !o.busy_not_done.empty()) {
        EXPECT_NE(std::find(lines.begin(), lines.end(), o.busy_not_done), lines.end()) << o.busy_not_done;
      }
    }
  }
}

// A cluster typed into a dialog's box while the report of a dialog closed
// over it (deleting cluster 1 of four, the first cluster made current)
// waits, key by key as a person types, in any spelling the box takes as
// that number: the report shows the box's cluster under its new number,
// and the typed choice is then made under the number the report gave it,
// as the box's own rule reads it ("4", " 4", "4.0", "+4", "4e0"; the first
// of several numbers in Realign's box; a number past the end as that end
// in Compare's). Box, read-outs, current cluster and windows end as when
// "3" is typed once the report has run (the voltage display too, which
// moves on to the cluster's next event at each key it takes: the later
// keys of the same choice are not made again), with the one run-log line
// that says so and none for the later keys; a cluster the report deleted
// ("1", "1.0", Compare's "0") is not chosen, with one line, and the dialog
// ends as when nothing is typed.
TEST_F(WaitingChoices, AClusterTypedInAnySpellingWhileTheReportWaitsIsTheOneTheBoxTakes) {
  namespace v = view_ids;
  struct Box {
    const char* name;
    int template_id;
    void (*open)();
    int edit, spin;
    const char* box;   // which of two boxes it is, in the run log's lines
    const char* what;  // as the run log names a cluster
    std::vector<std::string> more_of_4;  // spellings of 4 of this box's own rule
    std::vector<std::string> more_of_1;
    const char* withdrawn = nullptr;     // the box saying an undo copy is withdrawn
    // A press that acts on the box's cluster, made after the typing while
    // the report still waits (0: none).
    int press = 0;
  };
  const Box boxes[] = {
      {"Cross-correlate spike trains", 158, cross_correlation_dialog, id_cc_first_unit_edit, id_cc_first_unit_spin,
       "first ", "unit", {}, {}},
      {"Spatio-temporal spike view", 211, spatiotemporal_view_dialog, id_st_cluster_edit, id_st_cluster_spin, "",
       "cluster", {}, {}},
      {"Template image", 212, view_template_image, id_ti_cluster_edit, id_ti_cluster_spin, "", "cluster", {}, {}},
      {"Make test waveform", 137, make_test_waveform_dialog, 1046, id_tw_template2_spin, "second ", "template", {}, {}},
      {"HP spectrum", 138, hp_spectrum_dialog, 1035, 1049, "", "unit", {}, {}},
      {"ISI height tool", 163, isi_height_dialog, 1004, 1007, "first ", "unit", {}, {}},
      {"Event amplitude distribution", 168, amplitude_distribution_dialog, 1060, id_ad_unit_spin, "", "unit", {}, {}},
      {"View, clean and split clusters", 108, view_clean_split_clusters, v::cluster, v::cluster_spin, "", "cluster",
       {}, {}},
      {"Manage clusters", manage_clusters_dialog_id, manage_clusters, 1005, 1011, "", "cluster", {}, {},
       "Cancel would take those changes back too"},
      {"Voltage waveform display", id_voltage_dialog, voltage_display_dialog, id_vd_cluster_edit, id_vd_cluster_spin,
       "", "cluster", {"4.00"}, {"1.7"}},
      {"Autocorrelation vs time", acf_id::dialog, acf_vs_time_dialog, acf_id::unit, acf_id::unit_spin, "", "unit", {},
       {}},
      {"Realign", realign_dialog_id, realign_dialog, 1004, 1007, "", "cluster", {"4 1", "4, 2"}, {"1 4"},
       "Undo all would take those changes back too", 1014},
      {"Compare cluster pairs", 109, compare_cluster_pairs_dialog, 1004, 1007, "first ", "cluster", {"9", "4e3"},
       {"0", "-5"}},
  };
  for (const Box& b : boxes) {
    SCOPED_TRACE(b.name);
    // What a press changes beyond the dialog's controls: the events.
    const auto events = [] {
      uint64_t h = fnv(&n_events, sizeof n_events);
      for (int32_t e = 1; e <= n_events; ++e) {
        h = fnv(&event_time[e], sizeof event_time[e], h);
        h = fnv(&event_time_offset[e], sizeof event_time_offset[e], h);
        h = fnv(&event_cluster[e], sizeof event_cluster[e], h);
      }
      return "events " + std::to_string(h);
    };
    const WaitingDialog w{b.name, b.template_id, b.open, nullptr, events, 1};
    std::vector<std::string> lines, not_done;
    // View deletes cluster 1 while the dialog waits with 2 in its box; then
    // `typed` is typed key by key, while the report waits or after it, and
    // with `press` the box's press is made (while the report waits: the
    // state held past the press's wait, so that it waits behind the report
    // as the keys do).
    const auto play = [&](bool busy, const std::string& typed, int spin_to = 0, bool press = false) {
      if (b.withdrawn) responder_.expect_message_box(platform::answer_ok, b.withdrawn);
      return played(w, [&](platform::Dialog& d) {
        d.user_set_text(b.edit, "2");
        EXPECT_TRUE(platform::pump_until([&] { return !state_free_actions_waiting() && !d.busy(); },
                                         std::chrono::seconds(60)));
        pump_briefly();
        std::unique_ptr<StateHolderThread> holder;
        platform::run_log_clear();
        {
          const bool view = b.template_id == 108;
          OpenDialog over(view ? 109 : 108, view ? "Compare cluster pairs" : "View, clean and split clusters");
          {
            SortingStateLock state;
            delete_cluster(1);
            current_cluster = 1;
          }
          if (busy) holder = running_work_keeps_the_state.take();
        }
        // With the state free the person types once the dialog shows the
        // report (Compare's boxes are out of use while its list is built).
        if (!busy) {
          EXPECT_TRUE(platform::pump_until([&] { return !state_free_actions_waiting() && !d.busy(); },
                                           std::chrono::seconds(60)));
        }
        for (size_t n = 1; n <= typed.size(); ++n) d.user_type_text(b.edit, typed.substr(0, n));
        if (!typed.empty()) d.user_finish_text(b.edit);
        if (spin_to != 0) d.user_set_int(b.spin, spin_to);
        if (press) {
          if (busy) {
            EXPECT_FALSE(last_told(d).has_value()) << "the press is made before the report";
          }
          d.user_press(b.press);
        }
        if (busy) {
          pump_briefly();
          holder.reset();
        }
        EXPECT_TRUE(platform::pump_until([&] { return !state_free_actions_waiting() && !d.busy(); },
                                         std::chrono::seconds(60)));
        pump_briefly();
        lines.clear();
        not_done.clear();
        for (const std::string& l : platform::run_log_lines()) {
          if (l.find(" chosen while the clusters changed") != std::string::npos) lines.push_back(l);
          if (l.find("not done") != std::string::npos) not_done.push_back(l);
        }
      });
    };
    const std::string chosen = std::string(b.name) + ": ";
    const std::string taken = chosen + b.box + b.what + "   4 chosen while the clusters changed over " + b.name +
                              " were not yet shown in it is " + b.what + "   3 now";
    const std::string gone = chosen + "not done, " + b.box + b.what + "   1 chosen while the clusters changed over " +
                             b.name + " were not yet shown in it: it is no longer as it was (merged, split, cleaned "
                             "or deleted)";
    const std::vector<std::string> three = play(false, "3");
    EXPECT_TRUE(lines.empty());
    std::vector<std::string> of_4 = {"4", " 4", "4.0", "4e0"};
    // In Compare's box "+" alone is 0, which it takes as cluster 1.
    if (b.template_id != 109) of_4.push_back("+4");
    // Its whole part, where the box takes one past the last cluster's number.
    if (b.template_id != id_voltage_dialog) of_4.push_back("4.9");
    of_4.insert(of_4.end(), b.more_of_4.begin(), b.more_of_4.end());
    for (const std::string& typed : of_4) {
      SCOPED_TRACE("typed \"" + typed + "\"");
      EXPECT_EQ(play(true, typed), three);
      EXPECT_EQ(lines, std::vector<std::string>{taken});
    }
    // Realign's and Compare's up-downs, which the other test leaves out.
    if (b.template_id == realign_dialog_id || b.template_id == 109) {
      SCOPED_TRACE("up-down");
      const std::vector<std::string> free = play(false, "", 3);
      EXPECT_EQ(play(true, "", 4), free);
      EXPECT_EQ(lines, std::vector<std::string>{taken});
    }
    // A press made after the typing, before the report: the cluster typed
    // into the box (a key that still waits) is what the person sees there
    // and what the press acts on. It is carried out on that cluster under
    // its number now, as when "3" is typed and the press made once the
    // report has run; so too after the same choice made with the up-down.
    if (b.press != 0) {
      SCOPED_TRACE("pressed");
      const std::vector<std::string> pressed = play(false, "3", 0, true);
      ASSERT_NE(pressed, three) << "the press changes what it acts on";
      EXPECT_TRUE(not_done.empty()) << not_done.front();
      std::vector<std::string> typings = {"4", "4.0"};
      typings.insert(typings.end(), b.more_of_4.begin(), b.more_of_4.end());
      for (const std::string& typed : typings) {
        SCOPED_TRACE("typed \"" + typed + "\"");
        EXPECT_EQ(play(true, typed, 0, true), pressed);
        EXPECT_EQ(lines, std::vector<std::string>{taken});
        EXPECT_TRUE(not_done.empty()) << not_done.front();
      }
      SCOPED_TRACE("up-down");
      EXPECT_EQ(play(true, "", 4, true), pressed);
      EXPECT_EQ(lines, std::vector<std::string>{taken});
      EXPECT_TRUE(not_done.empty()) << not_done.front();
    }
    const std::vector<std::string> nothing = play(false, "");
    std::vector<std::string> of_1 = {"1", "1.0", "+1"};
    of_1.insert(of_1.end(), b.more_of_1.begin(), b.more_of_1.end());
    for (const std::string& typed : of_1) {
      SCOPED_TRACE("typed \"" + typed + "\"");
      EXPECT_EQ(play(true, typed), nothing);
      EXPECT_EQ(lines, std::vector<std::string>{gone});
    }
  }
}

}  // namespace

namespace {

// Questions answered while a dialog's choices wait: each message box with
// OK (No where it asks Yes or No) and kept; a dialog other than the one
// played (a help, the "Please wait ..." of Autosort's closing) closed as a
// person closes it, once its work has ended; no file, no colour.
class WaitingAnswers : public platform::headless::Responder {
 public:
  int target = 0;
  std::function<void(platform::Dialog&)> play;
  std::vector<std::string> boxes;
  std::vector<int> others;
  int on_message_box(const platform::MessageBoxRequest& r) override {
    boxes.push_back(r.text);
    return (r.flags & 0xF) == platform::mb_yes_no || (r.flags & 0xF) == platform::mb_yes_no_cancel
               ? platform::answer_no
               : platform::answer_ok;
  }
  platform::FileDialogAnswer on_file_dialog(const platform::FileDialogRequest&) override { return {}; }
  bool on_choose_colour(uint32_t&) override { return false; }
  void on_modal_dialog(platform::Dialog& d) override {
    if (d.template_id() == target && play) {
      std::exchange(play, nullptr)(d);
      return;
    }
    others.push_back(d.template_id());
    EXPECT_TRUE(platform::pump_until([&] { return !d.busy(); }, std::chrono::seconds(60)));
    d.user_cancel();
    if (d.is_running()) d.user_press(1);
    if (d.is_running()) d.close(2);
  }
};

}  // namespace

// While a choice made in a dialog waits for running work, the dialog's
// busy text and the run log's line end with what the dialog does till
// then: it does not close, its choices wait, and the commands it names are
// refused (or greyed). Each dialog whose choices can wait so is opened,
// one choice made with the state held, and then every button pressed and
// every other control in use changed, and the close box tried: a control
// the text names refused says it was not done, one it names greyed cannot
// be pressed, a button that closes the dialog says it was not closed (as
// does the close box), and every other one is taken (it waits, or acts at
// once: a help). Once the state is free the waiting choices are made.
TEST_F(WaitingChoices, TheTextOfAWaitingChoiceSaysWhatWaitsAndWhatIsRefused) {
  namespace v = view_ids;
  struct Case {
    const char* name;  // as the run log names the dialog
    int template_id;
    void (*open)();
    std::function<void(platform::Dialog&)> choice;  // made with the state held: it waits
    const char* tail;
    std::vector<int> refused, greyed, closing;
    int close_with;
  };
  const Case cases[] = {
      {"Compare cluster pairs", 109, compare_cluster_pairs_dialog,
       [](platform::Dialog& d) { d.user_set_int(1137, 2); },
       "till then the dialog does not close and its choices wait; Merge -|, Merge |<, Re-split, Undo, the Match "
       "method and OK wait at most half a second for them and are dropped past it",
       {1067, 1071, 1087, 1099, 1018, 1}, {}, {}, 1},
      {"Voltage waveform display", id_voltage_dialog, voltage_display_dialog,
       [](platform::Dialog& d) { d.user_press(id_vd_cluster_colours); },
       "till then the dialog does not close and its choices wait", {}, {}, {id_vd_exit}, id_vd_exit},
      {"Autocorrelation vs time", acf_id::dialog, acf_vs_time_dialog,
       [](platform::Dialog& d) { d.user_set_int(acf_id::gain, 500); },
       "till then the dialog does not close and its choices wait; Add, Delete, Reset, Across, Within, Analyse, All "
       "sets, Reset all, Levels, PCA, Gamma, Make Poisson, Poisson variance, Sav-Gol, Export, Review and Check order "
       "wait at most half a second for them and are dropped past it",
       {1014, 1144, 1067, 1081, 1077, 1095, 1159, 1097, 1092, 1091, 1153, 1087, 1149, 1151, 1093, 1142, 1099},
       {}, {acf_id::ok}, acf_id::ok},
      {"View, clean and split clusters", 108, view_clean_split_clusters,
       [](platform::Dialog& d) { d.user_set_int(v::offset_bar, 70); },
       "till then the dialog does not close and its choices wait; Delete, realign, Mark, Windows, Ellipse, Rectangle, "
       "Invert, Unmark, Reclaim, Autosplit, Fixed split, Split and Annotate are greyed",
       {}, {1, 1014, 1067, 1081, 1077, 1087, 1091, 1097, 1142, 1144, 1182, 1149, 1153, 1157, 1186, 1151, 1155, 1159,
            1189, 1161, 1101, 1204, v::reclaim, v::annotate},
       {}, v::done},
      {"Manage clusters", manage_clusters_dialog_id, manage_clusters,
       [](platform::Dialog& d) { d.user_set_int(1007, 5); },
       "till then the dialog does not close and its choices wait; Delete, Remove, Sort clusters by, Delete clusters "
       "and Delete All! wait at most half a second for them and are dropped past it",
       {1091, 1097, 1014, 1067, 1081}, {}, {1, 2}, 1},
      {"Sorted waveforms", 144, sorted_waveforms_dialog,
       [](platform::Dialog& d) { d.user_set_int(id_sorted_uv_spin, 40); },
       "till then the dialog does not close and its choices wait", {}, {}, {1}, 1},
      {"Autosort", 136, autosort_dialog,
       [](platform::Dialog& d) { d.user_set_int(id_as_window_start_spin, d.get_int(id_as_window_start_spin) - 1); },
       "till then the dialog does not close and its choices of the Template window start (ms) and the Template "
       "window end (ms) wait; Start waits at most half a second for them and is dropped past it",
       {id_as_start}, {}, {id_as_done, 1}, id_as_done},
  };
  const bool pause = autosort_pause.load();
  WaitingAnswers answers;
  platform::headless::HeadlessFrontEnd fe{&answers};
  platform::set_front_end(&fe);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    start_afresh();
    const auto among = [](const std::vector<int>& ids, int id) {
      return std::find(ids.begin(), ids.end(), id) != ids.end();
    };
    bool played = false;
    answers.target = c.template_id;
    answers.play = [&](platform::Dialog& d) {
      played = true;
      EXPECT_TRUE(platform::pump_until([&] { return !state_free_actions_waiting() && !d.busy(); },
                                       std::chrono::seconds(60)));
      platform::wait_for_workers(30000);
      std::vector<int> in_use;
      for (const platform::ControlTemplate& t : d.tmpl()->controls)
        if (t.id != -1 && d.is_enabled(t.id) && d.control(t.id).visible) in_use.push_back(t.id);
      platform::run_log_clear();
      {
        HeldSortingState held;
        c.choice(d);
        EXPECT_TRUE(state_free_actions_waiting()) << "the choice waits";
        ASSERT_TRUE(d.busy());
        const std::string tail = std::string("; ") + c.tail;
        EXPECT_TRUE(d.busy_reason().ends_with(tail)) << d.busy_reason();
        const std::string line_begins = std::string(c.name) + ": ";
        const std::vector<std::string> lines = platform::run_log_lines();
        EXPECT_TRUE(std::any_of(lines.begin(), lines.end(),
                                [&](const std::string& l) { return l.starts_with(line_begins) && l.ends_with(tail); }))
            << "no run-log line of " << c.name << " ends \"" << c.tail << "\"";
        // Last first: a box that puts others out of use at once (Autosort's
        // skip boxes) comes before them.
        const std::vector<platform::ControlTemplate>& controls = d.tmpl()->controls;
        for (auto it = controls.rbegin(); it != controls.rend(); ++it) {
          const platform::ControlTemplate& t = *it;
          if (!among(in_use, t.id) || (t.kind != platform::ControlKind::push_button && !sets_a_value(t))) continue;
          SCOPED_TRACE("control " + std::to_string(t.id) + " \"" + t.label + "\"");
          const size_t said = platform::run_log_lines().size();
          std::string outcome;
          if (!d.is_enabled(t.id)) {
            outcome = "greyed";
          } else {
            if (!change_control(d, t)) continue;
            outcome = "taken";
            const std::vector<std::string> now = platform::run_log_lines();
            for (size_t i = said; i < now.size(); ++i) {
              if (now[i].find(": not done: Running work is changing the sorting state") != std::string::npos)
                outcome = "refused";
              if (now[i].find(": not closed: Running work is changing the sorting state") != std::string::npos)
                outcome = "not closed";
            }
          }
          const std::string expected = among(c.refused, t.id)   ? "refused"
                                       : among(c.greyed, t.id)  ? "greyed"
                                       : among(c.closing, t.id) ? "not closed"
                                                                : "taken";
          EXPECT_EQ(outcome, expected);
          EXPECT_TRUE(d.is_running());
        }
        const size_t said = platform::run_log_lines().size();
        EXPECT_FALSE(d.user_cancel()) << "the close box closed the dialog";
        const std::vector<std::string> now = platform::run_log_lines();
        EXPECT_TRUE(std::any_of(now.begin() + std::ptrdiff_t(said), now.end(), [](const std::string& l) {
          return l.find(": not closed: Running work is changing the sorting state") != std::string::npos;
        })) << "the close box was not refused with the reason";
        EXPECT_TRUE(d.is_running());
      }
      // Once the state is free the waiting choices are made, and what they
      // started ends.
      for (int settle = 0; settle < 2; ++settle) {
        EXPECT_TRUE(platform::pump_until([&] { return !state_free_actions_waiting() && !d.busy(); },
                                         std::chrono::seconds(60)));
        platform::wait_for_workers(30000);
      }
      if (d.is_running()) d.user_press(c.close_with);
    };
    c.open();
    EXPECT_TRUE(played) << "the dialog did not open";
    // What Autosort's controls set at once, put back.
    autosort_pause.store(pause);
    autosort_interrupt.store(false);
    interrupt_requested = false;
  }
  platform::set_front_end(&fe_);
}
