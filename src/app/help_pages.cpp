// Help pages (see help_pages.h): the page's path and URL, and the two
// commands that open them.
#include "app/help_pages.h"

#include <unistd.h>

#include <filesystem>
#include <system_error>

#include "core/program_state.h"
#include "platform/questions.h"

namespace {

// Blanks and NULs go from the end in any mixture, since a padded folder name would otherwise put
// its padding in front of the slash. A text of nothing but padding comes back empty.
std::string without_trailing_blanks(std::string s) {
  while (!s.empty() && (s.back() == ' ' || s.back() == '\0')) s.pop_back();
  return s;
}

// With the error code passed in, a missing or unreachable path gives false instead of an
// exception.
bool is_file(const std::filesystem::path& p) {
  std::error_code ec;
  return std::filesystem::is_regular_file(p, ec);
}

// An empty path means the link could not be read; help_page_path tests for that before it looks
// there.
std::filesystem::path executable_folder() {
  std::error_code ec;
  const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::filesystem::path() : exe.parent_path();
}

}  // namespace

std::string file_url(const std::string& path) {
  static const char hex[] = "0123456789ABCDEF";
  std::string url = "file://";
  // The byte is taken as unsigned so that c >> 4 stays within 0..15 for bytes above 127. A blank
  // (0x20) becomes %20, and the UTF-8 pair C3 A9 becomes %C3%A9.
  for (unsigned char c : path) {
    const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                       c == '.' || c == '_' || c == '~' || c == '/';
    if (plain) {
      url += char(c);
    } else {
      url += '%';
      url += hex[c >> 4];
      url += hex[c & 15];
    }
  }
  return url;
}

std::string help_page_path(const std::string& name) {
  if (program_folder.empty()) capture_program_folder();
  const std::filesystem::path in_folder = std::filesystem::path(without_trailing_blanks(program_folder)) / name;
  if (is_file(in_folder)) return in_folder.string();
  const std::filesystem::path exe_folder = executable_folder();
  if (!exe_folder.empty() && is_file(exe_folder / name)) return (exe_folder / name).string();
  // With no page in either folder the caller still gets a full name to hand on.
  return in_folder.string();
}

void show_getting_started() {
  const std::string name = "bw_getting_started.htm";
  if (!platform::open_url(file_url(help_page_path(name))))
    platform::message_box("Cannot find browser to open " + name, "Brindlewick",
                          platform::mb_ok | platform::mb_icon_information);
}

void show_help_file() { platform::open_url(file_url(help_page_path("bw_help.htm"))); }
