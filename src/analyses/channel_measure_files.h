// Channel amplitude measure files of the amplitude tool: channel by channel,
// the raw-value, LFP or event-free histogram's noise Gaussian, shoulders,
// flank fits and how well each model fits each bin. One file per Export.
#pragma once

#include <cstdint>

// "_vdm.dat" / "_lfp.dat" (with "Use only": "_" tag "S.dat"), one line per
// channel.
void export_channel_deviation_measures(float scale, int32_t sample_step);
// "_cfr.dat" / "LFPR.dat" (with "Use only": "_" tag "R.dat"), one line per
// flank bin of at least 10 counts.
void export_channel_flank_residuals(float scale, int32_t sample_step);
// "_gsr.dat": the bins within three sigma of zero of every unmasked channel.
void export_channel_gaussian_residuals(float scale, int32_t sample_step);
// "event_free_noise_measures.dat" beside the recording, one line per
// unmasked channel.
void export_event_free_noise_measures();
// The older form of the noise-measure export (no caller):
// "channel_noise_measures.dat" beside the recording, one line per unmasked
// channel from its raw-value histogram (the analysis type is left at 1):
// channel, the two flank temperatures, the values entered, 0.0, the flank
// excess percentage, the noise in µV and the two linear fit errors.
void export_channel_noise_measures();
