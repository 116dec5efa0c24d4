// Files the scenario runner reads and folders it writes into.
#include "app/scenario/scenario_paths.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <system_error>

namespace fs = std::filesystem;

namespace scenario {

std::string unreadable_file(const fs::path& path) {
  std::error_code ec;
  const fs::file_status st = fs::status(path, ec);
  std::string reason;
  if (st.type() == fs::file_type::not_found) {
    reason = "no such file";
  } else if (fs::is_directory(st)) {
    reason = "it is a folder, not a file";
  } else if (ec) {
    reason = ec.message();
  } else if (!fs::is_regular_file(st)) {
    reason = "it is not a regular file";
  } else {
    errno = 0;
    std::ifstream in(path, std::ios::binary);
    if (!in) reason = errno != 0 ? std::strerror(errno) : "it cannot be opened";
  }
  return reason.empty() ? std::string() : "cannot read " + path.string() + ": " + reason;
}

std::string folder_in_the_way(const fs::path& path) {
  // From the path up to the first part that exists: that part must be a
  // folder (a missing part reads as not found, also under a file).
  for (fs::path p = path; !p.empty();) {
    std::error_code ec;
    const fs::file_status st = fs::status(p, ec);
    if (fs::is_directory(st)) return "";
    if (st.type() != fs::file_type::not_found) return p.string() + (ec ? ": " + ec.message() : " is not a folder");
    const fs::path up = p.parent_path();
    if (up == p) break;
    p = up;
  }
  return "";
}

bool make_folder(const fs::path& path, std::string& why) {
  why = folder_in_the_way(path);
  if (!why.empty()) return false;
  std::error_code ec;
  fs::create_directories(path, ec);
  if (ec) why = "cannot make the folder " + path.string() + ": " + ec.message();
  return !ec;
}

}  // namespace scenario
