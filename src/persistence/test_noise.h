// Background noise of a synthetic test recording and the noise
// autocorrelation: Make replaces the voltage record by shaped Gaussian noise
// on the electrode layout in memory; Get AC measures the temporal
// autocorrelation of the record at lags 0..49 samples, skipping masked
// samples (-32768), so that after masking it describes the record away from
// (or only near) the events.
#pragma once

#include <array>
#include <cstdint>
#include <string>

// The 30 shaping coefficients, c[0] weighting the newest white-noise value;
// applied with the factor noise_shaping_gain.
extern const std::array<float, 30> noise_shaping_kernel;
constexpr float noise_shaping_gain = 0.008f;
constexpr int32_t noise_ac_lags = 50;
// Get AC stops after the channel at which this many lag-0 products have
// been summed.
constexpr int64_t noise_ac_product_limit = 800000000;
constexpr int16_t masked_sample = -32768;

enum class MakeNoiseStatus { made, no_channels, bad_settings, no_memory };

// Replaces the voltage record by `minutes` minutes of noise of `noise_uv` µV
// (the white noise's s.d.; the shaping keeps about 0.99 of it) on every
// channel, at the recording's sampling frequency and uv_per_bit. Draws one
// Gaussian value per sample, channel after channel, from noise_seed (the
// same numbers for any thread count); samples are rounded half away from
// zero and held to -32767..32767 (-32768 is the mask). Sets n_samples and
// max_vd_samples (n_samples + 5000), empties the event list, the masks and
// the test-spike list, and sets injection_batch to 0; the record's
// generation moves on (core/record_and_masks.h), and the caller holds the
// sorting state for writing. On failure nothing has changed and the status
// says why (the user is told by the caller).
MakeNoiseStatus make_noise_record(int32_t minutes, float noise_uv);

// Make as the dialog's button runs it: the record made with the sorting
// state held (refused, with the reason and no line before it, while
// running work keeps it), then the message boxes and run-log lines.
// Returns true when a record was made.
bool make_background_noise(int32_t minutes, float noise_uv);

// The autocorrelation in percent of lag 0 at lags 0..49: for each channel
// in turn, the products of every unmasked sample 1..n_samples-50 with the
// unmasked samples 0..49 later on the same channel, summed exactly, until
// the channel after which more than noise_ac_product_limit lag-0 products
// have been summed. Channels are summed in parallel (when multi-threaded)
// with the same result. False with `why` set when there is no record, every
// sample is masked or the lag-0 mean is 0.
bool noise_autocorrelation_values(std::array<double, noise_ac_lags>& ac, std::string& why);

// Get AC as the dialog's button runs it: the autocorrelation drawn as a
// graph of lags 1..50 in the graph window, or a message box saying why
// there is none.
bool noise_autocorrelation();
