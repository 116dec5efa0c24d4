// The message log: the program's running account of what it has done to
// the recording, kept as 1024 lines of 256 characters (oldest dropped when
// full), shown in the Messages dialog (resource 111), written to the .log
// file when logging is on, and saved with the sorting state.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>
#include <functional>
#include <vector>

#include "platform/dialog.h"

// Progress bar and file-name box of the Messages dialog, OK button.
constexpr int id_messages_ok = 1;
constexpr int id_messages_file_name = 1005;
constexpr int id_messages_progress = 1045;
constexpr int id_messages_list = 1079;

constexpr int max_message_lines = 1024;
constexpr int message_line_length = 256;

// Line k (1-based) is message_lines[k - 1], blank-padded to 256 characters.
extern std::array<std::string, max_message_lines> message_lines;
extern int32_t n_message_lines;
// Lines ever added (keeps counting when the log is full); for observers.
extern std::atomic<int64_t> n_message_lines_added;

// The Messages dialog while it runs (the reader thread reports into it).
extern platform::Dialog* messages_dlg;
extern std::atomic<bool> messages_dlg_open;
extern std::atomic<bool> log_file_open;

// Appends a text, split at blanks into at most 4 lines of at most 101
// characters; writes it to the .log file and the open Messages dialog.
void add_message(std::string_view text);
// Appends a text made of phrases, each of which stays whole on a line (a
// number with the words it goes with): as many phrases as fit go on a line
// of at most 100 characters, joined by blanks, and each line is a message
// of its own, so add_message neither breaks one nor drops one with its
// 4-line cut. A text that breaks where its sense breaks (what, then why)
// gives each part in a call of its own.
void add_message_phrases(const std::vector<std::string>& phrases);
// The lines add_message_phrases makes of `phrases` (exposed for tests).
std::vector<std::string> message_phrase_lines(const std::vector<std::string>& phrases);
// Appends one line unsplit (cut to 256 characters); no .log file, no dialog.
void add_log_line(std::string_view text);
// Splits a text into message lines as add_message does (exposed for tests).
std::vector<std::string> split_message(std::string_view text);
// The lines 1..n_message_lines as they stand, each blank-padded to 256
// characters (taken under the log's lock).
std::vector<std::string> message_log_snapshot();
// Replaces the whole log by these lines (at most 1024, each cut or padded
// to 256 characters); a saved state of an older work file brings its log.
void replace_message_log(const std::vector<std::string>& lines);
// Empties the log (start-up and tests).
void clear_message_log();
// The line without its blank padding.
std::string message_line_trimmed(int k);
// For an observer on another thread: the lines added since the observer's
// count `seen` (of n_message_lines_added), oldest first, taken under the
// log's lock; `seen` moves on to the current count. Lines that have already
// left the full log are counted in `lost` instead.
std::vector<std::string> message_lines_since(int64_t& seen, int64_t& lost);
// Whether any line of the log contains text (under the log's lock).
bool message_log_contains(std::string_view text);

// View > "&Messages": runs the Messages dialog with the log as it stands.
void show_messages_dialog();
// Runs the Messages dialog sequence (resource 111) modally; `on_ready`, when
// given, runs once the dialog exists (the opener starts its reader there),
// and the dialog is then exclusive: nothing else is reachable until OK.
void run_messages_dialog(const std::function<void(platform::Dialog&)>& on_ready = nullptr);

// The .log file beside the recording (opened by the reader thread and the
// Preferences dialog, closed at exit).
bool open_log_file(const std::string& path);
// The name of a new .log file for a recording: its path without trailing
// blanks or NULs, "_", the 16-character date-time stamp and ".log"; when a
// file of that name exists already (a recording opened twice within one
// minute), "_2", "_3" ... go before ".log", so no earlier log is written over.
// The .log file that is open is not counted as existing: while it is open,
// a name of the minute it was opened in is its own name.
std::string new_log_file_name(const std::string& recording_path, const std::string& stamp);
void close_log_file();
// Writes one line to the .log file while save_log_file is set and the file
// is open (CR LF line end); otherwise nothing.
void write_log_file_line(std::string_view text);
