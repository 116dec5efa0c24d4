// The confusion matrix of the autocorrelation tool (Analyse item
// "Confusion matrix"): a square image in graphics window 52 in which the
// cell of every two units is a grey level for how alike their whole-
// recording histograms are (white identical, black opposite, mid grey for
// pairs outside the unit limits), with a red dot in each unit's row and
// column at the unit it resembles most, and the unit numbers along the top.
#pragma once

#include <cstdint>
#include <vector>

// Units that fit the off-screen image at 12 pixels a unit (the image holds
// at most 6,000,000 bytes); beyond them the matrix is refused.
constexpr int32_t acf_matrix_max_units = 97;
// Image side for n units: trunc(12 n + 50).
int32_t acf_matrix_size(int32_t n);
// Grey level of a similarity: trunc((r + 1) x 127.5) held within 0..255;
// -1 for a value that is not a number (drawn in a marker colour).
int32_t acf_matrix_level(float r);

// Draws the matrix; returns the similarities (row-major, n x n; 0 for
// pairs outside the limits), empty when refused.
std::vector<float> show_acf_confusion_matrix();
