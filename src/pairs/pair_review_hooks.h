// The calls that lower stages make into pair review, installed at start-up:
// the PC adjacency measure behind match method 7.
#pragma once

void install_pair_review_hooks();
