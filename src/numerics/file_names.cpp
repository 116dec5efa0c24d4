// File-name helpers shared by the readers and writers (see file_names.h).
#include "numerics/file_names.h"

#include <algorithm>
#include <cctype>

size_t file_name_start(const std::string& path) {
  size_t slash = path.find_last_of("/\\");
  return slash == std::string::npos ? 0 : slash + 1;
}

std::string file_name_extension(const std::string& path) {
  std::string name = path.substr(file_name_start(path));
  size_t dot = name.find_last_of('.');
  if (dot == std::string::npos) return "";
  std::string ext = name.substr(dot);
  // tolower needs a value in the range of unsigned char, and a plain char may be negative for
  // bytes above 127.
  for (char& c : ext) c = char(std::tolower(static_cast<unsigned char>(c)));
  return ext;
}

void replace_extension(std::string& name, const std::string& extension, int32_t n) {
  std::string p = name.substr(0, name.find('\0'));
  size_t start = file_name_start(p);
  size_t dot = p.find_last_of('.');
  // A count outside 0..size is cut to that range before it is converted to the unsigned size_t.
  std::string ext = extension.substr(0, size_t(std::clamp<int32_t>(n, 0, int32_t(extension.size()))));
  // A last dot before start belongs to a folder: in "run.1/scan" the dot is at 3 and the name
  // starts at 6, so the extension is appended.
  if (dot == std::string::npos || dot < start) {
    name = p + ext;
  } else {
    name = p.substr(0, dot) + ext;
  }
}

std::string replace_file_extension(const std::string& path, const std::string& extension) {
  std::string s = path;
  replace_extension(s, extension, int32_t(extension.size()));
  return s;
}
