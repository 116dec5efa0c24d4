// High-low response lines of every eligible unit over the data sets.
#include "acf/hi_lo_batch.h"

#include <filesystem>

#include "acf/acf_settings.h"
#include "acf/acf_time_image.h"
#include "acf/hi_lo.h"
#include "acf/unit_acf.h"
#include "core/cluster_arrays.h"
#include "graphics/graph_state.h"
#include "numerics/edit_descriptors.h"
#include "numerics/statistics.h"
#include "platform/file_writer.h"
#include "platform/run_log.h"

// Turns each eligible unit of each data set into one fixed-width text line: its windows are summed
// into a low and a high histogram, and the line fitted between them gives the numbers. The text
// grows in memory while the sets run and goes to disk in one write at the end, so a declined run
// leaves an existing file as it was. The fit takes its bins from the shared range that the second
// callback of the batch sets.
std::string hi_low_line(const HiLowLine& l) {
  FormattedLine line;
  line.i(l.set, 8).i(l.unit, 8).x(1).f(l.r, 6, 3).x(1).f(l.slope, 6, 3).x(1).f(l.intercept, 8, 3);
  line.i(l.n_spikes, 8).i(l.n_low, 8).i(l.n_high, 8);
  return line.str();
}

bool hi_low_response_of_unit(int32_t d, int32_t u, HiLowLine& out) {
  const int32_t n_w = fill_acf_image_rows(u);
  acf_hist_normalise = true;
  const int32_t first = acf_first_bin, last = acf_last_bin;
  const HiLoSums s = hi_lo_sums(n_w, last);
  // Tested before out is touched, so a rejected unit leaves the caller's line unchanged; exactly
  // acf_min_spikes spikes is still too few.
  if (s.low_spikes <= acf_min_spikes) return false;
  out = HiLowLine{};
  out.set = d;
  out.unit = u;
  // Low is x and high is y. Both end bins count, so a range of 0 to 68 gives 69 points.
  bw_regr(&s.low(first), &s.high(first), last - first + 1, out.slope, out.r, out.intercept);
  out.n_spikes = acf_unit_spike_count_of(u);
  out.n_low = s.low_spikes;
  out.n_high = s.high_spikes;
  return true;
}

int32_t all_sets_high_low_response(const AllSetsConfig& config) {
  std::string text = std::string(hi_low_header) + "\n";
  int32_t lines = 0;
  const bool ran = run_all_sets(
      config, true,
      [&](int32_t d) {
        for (int32_t u = 1; u <= n_clusters; ++u) {
          if (!acf_unit_eligible(u)) continue;
          HiLowLine l;
          if (!hi_low_response_of_unit(d, u, l)) continue;
          text += hi_low_line(l) + "\n";
          ++lines;
        }
      },
      [] {
        acf_first_bin = 0;
        acf_last_bin = acf_last_bin_for(acf_log_bin_width);
        graph_state.set_last_point[1] = 0;
      });
  if (!ran) return 0;
  acf_hist_normalise = true;
  const std::string path = (std::filesystem::path(config.folder) / hi_low_file_name).string();
  std::string error;
  if (!platform::write_file(path, text, error)) {
    platform::run_log_write(std::string(hi_low_file_name) + " was not written: " + error);
    return lines;
  }
  platform::run_log_write(list_directed("High-low response lines written:", lines));
  return lines;
}
