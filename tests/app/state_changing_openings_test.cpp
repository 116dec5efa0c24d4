// The openings of the dialogs that change the sorting state as they open
// (a cluster or a pair made current, the display scales set, the cluster
// S/N worked out): while running work keeps the state, or a paused run
// has lent it to readers only, each waits half a second and is refused
// with the reason, opens no dialog (so that none waits for the state with
// the dialog under it out of reach) and changes nothing first.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <tuple>

#include "../autosort/sorting_fixture.h"
#include "../core/lock_holder.h"
#include "autosort/sorting_summary_dialog.h"
#include "core/cluster_arrays.h"
#include "core/display_settings.h"
#include "core/method_names.h"
#include "core/open_dialogs.h"
#include "core/pair_lists.h"
#include "core/pair_settings.h"
#include "core/preferences.h"
#include "pairs/compare_pairs_dialog.h"
#include "pairs/guided_merge_dialog.h"
#include "pairs/merge_split_decision.h"
#include "platform/headless/headless.h"
#include "platform/platform.h"
#include "resources.h"
#include "review/cluster_view_dialog.h"

namespace {

// What the openings write, each set to a value that an opening would
// change: a current and a second cluster beyond the four there are, the
// same cluster twice as the pair, scales far from the autoscale rule's,
// the other cluster of a pair on top, the split colours on, no search
// order, a re-split pending, a match method that opens as another, S/N
// ratios not yet worked out.
struct Written {
  int32_t current = 7, second = 9, first_of_pair = 4, second_of_pair = 4;
  float uv = 3.0f, msec = 40.0f, axis = 900.0f;
  int32_t order = -1;
  bool split_colours = true;
  int32_t search_order = 0;
  bool resplit_pending = true;
  int32_t method = 6;
  float snr = -7.0f;

  auto tied() const {
    return std::tie(current, second, first_of_pair, second_of_pair, uv, msec, axis, order, split_colours,
                    search_order, resplit_pending, method, snr);
  }
  bool operator==(const Written& o) const { return tied() == o.tied(); }

  void put() const {
    current_cluster = current;
    second_cluster = second;
    n_template1 = first_of_pair;
    n_template2 = second_of_pair;
    pixels_per_uv = uv;
    pixels_per_msec = msec;
    vertical_axis_length_uv = axis;
    pair_display_order = order;
    show_subcluster_colours = split_colours;
    pair_search_order = search_order;
    resplit_from_compare = resplit_pending;
    match_method = method;
    for (int32_t k = 1; k <= n_clusters; ++k) cluster_snr[k] = snr;
  }
  static Written now() {
    Written w;
    w.current = current_cluster;
    w.second = second_cluster;
    w.first_of_pair = n_template1;
    w.second_of_pair = n_template2;
    w.uv = pixels_per_uv;
    w.msec = pixels_per_msec;
    w.axis = vertical_axis_length_uv;
    w.order = pair_display_order;
    w.split_colours = show_subcluster_colours;
    w.search_order = pair_search_order;
    w.resplit_pending = resplit_from_compare;
    w.method = match_method;
    for (int32_t k = 1; k <= n_clusters; ++k)
      if (cluster_snr[k] != w.snr) w.snr = cluster_snr[k];
    return w;
  }
};

std::ostream& operator<<(std::ostream& os, const Written& w) {
  return os << "current " << w.current << ", second " << w.second << ", pair " << w.first_of_pair << " "
            << w.second_of_pair << ", scales " << w.uv << " " << w.msec << " " << w.axis << ", order " << w.order
            << ", split colours " << w.split_colours << ", search order " << w.search_order << ", re-split "
            << w.resplit_pending << ", method " << w.method << ", S/N " << w.snr;
}

class StateChangingOpenings : public ::testing::Test {
 protected:
  void SetUp() override {
    resources::register_dialog_templates();
    fill_method_name_tables();
    platform::set_front_end(&fe_);
    kept_ = Written::now();
    kept_autoscale_ = autoscale_voltage_and_positions;
    sorting_test::make_sorted_recording(true);
    ASSERT_EQ(n_clusters, 4);
    ASSERT_TRUE(ensure_pair_capacity(6));
    clear_pair_status_lists();
    n_bw_pairs = 6;
    for (int32_t k = 1; k <= 6; ++k) pair_overlap[k] = 0.5f;
    autoscale_voltage_and_positions = true;
  }
  void TearDown() override {
    EXPECT_TRUE(responder_.all_used()) << responder_.unused();
    platform::set_front_end(nullptr);
    autoscale_voltage_and_positions = kept_autoscale_;
    clear_pair_status_lists();
    cluster_test::close_all();
    kept_.put();
  }
  platform::headless::ScriptedResponder responder_;
  platform::headless::HeadlessFrontEnd fe_{&responder_};
  Written kept_;
  bool kept_autoscale_ = true;
};

TEST_F(StateChangingOpenings, AreRefusedWhileTheStateIsBusyOrLentAndChangeNothing) {
  const BusyState& running = running_work_keeps_the_state;
  const BusyState& paused = paused_run_lends_the_state;
  // A paused run's dialog is open: only the dialogs a window opens can be
  // reached then (the menus wait).
  struct Opening {
    const char* dialog;
    void (*open)();
    const char* what_to_do;
    const BusyState& holder;
  };
  const Opening openings[] = {
      {"View, clean and split clusters", view_clean_split_clusters, "open View, clean and split clusters", running},
      {"View, clean and split clusters", view_clean_split_clusters, "open View, clean and split clusters", paused},
      {"Compare cluster pairs", compare_cluster_pairs_dialog, "open Compare cluster pairs", running},
      {"Compare cluster pairs", compare_cluster_pairs_dialog, "open Compare cluster pairs", paused},
      {"Guided merge and split", guided_merge_dialog, "open Guided merge", running},
      {"Sorting summary", sorting_summary_dialog, "show the sorting summary", running},
  };
  const Written before;
  for (const Opening& o : openings) {
    SCOPED_TRACE(std::string(o.dialog) + " while " + o.holder.name);
    before.put();
    const auto busy = o.holder.take();
    responder_.expect_message_box(platform::answer_ok, std::string("Running work is changing the sorting state; ") +
                                                           o.what_to_do + " when it has finished");
    o.open();
    EXPECT_TRUE(responder_.all_used()) << "no refusal: " << responder_.unused();
    EXPECT_EQ(Written::now(), before);
    EXPECT_EQ(open_dialog_count(), 0);
    responder_.clear();
  }
}

}  // namespace
