// Support for the libFuzzer targets: a headless front end that answers
// every question the way a user pressing the default button would, and a
// scratch file for the bytes of one input, so that a target can run a
// reader on them exactly as an open from the menu would.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// Installs the headless front end on the calling thread (once per process)
// and caps the recording allocation so that a hostile size is refused
// rather than swapped in.
void fuzz_init();

// Writes the input to a file of this process's scratch folder under the
// given file name (its extension decides the format where that matters)
// and returns its absolute path. The same name is overwritten per input.
std::string fuzz_file(const uint8_t* data, size_t size, const std::string& file_name);

// Empties the run log and the message log, which would otherwise grow with
// every input.
void fuzz_clear_logs();

// Ends an input of a reader target: closes the recording and empties the
// run log and the message log, so that the next input starts from the
// state of a fresh start and what one input allocates it also frees.
void fuzz_end_input();

// The check an open makes of a file before it drops the recording in
// memory must never refuse a file its reader reads: aborts, naming the
// reason, when `problem` (the check's reason) is not empty and the reader
// succeeded.
void fuzz_expect_refused(const std::string& problem, bool reader_succeeded);
