// The amplitude tool's access to the sleep-stage annotations of the
// recording (intervals of the recording tagged with a two-character stage
// code), read by the annotation reader of the signal-conditioning stage.
// One place connects the tool to that reader: until the reader is part of
// the program there are no annotations, every sample's stage is "**", and
// the dialog's Read button says that annotations cannot be read yet.
#pragma once

#include <cstdint>
#include <string>

namespace platform {
class Dialog;
}

int32_t annotation_count();
// Tag of interval i (1..annotation_count()), two characters.
std::string annotation_tag_at(int32_t i);
// Makes the next stage search start at the first interval.
void reset_stage_search();
// Tag of the interval holding time t (minutes from the recording's start),
// "**" when none.
std::string stage_at_minutes(float t);
// The Read button: reads an annotation file and refills the tag combo.
void read_annotations(platform::Dialog& d, int tag_combo_id);
