// Temporary stand-ins until start-up and the message log land.
#include "shell/message_log.h"
#include "shell/startup.h"

// Defines the shell's shared state and keeps messages in one fixed array: add_message passes its
// text to add_log_line, so both fill the same list in call order.
std::array<std::string, max_message_lines> message_lines;
int32_t n_message_lines = 0;
platform::Dialog* messages_dlg = nullptr;
std::atomic<bool> messages_dlg_open{false};
std::atomic<bool> log_file_open{false};
std::string program_folder;
std::string restart_file_name = "bw_restart.sav";
std::string autorecover_file_name = "bw_autorecover.sav";
int32_t max_clusters = 3992;
std::atomic<bool> saving_state{false};
std::atomic<bool> work_file_busy{false};
std::atomic<bool> recovering_autosave{false};
std::atomic<bool> resuming_restart{false};

void add_message(std::string_view text) { add_log_line(text); }
void add_log_line(std::string_view text) {
  // n_message_lines is both the count and the next 0-based index; at max_message_lines new text is
  // dropped and the earlier lines stay.
  if (n_message_lines < max_message_lines) message_lines[size_t(n_message_lines++)] = std::string(text);
}
void show_messages_dialog() {}
void exit_program() {}
