// The desktop program: the Qt front end on the GUI thread, start-up and the
// idle loop on the program thread.
#include <QApplication>

#include <cstdio>
#include <cstring>

#include "platform/platform.h"
#include "persistence/demo_recording.h"
#include "platform/qt/qt_front_end.h"
#include "app/startup.h"

int main(int argc, char** argv) {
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
  (void)platform::startup_folder();  // captured before anything can change it
  QApplication app(argc, argv);
  platform::set_denormals_zero();
  platform::set_openmp_thread_limit(platform::processor_count());
  platform::set_openmp_denormals_zero();
  platform::qt::QtFrontEnd front_end;
  platform::set_front_end(&front_end);
  front_end.window()->resize(1400, 900);
  front_end.window()->showMaximized();
  std::string file = argc > 1 ? argv[1] : "";
  start_program_thread(file);
  int code = app.exec();
  stop_program_thread();
  platform::request_workers_stop();
  platform::wait_for_workers(10000);
  platform::set_front_end(nullptr);
  return code;
}
