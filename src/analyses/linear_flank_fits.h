// Linear flank fits of the amplitude tool: a least-squares straight line
// through log10 of the counts against the bin value (µV) over each flank
// that find_shoulder_points left, that is an exponential fall-off of the
// counts. Empty bins take no part. The slope is returned with its sign
// reversed (positive for a right flank falling away from the centre).
#pragma once

void fit_left_flank_linear(float scale, float& slope, float& intercept, float& r, float& error);
void fit_right_flank_linear(float scale, float& slope, float& intercept, float& r, float& error);
