// The channel mask file (.msk): the recording's channel masks kept in a
// small text file beside it, one line per channel ("%6d" channel number, a
// blank, T or F, CR LF), so that a later opening can offer them again.
#pragma once

#include <string>

// The mask file's name for a recording: the recording's name with its
// extension (in the file name only) replaced by ".msk", or ".msk" appended
// when it has none. Never the recording's own name.
std::string mask_file_name(const std::string& recording_path);
// Text of the mask file for channels 1..n_channels.
std::string mask_file_text();
// Asks "Save/replace mask file (.msk)?" and on Yes writes the file beside
// recording_file_path. False when not written (No, or the write failed).
bool save_mask_file();
