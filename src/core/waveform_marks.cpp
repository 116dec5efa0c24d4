// Storage of the window-discrimination marks.
#include "core/waveform_marks.h"

#include <cstring>

#include "core/cluster_arrays.h"

// Keeps the marks in parallel tables indexed by cluster number. The per-cluster functions treat
// these tables and cluster_ellipse as one set, so that a renumbered cluster does not end up with
// another's marks; a new per-cluster table belongs in each of them.
FixedTable<int32_t, 1, 4000> n_waveform_marks;
FixedTable<WaveformMarkValues, 1, 4000> waveform_marks;
FixedTable<WaveformMarkLimits, 1, 4000> waveform_mark_limits;
FixedTable<WaveformMarkTimes, 1, 4000> waveform_mark_time;
FixedTable<WaveformMarkChannels, 1, 4000> waveform_mark_channel;

void clear_waveform_marks() {
  n_waveform_marks.fill(0);
  waveform_marks.fill({});
  waveform_mark_time.fill({});
  waveform_mark_channel.fill({});
  waveform_mark_limits.fill({});
}

namespace {

// Both limits apply because cluster_ellipse is indexed with the same number.
bool mark_slot(int32_t k) { return k >= 1 && k <= 4000 && k <= max_cluster_capacity; }

}  // namespace

void copy_cluster_marks(int32_t from, int32_t to) {
  // Invalid numbers are ignored without notice.
  if (!mark_slot(from) || !mark_slot(to) || from == to) return;
  n_waveform_marks[to] = n_waveform_marks[from];
  waveform_marks[to] = waveform_marks[from];
  waveform_mark_limits[to] = waveform_mark_limits[from];
  waveform_mark_time[to] = waveform_mark_time[from];
  waveform_mark_channel[to] = waveform_mark_channel[from];
  cluster_ellipse[to] = cluster_ellipse[from];
}

void clear_cluster_marks(int32_t k) {
  if (!mark_slot(k)) return;
  n_waveform_marks[k] = 0;
  waveform_marks[k] = {};
  waveform_mark_limits[k] = {};
  waveform_mark_time[k] = {};
  waveform_mark_channel[k] = {};
  cluster_ellipse[k] = {};
}

void clear_all_cluster_marks() {
  clear_waveform_marks();
  // clear_waveform_marks leaves the ellipses alone, so they are reset here.
  cluster_ellipse.fill({});
}
