// All-units block-pair and epoch-pair comparisons of the autocorrelation
// tool, and the worker frame that runs them beside the dialog.
#include "acf/pair_workers.h"

#include <algorithm>
#include <string>
#include <utility>

#include "acf/acf_dialog.h"
#include "acf/acf_graph_sets.h"
#include "acf/acf_settings.h"
#include "acf/acf_unit_events.h"
#include "core/cluster_arrays.h"
#include "core/preferences.h"
#include "core/recording_model.h"
#include "graphics/graph_state.h"
#include "numerics/edit_descriptors.h"
#include "platform/dialog.h"
#include "platform/gui_thread.h"
#include "platform/run_log.h"
#include "platform/workers.h"

// Compares all eligible units within and across two parts of the recording, the time block or the
// epochs, on a worker thread while the dialog stays usable for interrupting. This snapshot copies
// the settings, limits and unit lists first, and the point builders work from it. They build two
// histograms per unit, then four point sets: one within units and three across units. Finished
// sets go to the graph on the window thread; an interrupted run draws nothing. The running flags
// and the interrupt flag are the state shared between the two threads.
AcfPairRun acf_pair_run_now() {
  AcfPairRun run;
  run.params = acf_params_now();
  run.match = acf_match_params_now();
  // Overrides the range copied from the settings, so these runs compare the full range whatever
  // bins the dialog has in use.
  run.match.first_bin = 0;
  run.match.last_bin = acf_last_bin_for(run.params.log_bin_width);
  run.min_spikes = acf_min_spikes;
  run.n_samples = acf_n_samples();
  run.n_units = std::max(n_clusters, 0);
  // Slot 0 stays unused so that the unit number is the index directly.
  const std::size_t n = std::size_t(run.n_units) + 1;
  run.eligible.assign(n, 0);
  run.spike_count.assign(n, 0);
  run.units.resize(n);
  for (int32_t k = 1; k <= run.n_units; ++k) {
    run.eligible[std::size_t(k)] = acf_unit_eligible(k) ? 1 : 0;
    run.spike_count[std::size_t(k)] = acf_unit_spike_count_of(k);
    run.units[std::size_t(k)] = acf_unit_events(k);
  }
  // At least one epoch is kept even when the recording has none, so epoch_first has a slot 1.
  const int32_t ne = std::clamp(n_epochs, 1, max_epochs);
  run.epoch_first.assign(std::size_t(ne) + 1, 0);
  for (int32_t e = 1; e <= ne; ++e) run.epoch_first[std::size_t(e)] = epoch_first_sample[std::size_t(e)];
  // With "BL" in epoch 1 only, blank is 1 and stimulation 2; with it in epoch 2 only, they are 2
  // and 1. Without a "BL" code in either, both come out as 2.
  run.blank_epoch = ne >= 1 && epoch_stimulus_code[1] == "BL" ? 1 : 2;
  run.stim_epoch = ne >= 2 && epoch_stimulus_code[2] == "BL" ? 1 : 2;
  run.threaded = multi_threaded;
  return run;
}

int32_t count_unit_spikes_inside_block(int32_t k) {
  const AcfParams p = acf_params_now();
  int32_t n = 0;
  for (int32_t t : acf_unit_events(k)->sample) n += acf_time_in_block(t, p) ? 1 : 0;
  return n;
}

// Taken as the remainder, so the inside and outside counts add up to the unit's total.
int32_t count_unit_spikes_outside_block(int32_t k) {
  return acf_unit_events(k)->size() - count_unit_spikes_inside_block(k);
}

// Searches from the last epoch back. With starts 1, 5000 and 9000 for epochs 1 to 3, sample 6000
// fails at 9000 and stops at 5000, which gives 2. The start of epoch 1 is not tested: whatever
// lies before epoch 2 is epoch 1, also when the list has no second epoch.
int32_t acf_epoch_of_sample(int32_t t, const std::vector<int64_t>& epoch_first) {
  for (std::size_t e = epoch_first.size(); e-- > 2;)
    if (epoch_first[e] <= t) return int32_t(e);
  return 1;
}

