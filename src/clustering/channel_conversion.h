// Conversion of channels to clusters: the first clusters after event
// detection, one per unmasked channel (or, when the strategy asks for it on
// a tetrode recording, one per tetrode), made of the events detected there;
// groups below the minimum cluster size are dropped, every template is
// built and aligned, events whose channel is not among their cluster's
// template channels are taken out, and clusters left too small deleted.
#pragma once

#include <functional>

// Sort > Convert channels to clusters: guards, confirmation, the body with
// the sorting state held (refused with its reason while running work keeps
// it), the closing "Events clustered by channel, ..." box.
void convert_channels_to_clusters();
// The body alone, as autosort runs it after detection. stop, when given,
// ends the alignment of the templates early (align_all_templates).
void convert_channels_to_clusters_auto(const std::function<bool()>& stop = {});
