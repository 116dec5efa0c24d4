// The .mcd reader through a Neuroshare library. Writes the recording date,
// sampling_frequency, n_file_channels, n_channels (without a
// configuration), channel_xy (without a configuration), n_samples,
// voltage_data and uv_per_bit.
#include "formats/mcd_reader.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "core/command_guards.h"
#include "core/message_log.h"
#include "core/recording_duration.h"
#include "core/recording_model.h"
#include "formats/bounded_file_reader.h"
#include "numerics/number_to_text.h"
#include "platform/platform.h"

namespace {

// One accepted analog entity of the file. Its place in the list, counted from 1, is its file
// channel number, which can differ from id because entities of other kinds are skipped.
struct AnalogEntity {
  uint32_t id = 0;
  uint32_t items = 0;
};

// Cuts at the first NUL, then drops trailing blanks and line ends; without a NUL the whole string
// is kept. Leading blanks stay.
std::string trimmed(const std::string& s) {
  std::string t = s.substr(0, s.find('\0'));
  while (!t.empty() && (t.back() == ' ' || t.back() == '\r' || t.back() == '\n')) t.pop_back();
  return t;
}

// Values above 2147483647 become that limit instead of turning negative in the signed globals and
// log texts.
int32_t clamp_to_int32(uint32_t v) { return v > uint32_t(INT32_MAX) ? INT32_MAX : int32_t(v); }

// A position in metres as whole µm x 0.1 (the library's unit times 100,000),
// kept within the 16-bit range.
int16_t position_field(double metres, bool& clamped) {
  // For example 0.002 m gives 200; positions beyond about 0.327 m saturate and set clamped, which
  // is never reset here, so one flag can gather the result of many calls.
  double v = std::trunc(metres * 100000.0);
  // Written as a negated comparison so that NaN also ends here, before the integer cast, which
  // would be undefined for it.
  if (!(v >= -32768.0)) {
    clamped = true;
    return -32768;
  }
  if (v > 32767.0) {
    clamped = true;
    return 32767;
  }
  return int16_t(v);
}

}  // namespace

int16_t mcd_volts_to_units(double volts) {
  // For example 0.001 V gives 22000, while 0.002 V would give 44000 and is stored as 32767. The
  // range ends near 1.49 mV on either side.
  double v = std::trunc(volts * mcd_units_per_volt);
  if (std::isnan(v)) return 0;
  if (v < -32768.0) return -32768;
  if (v > 32767.0) return 32767;
  return int16_t(v);
}

std::vector<std::string> neuroshare_library_candidates() {
  std::vector<std::string> paths;
  // A variable that is set but empty counts as not set.
  if (const char* named = std::getenv(neuroshare_library_variable); named && *named) {
    if (named[0] == '/')
      paths.push_back(named);
    else
      platform::run_log_write(std::string(neuroshare_library_variable) + " is not an absolute path and is not used: " +
                              named);
  }
  std::string folder = platform::executable_folder();
  if (!folder.empty()) paths.push_back(folder + "/" + neuroshare_library_file);
  return paths;
}

// Starts by emptying lib, so a repeated call keeps nothing of an earlier library. Afterwards tried
// ends with the path that loaded, or holds every candidate when none did.
int32_t load_neuroshare_library(NeuroshareLibrary& lib, const std::vector<std::string>& candidates) {
  lib.library.unload();
  lib.api = NeuroshareApi{};
  lib.tried.clear();
  lib.loaded_from.clear();
  lib.missing_function.clear();
  for (const std::string& path : candidates) {
    lib.tried.push_back(path);
    std::string error;
    if (lib.library.load(path, error)) {
      lib.loaded_from = path;
      break;
    }
    platform::run_log_write("Neuroshare library " + path + ": " + error);
  }
  if (!lib.library.loaded()) return 1;
  // Casts the symbol to the type of the pointer it fills, so each field's declaration decides the
  // signature used. All lookups run even after a failure, but only the first missing name is kept.
  auto find = [&lib](auto& fn, const char* name) {
    fn = reinterpret_cast<std::remove_reference_t<decltype(fn)>>(lib.library.symbol(name));
    if (!fn && lib.missing_function.empty()) lib.missing_function = name;
  };
  NeuroshareApi& a = lib.api;
  find(a.ns_OpenFile, "ns_OpenFile");
  find(a.ns_CloseFile, "ns_CloseFile");
  find(a.ns_GetFileInfo, "ns_GetFileInfo");
  find(a.ns_GetEntityInfo, "ns_GetEntityInfo");
  find(a.ns_GetEventInfo, "ns_GetEventInfo");
  find(a.ns_GetAnalogInfo, "ns_GetAnalogInfo");
  find(a.ns_GetAnalogData, "ns_GetAnalogData");
  if (!lib.missing_function.empty()) {
    // The pointers found so far lead into the library and would dangle once it is unloaded, so
    // they are cleared too.
    lib.api = NeuroshareApi{};
    lib.library.unload();
    return 2;
  }
  return 0;
}