namespace {

// The run's own flag is optional, while the general stop of the workers counts in any case. The
// loops ask once per unit, so a unit already begun is finished.
bool stopped(const AcfPairRun& run) {
  return (run.interrupt != nullptr && run.interrupt->load()) || platform::workers_stop_requested();
}

// Each unit's two histograms (side 0 and side 1 of the comparison) and its
// spike count on each side; units that fail the limits get none.
struct UnitSides {
  std::vector<AcfHistogram> h[2];
  std::vector<AcfIntHistogram> ih[2];
  std::vector<int32_t> count[2];
};

template <class Count>
UnitSides build_sides(const AcfPairRun& run, int32_t first0, int32_t last0, int32_t mode0, int32_t first1,
                      int32_t last1, int32_t mode1, Count count_sides) {
  UnitSides s;
  const std::size_t n = std::size_t(run.n_units) + 1;
  // All slots are made before the parallel loop, so no vector grows inside it and each thread
  // writes only to the slot of its own unit.
  for (int side = 0; side < 2; ++side) {
    s.h[side].resize(n);
    s.ih[side].resize(n);
    s.count[side].assign(n, 0);
  }
  const int32_t n_units = run.n_units;
#pragma omp parallel for schedule(dynamic, 1) if (run.threaded && n_units > 1)
  for (int32_t k = 1; k <= n_units; ++k) {
    // An OpenMP loop cannot be left with break, so after a stop the remaining units are passed
    // over. Skipped units keep counts of 0.
    if (!run.eligible[std::size_t(k)] || stopped(run)) continue;
    const AcfUnitEvents& u = *run.units[std::size_t(k)];
    const std::size_t i = std::size_t(k);
    unit_acf(u, run.params, s.h[0][i], &s.ih[0][i], first0, last0, mode0);
    unit_acf(u, run.params, s.h[1][i], &s.ih[1][i], first1, last1, mode1);
    count_sides(u, s.count[0][i], s.count[1][i]);
  }
  return s;
}

// Uses the match settings frozen in the run, so a change in the dialog midway cannot mix two rules
// in one graph. Reporting is left on, so an option outside 1..3 logs a line for each pair.
float similarity(const AcfPairRun& run, const UnitSides& s, int side_a, int32_t a, int side_b, int32_t b) {
  const std::size_t i = std::size_t(a), j = std::size_t(b);
  return compare_interval_histograms(s.h[side_a][i], s.h[side_b][j], s.ih[side_a][i], s.ih[side_b][j], run.match);
}

// A loop over units 1..n whose points are kept per unit and joined in unit
// order, so the set is the same whatever the number of threads.
template <class Body>
std::vector<AcfGraphPoint> unit_loop(const AcfPairRun& run, Body body) {
  const int32_t n_units = run.n_units;
  // One list per unit means the threads never append to the same vector. Only the points are put
  // in order; run-log lines written by the bodies come as the threads reach them.
  std::vector<std::vector<AcfGraphPoint>> per_unit(std::size_t(n_units) + 1);
#pragma omp parallel for schedule(static) if (run.threaded && n_units > 1)
  for (int32_t k = 1; k <= n_units; ++k) {
    if (!run.eligible[std::size_t(k)] || stopped(run)) continue;
    body(k, per_unit[std::size_t(k)]);
  }
  std::vector<AcfGraphPoint> all;
  for (auto& v : per_unit) all.insert(all.end(), v.begin(), v.end());
  return all;
}

// Packs both unit numbers into the point's value: units 3 and 12 give 3012. It can be read back
// only while b is below 1000, since 1 with 1002 and 2 with 2 both give 2002.
float pair_value(int32_t a, int32_t b) { return float(1000 * a + b); }

// The tests are for exact equality, so values merely close to 1, or the 1.01 of the areal match,
// are not logged.
void query_extreme(float r, int32_t a, int32_t b, int32_t na, int32_t nb) {
  if (r == -1.0f) platform::run_log_write(list_directed("query -1 value for clusters ", a, b, na, nb));
  if (r == 1.0f) platform::run_log_write(list_directed("query +1 value for clusters ", a, b, na, nb));
}

// Cross-unit sets: unit a's side sa against every later (or every other)
// unit b's side sb, both with more than min spikes on their side.
std::vector<AcfGraphPoint> cross_units(const AcfPairRun& run, const UnitSides& s, int sa, int sb, bool all_b,
                                       bool query, const char* line) {
  const int32_t min = run.min_spikes;
  return unit_loop(run, [&](int32_t a, std::vector<AcfGraphPoint>& out) {
    const int32_t na = s.count[sa][std::size_t(a)];
    // In the all-pairs form the line comes before the limit, so units with too few spikes appear
    // in the log as well; the other form logs only units that pass.
    if (line != nullptr && all_b) platform::run_log_write(list_directed(line, a, na));
    if (na <= min) return;
    if (line != nullptr && !all_b) platform::run_log_write(list_directed(line, a, na));
    // When the two sides differ, (a, b) and (b, a) are different comparisons and both are made; on
    // one side each pair is taken once. Four units that pass give 12 points or 6.
    for (int32_t b = all_b ? 1 : a + 1; b <= run.n_units; ++b) {
      if (b == a || !run.eligible[std::size_t(b)]) continue;
      const int32_t nb = s.count[sb][std::size_t(b)];
      if (nb <= min) continue;
      const float r = similarity(run, s, sa, a, sb, b);
      // x is the sum of the two counts on the sides compared, not of the units' whole spike
      // trains.
      out.push_back({float(na + nb), r, pair_value(a, b)});
      if (query) query_extreme(r, a, b, na, nb);
    }
  });
}

struct SetLook {
  const char* legend;
  int32_t symbol, size, line_colour, symbol_colour;
};

void show_sets(const AcfPointSets& sets, const SetLook (&look)[4]) {
  GraphState& g = graph_state;
  g.graph_error_bars = false;
  for (int32_t s = 1; s <= 4; ++s) {
    const std::vector<AcfGraphPoint>& pts = sets[std::size_t(s - 1)];
    // Points beyond the capacity are cut from the end. As they are in unit order, those lost
    // belong to the highest first units.
    const int32_t n = int32_t(std::min<std::size_t>(pts.size(), std::size_t(graph_max_points)));
    if (pts.size() > std::size_t(graph_max_points))
      platform::run_log_write(list_directed("Set", s, "holds", graph_max_points, "points;",
                                            int64_t(pts.size()) - graph_max_points, "points dropped"));
    // Graph points and sets count from 1, the vectors from 0, hence the shift by one.
    for (int32_t p = 1; p <= n; ++p) {
      const AcfGraphPoint& q = pts[std::size_t(p - 1)];
      g.graph_x[std::size_t(s)][std::size_t(p)] = q.x;
      g.graph_y[std::size_t(s)][std::size_t(p)] = q.y;
      g.graph_point_value[std::size_t(s)][std::size_t(p)] = q.value;
    }
    const SetLook& l = look[s - 1];
    const std::size_t i = std::size_t(s);
    g.set_last_point[i] = n;
    g.set_legend[i] = l.legend;
    g.set_legend_len[i] = int32_t(std::string(l.legend).size());
    g.set_symbol_type[i] = l.symbol;
    g.set_symbol_size[i] = l.size;
    g.set_line_colour[i] = l.line_colour;
    g.set_symbol_colour[i] = l.symbol_colour;
    g.set_line_style[i] = 0;
    g.graph_set_order[i] = s;
  }
  // Replaces whatever sets the page held, unlike the single-unit comparisons, which add to them.
  g.graph_n_sets = 4;
  g.graph_legend_x = 5.0f;
  g.graph_legend_y = 6.2f;
  set_acf_graph_titles("# of spikes", "Similarity");
  g.graph_x_scale = 1;
  // Similarities run from -1 to 1: a page left logarithmic in y (the chi2
  // page) could not show them, and a fixed range from an earlier page
  // could cut them off.
  g.graph_y_scale = 0;
  g.graph_autoscale_x = g.graph_autoscale_y = true;
  lay_out_and_draw_acf_graph(true);
}

}  // namespace

