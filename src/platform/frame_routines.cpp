// The frame's own window commands.
#include "platform/frame_routines.h"

#include <filesystem>

#include "platform/front_end.h"
#include "platform/gui_thread.h"
#include "platform/questions.h"
#include "platform/run_log.h"
#include "platform/units.h"

namespace platform {

// The focused unit is looked up once, before the file dialog opens, so a change of focus while it
// is up does not change which window is saved. A cancelled dialog returns false without a line in
// the run log.
bool save_active_window_bitmap() {
  int unit = focused_unit();
  Canvas c = unit >= 0 ? copy_unit_canvas(unit) : Canvas{};
  if (c.width == 0) {
    run_log_write("No graphics window to save");
    return false;
  }
  FileDialogRequest r;
  r.save = true;
  r.title = "Save bitmap";
  r.filters = {{"Bitmap files(*.bmp)", "*.bmp"}};
  r.default_extension = "bmp";
  FileDialogAnswer a = file_dialog(r);
  if (!a.ok) return false;
  std::filesystem::path target = a.path;
  // "plot" becomes "plot.bmp", while "plot.v2" already has an extension and keeps its name.
  if (target.extension().empty()) target += ".bmp";
  // Written under a temporary name and renamed, so a failed write leaves any
  // earlier file in place.
  std::filesystem::path tmp = target;
  tmp += ".tmp";
  // The format is passed explicitly, since the name being written ends in ".tmp".
  bool ok = c.save_image(tmp.string(), "BMP");
  std::error_code ec;
  if (ok) std::filesystem::rename(tmp, target, ec);
  if (!ok || ec) {
    std::filesystem::remove(tmp, ec);
    run_log_write("Could not save the bitmap " + target.string());
    return false;
  }
  run_log_write("Bitmap saved in " + target.string());
  return true;
}

bool print_active_window() {
  int unit = focused_unit();
  Canvas c = unit >= 0 ? copy_unit_canvas(unit) : Canvas{};
  if (c.width == 0) {
    run_log_write("No graphics window to print");
    return false;
  }
  bool ok = false;
  // run_on_gui waits for the lambda, so capturing the locals by reference holds. The QuestionScope
  // lives until print_image returns and keeps the windows and dialogs unreachable meanwhile.
  run_on_gui([&] {
    const QuestionScope asking;
    ok = front_end().print_image(c, unit_title(unit));
  });
  return ok;
}

void cascade_windows() {
  post_to_gui([] { front_end().cascade_windows(); });
}

}  // namespace platform
