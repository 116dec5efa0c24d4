// Ground truth for event detection: scaled copies of cluster templates
// added to the voltage record at known times (template 1, and optionally a
// second template whose spikes are recorded in the test-spike list), the
// scoring of a detection against those recorded spikes, and the masking of
// the record around or between events.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// What one press of Inject or Inject all uses, read from the dialog once.
struct InjectionSettings {
  int32_t n_spikes = 1000;        // per cluster and run
  float scale1 = 1.0f;            // template 1, fraction of its size
  float scale2 = 1.0f;            // template 2
  int32_t time_offset = 0;        // samples, regular times only
  int32_t time_scatter_ms = 5;    // template 2 within ± this of template 1
  int32_t offset_steps = 0;       // template 2's site steps from template 1
  int32_t move_steps = 0;         // template 1's site steps along y
  int32_t template2 = 1;          // cluster of template 2
  bool random_times = false;      // else regular times from the offset
  bool original_position = false;  // else moved by move_steps
  bool add_template2 = false;
};
// The settings of the run in progress (read by the two spike routines).
extern InjectionSettings injection_settings;

// Inject refuses more spikes than this in one press.
constexpr int32_t max_inject_spikes = 100000;
// Random times of one run keep at least this many samples apart.
constexpr int32_t min_injection_gap = 250;
// Random placement gives up after this many draws in a row that all fall
// too close to a spike already placed.
constexpr int32_t max_injection_redraws = 100000;
// Capacity of Inject all's placed-times list (per run).
constexpr int32_t inject_all_capacity = 1000000;

// Channel at (x, y) µm: among channels whose x equals x, the one nearest in
// y (lowest number on ties) when nearer than site_spacing; else 0.
int32_t channel_at_position(int32_t x, int32_t y);

// Adds s times cluster k's template (sub-sample offset index o) with its
// alignment point at sample t: on every channel with original_position,
// else on its centre and near channels moved move_steps sites along y
// (a channel moved off the probe is dropped). Points off the record are
// skipped; sums are cut toward zero and held to -32767..32767; a masked
// sample (-32768) stays masked.
void add_template_spike(int32_t k, int32_t t, float s, int32_t o);
// Records a test spike of template 2 (cluster k2, placed relative to
// template 1's cluster k1) at t, unit injection_batch + 1, on the channel
// its centre moves to, and adds its template there. False (nothing done)
// when the test-spike list is full.
bool add_second_template_spike(int32_t k1, int32_t k2, int32_t t, float s, int32_t o);

enum class InjectionStatus { done, list_full, cannot_place, no_record };
struct InjectionResult {
  InjectionStatus status = InjectionStatus::done;
  int32_t placed = 0;          // template 1 spikes added over all runs
  std::vector<int32_t> times;  // template 1 times of the last run, in order of placement
};
// One injection run per cluster of `clusters` in turn, each counting in
// injection_batch, drawing from `seed`. Regular times are shared by all
// the clusters; random times keep min_injection_gap apart within a run.
// `capacity` bounds the spikes of one run. A refusal (list_full before any
// change when the recorded spikes would pass the test-spike list's
// capacity or a run its capacity; cannot_place when the spikes do not fit)
// comes with `report` set. Spikes placed move the generation of the
// record's channel samples on (core/record_and_masks.h); the caller holds
// the sorting state for writing.
InjectionResult run_injection(const std::vector<int32_t>& clusters, const InjectionSettings& settings,
                              int32_t& seed, int32_t capacity, std::string& report);

// The two buttons: the run-log lines, inject_seed / inject_all_seed, the
// capacities and reports. The run holds the sorting state (refused, with
// the reason, nothing placed and no line before it, while running work
// keeps it); the report comes after it has let it go. Return the result
// of the run(s).
InjectionResult inject_template_spikes(int32_t template1, const InjectionSettings& settings);
InjectionResult inject_all_templates(const InjectionSettings& settings);

// The scoring of a detection against the test spikes.
constexpr int32_t test_match_samples = 14;    // |Δt| below this
constexpr float test_match_distance_um = 250.0f;  // channel distance below this
struct DetectionScore {
  int32_t hits = 0;            // test spikes matched by an event
  int32_t scored = 0;          // test spikes with a channel
  int32_t left_out = 0;        // test spikes without a channel (not scored)
  int32_t matched_events = 0;  // events matched by at least one test spike
  int32_t false_positives = 0;  // events matched by no test spike
  double percent_correct = 0;
  double false_positive_rate = 0;  // events / min / channel
};
// Each test spike takes the first event (in list order) within
// test_match_samples and test_match_distance_um of its channel; the matched
// events get cluster 1. False with `why` set (nothing changed) without test
// spikes or a sampling frequency.
bool score_event_detection(DetectionScore& score, std::string& why);
// The event each test spike takes by that rule (entry i for test spike i,
// 0 when none or when the spike has no channel); nothing is changed.
// Empty without test spikes or a sampling frequency.
std::vector<int32_t> match_test_spikes();

// The scoring of a sort against the test spikes, unit by unit: a unit's
// own cluster is the cluster whose events its spikes take most often (the
// lowest number on a tie; 0 when none of its spikes takes a clustered
// event); its accuracy is matched / (spikes + cluster events - matched),
// matched being the events of that cluster its spikes take.
struct UnitSortingScore {
  int32_t unit = 0;
  int32_t spikes = 0;          // test spikes of the unit
  int32_t cluster = 0;         // its own cluster
  int32_t matched = 0;         // events of that cluster its spikes take
  int32_t cluster_events = 0;  // events of that cluster
  double accuracy = 0;
};
struct SortingScore {
  std::vector<UnitSortingScore> units;  // every unit number the test spikes use, in increasing order
  double mean_accuracy = 0;
  // Units without an own cluster, and own clusters that two or more units share.
  int32_t units_without_cluster = 0;
  int32_t shared_clusters = 0;
};
// Reads the event list and the test spikes; changes nothing. False with
// `why` set without test spikes or a sampling frequency.
bool score_sorting(SortingScore& score, std::string& why);
// The Test button: the score in the run log, or a message box.
bool test_event_detection();
// The same report under the name the test-data readers' callers use.
inline bool report_detection_accuracy() { return test_event_detection(); }

// Mask events: samples event ± fs div 1000 of every channel := -32768.
// Mask non-events: all but event - w + 1 .. event + w - 1 (w = trunc(fs /
// 2000)) up to the last event, events taken in time order. The caller
// holds the sorting state for writing.
void mask_events();
void mask_non_events();
