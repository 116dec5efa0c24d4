// Principal components of a cluster and of a cluster pair: every event is
// sampled at the feature points (interpolated at its sub-sample time and
// scaled into principal-component units), the covariance of the features
// is estimated from at most 5000 events of a cluster or 2000 of a pair, its
// eigenvectors are found by the Jacobi method, and each event's feature
// vector is projected on the first n_pc_dimensions of them (not centred,
// not whitened). The subclustering engine, the scatter displays, the pair
// comparison and merge, the PC adjacency measure, autosort and the
// autocorrelation tool place events in this space.
//
// Rows of the output are the events in ascending event order; one unit of
// the coordinates is sqrt(2) x starting_sigma in the normalised voltage
// units of vscale_norm, so that trial 1 of the subclustering engine has
// the kernel exp(-d^2).
#pragma once

#include <atomic>
#include <cstdint>

// A/D units to principal-component units: vscale_norm x uv_per_bit /
// (sqrt 2 x starting_sigma). Stored by every call of the two routines (the
// same value while the settings stand); parallel callers may set it once
// before their loop.
extern std::atomic<float> pc_voltage_scale;
float compute_pc_voltage_scale();
void set_pc_voltage_scale();

// n_pc_dimensions within 2..5.
int32_t pc_dimensions();

// Coordinates of cluster k's events into rows 1..m of pc_values (n rows,
// dims columns, column-major; m the cluster's events, at most n rows
// written). dims 0 stands for pc_dimensions(); a caller whose table was
// sized earlier passes the columns it has, so that a setting changed since
// cannot make the routine write past them. Columns beyond the number of
// feature points are 0; with no feature point every coordinate is 0. False
// when the work arrays cannot be had (nothing written).
bool cluster_principal_components(float* pc_values, int32_t n, int32_t k, int32_t dims = 0);

// Coordinates of the events of a and b together, in one space, into
// pc_values (nevents rows on entry). The events of the cluster that the
// pair's n_shift_template names are moved by its rms_template_shift before
// sampling, when the status lists hold the pair (k <= n_bw_pairs). The pair's combined template goes into slot n_clusters + 1 +
// template_slot_offset. On return nevents = the rows written (the events
// of a and b, at most the rows on entry); a count that changed while the
// routine ran gives "possible mismatch with nevents" in the run log. False
// when the work arrays cannot be had. dims as for
// cluster_principal_components.
bool pair_principal_components(float* pc_values, int32_t& nevents, int32_t a, int32_t b,
                               int32_t template_slot_offset, int32_t dims = 0);
