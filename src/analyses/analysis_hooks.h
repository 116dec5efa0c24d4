// What the spike-train analyses hand to the stages below them at start-up:
// the correlogram search limits (recomputed after reads and detection), the
// doublet measure (a pair match method), the double-click command of the
// correlogram window, the cluster view's time plot and the deviation
// histogram that the ISI plot window's sections read.
#pragma once

void install_analysis_hooks();
