// Writer of the channel mask file. The file is written under a temporary
// name and renamed over an older one once complete, so a failed write
// leaves the previous file as it was.
#include "core/mask_file.h"

#include <cstdio>
#include <filesystem>
#include <system_error>

#include "platform/platform.h"
#include "core/recording_model.h"

std::string mask_file_name(const std::string& recording_path) {
  std::filesystem::path p(recording_path);
  std::string name = p.filename().string();
  std::size_t dot = name.rfind('.');
  std::string stem = (dot == std::string::npos || dot == 0) ? name : name.substr(0, dot);
  std::string result = (p.parent_path() / (stem + ".msk")).string();
  // A recording that is itself called *.msk keeps its name and gains a second extension.
  if (result == recording_path) result += ".msk";
  return result;
}

std::string mask_file_text() {
  std::string text;
  char line[32];
  for (int32_t c = 1; c <= n_channels && c <= max_channels; ++c) {
    std::snprintf(line, sizeof line, "%6d %c\r\n", int(c), channel_masked[c] ? 'T' : 'F');
    text += line;
  }
  return text;
}

bool save_mask_file() {
  int answer = platform::message_box("Save/replace mask file (.msk)?", "Channel masks have changed",
                                     platform::mb_yes_no | platform::mb_icon_information);
  if (answer != platform::answer_yes) return false;
  std::string path = mask_file_name(recording_file_path);
  std::string error;
  bool ok = platform::write_file(path, mask_file_text(), error);
  if (!ok) {
    platform::run_log_write("Could not write mask file " + path + " (" + error + ")");
    platform::message_box("Could not write the mask file " + path + ": " + error, "Error",
                          platform::mb_ok | platform::mb_icon_warning);
    return false;
  }
  platform::run_log_write("Channel masks saved in " + path);
  return true;
}
