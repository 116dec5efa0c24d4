// The recording reader thread: started by every open, it runs while the
// opener shows the Messages dialog. It empties the model, reads the
// electrode configuration where the format needs it, calls the format's
// reader, completes the recording model (neighbours, noise, duration,
// display settings), reports into the message log and the dialog's progress
// bar, opens a .log file when logging is on, offers the mask file, restores
// a saved state on top when asked, and enables the dialog's OK button last.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

#include "core/message_log.h"
#include "core/stage_hooks.h"
#include "platform/dialog.h"

// How a format's reader ended.
enum class ReadOutcome {
  completed,        // the model holds the new recording: run the completion steps
  failed,           // the model was touched: empty it, log "Aborting read of "
  refused_untouched,  // nothing was read or cleared: the model in memory stays
  ended_quietly,    // HDF "continue anyway?" No: a blank line, nothing else
};

// How the last read ended, and whether the saved state it was asked to
// restore was read (both set by the reader thread before it enables OK).
extern std::atomic<ReadOutcome> last_read_outcome;
extern std::atomic<bool> last_restore_succeeded;

// One reader per format code 1..15, run in the reader thread with the
// Messages dialog (entry 0 unused). Tests may replace entries.
using FormatReader = std::function<ReadOutcome(platform::Dialog& dlg)>;
extern std::array<FormatReader, 16> format_readers;
// The built-in table (restores the entries a test replaced); installs the
// test-spike reader's completion steps, the formats' close of the
// recording and the spectrum window's source path too. Called at start-up.
void install_format_readers();
void install_tsf_completion_steps();



// The thread routine (runs the whole read; the dialog is the Messages dialog).
void read_recording_thread(platform::Dialog& dlg);
// Keeps the spike window within 150 samples; changed says whether it was
// shortened.
void check_spike_window(bool& changed);
// Closes the open windows among units 46, 38, 34, 49, 48, 47, 50, 51, 45.
void close_graphics_windows();
// Offers and reads the recording's .msk file.
void read_mask_file();
// Reads a mask file's text into channel_masked (all cleared first), line
// by line until the end or a line that cannot be read (no channel number
// and T/F flag), which ends the reading and is said in the run log; lines
// naming a channel outside 1..n_channels are skipped. Returns the number
// of lines applied.
int32_t apply_mask_file_text(const std::string& text);
// Channel spacing of the voltage display for the recording just read.
int32_t voltage_spacing_for(int32_t format, int32_t channels, int32_t window_height);
