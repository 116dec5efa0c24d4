// Settings and state of cluster-pair comparison: the match method, the
// search order of the guided merge, what the pair displays show, and the
// pair of clusters under review.
#pragma once

#include <cstdint>

extern int32_t match_method;        // entry of match_method_names
extern int32_t pair_search_order;   // 1 most overlap, 2 least overlap, 3 best match
extern bool show_pair_waveforms;
extern bool show_error_bars;
extern bool show_correlograms;
extern bool pair_shift_alignment;   // pair template comparison with template shift
extern float unused_pair_setting;
extern bool unused_flag_1, unused_flag_2, unused_flag_3;
extern bool unused_flag_7;  // carried by the work file only
extern int32_t n_template1, n_template2;  // the pair of clusters under review
extern int32_t pair_display_order;        // +1 or -1: which cluster of the pair the displays draw on top