// Builds the sides once and draws all four sets from them, so no histogram is computed twice. The
// order within unit, outside against inside, outside only, inside only must match the table in
// show_acf_block_pair_sets.
AcfPointSets acf_block_pair_points(const AcfPairRun& run) {
  AcfPointSets sets;
  const int32_t whole_last = run.n_samples;
  const AcfParams& p = run.params;
  // Side 0 outside the block, side 1 inside; the counts over all the unit's spikes.
  const UnitSides s = build_sides(run, 1, whole_last, acf_outside_block, 1, whole_last, acf_inside_block,
                                  [&p](const AcfUnitEvents& u, int32_t& outside, int32_t& inside) {
                                    inside = 0;
                                    for (int32_t t : u.sample) inside += acf_time_in_block(t, p) ? 1 : 0;
                                    outside = u.size() - inside;
                                  });
  const int32_t min = run.min_spikes;
  sets[0] = unit_loop(run, [&](int32_t k, std::vector<AcfGraphPoint>& out) {
    const int32_t total = run.spike_count[std::size_t(k)];
    // Side 1 is the inside of the block, so na counts inside spikes and nb the rest.
    const int32_t na = s.count[1][std::size_t(k)];
    const int32_t nb = total - na;
    platform::run_log_write(list_directed(k, na, nb));
    if (na < min || nb <= min) return;
    // Outside is passed first; under the areal match the inside histogram is therefore the one
    // that is scaled.
    const float r = similarity(run, s, 0, k, 1, k);
    // A within-unit point carries the plain unit number as its value, not a packed pair.
    out.push_back({float(total), r, float(k)});
    platform::run_log_write(list_directed("Working on blocks in cluster ", k, na, nb, r));
  });
  sets[1] = cross_units(run, s, 0, 1, true, false, "Working on cross-clusters 1 ");
  sets[2] = cross_units(run, s, 0, 0, false, false, "Cross-unit, outside block");
  sets[3] = cross_units(run, s, 1, 1, false, true, nullptr);
  return sets;
}

