// The amplitude tool's access to the sleep-stage annotations of the
// recording (intervals of the recording tagged with a two-character stage
// code), which the signal-conditioning stage reads from the annotation file
// beside the recording (conditioning/sleep_annotations.h).
#pragma once

#include <cstdint>
#include <string>

namespace platform {
class Dialog;
}

// Intervals read so far.
int32_t annotation_count();
// Tag of interval i (1..annotation_count()), two characters.
std::string annotation_tag_at(int32_t i);
// Makes the next stage search start at the first interval.
void reset_stage_search();
// Tag of the interval holding time t (minutes from the recording's start),
// "**" when none.
std::string stage_at_minutes(float t);
// The Read button of the amplitude-distribution dialog: reads the
// recording's annotation file and fills the dialog's tag list with the
// distinct tags it holds.
void read_annotations(platform::Dialog& d);
