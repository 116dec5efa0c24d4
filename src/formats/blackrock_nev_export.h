// Export of the sorting into a copy of the Blackrock NEV file the recording
// was read from: every waveform packet's unit becomes the unit of the
// cluster that now holds the event made from that waveform, every
// electrode's count of sorted units is set, and the comment gets a mark
// that says who wrote the file. Everything else is copied byte for byte.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/dialog.h"

// The unit of each cluster 1..n_clusters (entry k): the clusters with one
// centre channel are units 1, 2, 3.. in cluster order; and the number of
// clusters of each centre channel (entry c). A cluster's centre channel is
// the first of its template channels, or, while it has no template, the
// channel that holds most of its events.
void nev_units_of_clusters(std::vector<int32_t>& unit_of_cluster, std::vector<int32_t>& clusters_on_channel);

// Puts the mark CR, LF, "Created by Brindlewick", NUL at the comment's
// first NUL (256 bytes), unless the comment holds "d by Br" already or has
// no NUL within its first 232 bytes.
void mark_nev_comment(unsigned char* comment);

// Copies the NEV file `source` to `target` with the units of the sorting
// in memory, through a temporary file in the target's folder that replaces
// the target only when it is complete (so the target may be the source
// itself). False with a reason when the source cannot be read or is not a
// NEV file, or a write fails; the target is then as it was.
bool copy_nev_with_units(const std::string& source, const std::string& target, std::string& reason,
                         platform::Dialog* progress, int progress_id);

// The export: asks for the file to write (the save dialog starts at
// data_file_path), copies the recording's .nev file (nev_file_path: the
// file read, or the one the last .nev export wrote, whatever other formats
// were exported since) there with the units, makes the copy the .nev file
// to copy next and, when it is not the recording file, the recording file,
// and tells the user. saved: the file was written.
void write_blackrock_nev_file(bool& saved, platform::Dialog* progress, int progress_id);