AcfPointSets acf_epoch_pair_points(const AcfPairRun& run) {
  AcfPointSets sets;
  platform::run_log_write("Getting paired histograms");
  // Without a second epoch side 0 spans the whole recording and no spike counts for epoch 2, so
  // with a limit of 0 or more no within-unit or cross-epoch point arises.
  const int32_t s2 = run.epoch_first.size() > 2 ? int32_t(run.epoch_first[2]) : run.n_samples;
  const std::vector<int64_t>& ef = run.epoch_first;
  // Side 0 epoch 1, side 1 epoch 2 (to the end of the recording); the
  // counts are those of epochs 1 and 2 alone.
  const UnitSides s = build_sides(run, 1, s2, acf_all_spikes, s2, run.n_samples, acf_all_spikes,
                                  [&ef](const AcfUnitEvents& u, int32_t& in1, int32_t& in2) {
                                    in1 = in2 = 0;
                                    for (int32_t t : u.sample) {
                                      // In a recording with three epochs a spike of the third
                                      // enters the side 1 histogram but neither count, so the
                                      // limits rest on epochs 1 and 2 only.
                                      const int32_t e = acf_epoch_of_sample(t, ef);
                                      in1 += e == 1;
                                      in2 += e == 2;
                                    }
                                  });
  const int32_t min = run.min_spikes;
  sets[0] = unit_loop(run, [&](int32_t k, std::vector<AcfGraphPoint>& out) {
    const int32_t na = s.count[0][std::size_t(k)], nb = s.count[1][std::size_t(k)];
    if (na < min || nb <= min) return;
    const float r = similarity(run, s, 0, k, 1, k);
    // x is the unit's full spike count, which can exceed na + nb when there are later epochs.
    out.push_back({float(run.spike_count[std::size_t(k)]), r, float(k)});
    platform::run_log_write(list_directed("Working on epochs within cluster ", k, r));
  });
  sets[1] = cross_units(run, s, 0, 1, true, false, "Working on cross-epochs 1 ");
  // Turns epoch numbers into side indexes. When neither epoch is marked "BL" both become side 1,
  // and the last two sets compare the same pairs.
  const int blank = run.blank_epoch == 1 ? 0 : 1, stim = run.stim_epoch == 1 ? 0 : 1;
  sets[2] = cross_units(run, s, blank, blank, false, false, "Cross-units, Blank epochs ");
  sets[3] = cross_units(run, s, stim, stim, false, true, nullptr);
  return sets;
}

void show_acf_block_pair_sets(const AcfPointSets& sets) {
  // Rows follow the order of the point sets; the numbers are symbol, size, line colour and symbol
  // colour.
  static const SetLook look[4] = {{"Within-unit, across block", 1, 8, 4, 4},
                                  {"Cross-unit, cross blocks", 2, 4, 8, 8},
                                  {"Cross-unit, outside block", 1, 5, 8, 9},
                                  {"Cross-unit, inside block", 5, 7, 8, 6}};
  show_sets(sets, look);
}

