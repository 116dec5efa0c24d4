// LFP export of the recording as a decimated test-spike file.
#include "persistence/lfp_export.h"

#include <vector>

#include "core/channel_order.h"
#include "core/message_log.h"
#include "core/recording_model.h"
#include "numerics/edit_descriptors.h"
#include "numerics/file_names.h"
#include "persistence/export_files.h"
#include "persistence/tsf_file.h"
#include "platform/platform.h"

namespace {

// Thins the recording in memory by picking every step-th sample of each channel and writes the
// result as a test-spike file without events. The menu command turns away DUVA recordings and low
// rates, asks for a name, then hands over to write_downsampled_lfp_tsf, which makes its own checks
// and so can be called without the dialog. Both take the step from lfp_decimation_step, so they
// refuse the same rates.
constexpr const char* lfp_caption = "Save LFP";

}  // namespace

// 0 means "cannot decimate"; callers must test for it before they divide by the step. 25000 Hz
// gives 25, and 1500 Hz gives 1, which keeps every sample.
int32_t lfp_decimation_step() {
  if (sampling_frequency < 1000) return 0;
  return int32_t(double(sampling_frequency) / 1000.0);
}

bool write_downsampled_lfp_tsf(const std::string& path, std::string& error) {
  const int32_t step = lfp_decimation_step();
  if (step < 1) {
    error = "The sampling frequency (" + std::to_string(sampling_frequency) +
            " Hz) is below 1000 Hz: there is nothing to decimate";
    return false;
  }
  // The sampling callback below reads through raw pointers without bounds checks, so the array
  // must cover every sample and channel counted here.
  if (!voltage_data.allocated() || n_channels < 1 || n_channels > max_channels || n_samples < 1 ||
      voltage_data.upper(0) < n_samples || voltage_data.upper(1) < n_channels) {
    error = "No recording data in memory";
    return false;
  }
  if (is_recording_file(path)) {
    // The decimated copy would replace the full recording on disk.
    error = "Cannot write " + path + ": it is the recording in memory";
    return false;
  }
  // Both divisions truncate: 24414 Hz has step 24 and is written as 1017 Hz, and 10007 samples at
  // step 10 give 1000, the last 7 being dropped.
  const int32_t rate = sampling_frequency / step;
  const int32_t n_out = n_samples / step;
  platform::run_log_write(list_directed("Down sampled frequency =", rate));
  add_log_line("Saving downsampled .tsf file iformat=1002");

  TsfContent c;
  c.iformat = 1002;
  c.sampling_frequency = rate;
  c.n_channels = n_channels;
  c.n_samples = n_out;
  // Sample values are copied unscaled, so the recording's own scale still holds.
  c.uv_per_bit = uv_per_bit;
  for (int32_t k = 1; k <= n_channels; ++k) {
    c.xy.push_back(channel_xy[k]);
    c.order.push_back(channel_order[k]);
  }
  // One channel at a time: the writer is done with a channel's samples
  // before it asks for the next.
  std::vector<int16_t> decimated(static_cast<std::size_t>(n_out));
  // Each call overwrites the one shared buffer, which must outlive the write. With step 10, j = 1
  // takes sample 10; the last sample taken, n_out * step, cannot pass n_samples.
  c.channel_samples = [&decimated, step, n_out](int32_t ch) -> const int16_t* {
    const int16_t* v = voltage_data.ptr(1, ch) - 1;  // v[t] is sample t
    for (int32_t j = 1; j <= n_out; ++j) decimated[std::size_t(j - 1)] = v[int64_t(j) * step];
    return decimated.data();
  };
  c.trailing_zero_bytes = 4;
  if (!write_tsf_content(path, c, nullptr, 0, error)) return false;
  platform::run_log_write(list_directed("Finished saving downsampled data "));
  return true;
}

bool write_lfp_tsf(const std::string&) {
  platform::run_log_write(list_directed("LFP data not present"));
  return false;
}

void export_lfp_tsf() {
  if (recording_format == format_srf) {
    // The DUVA reader counts the LFP samples but does not keep them: say
    // so before asking for a file that could not be written.
    write_lfp_tsf("");
    platform::message_box("LFP data not present", lfp_caption, platform::mb_ok | platform::mb_icon_information);
    return;
  }
  // Tested before the dialog, so that nobody chooses a name for an export that would be refused.
  if (lfp_decimation_step() < 1) {
    platform::message_box("The sampling frequency is below 1000 Hz: no LFP export", lfp_caption,
                          platform::mb_ok | platform::mb_icon_information);
    return;
  }
  std::string path;
  std::string proposed = replace_file_extension(trimmed_text(recording_file_path), ".tsf");
  if (!ask_export_file_name("Save LFP data", {{"TSF format(*.TSF)", "*.tsf"}, {"All files(*.*)", "*.*"}}, "tsf",
                            proposed, path)) {
    platform::message_box("Error saving downsampled LFP data", lfp_caption,
                          platform::mb_ok | platform::mb_icon_information);
    return;
  }
  std::string error;
  if (!write_downsampled_lfp_tsf(path, error)) {
    platform::run_log_write("Error saving downsampled data " + error);
    platform::message_box("Error saving downsampled data\n" + error, lfp_caption,
                          platform::mb_ok | platform::mb_icon_warning);
    return;
  }
  platform::message_box("Downsampled LFP data waveform saved successfully", lfp_caption,
                        platform::mb_ok | platform::mb_icon_information);
}
