// The autocorrelation tool's routines in the hook tables: the graph
// window's double click opens the tool, and the batch over all data sets
// loads each set with the program's own open, work-file read and S/N
// computation. Called at start-up.
#pragma once

void install_acf_hooks();
