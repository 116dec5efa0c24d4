// The recent-file list: its file bw.ufl in the program folder, the
// numbered items at the end of the File menu and the commands that reopen
// an entry. Reads and writes recent_files, n_recent_files and the File
// menu's items from recent_menu_position on; reads data_file_path.
#include "app/recent_files.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "platform/platform.h"
#include "app/frame_menus.h"
#include "app/open_recording.h"
#include "app/reader_thread.h"
#include "core/recording_model.h"
#include "app/settings_files.h"
#include "app/startup.h"

// Entries are stored padded with NULs to recent_entry_bytes, newest in slot 1. Opening an entry
// checks it here and hands the path and format on to run_recording_reader; update_recent_file_list
// takes the path from data_file_path, reorders the slots, saves them and then brings the menu into
// step.
FixedTable<std::string, 1, 10> recent_files;
int32_t n_recent_files = 0;
int32_t max_recent_files = 10;

namespace {

constexpr int file_menu = 1;
const char* const list_file_name = "bw.ufl";

// Cuts at the first NUL before dropping trailing blanks, so a padded entry turns back into a
// usable path.
std::string trimmed(const std::string& s) {
  std::string t = s.substr(0, s.find('\0'));
  while (!t.empty() && t.back() == ' ') t.pop_back();
  return t;
}

// Writes the low byte first whatever the machine's byte order: 10 becomes 0A 00 00 00.
void put_i32(std::string& out, int32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(char((uint32_t(v) >> (8 * i)) & 0xFF));
}

// The caller must make sure that four bytes exist from at on.
int32_t get_i32(const std::string& s, size_t at) {
  uint32_t v = 0;
  // Without the unsigned char cast, a byte of 0x80 or more could sign-extend and overwrite the
  // higher bytes.
  for (int i = 0; i < 4; ++i) v |= uint32_t(static_cast<unsigned char>(s[at + size_t(i)])) << (8 * i);
  return int32_t(v);
}

platform::MenuItem recent_item(int32_t k) {
  platform::MenuItem it;
  it.label = recent_file_label(k, recent_files[k]);
  it.routine = "open_recent_file";
  // Captures the slot number, not the path, so the item opens whatever entry holds slot k when it
  // is chosen.
  it.action = [k] { open_recent_file(k); };
  return it;
}

}  // namespace

// Returns an empty string when the path would leave no room for a closing NUL. The fixed padding
// lets entries be compared with plain ==.
std::string recent_entry(const std::string& path) {
  std::string p = trimmed(path);
  if (p.size() >= size_t(recent_entry_bytes)) return "";
  p.resize(size_t(recent_entry_bytes), '\0');
  return p;
}

void read_recent_file_list() {
  n_recent_files = 0;
  // Every slot gets a blank entry first, so the early returns below leave an empty list with a
  // count of 0.
  for (int32_t k = 1; k <= 10; ++k) recent_files[k] = std::string(size_t(recent_entry_bytes), '\0');
  std::string path = program_file(list_file_name);
  std::error_code ec;
  if (!std::filesystem::exists(path, ec)) {
    if (program_folder_writable) std::ofstream create(path, std::ios::binary);  // an empty list file, as a first start leaves it
    return;
  }
  // The list has a fixed size: nothing past it is read, however long the
  // file has grown.
  std::vector<uint8_t> head;
  std::string error;
  if (!platform::read_file_head(path, size_t(recent_file_bytes), head, error)) {
    platform::run_log_write("Recent-file list " + path + " not read: " + error);
    return;
  }
  std::string bytes(head.begin(), head.end());
  if (bytes.size() < 8) return;
  // The count sits at offset 4, after the stored maximum, which is not read back.
  int32_t n = std::clamp(get_i32(bytes, 4), 0, 10);
  // Entries the file holds in full; a short file keeps what it has.
  int32_t whole = int32_t((bytes.size() - 8) / size_t(recent_entry_bytes));
  for (int32_t k = 1; k <= std::min(whole, 10); ++k)
    recent_files[k] = bytes.substr(8 + size_t(k - 1) * recent_entry_bytes, size_t(recent_entry_bytes));
  // A file that says 7 but holds only 3 full entries gives a count of 3.
  n_recent_files = std::min(n, whole);
}

bool write_recent_file_list() {
  std::string out;
  put_i32(out, max_recent_files);
  put_i32(out, n_recent_files);
  for (int32_t k = 1; k <= 10; ++k) {
    std::string e = recent_files[k];
    e.resize(size_t(recent_entry_bytes), '\0');
    out += e;
  }
  if (!program_folder_writable) return false;  // start-up has said so
  std::string path = program_file(list_file_name);
  std::string error;
  if (platform::write_file(path, out, error)) return true;
  platform::run_log_write("Failed to save " + path + ": " + error);
  return false;
}

