// What the spike-train analyses hand to the stages below them at start-up:
// the correlogram search limits (recomputed after reads and detection), the
// doublet measure (a pair match method) and the double-click command of the
// correlogram window.
#pragma once

void install_analysis_hooks();
