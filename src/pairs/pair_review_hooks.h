// The calls that lower stages make into pair review, installed at start-up:
// the PC adjacency measure behind match method 7, the comparison window's
// redraw and its double click.
#pragma once

void install_pair_review_hooks();
