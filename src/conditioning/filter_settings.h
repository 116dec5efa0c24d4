// The settings of the Transform voltage waveform dialog (`filter_settings`),
// the done-once flags of the pre-processing steps, and the filter history:
// the list of transform steps applied to the recording in memory, saved
// with the sorting state and replayed when a saved state brings the raw
// recording back. The dialog and the worker write these; the settings
// files, the work file and the start-up defaults read and write them.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <string>

// ------------------------------------------------------------ filter_settings
extern bool filter_zero_means;        // "Make channel means ~ 0"
extern bool filter_common_mean;       // "Remove common mean"
extern bool filter_spatial_smooth;    // "Spatial smooth, radius ="
extern bool filter_smooth_121;        // "Temporal 1:2:1 smooth"
extern bool filter_phase_correction;  // "Correct phase distortion of hardware filter, f0="
extern bool filter_high_pass;         // "High pass Butterworth filter, f0="
extern bool filter_notch;             // "60 Hz notch filter"
extern bool filter_compress;          // "Compressive transform; 75% point ="
extern bool filter_sh_correction;     // sample-and-hold correction (no control)
extern float spatial_smooth_radius;   // µm, Gaussian sigma of the spatial smooth
extern float high_pass_f0;            // kHz, Butterworth corner frequency
extern float unused_filter_setting;   // kept in the parameter file only
extern int32_t high_pass_poles;       // Butterworth poles
extern float phase_correct_f0;        // kHz, corner of the hardware filter to correct
extern float phase_shift_per_decade;  // degrees per decade
extern float compress_75pc_point;     // µV, the compressive transform's 75% point
// Read from the dialog when a run starts; live for that run only.
extern bool filter_low_pass;          // "make low pass"
extern bool filter_one_over_f;        // the high-pass step runs the 1/f filter instead

// Done-once flags: cleared by close_recording, set by the steps they guard.
extern bool means_zeroed;
extern bool common_mean_removed;
extern bool smoothed_121;
extern bool sh_corrected;
// The voltage data of the recording in memory have been transformed.
extern bool voltage_filtered;

// ------------------------------------------------------------ filter_history
constexpr int32_t max_filter_history = 50;

// Operation codes of the history entries.
enum FilterHistoryCode : int32_t {
  history_zero_means = 1,
  history_common_mean = 2,
  history_spatial_smooth = 3,    // p1 = spatial_smooth_radius_recorded, p2 = radius (µm)
  history_smooth_121 = 4,
  history_high_pass = 5,         // p1 = f0 (kHz), p2 = poles
  history_low_pass = -5,         // p1 = f0 (kHz), p2 = poles
  history_notch = 6,
  history_phase_correction = 7,  // p1 = f0 (kHz); 0 in entries written without it; p2 = shift
  history_compress = 8,          // p1 = 75% point (µV)
  history_one_over_f = 9,
};

// The first parameter of a spatial smooth's entry that records its radius
// in the second. No step writes a negative first parameter, so an entry
// written before the radius was recorded (its slots holding what other
// steps left there, or an earlier writer's radius with 0) is never taken
// for one that records it: the replay uses the current radius for those.
constexpr float spatial_smooth_radius_recorded = -1.0f;

extern int32_t n_filter_history;                                     // 0..50
extern std::array<int32_t, max_filter_history + 1> filter_history_op;  // entries 1..n
extern std::array<float, max_filter_history + 1> filter_history_p1;
extern std::array<float, max_filter_history + 1> filter_history_p2;

// Appends one entry; false (nothing recorded) when the history is full.
bool append_filter_history(int32_t code, float p1 = 0.0f, float p2 = 0.0f);

// How many of the history's entries the voltage record in memory holds:
// always its first ones, in order (those the recording file held or the
// replay applied when it was read, then those applied since). Fewer than
// n_filter_history after a declined replay whose history is kept (crash
// recovery); every export that writes the record notes this count.
extern int32_t n_record_filter_steps;  // 0..n_filter_history
// Sets it (clamped to 0..n_filter_history).
void set_record_filter_steps(int32_t n);
// Records a step just applied to the record. A record that lacks later
// entries of the history cannot hold this step after them: the history is
// first cut to the entries the record holds, with a run-log line naming
// those dropped. The record then holds the whole history. False (nothing
// recorded) when the history is full.
bool record_applied_filter_step(int32_t code, float p1 = 0.0f, float p2 = 0.0f);
// Entry i of the history in words ("1:2:1 temporal smooth", "high-pass
// filter, f0 0.5 kHz, 4 poles"), and entries first..last as "step 1: ...;
// step 2: ...".
std::string filter_step_text(int32_t i);
// An entry given by its code and parameters, in the same words.
std::string filter_entry_text(int32_t code, float p1, float p2);
std::string filter_steps_text(int32_t first, int32_t last);
// Empties the history (after a recording is read, at start-up, when a
// replay is declined): count 0 and both parameters of every slot 0, so
// that no later entry finds another step's value in its slot.
void clear_filter_history();
// Keeps entries 1..n (those the recording file holds, when a replay of the
// later ones is declined) and empties the slots after them as above; the
// record holds no more than those.
void keep_first_filter_steps(int32_t n);
// The radius a spatial smooth's entry records (p1, p2 as the entry holds
// them), or 0 when it records none.
float recorded_smooth_radius(float p1, float p2);

// The default filter parameters and step switches (start-up's defaults of
// the sorting parameters assign them through this).
void set_filter_parameter_defaults();
// Those defaults plus the remaining switches, the done-once flags,
// voltage_filtered and an empty history (a whole fresh filter state).
void set_default_filter_settings();
// Clears the done-once flags (close_recording calls this).
void clear_filter_done_flags();
