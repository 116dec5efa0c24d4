// Every window that draws clusters follows what other work did to them.
// Each window of the table is drawn as its command draws it, showing
// cluster 3, the pair 2 and 3, or every cluster of the sorted recording;
// work then changes the clusters with the sorting state held, as running
// work does (a deletion that renumbers them, a merge, Event detection's
// Start that leaves none), and lets the state go. Once the windows have
// followed, each open window shows only clusters that are as they are now:
// what it noted it drew is the clusters of the state (its numbers name
// clusters whose events are those it drew), its title names no other
// cluster, and a picture of clusters that are gone is no longer on it
// (checked first to hold the clusters' drawing).
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <optional>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "../autosort/sorting_fixture.h"
#include "acf/acf_image_drawing.h"
#include "acf/acf_time_image.h"
#include "acf/confusion_matrix.h"
#include "analyses/correlogram_displays.h"
#include "analyses/correlogram_engine.h"
#include "analyses/event_times_plot.h"
#include "analyses/isi_height_tool.h"
#include "autosort/status_lists.h"
#include "clustering/cluster_edits.h"
#include "core/cluster_arrays.h"
#include "core/cluster_events.h"
#include "core/display_settings.h"
#include "core/event_list.h"
#include "core/pair_lists.h"
#include "core/pair_settings.h"
#include "core/preferences.h"
#include "core/state_lock.h"
#include "core/template_arrays.h"
#include "core/template_settings.h"
#include "displays/cluster_waveforms.h"
#include "displays/display_colours.h"
#include "displays/drawn_clusters.h"
#include "displays/pair_display.h"
#include "displays/pc_scatter.h"
#include "displays/sorted_waveforms.h"
#include "displays/template_image.h"
#include "displays/voltage_record.h"
#include "graphics/off_screen_image.h"
#include "graphics/window_layout.h"
#include "graphics/window_units.h"
#include "platform/gui_thread.h"
#include "platform/platform.h"
#include "platform/units.h"
#include "templates/principal_components.h"

