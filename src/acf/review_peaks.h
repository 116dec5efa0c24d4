// The "Review Peaks" dialog (resource 201), opened by the Review button of
// the autocorrelation dialog: it steps through the units that pass the
// unit limits, showing each one's image, its histogram with the smoothed
// curve and peak markers, and the times of its first 12 peaks with a keep
// box each. Next writes the unit's kept peaks to the open peak export file
// and shows the next unit; on the last unit each Next gives its kept peaks
// as they stand then, in place of those of an earlier Next. When the dialog
// ends the export is finished.
#pragma once

#include <cstdint>
#include <vector>

namespace platform { class Dialog; }

// Units 1..n_clusters that pass the spike-count and S/N limits, in order.
std::vector<int32_t> list_eligible_units();
void review_acf_peaks();
// The unit on show into the dialog's fields (unit, spikes, 12 peak times
// and keep boxes).
void fill_review_peaks_dialog(platform::Dialog& d);
