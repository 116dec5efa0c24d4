// Support for the fuzz targets of the work and state files: a small
// recording with four units opened once, the state every input starts
// from, seed files written by the program's own writers, and the checks a
// loaded state must pass (its indices fit what they index, its settings lie
// in their ranges, and saving it and reading it back gives the same file).
#pragma once

#include <string>

// Opens the recording once (four channels, one second at 30 kHz, four
// units in noise) and remembers the settings of a fresh start.
void fuzz_open_sorting_recording();
// Puts the state back to that of the fresh start: no events, no clusters,
// the settings, noise, filter history and comments as they were.
void fuzz_reset_sorting_state();
// Where each input starts: after an input that may have changed the state
// (one that loaded a file, or the seeds' sorted state) the state is put
// back as by fuzz_reset_sorting_state; after a refused file, whose read
// must leave everything as it was, the counts, settings and noise are
// checked to be the fresh start's instead (the process stops when they
// are not), which spares most inputs the full reset. The message log is
// emptied either way.
void fuzz_start_input();
// Says that the current input may have changed the state: the next one
// starts from a full reset.
void fuzz_input_changed_state();
// Fills the state as a sorted recording has it: events of the four units in
// clusters, their templates and channel lists, the pair lists, window marks,
// comments and a filter history.
void fuzz_make_sorted_state();
// The whole of a file ("" when it cannot be read).
std::string fuzz_file_bytes(const std::string& path);
// The first corpus folder named on a fuzz target's command line ("" when
// none): seeds written there are read like the others.
std::string fuzz_corpus_folder(int argc, char** argv);
// Writes the seed files of the work-file target into folder: the sorted
// state saved by the program's writer (whole, and ending after its
// detection times), and files of versions 1 to 7 built from their layouts.
void fuzz_write_work_file_seeds(const std::string& folder);
// Stops the process with what is wrong when the loaded state does not
// hold together (an index outside what it indexes, a setting outside its
// range, a value that is not finite).
void fuzz_check_sorting_state(const char* after);
// Saves the state with write (a path to write), reads the file back with
// read and saves again: both files must be the same byte for byte (the
// message log is emptied before each save: the read adds its own lines).
// Stops the process when they differ or the file written is refused.
void fuzz_check_resave_reads_back_equal(const std::string& first, const std::string& second);