void update_recent_file_list() {
  std::string entry = recent_entry(data_file_path);
  if (entry.empty()) {
    platform::run_log_write("Path too long for the recent-file list: " + trimmed(data_file_path));
    return;
  }
  int32_t n = std::clamp(n_recent_files, 0, 10);
  // Reopening the newest entry changes nothing, so neither the file nor the menu is touched.
  if (n >= 1 && recent_files[1] == entry) return;
  int32_t found = 0;
  for (int32_t k = 2; k <= n; ++k)
    if (recent_files[k] == entry) {
      found = k;
      break;
    }
  if (found > 0) {
    // Moves only the entries above the match down one: with found = 3, slot 2 goes to 3 and 1 to
    // 2, and the count stays the same.
    for (int32_t j = found; j >= 2; --j) recent_files[j] = recent_files[j - 1];
  } else {
    // Runs from the bottom up so that no entry is overwritten before it is copied; when the list
    // is full, the oldest drops out.
    for (int32_t j = max_recent_files; j >= 2; --j) recent_files[j] = recent_files[j - 1];
    if (n < max_recent_files) ++n;
  }
  recent_files[1] = entry;
  n_recent_files = n;
  write_recent_file_list();  // a failed save leaves the list and the menu updated
  relabel_recent_file_menu();
}

void relabel_recent_file_menu() {
  for (int32_t k = 1; k <= n_recent_menu_items; ++k)
    platform::set_menu_item_label(file_menu, recent_menu_position + k, recent_file_label(k, recent_files[k]));
  // One insertion is enough after an update, which adds at most one entry.
  if (n_recent_files > n_recent_menu_items) {
    int32_t k = n_recent_files;
    platform::insert_menu_item(file_menu, recent_menu_position + k, recent_item(k));
  }
  n_recent_menu_items = n_recent_files;
}

void open_recent_file(int32_t k) { open_recent_file_entry(k); }

void open_recent_file_entry(int32_t k) {
  if (k < 1 || k > std::clamp(n_recent_files, 0, 10)) return;
  std::string path = trimmed(recent_files[k]);
  std::error_code ec;
  if (path.empty() || !std::filesystem::is_regular_file(path, ec)) {
    platform::message_box("Can't find file " + path, "Open file failed",
                          platform::mb_ok | platform::mb_icon_information);
    return;
  }
  // The extension as the open commands know it (in any case), and
  // their question before a recording in memory is replaced.
  int32_t code = format_code_from_extension(path);
  if (code == 0) {
    platform::message_box("Unrecognised file type", "Open a recording file",
                          platform::mb_ok | platform::mb_icon_information);
    return;
  }
  // Nothing has been changed up to here, so answering No keeps the recording in memory along with
  // its path and format.
  if (n_samples > 0) {
    int a = platform::message_box(
        "The new file will overwrite existing data in memory and you will lose any unsaved results!",
        "Are you sure?", platform::mb_yes_no | platform::mb_icon_information);
    if (a != platform::answer_yes) return;
  }
  // Must be saved before recording_format is overwritten, as the reader is handed the earlier
  // format.
  int32_t previous = recording_format;
  data_file_path = path;
  recording_format = code;
  run_recording_reader(previous);
}

// Returns the number of lines, or 5 when text remains after four. Width 10 splits "hello world
// foo" into "hello " and "world foo": a break keeps its blank at the end of the line.
int32_t wrap_text_into_lines(const std::string& text, int32_t width, std::vector<std::string>& lines, int32_t limit) {
  lines.clear();
  std::string t = text.substr(0, text.find('\0'));
  size_t pos = 0;
  const size_t end_limit = size_t(std::clamp(limit, 0, 256));
  while (pos < t.size()) {
    if (lines.size() == 4) return 5;
    size_t len = t.size() - pos;
    if (len > size_t(std::max(width, 1))) {
      size_t w = size_t(std::max(width, 1));
      size_t blank = t.rfind(' ', pos + w - 1);
      // A blank found before pos belongs to an earlier line; the word is then cut at the full
      // width, which also keeps pos moving forward.
      len = (blank != std::string::npos && blank >= pos) ? blank - pos + 1 : w;
    }
    lines.push_back(t.substr(pos, len));
    pos += len;
    // Tested after the line is added, so the last line may run past the limit, and a limit of 0
    // still gives one line.
    if (pos >= end_limit || pos >= 256) break;
  }
  return int32_t(lines.size());
}
