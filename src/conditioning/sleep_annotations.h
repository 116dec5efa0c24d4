// Sleep-stage annotations: the scoring of a recording kept in a text file
// beside it (the recording's name with ".txt"), one line per scored epoch
// with a stage tag in columns 1-2 and a wall-clock time hh:mm:ss. They are
// read into an interval table on the recording's time axis (minutes from
// its start) and answer which stage holds at a time. The HP spectrum tool
// labels its picture with them; the amplitude-distribution analysis keeps
// the events or samples of one chosen stage.
//
// State: sleep_annotations (for the whole run, replaced by each read that
// finds its file). Reads recording_file_path and sleep_recording_start_mins.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/dialog.h"

constexpr int32_t max_annotations = 5000;
constexpr int32_t max_annotation_tags = 50;
constexpr int32_t annotation_line_length = 255;

struct SleepAnnotations {
  int32_t n_annotations = 0;
  std::array<float, max_annotations + 1> annotation_time{};       // 1..n, minutes from the recording's start
  std::array<std::string, max_annotations + 1> annotation_tag{};  // 1..n, 2 characters
  std::array<std::string, max_annotation_tags + 1> annotation_tag_list{};  // distinct tags, first seen first
  int32_t n_annotation_tags = 0;
  int32_t sleep_stage_search_index = 1;
};
extern SleepAnnotations sleep_annotations;

// Controls of the two dialogs with a "Read" button.
constexpr int id_spectrum_read_annotations = 1087;   // HP spectrum (138)
constexpr int id_ampdist_read_annotations = 1091;    // amplitude distribution (168)
constexpr int id_ampdist_tag_combo = 1023;

// The "Read" button: reads the annotation file of the recording in memory.
// From the amplitude-distribution dialog (control 1091) it also lists the
// distinct tags in that dialog's combo 1023.
void read_sleep_annotations(platform::Dialog& dialog, int control, int event);
// The same from bytes already read (tests, and the routine above): fills
// the table from the text and returns false when the table's capacity was
// reached (the rest is left out, and the run log says so).
bool parse_sleep_annotations(std::string_view text);
// The stage at time t (minutes from the recording's start), searching
// forward from sleep_stage_search_index: "**" when no interval holds t.
void sleep_stage_at_time(float t, std::string& tag);
// Starts the next forward search at interval 1.
void reset_sleep_stage_search();
// True when the 2-character code is one of the first n entries of the list
// (entries 1..n).
bool code_in_list(const std::array<std::string, max_annotation_tags + 1>& list, std::string_view code, int32_t n);
