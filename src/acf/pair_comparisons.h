// One unit's firing pattern in two parts of the recording: recording epoch
// 1 against epoch 2, and the spikes outside the time block against those
// inside it. Each builds the two histograms, measures their similarity and
// adds both as curves to the graph page.
#pragma once

#include <cstdint>

namespace platform { class Dialog; }

// Epoch 1 against epoch 2 of the current unit; r in the "r=" edit when a
// dialog is given. Returns r (0 when the page has no room: nothing done).
float acf_epoch_pair_current_unit(platform::Dialog* dialog);
// Outside against inside the block; r is returned also when the page has
// no room for the two curves.
float acf_block_pair_current_unit();
