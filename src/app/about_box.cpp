// Help > About (see about_box.h): the fields of dialog 155, the memory
// figures, and its three buttons.
#include "app/about_box.h"

#include <sys/utsname.h>
#include <unistd.h>

#include <cmath>
#include <fstream>
#include <sstream>

#ifdef _OPENMP
#include <omp.h>
#endif

#include "app/startup.h"
#include "core/program_state.h"
#include "core/proto_event_state.h"
#include "core/recording_model.h"
#include "numerics/number_to_text.h"
#include "platform/dialog.h"
#include "platform/questions.h"
#include "platform/run_log.h"
#include "platform/system.h"
#include "resources.h"

// Fills and runs the About dialog from fixed constants, the program's own state and figures read
// from Linux through /proc, /etc/os-release, sysconf and uname. The fields are set once before the
// dialog runs, so the memory figures are those of the opening. Two of its buttons build a text and
// pass it to show_text, which runs a second modal dialog; the third opens a mail link. Memory
// sizes pass through gigabytes_one_decimal and one_decimal_text, so they are rounded alike
// everywhere.
const char* const support_address = "support@brindlewick.example.org";

namespace {

enum : int {
  id_ok = 1, id_version = 1004, id_events = 1005, id_proto_events = 1006, id_support = 1014,
  id_clusters = 1030, id_channels = 1035, id_epochs = 1047, id_template_points = 1052,
  id_allocated = 1054, id_cpus = 1055, id_threads = 1056, id_folder = 1057, id_available = 1060,
  id_system_info = 1067, id_acknowledgements = 1081, id_icon = 1100,
};

constexpr int text_dialog_id = 173;  // a heading, a scrolled text and OK
constexpr int acknowledgements_string = 201;
constexpr size_t text_capacity = 1400;

// The program's fixed capacities (the live cluster limit is lower).
constexpr int32_t capacity_events = 50000000, capacity_clusters = 4000, capacity_channels = 4096,
                  capacity_epochs = 50, capacity_template_points = 151;

// Works on its own copy, so the caller's string keeps its padding; a string of blanks and NULs
// only comes back empty.
std::string without_trailing_blanks(std::string s) {
  while (!s.empty() && (s.back() == ' ' || s.back() == '\0')) s.pop_back();
  return s;
}

// "\n" escapes of the string table become line breaks of the edit box.
std::string with_line_breaks(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    // A backslash at the very end has no following character and is copied as it stands, as is one
    // before any letter but n.
    if (text[i] == '\\' && i + 1 < text.size() && text[i + 1] == 'n') {
      out += "\r\n";
      ++i;
    } else {
      out += text[i];
    }
  }
  return out;
}

// The text dialog with a title, a heading and a text, run until OK.
void show_text(const std::string& title, const std::string& heading, const std::string& text) {
  platform::Dialog d;
  if (!d.init(text_dialog_id)) return;
  d.set_title(title);
  // In this dialog 1005 is the heading and 1004 the text; the About box uses the same two numbers
  // for its events and version fields.
  d.set_text(1005, heading);
  d.set_text(1004, text);
  d.run_modal();
}

// A field of /proc/meminfo in bytes (its values are in kB); -1 when absent.
int64_t meminfo_bytes(const std::string& key) {
  std::ifstream in("/proc/meminfo");
  std::string name;
  int64_t kb = 0;
  std::string unit;
  while (in >> name >> kb) {
    // Takes the rest of the line, with its unit if there is one. Left unread, "kB" would become
    // the next name, the number after it would fail to parse and the loop would end after one
    // field.
    std::getline(in, unit);
    if (name == key + ":") return kb * 1024;
  }
  return -1;
}

std::string one_decimal_text(float gb) { return real_text(gb, 4); }

}  // namespace

// For example 7.84 becomes 78.4, rounds to 78 and returns 7.8.
float gigabytes_one_decimal(double gb) { return float(std::round(gb * 10.0) / 10.0); }

std::string allocated_memory_text() {
  // A GB here is 10^9 bytes, not 2^30: 17179869184 bytes show as 17.2.
  return one_decimal_text(gigabytes_one_decimal(double(platform::resident_memory_bytes()) / 1.0e9));
}

int64_t available_memory_bytes() {
  const int64_t available = meminfo_bytes("MemAvailable");
  // Only -1 means that the field is absent; a reading of 0 is a valid answer and is returned.
  if (available >= 0) return available;
  const long pages = sysconf(_SC_AVPHYS_PAGES), page = sysconf(_SC_PAGESIZE);
  // sysconf gives -1 on failure, hence both tests. The factors are widened first, so the product
  // cannot overflow where long has 32 bits.
  return pages > 0 && page > 0 ? int64_t(pages) * int64_t(page) : 0;
}

