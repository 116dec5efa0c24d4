// Window-discrimination marks of the View, clean and split clusters
// dialog: at most 50 marks per cluster, each a time, a channel, three
// values and two limits.
#pragma once

#include <array>
#include <cstdint>

#include "core/bounded_array.h"

constexpr int32_t max_waveform_marks = 50;

// Per cluster: the three integers, the lower and upper limit, the time and
// the channel of each of the 50 mark slots (indexed [cluster][slot - 1]).
// The work file stores every slot of every cluster, used or not.
using WaveformMarkValues = std::array<std::array<int32_t, 3>, max_waveform_marks>;
using WaveformMarkLimits = std::array<std::array<int32_t, 2>, max_waveform_marks>;
using WaveformMarkTimes = std::array<float, max_waveform_marks>;
using WaveformMarkChannels = std::array<int32_t, max_waveform_marks>;

extern FixedTable<int32_t, 1, 4000> n_waveform_marks;
extern FixedTable<WaveformMarkValues, 1, 4000> waveform_marks;
extern FixedTable<WaveformMarkLimits, 1, 4000> waveform_mark_limits;
extern FixedTable<WaveformMarkTimes, 1, 4000> waveform_mark_time;
extern FixedTable<WaveformMarkChannels, 1, 4000> waveform_mark_channel;

// All marks of all clusters removed.
void clear_waveform_marks();

// The marks and the principal-component ellipse belong to the cluster they
// were drawn on, not to its number:
// cluster `to` takes cluster `from`'s marks and ellipse (a deletion or a
// merge moves the clusters above down by one); `from` keeps its copy.
void copy_cluster_marks(int32_t from, int32_t to);
// Cluster k starts with no marks and no ellipse (a cluster made afresh
// takes a number that an earlier cluster may have left them under).
void clear_cluster_marks(int32_t k);
// No cluster has marks or an ellipse (the clusters are cleared).
void clear_all_cluster_marks();
