// Headless front end and scratch files for the fuzz targets.
#include "fuzz_support.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>

#include "app/close_recording.h"
#include "core/message_log.h"
#include "core/recording_model.h"
#include "platform/headless/headless.h"
#include "platform/platform.h"

namespace {

// Answers Yes to questions, OK to notices, cancels file and colour choices
// and closes modal dialogs with Cancel: the fuzz input alone drives a read.
class DefaultAnswers : public platform::headless::Responder {
 public:
  int on_message_box(const platform::MessageBoxRequest& r) override {
    int buttons = r.flags & 0xF;  // 3 Yes/No/Cancel, 4 Yes/No
    return (buttons == 3 || buttons == 4) ? 6 : 1;
  }
  platform::FileDialogAnswer on_file_dialog(const platform::FileDialogRequest&) override { return {}; }
  bool on_choose_colour(uint32_t&) override { return false; }
  void on_modal_dialog(platform::Dialog& d) override { d.close(2); }
};

std::filesystem::path scratch_folder() {
  static const std::filesystem::path folder = [] {
    // A memory file system where there is one: the targets that save files
    // then do not wait for the disk at every fsync.
    std::error_code ec;
    const std::filesystem::path base =
        std::filesystem::is_directory("/dev/shm", ec) ? std::filesystem::path("/dev/shm")
                                                       : std::filesystem::temp_directory_path();
    // libFuzzer ends without running exit handlers: the scratch folders of
    // targets that no longer run are removed here instead.
    for (std::filesystem::directory_iterator it(base, ec), end; !ec && it != end; it.increment(ec)) {
      const std::string name = it->path().filename().string();
      if (name.rfind("bw_fuzz_", 0) != 0) continue;
      const long pid = std::strtol(name.c_str() + 8, nullptr, 10);
      if (pid <= 0 || ::kill(pid_t(pid), 0) == 0 || errno != ESRCH) continue;
      std::error_code rm;
      std::filesystem::remove_all(it->path(), rm);
    }
    auto p = base / ("bw_fuzz_" + std::to_string(::getpid()));
    std::filesystem::create_directories(p);
    return p;
  }();
  return folder;
}

}  // namespace

void fuzz_init() {
  static DefaultAnswers answers;
  static std::unique_ptr<platform::headless::HeadlessFrontEnd> front_end;
  if (front_end) return;
  front_end = std::make_unique<platform::headless::HeadlessFrontEnd>(&answers);
  platform::set_front_end(front_end.get());
  platform::headless::set_failure_handler([](const std::string&) {});
  recording_allocation_limit_bytes = int64_t(256) << 20;
}

std::string fuzz_file(const uint8_t* data, size_t size, const std::string& file_name) {
  // Written with the system's calls: a file stream's buffer, allocated and
  // freed for every input, costs the sanitizer's allocator more than the
  // write itself. The file is written over and then cut to the input's
  // length rather than emptied first, so that the pages the previous input
  // held in the memory file system are reused rather than freed and taken
  // again.
  std::string p = (scratch_folder() / file_name).string();
  const int fd = ::open(p.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return p;
  size_t done = 0;
  while (done < size) {
    const ssize_t n = ::pwrite(fd, data + done, size - done, off_t(done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += size_t(n);
  }
  while (::ftruncate(fd, off_t(done)) != 0 && errno == EINTR) {
  }
  ::close(fd);
  return p;
}

void fuzz_clear_logs() {
  platform::run_log_clear();
  clear_message_log();
}

void fuzz_end_input() {
  close_recording();
  fuzz_clear_logs();
}

void fuzz_expect_refused(const std::string& problem, bool reader_succeeded) {
  if (problem.empty() || !reader_succeeded) return;
  std::fprintf(stderr, "the file check refused a file its reader read: %s\n", problem.c_str());
  std::abort();
}
