// Code lists and the data-set character of a file name.
#include "analyses/analysis_services.h"

#include "core/template_settings.h"
#include "numerics/file_names.h"

namespace {

// The two-character form of a code: its first two characters, blank-padded.
std::string two_chars(std::string_view s) {
  // Both sides of a comparison pass through here, so "W", "W " and a W followed by a NUL all
  // compare equal.
  std::string t(s.substr(0, 2));
  t.resize(2, ' ');
  for (char& c : t)
    if (c == '\0') c = ' ';
  return t;
}

}  // namespace

bool code_in_list(const std::string* list, std::string_view code, int32_t n) {
  if (n < 1 || list == nullptr) return false;
  std::string want = two_chars(code);
  for (int32_t i = 0; i < n; ++i)
    if (two_chars(list[i]) == want) return true;
  return false;
}

char file_name_second_char(const std::string& path) {
  std::string name = path.substr(file_name_start(path));
  size_t nul = name.find('\0');
  if (nul != std::string::npos) name.resize(nul);
  // The folder is already gone, so a dot in a folder name cannot be taken for the extension.
  // "ab.dat" gives 'b', while "a.dat" shrinks to "a" and gives a blank.
  size_t dot = name.rfind('.');
  if (dot != std::string::npos) name.resize(dot);
  return name.size() >= 2 ? name[1] : ' ';
}

int32_t unit_main_channel(int32_t k) {
  // The range test has to come first, because k indexes both tables below.
  if (k < 1 || k > TemplateChannelLists::max_lists || !template_channels.allocated()) return 0;
  if (n_template_channels[k] < 1) return 0;
  return template_channels(k, 1);
}

int64_t factorial(int32_t n) {
  // 21! no longer fits in 64 signed bits, so the product must not be started.
  if (n > 20) return -1;
  int64_t f = 1;
  for (int32_t i = 2; i <= n; ++i) f *= i;
  return f;
}
