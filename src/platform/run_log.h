// The run log: the frame's default text window (unit 0), titled
// "Brindlewick run log", receiving free-format progress lines. Lines are
// kept in memory (for tests and the scenario runner), shown by the front
// end and optionally echoed to standard error.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// Append one line (code-page 1252 bytes). Any thread.
void run_log_write(std::string_view line);
// Same, in a colour (0x00BBGGRR).
void run_log_write_coloured(std::string_view line, uint32_t colour_bgr);

// Lines of one kind that a damaged input could repeat for every record it
// holds: the first `limit` are written as they come (take() says whether
// this one is), and beyond() counts the rest for one closing line, which
// finish() writes as "... and N more <what>".
struct CappedRunLogLines {
  int64_t limit = 20;
  int64_t count = 0;
  bool take() { return ++count <= limit; }
  int64_t beyond() const { return count > limit ? count - limit : 0; }
  void finish(std::string_view what) const {
    if (beyond() > 0) run_log_write("... and " + std::to_string(beyond()) + " more " + std::string(what));
  }
};

// Completes the last line with more text (a line written before a wait and
// finished after it). Observers see the added text as a line of its own.
void run_log_extend_last_line(std::string_view text);

std::vector<std::string> run_log_lines();
void run_log_clear();
// Echo every line to stderr as it is written (tests and scenarios).
void set_run_log_echo(bool on);

// Observers see each line as it is written (scenario runner, front ends).
using RunLogObserver = std::function<void(const std::string& line)>;
int add_run_log_observer(RunLogObserver obs);
void remove_run_log_observer(int handle);

// Opens the run-log window (unit 0) with its title and placement.
void open_run_log_window(const std::string& title, int x, int y, int width, int height);

}  // namespace platform
