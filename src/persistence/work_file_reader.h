// The work-file reader: loads a work file (versions 1 to 8) onto the
// recording in memory. It checks that the file was saved from this
// recording (asking when the names differ), recognises the version from
// the 24-byte header, reads the body into a staging copy, checks every
// count against the file's length and the capacities of the state and
// every index against what it indexes, and only then puts the copy in
// place; a refused file changes nothing. After an older version the
// reader rebuilds what the file does not hold.
//
// Callers: File > Open work file, the reader thread when it resumes the
// restart file or recovers the autorecover file, and later batch tools.
#pragma once

#include <string>
#include <vector>

// ok: the file was read and is in place. declined: the saved recording
// name differs and the user chose not to go on (ok is false then).
void read_work_file(const std::string& file_name, bool& ok, bool& declined);
// The same with the reason why a file was refused (empty when ok or
// declined).
void read_work_file(const std::string& file_name, bool& ok, bool& declined, std::string& reason);
// The same, with what the read changed on the way in (values of the file
// left out or put back, one line each). Without a list (nullptr) the
// reader says them itself in a message box; a caller that shows its own
// result box passes a list and says them there (work_file_changes_text).
// A file is never loaded with a change left unsaid.
void read_work_file(const std::string& file_name, bool& ok, bool& declined, std::string& reason,
                    std::vector<std::string>* changes);
// What a read does with the events' labels (sub_cluster_assignments: View's
// marks, windows and ellipses, Post-processing's labelled events). No work
// file holds them, so a read clears them all, whatever its version: they
// belong to the sort before it. A caller that reads back the sort in
// memory (the development layout's alignment self-test, from the restart
// file) keeps them.
enum class EventLabelsOnRead { cleared, kept };
void read_work_file(const std::string& file_name, bool& ok, bool& declined, std::string& reason,
                    std::vector<std::string>* changes, EventLabelsOnRead labels);
// Whether the last read that put a file in place took the file's filter
// history (false when it kept the one in memory: a file that holds none,
// or one with a step that cannot be repeated).
extern bool work_file_history_taken;
// The text that says the changes of a read (and writes each to the run log).
std::string work_file_changes_text(const std::string& file_name, const std::vector<std::string>& changes);

// Whether two recording paths name the same recording: their file names
// without folder and extension are equal (case-sensitive; '/' and '\'
// both separate folders, so paths saved on another system compare too).
bool same_file_name(const std::string& path_a, const std::string& path_b);

// The version (1..8) a 24-byte work-file header names; 0 for none.
int work_file_version(const char* header24);