std::string system_information_text() {
  std::ostringstream s;
  std::string cpu_model;
  {
    std::ifstream in("/proc/cpuinfo");
    std::string line;
    // The file repeats the model for each logical processor, so reading stops at the first one
    // found; without such a line the text says "unknown".
    while (cpu_model.empty() && std::getline(in, line))
      if (line.rfind("model name", 0) == 0) {
        const size_t colon = line.find(':');
        if (colon != std::string::npos) cpu_model = line.substr(line.find_first_not_of(" \t", colon + 1));
      }
  }
  int32_t processors = 0;
  count_processors(processors);
  s << "Processor: " << (cpu_model.empty() ? std::string("unknown") : cpu_model) << "\r\n";
  s << "Logical processors: " << processors << "\r\n";
  const int64_t total = meminfo_bytes("MemTotal");
  s << "Physical memory: " << (total > 0 ? one_decimal_text(gigabytes_one_decimal(double(total) / 1.0e9)) : " n/a")
    << " GB\r\n";
  s << "Available memory: " << one_decimal_text(gigabytes_one_decimal(double(available_memory_bytes()) / 1.0e9))
    << " GB\r\n";
  std::string os_name;
  {
    std::ifstream in("/etc/os-release");
    std::string line;
    while (os_name.empty() && std::getline(in, line))
      if (line.rfind("PRETTY_NAME=", 0) == 0) {
        // 12 is the length of "PRETTY_NAME=".
        os_name = line.substr(12);
        // The size test keeps a lone quote from counting as both the opening and the closing one.
        if (os_name.size() >= 2 && os_name.front() == '"' && os_name.back() == '"')
          os_name = os_name.substr(1, os_name.size() - 2);
      }
  }
  struct utsname u {};
  if (uname(&u) == 0) {
    s << "Operating system: " << (os_name.empty() ? std::string(u.sysname) : os_name) << "\r\n";
    s << "Kernel: " << u.sysname << " " << u.release << " (" << u.machine << ")\r\n";
  } else if (!os_name.empty()) {
    s << "Operating system: " << os_name << "\r\n";
  }
  return s.str();
}

void show_acknowledgements() {
  std::string text = with_line_breaks(resources::load_string(acknowledgements_string));
  // Expansion leaves the length unchanged, two characters for two, so the limit applies equally to
  // the stored string.
  if (text.size() > text_capacity) text.resize(text_capacity);
  show_text("About Brindlewick", "Acknowledgements", text);
}

void show_system_information() { show_text("System Info", "System information", system_information_text()); }

// Blanks in the subject are written as %20 because a URL cannot hold them; the address is inserted
// unencoded.
void contact_support() {
  // The result is not examined: a desktop without a mail handler leaves
  // the About box as it was.
  platform::open_url(std::string("mailto:") + support_address + "?subject=Question%20about%20Brindlewick");
}

platform::Canvas program_icon() {
  // 30 x 30: a recording's trace with one spike, light on dark blue, and
  // three sorted units as coloured dots above it.
  platform::Canvas icon;
  icon.resize(30, 30, 0x5A2D14);
  platform::Pen pen;
  pen.colour_bgr = 0x9CF0C8;
  const int trace[][2] = {{1, 21}, {6, 20}, {9, 22}, {12, 21}, {14, 26}, {16, 8}, {18, 24}, {20, 20}, {24, 22}, {28, 21}};
  // Two passes one pixel apart make the trace two pixels thick; its lowest point, 26, reaches row
  // 27 of 0..29.
  for (int row = 0; row < 2; ++row) {
    // The pen starts on the first point, so the first segment has no length and no stray line
    // leads into the trace.
    pen.x = trace[0][0];
    pen.y = trace[0][1] + row;
    for (const auto& p : trace) platform::canvas_line_to(icon, pen, p[0], p[1] + row);
  }
  const uint32_t units[] = {0x3C3CFF, 0x40D0FF, 0xFFC040};
  for (int k = 0; k < 3; ++k) {
    pen.colour_bgr = units[k];
    // The dots span x = 3..8, 11..16 and 19..24.
    platform::canvas_ellipse(icon, pen, true, 3 + 8 * k, 3, 8 + 8 * k, 8);
  }
  return icon;
}

void show_about_box() {
  platform::Dialog dlg;
  if (!dlg.init(about_box_dialog_id)) return;
  dlg.set_image(id_icon, program_icon());
  dlg.set_text(id_version, "5.00 ");
  dlg.set_text(id_folder, without_trailing_blanks(program_folder));
  dlg.set_text(id_events, int_text(capacity_events, 8));
  dlg.set_text(id_clusters, int_text(capacity_clusters, 8));
  dlg.set_text(id_channels, int_text(capacity_channels, 8));
  dlg.set_text(id_epochs, int_text(capacity_epochs, 8));
  dlg.set_text(id_template_points, int_text(capacity_template_points, 8));
  int32_t processors = 0;
  count_processors(processors);
  dlg.set_text(id_cpus, int_text(processors, 4));
  // Stays 1 in a build without OpenMP; otherwise it is the most threads a new parallel region may
  // use, which can differ from the processor count.
  int threads = 1;
#ifdef _OPENMP
  threads = omp_get_max_threads();
#endif
  dlg.set_text(id_threads, int_text(threads, 4));
  dlg.set_text(id_proto_events, max_pe_events == 0 ? std::string("n/a") : int8_text(max_pe_events, 10));
  dlg.set_text(id_available, one_decimal_text(gigabytes_one_decimal(double(available_memory_bytes()) / 1.0e9)));
  dlg.set_text(id_allocated, allocated_memory_text());
  dlg.set_text(id_support, support_address);
  // The callbacks have to be in place before run_modal, which returns only when the box closes.
  dlg.set_callback(id_acknowledgements, [](platform::Dialog&, int, int) { show_acknowledgements(); });
  dlg.set_callback(id_system_info, [](platform::Dialog&, int, int) { show_system_information(); });
  dlg.set_callback(id_support, [](platform::Dialog&, int, int) { contact_support(); });
  dlg.run_modal();
}

void start_task_manager() {
  const bool started = platform::start_system_monitor();
  platform::run_log_write(std::string("Task manager ") + (started ? "1" : "0"));
}
