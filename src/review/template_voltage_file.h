// The current cluster's template on its centre channel as a text file (the
// right double-click of the cluster waveform window): one line per template
// point, its number in 6 characters, two blanks and the value in µV in a
// fixed-point field of 8 characters with 3 decimals, lines ending in CR LF.
#pragma once

#include <cstdint>
#include <string>

// The file's text for cluster k ("" when it has no centre channel).
std::string template_voltage_text(int32_t k);
// Writes cluster k's file (whole or not at all) and makes its centre
// channel the current channel; false with a reason on failure (also when
// running work keeps the state longer than a command waits).
bool write_template_voltages_file(int32_t k, const std::string& path, std::string& error);
// Asks for a file name and writes it for the cluster the cluster waveform
// window shows (the current cluster when it shows none), saying how it
// went. Does nothing without such a cluster.
void save_template_voltages();
