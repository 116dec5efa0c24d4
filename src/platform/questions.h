// Questions put to the user: message boxes, file and colour dialogs, plus
// the clipboard and opening a web page or mail link. Callable from any
// thread; the caller blocks until the answer comes.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/canvas.h"

namespace platform {

// Flags as the frame's message boxes take them: low nibble buttons
// (0 OK, 1 OK/Cancel, 3 Yes/No/Cancel, 4 Yes/No), high nibble icon (0x10
// stop, 0x20 question, 0x30 warning, 0x40 information). Escape and the
// close box answer Cancel where the box has it.
enum MessageBoxFlags : int {
  mb_ok = 0x0,
  mb_ok_cancel = 0x1,
  mb_yes_no_cancel = 0x3,
  mb_yes_no = 0x4,
  mb_icon_error = 0x10,
  mb_icon_question = 0x20,
  mb_icon_warning = 0x30,
  mb_icon_information = 0x40,
};
enum MessageBoxAnswer : int { answer_ok = 1, answer_cancel = 2, answer_yes = 6, answer_no = 7 };

int message_box(std::string_view text, std::string_view caption, int flags);

struct FileFilter {
  std::string label;     // "Blackrock files(*.ns*)"
  std::string patterns;  // "*.ns1;*.ns2"
};

struct FileDialogRequest {
  bool save = false;
  std::string title;
  std::vector<FileFilter> filters;
  int filter_index = 1;             // 1-based initial filter
  std::string initial_path;         // folder or full name
  std::string default_extension;    // without dot
};

struct FileDialogAnswer {
  bool ok = false;
  std::string path;       // absolute
  int filter_index = 0;   // 1-based filter chosen
};

FileDialogAnswer file_dialog(const FileDialogRequest& request);
// Parses the classic "Label|patterns|Label|patterns" or NUL-separated list.
std::vector<FileFilter> parse_filter_list(std::string_view list, char separator = '|');

// Colour chooser: colour in/out as 0x00BBGGRR; false when cancelled.
bool choose_colour(uint32_t& colour_bgr, std::array<uint32_t, 16>& custom_colours);

bool copy_image_to_clipboard(const Canvas& image);
// Opens a URL (file:// page or mailto:) with the desktop's handler; never a shell.
bool open_url(std::string_view url);
// A short tone (the pitch and length are what the desktop allows).
void beep(int frequency_hz, int duration_ms);
// Starts the desktop's process monitor (one of a fixed list of programs,
// never through a shell); false when none could be started.
bool start_system_monitor();

// Hourglass while on; restored when set off or when the command ends.
void set_wait_cursor(bool on);

}  // namespace platform
