// Questions to the user, marshalled to the GUI thread.
#include "platform/questions.h"

#include "platform/front_end.h"
#include "platform/gui_thread.h"

namespace platform {

// Each question is handed to the front end through run_on_gui, and its result comes back in a
// local captured by reference, so that local must outlive the call. Message boxes, file dialogs
// and colour choosers hold a QuestionScope while they are open; the other requests do not. Results
// start as cancel or false, which stands if the front end assigns nothing.
int message_box(std::string_view text, std::string_view caption, int flags) {
  MessageBoxRequest r{std::string(text), std::string(caption), flags};
  int answer = answer_cancel;
  run_on_gui([&] {
    const QuestionScope asking;
    answer = front_end().message_box(r);
  });
  return answer;
}

FileDialogAnswer file_dialog(const FileDialogRequest& request) {
  FileDialogAnswer a;
  run_on_gui([&] {
    const QuestionScope asking;
    a = front_end().file_dialog(request);
  });
  return a;
}

std::vector<FileFilter> parse_filter_list(std::string_view list, char separator) {
  std::vector<FileFilter> out;
  std::vector<std::string> parts;
  std::string cur;
  for (char c : list) {
    if (c == separator) {
      parts.push_back(cur);
      cur.clear();
    } else {
      cur += c;
    }
  }
  // A last piece without a closing separator still counts, but an empty one is dropped, so "A|"
  // yields no filter.
  if (!cur.empty()) parts.push_back(cur);
  // Pieces pair up as label and patterns: "A|*.a|B" gives one filter and the unpaired B is
  // ignored.
  for (size_t i = 0; i + 1 < parts.size(); i += 2)
    if (!parts[i].empty()) out.push_back({parts[i], parts[i + 1]});
  return out;
}

bool choose_colour(uint32_t& colour_bgr, std::array<uint32_t, 16>& custom_colours) {
  bool ok = false;
  run_on_gui([&] {
    const QuestionScope asking;
    ok = front_end().choose_colour(colour_bgr, custom_colours);
  });
  return ok;
}

bool copy_image_to_clipboard(const Canvas& image) {
  bool ok = false;
  run_on_gui([&] { ok = front_end().copy_image_to_clipboard(image); });
  return ok;
}

bool open_url(std::string_view url) {
  bool ok = false;
  std::string u(url);
  run_on_gui([&] { ok = front_end().open_url(u); });
  return ok;
}

void beep(int frequency_hz, int duration_ms) {
  run_on_gui([&] { front_end().beep(frequency_hz, duration_ms); });
}

bool start_system_monitor() {
  bool ok = false;
  run_on_gui([&] { ok = front_end().start_system_monitor(); });
  return ok;
}

void set_wait_cursor(bool on) {
  // Captures by value, so the posted function needs nothing from this stack frame.
  post_to_gui([on] { front_end().set_wait_cursor(on); });
}

}  // namespace platform
