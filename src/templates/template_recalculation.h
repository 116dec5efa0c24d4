// Review > Recalculate templates, and a cluster's source location from a
// Gaussian fitted to the squared peak-to-peak heights of its template over
// the electrode sites (the unit position of the spike-time exports).
#pragma once

#include <cstdint>

#include "core/cluster_arrays.h"

// Menu callback: rebuilds every template, channel list and position with
// the sorting state held, then the box "Templates recalculated" (caption
// "Done!"); refused with its reason while running work keeps the state.
void recalculate_templates();
// Sets cluster_position(k) from the fit. A failed fit falls back to the
// p-p-weighted position; x is kept within the sites' x extent widened by
// location_x_margin_um on each side.
void fit_cluster_location(int32_t k);
// The same fit without storing it: where receives the location and the
// result is true; false (where untouched) when k has no template channel.
// Safe to call for different clusters from several threads at once.
bool fitted_cluster_location(int32_t k, ClusterXY& where);
constexpr float location_x_margin_um = 30.0f;
// x kept within [smallest site x − margin, largest site x + margin] over
// channels 1..n_channels (unchanged without channels).
float clamp_location_x(float x);

// Diagnostic fits that nothing calls: uv_per_bit x the squared p-p height
// of a template on each unmasked channel within 500 µm of its main channel,
// against that distance, fitted by A exp(-d² / (2 w²)) from A = the
// largest value and w = 50 µm; of the current cluster, or of all clusters
// pooled. False when there are fewer than two points or the fit fails
// (amplitude and width then hold where it stopped).
bool fit_current_cluster_height_decay(float& amplitude, float& width);
bool fit_all_clusters_height_decay(float& amplitude, float& width);
// The first local extremum (above or below both neighbours) of cluster k's
// template on its main channel, points 2..150 within the template, whose
// size exceeds 10 µV: its value in µV; 0 when there is none.
float first_template_extremum_uv(int32_t k);
