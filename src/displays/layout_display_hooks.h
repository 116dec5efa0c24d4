// Installs the handlers and redraws of the layout displays (cluster
// waveforms, sorted waveforms, the principal-component ellipse, the
// selection rectangles of the height-against-time and ISI plot windows) in
// the window openers' hook table and the stages' hooks, with the values the
// openers show in titles, the comparison window's redraw and drag, the
// principal-component scatter and the redraw of the principal-component
// window that Auto-arrange asks for. Called at start-up.
#pragma once

void install_layout_display_hooks();
