// The desktop program: the Qt front end on the GUI thread, start-up and the
// idle loop on the program thread.
#include <QApplication>
#include <QTimer>

#include <chrono>
#include <cstdio>
#include <cstring>

#include "platform/platform.h"
#include "persistence/demo_recording.h"
#include "platform/qt/qt_front_end.h"
#include "app/hook_tables.h"
#include "app/startup.h"

int main(int argc, char** argv) {
  platform::restart_with_passive_openmp_waits(argv);
  // "--write-demo PATH": write the demo recording and end, before any window.
  if (argc >= 2 && std::strcmp(argv[1], "--write-demo") == 0) {
    if (argc != 3) {
      std::fprintf(stderr, "usage: brindlewick --write-demo PATH\n");
      return 2;
    }
    if (!write_demo_recording(argv[2])) {
      std::fprintf(stderr, "cannot write the demo recording %s\n", argv[2]);
      return 1;
    }
    return 0;
  }
  // "--check-start-up": run the start-up as far as its check (no recording,
  // no question, the state files left as they are), then say whether every
  // hook table member and menu command has its routine and end with 0 when
  // they all do, 1 otherwise.
  const bool check_start_up = argc == 2 && std::strcmp(argv[1], "--check-start-up") == 0;
  (void)platform::startup_folder();  // captured before anything can change it
  QApplication app(argc, argv);
  platform::set_denormals_zero();
  platform::set_openmp_thread_limit(platform::processor_count());
  platform::set_openmp_denormals_zero();
  platform::qt::QtFrontEnd front_end;
  platform::set_front_end(&front_end);
  front_end.window()->resize(1400, 900);
  front_end.window()->showMaximized();
  std::string file = argc > 1 && !check_start_up ? argv[1] : "";
  start_program_thread(file, check_start_up ? StartUpMode::check_only : StartUpMode::full);
  QTimer check_timer;
  if (check_start_up) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    QObject::connect(&check_timer, &QTimer::timeout, [&check_timer, deadline] {
      if (!startup_finished()) {
        if (std::chrono::steady_clock::now() < deadline) return;
        std::fprintf(stderr, "start-up did not finish\n");
        check_timer.stop();
        QApplication::exit(2);
        return;
      }
      check_timer.stop();
      const std::vector<std::string> faults = startup_faults();
      for (const std::string& f : faults) std::printf("start-up check: %s\n", f.c_str());
      std::vector<std::string> ignored;
      if (faults.empty())
        std::printf("start-up check: all %zu hook table members and every menu command have their routines\n",
                    list_hook_members(ignored).size());
      std::fflush(stdout);
      QApplication::exit(faults.empty() ? 0 : 1);
    });
    check_timer.start(50);
  }
  int code = app.exec();
  stop_program_thread();
  // Normally the exit sequence has stopped every worker already; none may
  // outlive the program, however it ended.
  stop_running_work();
  platform::wait_until_workers_end();
  platform::set_front_end(nullptr);
  return code;
}
