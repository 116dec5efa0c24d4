// Storage of the review, post-processing and export settings.
#include "core/review_settings.h"

// Gives the review settings their single definitions and starting values; the constants are in
// place before any code runs, and a value stands until other code assigns it, as nothing here
// checks or locks it.
int32_t mark_method = 1;
int32_t mark_channels = 3;
float mark_threshold = 2.5f;
int32_t reclaim_selectivity = 2;
bool unused_view_clusters_option = false;
int32_t delete_criterion = 1;
int32_t delete_min_members = 50;
int32_t delete_max_pp_uv = 150;
float delete_min_template_snr = 2.0f;
float snr_threshold = 1.5f;
int32_t reorder_key = 2;
bool reorder_increasing = true;
int32_t post_delete_measure = 1;
int32_t post_delete_limit = 100;
float duplicate_event_window = 0.2f;
float alignment_sd_limit = -1.0f;
bool remove_duplicates_before_export = true;
bool save_work_file_after_export = true;
float unused_export_setting = 80.0f;
