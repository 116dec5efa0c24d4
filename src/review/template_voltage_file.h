// A cluster's template on its centre channel as a text file (the
// right double-click of the cluster waveform window): one line per template
// point, its number in 6 characters, two blanks and the value in µV in a
// fixed-point field of 8 characters with 3 decimals, lines ending in CR LF.
#pragma once

#include <cstdint>
#include <string>

// The file's text for cluster k ("" when it has no centre channel).
std::string template_voltage_text(int32_t k);
// What write_template_voltages_file did: the file written; running work
// kept the sorting state longer than a command waits (nothing written);
// k is no cluster or has no template (nothing written); the file could not
// be written.
enum class TemplateVoltageFile { written, state_busy, no_template, not_written };
// Reads cluster k's template with the sorting state held for reading,
// makes its centre channel the current channel and writes the file with
// the state free (whole or not at all); `error` says why when it is not
// written.
TemplateVoltageFile write_template_voltages_file(int32_t k, const std::string& path, std::string& error);
// Asks for a file name and writes it for the cluster the cluster waveform
// window shows (the current cluster when it shows none), saying how it
// went: saved, refused while running work keeps the state, or failed with
// the reason (no cluster, no template, the write's error).
void save_template_voltages();