void show_acf_epoch_pair_sets(const AcfPointSets& sets) {
  static const SetLook look[4] = {{"Within-unit, across epoch similarity", 1, 8, 4, 4},
                                  {"Cross-unit, cross-block", 2, 4, 8, 8},
                                  {"Cross-unit, cross blank epochs", 1, 4, 8, 9},
                                  {"Cross-unit, cross stimulation epochs", 1, 4, 8, 11}};
  show_sets(sets, look);
}

// ------------------------------------------------------------ worker frame

namespace {

// Each kind of run has its own flag, so one of each may be under way, but there is a single
// interrupt flag that both obey.
std::atomic<bool> block_running{false}, epoch_running{false};
std::atomic<bool> interrupt_requested{false};

// The enabled state of every control, put back when the run ends.
using HeldControls = std::vector<std::pair<int, bool>>;

HeldControls hold_controls(platform::Dialog& d) {
  HeldControls held;
  if (d.tmpl() != nullptr)
    for (const platform::ControlTemplate& c : d.tmpl()->controls) {
      // The interrupt button is left out of the list, so that give_back cannot switch it on again
      // after the run.
      if (c.id <= 0 || c.id == acf_id::interrupt) continue;
      // The state must be read before the control is disabled, or each would be recorded as off.
      held.emplace_back(c.id, d.is_enabled(c.id));
      d.set_enabled(c.id, false);
    }
  d.set_enabled(acf_id::interrupt, true);
  d.set_busy(true);
  return held;
}

void give_back(platform::Dialog& d, const HeldControls& held) {
  d.set_enabled(acf_id::interrupt, false);
  for (const auto& [id, on] : held) d.set_enabled(id, on);
  d.set_busy(false);
}

bool start_run(platform::Dialog& d, bool epochs) {
  std::atomic<bool>& running = epochs ? epoch_running : block_running;
  const char* name = epochs ? "Epoch pairs all units" : "Blocked pair comparison: all units";
  // exchange tests and sets the flag in one step, so two starts cannot both get through.
  if (running.exchange(true)) {
    platform::run_log_write(std::string(name) + " is running already");
    return false;
  }
  // Cleared before the worker exists; a request left from an earlier run would otherwise stop this
  // one at its first unit.
  interrupt_requested = false;
  // Taken on the calling thread before the worker starts, and held by a shared pointer so that it
  // lives as long as the worker's function does.
  auto run = std::make_shared<AcfPairRun>(acf_pair_run_now());
  run->interrupt = &interrupt_requested;
  auto held = std::make_shared<HeldControls>(hold_controls(d));
  // A plain pointer is carried into the worker, so the dialog object must outlive the run.
  platform::Dialog* dp = &d;
  // Used both at the normal finish and in the last callback given to start_worker. The controls
  // are handed back before the flag is cleared, and running refers to a static flag, so the
  // reference outlasts this function.
  auto end = [dp, held, &running] {
    platform::run_on_gui([dp, held] { give_back(*dp, *held); });
    running = false;
  };
  platform::start_worker(
      name,
      [run, epochs, end, name] {
        const AcfPointSets sets = epochs ? acf_epoch_pair_points(*run) : acf_block_pair_points(*run);
        // A stopped run has lists that end early, so they are dropped rather than shown as if
        // complete.
        if (stopped(*run)) {
          platform::run_log_write(std::string(name) + " interrupted");
        } else {
          // The sets are captured by reference, so this relies on run_on_gui returning only after
          // the drawing has run.
          platform::run_on_gui([&sets, epochs] {
            if (epochs)
              show_acf_epoch_pair_sets(sets);
            else
              show_acf_block_pair_sets(sets);
          });
        }
        end();
      },
      platform::Priority::below_normal, [end](const std::string&) { end(); });
  return true;
}

}  // namespace

bool start_acf_block_pair_thread(platform::Dialog& d) { return start_run(d, false); }
bool start_acf_epoch_pair_thread(platform::Dialog& d) { return start_run(d, true); }
// Only raises the flag and returns at once; the run may continue until its loops next ask.
void interrupt_acf_pair_workers() { interrupt_requested = true; }
bool acf_pair_worker_running() { return block_running.load() || epoch_running.load(); }
