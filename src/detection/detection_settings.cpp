// Storage of the detection and realignment settings (values before the
// defaults are assigned at start-up).
#include "detection/detection_settings.h"

#include <cmath>

// Holds the settings as plain globals that the dialog writes and the noise, threshold and scan
// code reads.
int32_t noise_window_secs = 10;
int32_t noise_measure = 2;
bool static_noise = true;
int32_t threshold_mode = 0;
float fixed_threshold_uv = 80.0f;
float threshold_noise_multiple = 5.0f;
float mask_noise_level_uv = 5.0f;
// The near-channel lists are built from this distance, so a change reaches them only when
// make_near_channels runs again.
int32_t lockout_distance_um = 150;
float lockout_time_ms = 0.5f;
int32_t detection_method = 4;
int32_t alignment_method = 2;
// Counted in samples: 6 last 0.3 ms at 20 kHz.
int32_t detection_window_width = 6;
float large_event_limit_uv = 1000.0f;
bool delete_large_events = true;
bool unused_detection_option = false;
float proto_event_sigma_um = 80.0f;
float proto_event_sigma_ms = 0.25f;
float scout_point_gain = 1.0f;
bool use_spatiotemporal_lockout = false;
bool channel_registration_cog = true;
int32_t event_realign_method = 10;
int32_t realign_method = 9;

int32_t current_channel = 1;
bool detection_incomplete = false;

float proto_event_sigma_in_use_um() { return std::fabs(proto_event_sigma_um); }
