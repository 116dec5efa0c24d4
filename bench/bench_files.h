// Helpers of the benchmarks that read large files: a folder of the
// process's own for them, removed with what it holds when the process ends
// (the disk is shared and the files are gigabytes), the machine's load,
// and the page faults the process has taken.
#pragma once

#include <stdlib.h>
#include <sys/resource.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

namespace bench_files {

// The folder, made at the first call in the temporary folder.
inline const std::filesystem::path& folder() {
  struct Folder {
    std::filesystem::path path;
    Folder() {
      std::string t = (std::filesystem::temp_directory_path() / "bw_bench_XXXXXX").string();
      if (::mkdtemp(t.data()) != nullptr) path = t;
    }
    ~Folder() {
      std::error_code ec;
      if (!path.empty()) std::filesystem::remove_all(path, ec);
    }
  };
  static Folder f;
  return f.path;
}

// The one-minute load average (/proc/loadavg); -1 when unknown.
inline double load_1min() {
  std::ifstream in("/proc/loadavg");
  double l = -1.0;
  in >> l;
  return l;
}

// Page faults the process has taken so far (those served from memory).
inline int64_t page_faults() {
  struct rusage u {};
  ::getrusage(RUSAGE_SELF, &u);
  return int64_t(u.ru_minflt);
}

}  // namespace bench_files
