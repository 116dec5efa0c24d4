// The Neuralynx .ntt export: the records of the .ntt file read, written
// again with the header read, each record's cell number the cluster that
// now holds its event and its waveform the samples now in the voltage
// record (filtering included).
#pragma once

#include <string>

#include "platform/dialog.h"

// Writes the records read last (n_ntt_records) to path. False with the
// reason when it cannot be written (the target is then untouched).
bool write_ntt_records(const std::string& path, platform::Dialog* progress, int progress_id, std::string& reason);

// Export > Sorted spike files, Neuralynx: the save dialog, the writer, the
// recording file switched to the new one and "Neuralynx .NTT recording
// data saved", or "Error saving Neuralynx .ntt data". ok: the file was
// written.
void write_neuralynx_ntt_file(bool& ok, platform::Dialog* progress, int progress_id);
