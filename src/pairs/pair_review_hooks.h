// The calls that lower stages make into pair review, installed at start-up:
// the PC adjacency measure behind match method 7, Autosort's hand-over to
// the guided merge, the comparison window's double click, and the manual
// split dialog and pair drawing of a merge-and-split decision.
#pragma once

void install_pair_review_hooks();
