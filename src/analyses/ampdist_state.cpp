// The amplitude distribution tool's settings, shared results, bin rule and
// configuration.
#include "analyses/ampdist_state.h"

#include <bit>
#include <cmath>
#include <fstream>
#include <sstream>

#include "core/recording_model.h"
#include "numerics/number_to_text.h"
#include "platform/run_log.h"

// Keeps the state that the tool's steps share and converts between sample values and histogram
// bins. histogram_bin_of and bin_position both branch on whether the width is even, so a change to
// one needs the matching change in the other. bin_value uses the current ampdist_bin_width, so a
// histogram has to be read with the width it was built with. The configuration reader fills the
// list that in_excluded_interval searches.
int32_t ampdist_analysis_type = 0;
int32_t ampdist_bin_width = 5;
bool ampdist_log_scaling = false;
bool ampdist_add_event_distribution = false;
bool ampdist_fit_double_gaussian = false;
bool ampdist_use_only_tag = false;
std::string selected_annotation_tag = "  ";
std::vector<std::string> annotation_tag_choices;

const std::array<const char*, n_ampdist_analysis_types> ampdist_analysis_names = {
    "raw voltage values",      "peak/trough values",    "peak/trough sharpness",        "dv/dt",
    "peak-trough height",      "detected events",       "event free sections",          "sorted unit",
    "distribution test",       "LFP values if present", "Deviations from template",     "Template deviation vs time",
    "Event sub-event distribution", "Spike peak"};

// Until a build sets them, the limits span the whole histogram.
int32_t histogram_low_bin = -max_ea_bins, histogram_high_bin = max_ea_bins;
std::array<float, 21> gauss_fit_parameters{};
int32_t left_shoulder_bin = 0, right_shoulder_bin = 0;
int32_t left_flank_end_bin = 0, right_flank_end_bin = 0;
bool flank_fit_parabolic = false;
bool flank_fits_enabled = false;

std::vector<ExcludedSampleRange> ampdist_excluded_ranges;
std::string ampdist_import_file_path;

float fit_failure_value() { return missing_value_mark(); }

int32_t histogram_bin_of(int32_t value, int32_t width) {
  if (width < 1) width = 1;
  if (width % 2 == 0) {
    int32_t q = value / width;
    // Integer division truncates toward zero, so -1 / 4 gives 0 and is lowered to -1, while -4 / 4
    // is exact and stays -1.
    if (value % width != 0 && value < 0) --q;  // floor
    return q;
  }
  // Nearest integer of value / width, halves away from zero.
  int64_t twice = 2 * int64_t(value) + (value >= 0 ? width : -width);
  // With width 5, value 3 gives 11 / 10 = 1 and -3 gives -11 / 10 = -1, so bin 0 holds -2..2. The
  // 64-bit type keeps the doubling from overflowing.
  return int32_t(twice / (2 * int64_t(width)));
}

float bin_position(int32_t j, int32_t w) {
  // With width 4, bin 1 holds 4..7 and its centre is 4 + 1.5 = 5.5.
  if (w % 2 == 0) return float(j) * float(w) + float(w - 1) / 2.0f;
  return float(j) * float(w);
}

float bin_value(int32_t j, float scale) { return scale * bin_position(j, ampdist_bin_width); }

void read_ampdist_configuration(const std::string& path) {
  // Clearing first makes each read replace the earlier settings instead of adding to them.
  ampdist_excluded_ranges.clear();
  ampdist_import_file_path.clear();
  std::ifstream in(path);
  if (!in) return;
  std::string line;
  int n = 0;
  while (std::getline(in, line)) {
    ++n;
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
    size_t first = line.find_first_not_of(" \t");
    // Only a '#' that opens the line marks a comment; later in the line it is ordinary text.
    if (first == std::string::npos || line[first] == '#') continue;
    std::istringstream words(line.substr(first));
    std::string key;
    words >> key;
    bool ok = false;
    if (key == "exclude") {
      std::string letter;
      ExcludedSampleRange r;
      if (words >> letter >> r.first >> r.last && letter.size() == 1 && r.first <= r.last) {
        int32_t lo = 0, hi = 0;
        if (words >> lo >> hi) {
          r.min_rate = lo;
          r.max_rate = hi;
          ok = lo <= hi;
        } else {
          // Reaching the end of the line means the rates were left out and the defaults stay; a
          // word such as abc stops the read before the end, and the line is rejected.
          ok = words.eof();
        }
        r.letter = letter[0];
        if (ok) ampdist_excluded_ranges.push_back(r);
      }
    } else if (key == "import") {
      std::string rest;
      // Taking the rest of the line keeps a path with spaces whole.
      std::getline(words, rest);
      size_t b = rest.find_first_not_of(" \t");
      if (b != std::string::npos) {
        ampdist_import_file_path = rest.substr(b);
        ok = true;
      }
    }
    if (!ok) platform::run_log_write(path + " line " + std::to_string(n) + " not understood: " + line);
  }
}

// Both the sample limits and the rate limits are inclusive, and the rate is compared at each call,
// so the list need not be reread when the recording changes.
bool in_excluded_interval(char letter, int32_t t) {
  for (const ExcludedSampleRange& r : ampdist_excluded_ranges)
    if (r.letter == letter && sampling_frequency >= r.min_rate && sampling_frequency <= r.max_rate &&
        t >= r.first && t <= r.last)
      return true;
  return false;
}