namespace {

std::string file_info_problem(int32_t r) { return "the library's file information returned " + std::to_string(r); }

// An empty result means the count is accepted; exactly mcd_max_entities still passes.
std::string entity_count_problem(uint32_t n_entities) {
  if (n_entities <= mcd_max_entities) return "";
  return "its entity count " + std::to_string(n_entities) + " is above " + std::to_string(mcd_max_entities);
}

}  // namespace

std::string mcd_file_problem(const NeuroshareApi& api, const std::string& path) {
  uint32_t file = 0;
  int32_t r = api.ns_OpenFile(path.c_str(), &file);
  // Nothing was opened, so there is no handle to close.
  if (r != 0) return "the Neuroshare library cannot open it (error " + std::to_string(r) + ")";
  std::vector<unsigned char> info(mcd_file_info_bytes, 0);
  std::string why;
  if ((r = api.ns_GetFileInfo(file, info.data(), mcd_file_info_bytes)) != 0)
    why = file_info_problem(r);
  else
    why = entity_count_problem(le_u32_at(&info[32]));
  // Reached whether or not the information was usable, so the handle is released on both paths.
  api.ns_CloseFile(file);
  return why;
}

void read_mcd_file(const NeuroshareApi& api, const std::string& path, int32_t& mcs_error_code,
                   bool& allocation_failed, platform::Dialog* progress, int progress_id) {
  // Preset to the general failure, so that an early return needs to set a code only when a more
  // specific one applies.
  mcs_error_code = -5;
  allocation_failed = false;
  if (progress) {
    progress->set_range(progress_id, 0, 100);
    progress->set_step(progress_id, 1);
    progress->set_int(progress_id, 1);
  }
  add_message("Opening MCS file using Neuroshare interface");
  add_message("Please wait ...");
  uint32_t file = 0;
  int32_t r = api.ns_OpenFile(path.c_str(), &file);
  if (r != 0) {
    mcs_error_code = 3;
    return;
  }
  // From here on every stop closes the file through the library.
  auto stop = [&](const std::string& reason) {
    add_message("MCD file refused: " + reason);
    api.ns_CloseFile(file);
  };

  std::vector<unsigned char> info(mcd_file_info_bytes, 0);
  if ((r = api.ns_GetFileInfo(file, info.data(), mcd_file_info_bytes)) != 0) {
    stop(file_info_problem(r));
    return;
  }
  // The record is packed: the 64-bit real at byte 36 directly follows this 4-byte count. Fields
  // are therefore taken by byte offset, not through a struct that could be padded.
  const uint32_t n_entities = le_u32_at(&info[32]);
  add_message("File Type: " + trimmed(text_at(&info[0], 32)));
  add_message("entity count= " + int_text(clamp_to_int32(n_entities), 8));
  add_message("resolution = " + real_text(float(le_f64_at(&info[36])), 8));
  add_message("timespan secs = " + real_text(float(le_f64_at(&info[44])), 8));
  add_message("Appname = " + trimmed(text_at(&info[52], 64)));
  add_message("Comment in file: ");
  add_message(trimmed(text_at(&info[148], 256)));
  recording_year = clamp_to_int32(le_u32_at(&info[116]));
  recording_month = clamp_to_int32(le_u32_at(&info[120]));
  recording_day = clamp_to_int32(le_u32_at(&info[128]));
  recording_hour = clamp_to_int32(le_u32_at(&info[132]));
  recording_minute = clamp_to_int32(le_u32_at(&info[136]));
  recording_second = clamp_to_int32(le_u32_at(&info[140]));
  report_experiment_date();
  add_message("Reading voltage data, please wait ...");
  if (n_entities > mcd_max_entities) {
    stop(entity_count_problem(n_entities));
    return;
  }

  // Channel scan: every analog entity is one file channel; the sample count
  // is the largest item count of them.
  std::vector<AnalogEntity> analog;
  std::vector<unsigned char> entity(mcd_entity_info_bytes), analog_info(mcd_analog_info_bytes);
  bool clamped = false;
  int64_t largest = 0;
  n_file_channels = 0;
  for (uint32_t id = 0; id < n_entities; ++id) {
    // Both buffers are reused for every entity; clearing them keeps values of the previous one
    // from showing through.
    std::fill(entity.begin(), entity.end(), 0);
    std::fill(analog_info.begin(), analog_info.end(), 0);
    if ((r = api.ns_GetEntityInfo(file, id, entity.data(), mcd_entity_info_bytes)) != 0) {
      stop("the library's information on entity " + std::to_string(id) + " returned " + std::to_string(r));
      return;
    }
    if (le_u32_at(&entity[32]) != 2) continue;  // not analog
    // An analog entity without analog information is passed over and gets no channel number,
    // whereas failing entity information above ends the read.
    if (api.ns_GetAnalogInfo(file, id, analog_info.data(), mcd_analog_info_bytes) != 0) continue;
    double rate = le_f64_at(&analog_info[0]);
    // The negated test also refuses NaN, and the upper bound keeps the cast to int32_t below
    // defined.
    if (!(rate >= 1.0 && rate <= 1000000.0)) {
      stop("analog entity " + std::to_string(id) + " has the sample rate " + std::to_string(rate) + " Hz");
      return;
    }
    uint32_t items = le_u32_at(&entity[36]);
    // Keeps the cast to n_samples in range and also keeps the chunk loop's 32-bit start index from
    // wrapping when a whole chunk is added to it.
    if (int64_t(items) > int64_t(INT32_MAX) - 2000) {
      stop("analog entity " + std::to_string(id) + " holds " + std::to_string(items) +
           " samples, beyond the voltage record's 32-bit sample indices");
      return;
    }
    ++n_file_channels;
    analog.push_back({id, items});
    sampling_frequency = int32_t(rate);
    largest = std::max<int64_t>(largest, items);
    // Positions from a configuration are left alone. Channels past max_channels are still counted,
    // so that the check after the scan can refuse the file, but are not written to the table.
    if (no_config_file && n_file_channels <= max_channels) {
      channel_xy[n_file_channels].x = position_field(le_f64_at(&analog_info[48]), clamped);
      channel_xy[n_file_channels].y = position_field(le_f64_at(&analog_info[56]), clamped);
    }
  }
  if (clamped) add_message("Warning: channel positions beyond the 16-bit range were set to its limits");
  n_samples = int32_t(largest);
  if (no_config_file) {
    n_channels = n_file_channels;
    add_message("Number of channels in file = " + int_text(n_channels, 4));
  } else {
    add_message("Number of channels in config file = " + int_text(n_channels, 4));
  }
  if (n_channels > max_channels) {
    report_too_many_channels(max_channels);
    add_message("MCD file refused: it has " + std::to_string(n_channels) + " channels, more than " +
                std::to_string(max_channels));
    api.ns_CloseFile(file);
    return;
  }
  add_message("Samples per channel= " + int_text(n_samples, 10));
  recording_format = format_mcd;
  continuous_recording = true;
  // The call takes no sizes, so the channel and sample counts are settled before it.
  if (!allocate_recording_arrays()) {
    mcs_error_code = -1;
    allocation_failed = true;
    api.ns_CloseFile(file);
    add_message("Not enough memory - closing file");
    return;
  }

  // Data pass: entity k goes to channel k, or to channel_map(k) with a
  // configuration; entities without a channel are requested and dropped.
  // The chunk buffer holds at most the samples of the longest entity.
  uint32_t longest = 0;
  for (const AnalogEntity& e : analog) longest = std::max(longest, e.items);
  std::vector<double> chunk(std::min(mcd_chunk_samples, longest));
  for (size_t k = 1; k <= analog.size(); ++k) {
    const AnalogEntity& e = analog[k - 1];
    // The bound on k is tested before channel_map is indexed; a file channel beyond the map gets 0
    // and is dropped.
    int32_t channel = no_config_file ? int32_t(k) : (k <= size_t(max_channels) ? channel_map[int32_t(k)] : 0);
    bool stored = channel >= 1 && channel <= n_channels;
    int16_t* row = stored ? voltage_data.ptr(1, channel) : nullptr;
    // An entity of 2,500,000 items is requested at 0, 1,000,000 and 2,000,000, the last time with
    // a count of 500,000. An entity without items makes no request.
    for (uint32_t first = 0; first < e.items; first += mcd_chunk_samples) {
      uint32_t count = std::min(mcd_chunk_samples, e.items - first);
      uint32_t returned = 0;
      // Requested for dropped entities as well, so a library error in one of them also stops the
      // read.
      if ((r = api.ns_GetAnalogData(file, e.id, first, count, &returned, chunk.data())) != 0) {
        stop("the library's samples of entity " + std::to_string(e.id) + " from index " + std::to_string(first) +
             " returned " + std::to_string(r));
        return;
      }
      if (!row) continue;
      // A returned count above the request must not lead past the end of chunk.
      uint32_t got = std::min(returned, count);
      // row points at sample 1, so offset 0 is sample 1 and the last offset allowed is
      // max_vd_samples - 1.
      for (uint32_t i = 0; i < got && int64_t(first) + i < int64_t(max_vd_samples); ++i)
        row[first + i] = mcd_volts_to_units(chunk[i]);
    }
    if (progress && n_channels > 0 && stored)
      progress->set_int(progress_id, int(float(channel) * 100.0f / float(n_channels)));
  }

  // The inverse of the 22 units per µV that mcd_volts_to_units applies; the two must change
  // together.
  uv_per_bit = 1.0f / 22.0f;
  // The result is only logged: the samples are already stored, so a failing close still counts as
  // a complete read.
  r = api.ns_CloseFile(file);
  add_message("MCSCloseFile return = " + int_text(r, 4));
  add_message("Finished reading file!");
  mcs_error_code = 0;
}
