// Settings of event detection and realignment: the values the Event
// Detection and Realign dialogs show, kept in the parameter file between
// runs (defaults are assigned by set_default_parameters), and the small
// detection state that closing a recording resets.
#pragma once

#include <cstdint>

extern int32_t noise_window_secs;        // length of the moving noise window, s
extern int32_t noise_measure;            // 1 s.d., 2 median
extern bool static_noise;                // true static, false dynamic
extern int32_t threshold_mode;           // 1 automatic, 0 variable, -1 fixed
extern float fixed_threshold_uv;
extern float threshold_noise_multiple;
extern float mask_noise_level_uv;
extern int32_t lockout_distance_um;
extern float lockout_time_ms;
extern int32_t detection_method;         // entry of detection_method_names
extern int32_t alignment_method;         // entry of align_method_names
extern int32_t detection_window_width;   // samples
extern float large_event_limit_uv;
extern bool delete_large_events;
extern bool unused_detection_option;
extern float proto_event_sigma_um;
extern float proto_event_sigma_ms;
extern float scout_point_gain;
extern bool use_spatiotemporal_lockout;  // true lockout, false proto-event clustering
extern bool channel_registration_cog;    // true c.o.g., false max V
extern int32_t event_realign_method;     // entry of event_realign_method_names
extern int32_t realign_method;           // entry of realign_method_names

extern int32_t current_channel;          // channel shown and edited
extern bool detection_incomplete;        // the last detection stopped early

// The spatial sigma of proto-event clustering as every use takes it (the
// detection's scaling, the Reclaim radius): its magnitude, since the sigma
// enters only through squared distances (a typed -80 works as 80).
float proto_event_sigma_in_use_um();
