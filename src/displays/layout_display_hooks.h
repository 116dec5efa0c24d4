// Installs the handlers and redraws of the layout displays (cluster
// waveforms, sorted waveforms, the principal-component ellipse, the
// selection rectangles of the height-against-time and ISI plot windows) in
// the window openers' hook table and the stages' hooks. Called once at
// start-up; later calls do nothing.
#pragma once

void install_layout_display_hooks();
