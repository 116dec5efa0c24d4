// The two all-units comparisons of the autocorrelation tool that run in a
// worker thread: every unit's histogram outside the time block against the
// one inside it (and units against each other outside, inside and across
// the block), and the same over recording epochs 1 and 2 (and units
// against each other across the epochs, in the blank epoch and in the
// stimulation epoch). Each fills graph sets 1 to 4 with one point per unit
// or pair: x the spikes that entered the comparison, y the similarity.
//
// Everything a run reads is copied in the window thread when it starts
// (settings, unit limits, each unit's spike list), so the dialog's settings
// may change meanwhile without touching the run. While it runs, every
// control of the dialog but Interrupt is disabled and the dialog cannot be
// closed; one run of each kind at a time. The loops are parallel over the
// units (serial when "Multi-threaded code" is off); each unit's points are
// kept apart and joined in unit order, so the sets do not depend on the
// number of threads. The graph is written and drawn on the GUI thread.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "acf/acf_unit_events.h"
#include "acf/histogram_match.h"
#include "acf/unit_acf.h"

namespace platform { class Dialog; }

struct AcfGraphPoint {
  float x = 0.0f, y = 0.0f, value = 0.0f;
  bool operator==(const AcfGraphPoint&) const = default;
};
using AcfPointSets = std::array<std::vector<AcfGraphPoint>, 4>;

// What one run reads, copied when it starts. Vectors are indexed by unit
// number 0..n_units (entry 0 unused).
struct AcfPairRun {
  AcfParams params;
  AcfMatchParams match;
  int32_t min_spikes = 0;
  int32_t n_samples = 0;
  int32_t n_units = 0;
  std::vector<char> eligible;
  std::vector<int32_t> spike_count;  // each unit's count when the dialog opened
  std::vector<std::shared_ptr<const AcfUnitEvents>> units;
  // Epochs: start samples of epochs 1..n (entry 0 unused) and the codes'
  // choice of the blank and the stimulation epoch (1 or 2).
  std::vector<int64_t> epoch_first;
  int32_t blank_epoch = 2, stim_epoch = 2;
  bool threaded = true;
  const std::atomic<bool>* interrupt = nullptr;  // polled between units
};
// The run as the tool's state stands now (window thread).
AcfPairRun acf_pair_run_now();

// Spikes of unit k outside and inside the time block (all its spikes, no
// sample range), as the block-pair loops count them.
int32_t count_unit_spikes_outside_block(int32_t k);
int32_t count_unit_spikes_inside_block(int32_t k);

// Epoch of a sample: the last epoch whose first sample is at or before it
// (1 when there is one epoch).
int32_t acf_epoch_of_sample(int32_t t, const std::vector<int64_t>& epoch_first);

// The four point sets of each comparison; an interrupted run returns what
// it has (the caller drops it).
AcfPointSets acf_block_pair_points(const AcfPairRun& run);
AcfPointSets acf_epoch_pair_points(const AcfPairRun& run);

// Sets 1 to 4 of the graph page from the points (at most a set's capacity,
// the rest dropped with a run-log line), the page laid out and drawn, or
// "Failed check " when the layout fails.
void show_acf_block_pair_sets(const AcfPointSets& sets);
void show_acf_epoch_pair_sets(const AcfPointSets& sets);

// Starts a run in a worker; false (with a run-log line) when a run of that
// kind is going on already.
bool start_acf_block_pair_thread(platform::Dialog& d);
bool start_acf_epoch_pair_thread(platform::Dialog& d);
// The Interrupt button: the running comparison stops at its next unit,
// draws nothing and gives the dialog back.
void interrupt_acf_pair_workers();
bool acf_pair_worker_running();