namespace {

// A window of the table: how its command draws it, what it shows (every
// cluster, or these clusters), the cluster numbers its title names (the
// groups of `titled`, matched at its start; empty when its title never
// names one) and the colour it draws cluster k in (null: it draws none in
// its colour).
struct Window {
  const char* name;
  int32_t unit;
  std::function<void()> draw;
  bool every;
  std::vector<int32_t> shows;
  std::string titled;
  uint32_t (*colour)(int32_t k);
};

uint32_t plain(int32_t k) { return uint32_t(cluster_colour(k)); }
// The voltage record's event boxes: each component a third of the way to
// white.
uint32_t lightened(int32_t k) {
  const uint32_t c = uint32_t(cluster_colour(k)), r = c & 255, g = (c >> 8) & 255, b = (c >> 16) & 255;
  return (r + (255 - r) / 3) | (g + (255 - g) / 3) << 8 | (b + (255 - b) / 3) << 16;
}

// Work that changes the clusters, with the state held for writing, and the
// current cluster and pair it leaves; whether the clusters each window
// drew are all gone (merged away, or no cluster left), so that its
// picture must change.
struct Work {
  const char* what;
  std::function<void()> act;
  int32_t current, pair_a, pair_b;
  bool drawn_gone;
  bool none_left;
};

// The clusters' principal components, as the drawings take them.
std::vector<float> cluster_pcs(int32_t k, int32_t& n) {
  n = count_cluster_events(k);
  std::vector<float> v(size_t(std::max(n, 1)) * size_t(pc_dimensions()), 0.0f);
  EXPECT_TRUE(cluster_principal_components(v.data(), n, k));
  return v;
}
std::vector<float> pair_pcs(int32_t a, int32_t b, int32_t& n) {
  n = count_pair_events(a, b);
  std::vector<float> v(size_t(std::max(n, 1)) * size_t(pc_dimensions()), 0.0f);
  EXPECT_TRUE(pair_principal_components(v.data(), n, a, b, 0));
  return v;
}

// Drawings several tables make, each as its command draws it.
// The voltage record with its events in their clusters' colours, from
// just before cluster 3's first event.
void draw_voltage_record_at_cluster_3() {
  show_events = true;
  show_cluster_colours = true;
  show_voltage_record();
  for (int32_t e = 1; e <= n_events; ++e)
    if (event_cluster[e] == 3) {
      voltage_display_start = std::max(1, event_time[e] - 100);
      break;
    }
  redraw_voltage_record();
}
void draw_sorted_waveforms() {
  int32_t w = window_layout.sorted_win_width, h = window_layout.sorted_win_height;
  open_event_display_window(w, h);
  image_init(window_layout.sorted_win_width, window_layout.sorted_win_height);
  redraw_sorted_display();
}
void draw_cross_correlograms_of_2_and_3() {
  int32_t w = 300, h = 300;
  open_cross_correlogram_window(w, h);
  image_init(300, 300);
  image_clear(0xFFFFFF);
  CorrelogramCounts counts;
  cross_correlate(2, 3, counts);
  plot_correlogram(counts, 2, 3);
}
void draw_acf_image_of_cluster_3() {
  fill_acf_image_rows(3);
  draw_acf_vs_time_image();
}

// The clusters whose colours are looked for: the colour of cluster 1, pure
// red, is one the voltage record draws for other things too.
constexpr int32_t coloured_clusters[] = {2, 3, 4};

// Whether any pixel of the canvas has the colour (0x00BBGGRR).
bool holds_colour(const platform::Canvas& c, uint32_t bgr) {
  for (int y = 0; y < c.height; ++y)
    for (int x = 0; x < c.width; ++x)
      if (c.get_bgr(x, y) == bgr) return true;
  return false;
}
// Whether a pixel is a shade of a pure colour (each component 0 or 255):
// a full component at least 0x60, an empty one at most 0x20 (the sorted
// waveforms smooth their lines into the background).
bool holds_shade_of(const platform::Canvas& c, uint32_t bgr) {
  const auto shade = [bgr](uint32_t p) {
    for (int s = 0; s < 24; s += 8) {
      const uint32_t a = (p >> s) & 255u, want = (bgr >> s) & 255u;
      if (want == 255u ? a < 0x60u : a > 0x20u) return false;
    }
    return true;
  };
  for (int y = 0; y < c.height; ++y)
    for (int x = 0; x < c.width; ++x)
      if (shade(c.get_bgr(x, y))) return true;
  return false;
}
size_t colours_in(const platform::Canvas& c) {
  std::set<uint32_t> seen(c.pixels.begin(), c.pixels.end());
  return seen.size();
}

// The numbers of the title's groups (the clusters it names).
std::vector<int32_t> clusters_titled(const std::string& pattern, const std::string& title) {
  std::vector<int32_t> k;
  if (pattern.empty()) return k;
  std::smatch m;
  if (!std::regex_search(title, m, std::regex("^" + pattern))) return k;
  for (size_t g = 1; g < m.size(); ++g)
    if (m[g].matched) k.push_back(std::stoi(m[g].str()));
  return k;
}

class WindowsFollowClusters : public ::testing::Test {
 protected:
  void SetUp() override {
    kept_ = {current_cluster, n_template1, n_template2};
    kept_layout_ = window_layout;
    kept_show_time_plot_ = show_time_plot;
    kept_voltage_start_ = voltage_display_start;
    kept_show_events_ = {show_events, show_cluster_colours};
    // The sorted waveforms that follow with Autoscale on choose their
    // scales again.
    kept_sorted_scales_ = {sorted_display_ms_scale, sorted_display_uv_scale, sorted_display_channel_spacing,
                           float(sorted_display_voltage_axis)};
    // The pair colours of the program's start-up, so that a pair's points
    // show on the principal components' black ground.
    kept_pair_colours_ = {subcluster_colours[1], subcluster_colours[2]};
    subcluster_colours[1] = 0x2A22CD;  // (205, 34, 42)
    subcluster_colours[2] = 0x00FF00;
  }
  void TearDown() override {
    for (int32_t unit : {30, 34, 38, 42, 45, 46, 47, 48, 49, 50, 51, 52}) {
      platform::close_unit(unit);
      forget_clusters_drawn(unit);
    }
    cluster_test::close_all();
    current_cluster = kept_[0];
    n_template1 = kept_[1];
    n_template2 = kept_[2];
    window_layout = kept_layout_;
    show_time_plot = kept_show_time_plot_;
    voltage_display_start = kept_voltage_start_;
    show_events = kept_show_events_[0];
    show_cluster_colours = kept_show_events_[1];
    subcluster_colours[1] = kept_pair_colours_[0];
    subcluster_colours[2] = kept_pair_colours_[1];
    sorted_display_ms_scale = kept_sorted_scales_[0];
    sorted_display_uv_scale = kept_sorted_scales_[1];
    sorted_display_channel_spacing = kept_sorted_scales_[2];
    sorted_display_voltage_axis = int32_t(kept_sorted_scales_[3]);
  }
  // The state let go by the work, and the windows' follow (posted to the
  // GUI thread when the state was let go) run: a call posted after it has
  // run, and nothing waits for the state.
  static void let_windows_follow() {
    bool reached = false;
    platform::post_to_gui([&reached] { reached = true; });
    ASSERT_TRUE(platform::pump_until([&reached] { return reached && !state_free_actions_waiting(); },
                                     std::chrono::seconds(60)));
  }
  std::array<int32_t, 3> kept_{};
  WindowLayout kept_layout_;
  bool kept_show_time_plot_ = false;
  int32_t kept_voltage_start_ = 0;
  std::array<bool, 2> kept_show_events_{};
  std::array<uint32_t, 2> kept_pair_colours_{};
  std::array<float, 4> kept_sorted_scales_{};
};

TEST_F(WindowsFollowClusters, EveryWindowThatDrawsClustersShowsOnlyClustersAsTheyAreAfterOtherWork) {
  const Window windows[] = {
      {"voltage record", voltage_unit, draw_voltage_record_at_cluster_3, true, {}, "", lightened},
      {"cluster waveforms", cluster_waveform_unit,
       [] {
         int32_t first = 0;
         draw_cluster_waveforms(1, 50, first);
       },
       false, {3}, R"(Cluster +(\d+))", nullptr},
      {"waveform comparison", comparison_unit,
       [] {
         lay_out_pair_display();
         draw_cluster_pair_display(50);
       },
       false, {2, 3}, R"(Comparing clusters +(\d+) and +(\d+))", nullptr},
      {"autocorrelation vs time", acf_plot_unit, draw_acf_image_of_cluster_3, false, {3}, "", nullptr},
      {"template image", template_image_unit, [] { draw_template_image(3, 2); }, false, {3}, "", nullptr},
      {"sorted waveforms", event_display_unit, draw_sorted_waveforms, true, {}, "", plain},
      {"cross-correlograms", cross_correlogram_unit, draw_cross_correlograms_of_2_and_3, false, {2, 3},
       R"(Units +(\d+) & +(\d+))", nullptr},
      {"auto- and cross-correlations", correlation_unit, [] { plot_pair_correlograms(); }, false, {2, 3}, "", nullptr},
      {"principal components of a cluster", pc_unit,
       [] {
         int32_t n = 0;
         const std::vector<float> v = cluster_pcs(3, n);
         draw_pc_scatter(v.data(), n, 3, true);
       },
       false, {3}, R"(PC values for clusters? +(\d+)(?: and +(\d+))?)", nullptr},
      {"principal components of a pair", pc_unit,
       [] {
         int32_t n = 0;
         const std::vector<float> v = pair_pcs(2, 3, n);
         draw_pair_pc_scatter(v.data(), n, 2, 3);
       },
       false, {2, 3}, R"(PC values for clusters? +(\d+)(?: and +(\d+))?)", nullptr},
      {"feature vs time of a cluster", sat_unit,
       [] {
         int32_t n = 0;
         const std::vector<float> v = cluster_pcs(3, n);
         draw_event_times_plot(PcRows{v.data(), n, n}, false, false);
       },
       false, {3}, R"(.* vs time for clusters? +(\d+)(?: and +(\d+))?)", nullptr},
      {"feature vs time of a pair", sat_unit,
       [] {
         int32_t n = 0;
         const std::vector<float> v = pair_pcs(2, 3, n);
         draw_event_times_plot(PcRows{v.data(), n, n}, true, false);
       },
       false, {2, 3}, R"(.* vs time for clusters? +(\d+)(?: and +(\d+))?)", nullptr},
      {"ISI height plot", graph_unit,
       [] {
         IsiHeightResult r;
         isi_height_within_unit(3, r);
         draw_isi_height_plot(r, "ISI dependence Unit" + int_to_text_field(3, 4), {3});
       },
       false, {3}, R"(ISI dependence Unit +(\d+))", nullptr},
      {"confusion matrix of the units", acf_matrix_unit, [] { show_acf_confusion_matrix(); }, true, {}, "", nullptr},
  };
  // Clusters 1..4 of the sorted recording (60, 120, 120 and 60 events);
  // cluster 3 current, the pair 2 and 3.
  const Work works[] = {
      {"cluster 1 deleted: the clusters shown renumbered", [] { delete_cluster(1); }, 2, 1, 2, false, false},
      {"clusters 2 and 3 merged", [] { merge_clusters(2, 3); }, 2, 2, 3, true, false},
      {"events detected afresh: no cluster left",
       [] {
         for (int32_t e = 1; e <= n_events; ++e) event_cluster[e] = 0;
         n_clusters = 0;
       },
       3, 2, 3, true, true},
  };
  for (const Work& work : works)
    for (const Window& w : windows) {
      SCOPED_TRACE(std::string(w.name) + ", " + work.what);
      sorting_test::make_sorted_recording(true);
      ASSERT_EQ(n_clusters, 4);
      current_cluster = 3;
      n_template1 = 2;
      n_template2 = 3;
      w.draw();
      ASSERT_TRUE(platform::unit_is_open(w.unit));
      // What it drew, as it noted it, and that its picture holds it.
      const std::optional<ClustersDrawn> noted = clusters_drawn(w.unit);
      ASSERT_TRUE(noted.has_value()) << "the window notes no clusters";
      EXPECT_EQ(noted->every, w.every);
      if (!w.every) {
        EXPECT_EQ(noted->clusters, w.shows);
      }
      const platform::Canvas before = platform::copy_unit_canvas(w.unit);
      ASSERT_GT(colours_in(before), 1u) << "the picture is blank";
      if (w.colour) {
        bool coloured = false;
        for (int32_t k : coloured_clusters) coloured = coloured || holds_colour(before, w.colour(k));
        ASSERT_TRUE(coloured) << "no cluster's colour in the picture";
      }
      const std::vector<int32_t> titled = clusters_titled(w.titled, platform::unit_title(w.unit));
      if (!w.titled.empty()) {
        ASSERT_EQ(titled, w.shows) << platform::unit_title(w.unit);
      }

      {
        SortingStateLock state;
        work.act();
        current_cluster = work.current;
        n_template1 = work.pair_a;
        n_template2 = work.pair_b;
      }
      let_windows_follow();

      if (!platform::unit_is_open(w.unit)) {
        EXPECT_FALSE(clusters_drawn(w.unit).has_value());
        continue;  // closed: it shows nothing
      }
      const std::optional<ClustersDrawn> now = clusters_drawn(w.unit);
      if (now) {
        EXPECT_TRUE(drawn_clusters_unchanged(w.unit)) << "it shows clusters no longer as they are";
        for (int32_t k : now->clusters) {
          EXPECT_GE(k, 1);
          EXPECT_LE(k, n_clusters) << "it shows cluster " << k << " of " << n_clusters;
        }
      }
      const std::string title = platform::unit_title(w.unit);
      for (int32_t k : clusters_titled(w.titled, title)) {
        ASSERT_TRUE(now.has_value() && !now->every) << "titled \"" << title << "\" after no cluster it shows";
        EXPECT_NE(std::find(now->clusters.begin(), now->clusters.end(), k), now->clusters.end())
            << "titled \"" << title << "\" after cluster " << k << ", which it does not show";
      }
      const platform::Canvas after = platform::copy_unit_canvas(w.unit);
      if (work.drawn_gone) {
        EXPECT_NE(after.pixels, before.pixels) << "the picture of the clusters gone stays";
      }
      if (work.none_left && w.colour) {
        for (int32_t k : coloured_clusters) {
          EXPECT_FALSE(holds_colour(after, w.colour(k))) << "cluster " << k << "'s colour stays";
        }
      }
      if (work.none_left) {
        EXPECT_FALSE(now.has_value() && !now->every) << "it names clusters when none is left";
      }
      platform::close_unit(w.unit);
      forget_clusters_drawn(w.unit);
    }
}

// A window whose clusters other work left as they were is not drawn
// again: a mark put on its picture stays.
TEST_F(WindowsFollowClusters, AWindowWhoseClustersAreAsTheyWereKeepsItsPicture) {
  sorting_test::make_sorted_recording(true);
  current_cluster = 3;
  n_template1 = 2;
  n_template2 = 3;
  int32_t n = 0;
  const std::vector<float> v = cluster_pcs(3, n);
  draw_pc_scatter(v.data(), n, 3, true);
  platform::with_unit_canvas(pc_unit, [](platform::Canvas& c, platform::Pen&) { c.set_bgr(0, 0, 0x123456); });
  const platform::Canvas marked = platform::copy_unit_canvas(pc_unit);
  {
    // Cluster 4, after the one shown, loses an event.
    SortingStateLock state;
    for (int32_t e = 1; e <= n_events; ++e)
      if (event_cluster[e] == 4) {
        event_cluster[e] = 0;
        break;
      }
  }
  let_windows_follow();
  EXPECT_EQ(platform::copy_unit_canvas(pc_unit).pixels, marked.pixels);
  EXPECT_EQ(platform::unit_title(pc_unit), "PC values for cluster    3");
}

// A template made again (its events as they were) is what the windows
// drawing it show after the work: the sorted waveforms drawing every
// template and the pair window drawing two are drawn again (the marks on
// their pictures go), as a template they do not draw leaves them alone.
TEST_F(WindowsFollowClusters, WindowsDrawingTemplatesFollowATemplateMadeAgain) {
  const bool kept_events = sorted_display_show_events;
  sorted_display_show_events = false;
  struct Case {
    const char* what;
    int32_t cluster;  // whose template is made again
    bool sorted_follows, pair_follows;
  };
  const Case cases[] = {{"cluster 2's template", 2, true, true}, {"cluster 4's template", 4, true, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    sorting_test::make_sorted_recording(true);
    current_cluster = 3;
    n_template1 = 2;
    n_template2 = 3;
    int32_t w = window_layout.sorted_win_width, h = window_layout.sorted_win_height;
    open_event_display_window(w, h);
    image_init(window_layout.sorted_win_width, window_layout.sorted_win_height);
    redraw_sorted_display();
    lay_out_pair_display();
    draw_cluster_pair_display(50);
    for (int32_t unit : {event_display_unit, comparison_unit})
      platform::with_unit_canvas(unit, [](platform::Canvas& canvas, platform::Pen&) { canvas.set_bgr(0, 0, 0x123456); });
    const platform::Canvas sorted = platform::copy_unit_canvas(event_display_unit);
    const platform::Canvas pair = platform::copy_unit_canvas(comparison_unit);
    ASSERT_TRUE(holds_shade_of(sorted, plain(c.cluster))) << "the template is not drawn";
    ASSERT_GT(colours_in(pair), 2u) << "the pair is not drawn";
    {
      // The template's values scaled, its events left as they were.
      SortingStateLock state;
      for (int32_t ch = 1; ch <= n_channels; ++ch)
        for (int32_t p = 1; p <= n_template_points; ++p) cluster_templates.at(c.cluster, ch, p) *= 1.5f;
    }
    let_windows_follow();
    EXPECT_EQ(platform::copy_unit_canvas(event_display_unit).get_bgr(0, 0) != 0x123456u, c.sorted_follows);
    EXPECT_EQ(platform::copy_unit_canvas(comparison_unit).pixels != pair.pixels, c.pair_follows);
    if (!c.pair_follows) {
      EXPECT_EQ(platform::copy_unit_canvas(comparison_unit).pixels, pair.pixels);
    }
    EXPECT_TRUE(drawn_clusters_unchanged(event_display_unit));
    EXPECT_TRUE(drawn_clusters_unchanged(comparison_unit));
    for (int32_t unit : {event_display_unit, comparison_unit}) {
      platform::close_unit(unit);
      forget_clusters_drawn(unit);
    }
  }
  sorted_display_show_events = kept_events;
}

// A window is drawn again when what its drawing read besides the events
// changes, and only then. Work changes, with the state held, one thing a
// drawing may read: a template on a channel beyond the fourth of its
// cluster's list (the Templates view draws each template on every channel
// of its list, the pair window with templates on every channel), the
// template shift the status lists hold for the pair, or the sub-sample
// offsets of a cluster's events (the times kept; the drawings that align
// the events by them). Each window that read it is, once the windows have
// followed, the same window drawn afresh by its drawing routine, which the
// change shows in (or, where nothing can draw it again, cleared); each
// window that did not read it keeps its picture (a mark put on it stays).
TEST_F(WindowsFollowClusters, AWindowIsDrawnAgainExactlyWhenWhatItsDrawingReadChanges) {
  struct Kept {
    bool show_events = sorted_display_show_events, autoscale = sorted_display_autoscale;
    int32_t channels = sorted_display_channels, quantity = time_plot_quantity;
    bool pair_waveforms = show_pair_waveforms, waveform_autoscale = autoscale_voltage_and_positions;
    bool offsets = use_event_offsets_in_displays;
    ~Kept() {
      sorted_display_show_events = show_events;
      sorted_display_autoscale = autoscale;
      sorted_display_channels = channels;
      time_plot_quantity = quantity;
      show_pair_waveforms = pair_waveforms;
      autoscale_voltage_and_positions = waveform_autoscale;
      use_event_offsets_in_displays = offsets;
    }
  } kept;
  // The scales stay those in use (they are chosen again elsewhere).
  sorted_display_autoscale = false;
  autoscale_voltage_and_positions = false;
  use_event_offsets_in_displays = true;

  const auto sorted_waveforms = [](bool events) {
    return [events] {
      sorted_display_show_events = events;
      sorted_display_channels = 3;  // each cluster on the channels of its list
      draw_sorted_waveforms();
    };
  };
  const auto pair_window = [](bool events) {
    return [events] {
      show_pair_waveforms = events;
      lay_out_pair_display();
      if (events)
        draw_cluster_pair_display(50);
      else
        draw_template_pair();
    };
  };
  struct Drawn {
    const char* name;
    int32_t unit;
    std::function<void()> draw;
  };
  const Drawn templates_view{"sorted waveforms, Templates view", event_display_unit, sorted_waveforms(false)};
  const Drawn events_view{"sorted waveforms, Events view", event_display_unit, sorted_waveforms(true)};
  const Drawn pair_events{"pair window with events", comparison_unit, pair_window(true)};
  const Drawn pair_templates{"pair window with templates", comparison_unit, pair_window(false)};
  const Drawn cluster_waveforms{"cluster waveforms of cluster 3", cluster_waveform_unit, [] {
                                  int32_t first = 0;
                                  draw_cluster_waveforms(1, 50, first);
                                  redraw_cluster_waveforms();
                                }};
  const Drawn cluster_pcs_window{"principal components of cluster 3", pc_unit, [] {
                                   int32_t n = 0;
                                   const std::vector<float> v = cluster_pcs(3, n);
                                   draw_pc_scatter(v.data(), n, 3, true);
                                 }};
  const Drawn pair_pcs_window{"principal components of the pair", pc_unit, [] {
                                int32_t n = 0;
                                const std::vector<float> v = pair_pcs(2, 3, n);
                                draw_pair_pc_scatter(v.data(), n, 2, 3);
                              }};
  const Drawn pair_time_plot{"principal component of the pair against time", sat_unit, [] {
                               time_plot_quantity = 2;
                               int32_t n = 0;
                               const std::vector<float> v = pair_pcs(2, 3, n);
                               draw_event_times_plot(PcRows{v.data(), n, n}, true, false);
                             }};
  const Drawn cross_correlograms{"cross-correlograms of the pair", cross_correlogram_unit,
                                 draw_cross_correlograms_of_2_and_3};
  const Drawn correlations{"auto- and cross-correlations of the pair", correlation_unit,
                           [] { plot_pair_correlograms(); }};
  const Drawn cluster_pcs_kept{"principal components of cluster 3", pc_unit, cluster_pcs_window.draw};
  const Drawn template_image{"template image of cluster 3", template_image_unit, [] { draw_template_image(3, 2); }};
  const Drawn voltage{"voltage record", voltage_unit, draw_voltage_record_at_cluster_3};
  const Drawn acf_image{"autocorrelation against time of cluster 3", acf_plot_unit, draw_acf_image_of_cluster_3};

  enum class After { drawn_again, cleared, kept };
  struct Change {
    const char* what;
    std::function<void()> act;  // with the state held
    std::vector<std::pair<Drawn, After>> windows;
  };
  // The pair (2, 3)'s entry in the status lists.
  const auto pair_entry = [] { return cluster_pair_index(2, 3, n_clusters); };
  const std::vector<Change> changes = {
      {"cluster 2's template made again with other values on the fifth channel of its list",
       [] {
         ASSERT_GE(n_template_channels[2], 5);
         const int32_t c = template_channels(2, 5);
         for (int32_t p = 1; p <= n_template_points; ++p) cluster_templates.at(2, c, p) += 40.0f;
       },
       {{templates_view, After::drawn_again},
        {pair_templates, After::drawn_again},
        {cross_correlograms, After::kept},
        {events_view, After::kept}}},
      {"the status lists made again with another template shift for the pair 2 and 3",
       [&pair_entry] {
         rms_template_shift[pair_entry()] += 1.5f;
         n_shift_template[pair_entry()] = 3;
       },
       {{pair_events, After::drawn_again},
        {pair_templates, After::drawn_again},
        {pair_pcs_window, After::drawn_again},
        {pair_time_plot, After::drawn_again},
        {cross_correlograms, After::kept},
        {correlations, After::kept},
        {cluster_pcs_kept, After::kept}}},
      {"cluster 3's events realigned by half a sample, their times kept",
       [] {
         for (int32_t e = 1; e <= n_events; ++e)
           if (event_cluster[e] == 3) event_time_offset[e] = 0.5f;
       },
       {{events_view, After::drawn_again},
        {cluster_waveforms, After::drawn_again},
        {pair_events, After::drawn_again},
        {cluster_pcs_window, After::drawn_again},
        {pair_pcs_window, After::drawn_again},
        {pair_time_plot, After::drawn_again},
        {acf_image, After::cleared},
        // Its template is made again from the events as they now align.
        {templates_view, After::drawn_again},
        {voltage, After::kept},
        {template_image, After::kept},
        {cross_correlograms, After::kept},
        {correlations, After::kept}}},
  };
  for (const Change& change : changes)
    for (const auto& [w, expected] : change.windows) {
      SCOPED_TRACE(std::string(w.name) + ", " + change.what);
      sorting_test::make_sorted_recording(true);
      ASSERT_EQ(n_clusters, 4);
      ASSERT_TRUE(make_status_lists());
      current_cluster = 3;
      n_template1 = 2;
      n_template2 = 3;
      w.draw();
      ASSERT_TRUE(platform::unit_is_open(w.unit));
      ASSERT_TRUE(clusters_drawn(w.unit).has_value()) << "the window notes no clusters";
      ASSERT_GT(colours_in(platform::copy_unit_canvas(w.unit)), 1u) << "the picture is blank";
      // A mark no drawing makes: it goes when the window is drawn again.
      platform::with_unit_canvas(w.unit, [](platform::Canvas& c, platform::Pen&) { c.set_bgr(0, 0, 0x123456); });
      const platform::Canvas before = platform::copy_unit_canvas(w.unit);
      {
        SortingStateLock state;
        change.act();
      }
      let_windows_follow();
      ASSERT_TRUE(platform::unit_is_open(w.unit));
      const platform::Canvas after = platform::copy_unit_canvas(w.unit);
      switch (expected) {
        case After::kept:
          EXPECT_EQ(after.pixels, before.pixels) << "drawn again though nothing it read changed";
          EXPECT_TRUE(drawn_clusters_unchanged(w.unit));
          break;
        case After::cleared:
          EXPECT_EQ(colours_in(after), 1u) << "not cleared";
          EXPECT_FALSE(clusters_drawn(w.unit).has_value());
          break;
        case After::drawn_again: {
          EXPECT_NE(after.get_bgr(0, 0), 0x123456u) << "not drawn again";
          EXPECT_TRUE(drawn_clusters_unchanged(w.unit)) << "its record does not hold what it drew";
          w.draw();
          const platform::Canvas fresh = platform::copy_unit_canvas(w.unit);
          EXPECT_NE(fresh.pixels, before.pixels) << "the change does not show in the window drawn afresh";
          EXPECT_TRUE(fresh.pixels == after.pixels) << "the window differs from the same window drawn afresh";
          break;
        }
      }
      platform::close_unit(w.unit);
      forget_clusters_drawn(w.unit);
    }
}

}  // namespace
