// What the tests of the autosort stages share: the fixture that sets the
// program's defaults, the hooks and a headless front end, and puts every
// flag and hook back; and the oracle of every test that changes clusters
// with status lists in place: the entries kept up to date on the way
// (update, add, remove) must equal lists made afresh from the clusters as
// they now are. The review marks (examined, user-distinct, visits) are the
// walk's own and are left as they were.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "../templates/cluster_fixture.h"
#include "app/default_settings.h"
#include "autosort/autosort_state.h"
#include "autosort/status_lists.h"
#include "core/autosort_settings.h"
#include "core/cluster_arrays.h"
#include "core/pair_lists.h"
#include "core/preferences.h"
#include "core/program_state.h"
#include "platform/headless/headless.h"
#include "platform/platform.h"
#include "resources.h"

class AutosortStageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    resources::register_dialog_templates();
    platform::set_front_end(&fe_);
    set_default_parameters();
    multi_threaded = false;
    autosort_interrupt.store(false);
    autosort_pause.store(false);
    autosort_cluster_limit_hit.store(false);
    saved_max_ = max_clusters;
  }
  void TearDown() override {
    max_clusters = saved_max_;
    verbose_run_log = false;
    platform::set_front_end(nullptr);
    cluster_test::close_all();
    clear_pair_status_lists();
  }
  int32_t saved_max_ = 0;
  platform::headless::ScriptedResponder r_;
  platform::headless::HeadlessFrontEnd fe_{&r_};
};

inline void expect_lists_as_made_afresh(const std::string& what) {
  const int32_t n = n_clusters;
  ASSERT_EQ(int64_t(n_bw_pairs), int64_t(n) * (n - 1) / 2) << what;
  const int32_t m = n_bw_pairs;
  struct Entry {
    float correlation, overlap, shift;
    int32_t shifted;
    bool apart;
    bool operator==(const Entry&) const = default;
  };
  auto entries = [m] {
    std::vector<Entry> v;
    for (int32_t k = 1; k <= m; ++k)
      v.push_back({pair_correlation[k], pair_overlap[k], rms_template_shift[k], n_shift_template[k],
                   bool(bw_templates_dont_overlap[k])});
    return v;
  };
  const std::vector<Entry> kept = entries();
  std::vector<char> examined, distinct;
  std::vector<int32_t> visits;
  for (int32_t k = 1; k <= m; ++k) {
    examined.push_back(pair_examined[k]);
    distinct.push_back(pair_user_distinct[k]);
    visits.push_back(pair_visit_count[k]);
  }
  ASSERT_TRUE(make_status_lists()) << what;
  const std::vector<Entry> fresh = entries();
  for (int32_t k = 1; k <= m; ++k) {
    const Entry &a = kept[size_t(k - 1)], &b = fresh[size_t(k - 1)];
    EXPECT_TRUE(a == b) << what << ": pair " << k << " kept (" << a.correlation << ", " << a.overlap << ", "
                        << a.shift << ", " << a.shifted << ", " << a.apart << ") made afresh (" << b.correlation
                        << ", " << b.overlap << ", " << b.shift << ", " << b.shifted << ", " << b.apart << ")";
  }
  for (int32_t k = 1; k <= m; ++k) {
    pair_examined[k] = examined[size_t(k - 1)] != 0;
    pair_user_distinct[k] = distinct[size_t(k - 1)] != 0;
    pair_visit_count[k] = visits[size_t(k - 1)];
  }
}
