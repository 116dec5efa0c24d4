// Settings of cluster review and post-processing: marking and reclaiming in
// the View dialog, the deletion criteria of Manage clusters, renumbering
// and cleaning in Post-process, and the export options.
#pragma once

#include <cstdint>

extern int32_t mark_method;             // 1 realignment clean, ...
extern int32_t mark_channels;           // 3 template channels, ...
extern float mark_threshold;
extern int32_t reclaim_selectivity;     // 1 low, 2 medium, 3 high
extern bool unused_view_clusters_option;
extern int32_t delete_criterion;        // 1, 2, 4 or 5 from the radio buttons
extern int32_t delete_min_members;
extern int32_t delete_max_pp_uv;
extern float delete_min_template_snr;
extern float snr_threshold;
extern int32_t reorder_key;
extern bool reorder_increasing;
extern int32_t post_delete_measure;     // 1 uses snr_threshold
extern int32_t post_delete_limit;       // limit of measure 2
extern float duplicate_event_window;    // ms
extern float alignment_sd_limit;
extern bool remove_duplicates_before_export;
extern bool save_work_file_after_export;
extern float unused_export_setting;
