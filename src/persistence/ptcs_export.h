// The .ptcs entry of the export dialog: one multi-spike time file for the
// whole recording (with the stimulus side files of a DUVA recording beside
// it), or, for a recording combined from several .prf epoch files, one
// file per epoch named after the epoch's own file, in the recording's
// folder.
#pragma once

#include <cstdint>
#include <string>

// Asks for the file name (proposing the source file's name with ".ptcs"),
// writes the file and, for a DUVA recording, its side files; then "Spike
// data from N units saved". ok is true when everything was written; a
// failure is said and leaves ok false. Writer contract of
// persistence/export_files.h, without a progress bar.
void write_ptcs_file(bool& ok);
// One file per epoch with sorted spikes, asking before it replaces a file;
// then "Spike data from NN recording epochs saved" with the number of
// files written. ok is true when at least one was written;
// export_file_name is then the recording's path.
void write_ptcs_epochs(bool& ok);

// The file name of epoch e's export: the epoch file's name without folder
// and extension, with ".ptcs" (a name that is no usable file name gives
// the recording's name with "_epoch" and the number).
std::string epoch_export_file_name(int32_t e);
// The side-file name stem of display record r of n: the recording's name
// without folder and extension, with "_exp_NN" when there are several.
std::string side_file_stem(int32_t r, int32_t n);
