// NWB and Multi Channel Systems HDF5 readers. Write (after the browser)
// the recording date and electrode_name (MCS), then sampling_frequency,
// uv_per_bit, n_channels, n_samples, electrode_type, continuous_recording
// and voltage_data; drop the previous recording through the readers' hook.
#include "formats/hdf_readers.h"

#include <hdf5.h>
#include <omp.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <atomic>
#include <mutex>
#include <new>
#include <vector>

#include "core/message_log.h"
#include "core/preferences.h"
#include "core/recording_model.h"
#include "core/stage_hooks.h"
#include "formats/hdf_browser.h"
#include "formats/hdf_handles.h"
#include "formats/hdf_real_values.h"
#include "formats/interleaved_samples.h"
#include "numerics/number_to_text.h"
#include "numerics/small_conversions.h"
#include "numerics/text_parsing.h"
#include "numerics/timer.h"
#include "platform/platform.h"

namespace {

// Bytes of one block of a samples x channels read through the library:
// whole time points of about 1 MB.
constexpr int64_t piece_bytes = int64_t(1) << 20;

// The file for the length of one read: the browsing state's objects and
// the file are closed when it ends, on every path.
struct OpenHdfFile {
  ~OpenHdfFile() {
    release_hdf_browsing_state();
    if (hdf_file_id >= 0) H5Fclose(hdf_file_id);
    hdf_file_id = H5I_INVALID_HID;
  }
};

void set_progress(platform::Dialog* progress, int id, int value) {
  if (progress) progress->set_int(id, value);
}

int64_t now_us() {
  int64_t t = 0;
  time_us(t);
  return t;
}

// Megabytes per second of 16-bit samples moved in `us` microseconds.
std::string rate_text(int64_t channels, int64_t samples, int64_t us) {
  return real_text(float(samples * 2 * channels) / float(std::max<int64_t>(1, us)), 10);
}

// The rate lines of a samples x channels data set. Its frames are laid
// into their channels' rows as they are read: the first line gives the
// rate of that read (t0 to t1), the second the rate of the read and its
// redimensioning together (t0 to now).
void log_initial_read_rate(int64_t channels, int64_t samples, int64_t t0, int64_t t1) {
  platform::run_log_write("initial read, rate =" + rate_text(channels, samples, t1 - t0) + " MBytes/s");
}
void log_redimensioning_rate(int64_t channels, int64_t samples, int64_t t0) {
  platform::run_log_write("redimensioning rate =" + rate_text(channels, samples, now_us() - t0) + " MBytes/s");
}

std::string trimmed(const std::string& s) {
  size_t end = s.find_last_not_of(std::string(" \0\r\n", 4));
  return end == std::string::npos ? std::string() : s.substr(0, end + 1);
}

void log_layout(hid_t ds) {
  HdfId dcpl = hdf_plist(H5Dget_create_plist(ds));
  if (!dcpl) return;
  switch (H5Pget_layout(dcpl.get())) {
    case H5D_CONTIGUOUS: platform::run_log_write("contiguous layout"); break;
    case H5D_CHUNKED: platform::run_log_write("chunked layout"); break;
    case H5D_VIRTUAL: platform::run_log_write("cvirtual layout"); break;
    case H5D_COMPACT: platform::run_log_write("compact layout"); break;
    default: break;
  }
}

// Steps of both readers up to the browser: the library, the file, the root
// group, the user's choice. False with the status of the step that failed.
bool open_and_browse(HdfReadResult& result, HdfBrowserChoice& choice) {
  result.status = hdf_status_library;
  if (H5open() < 0) return false;
  quiet_hdf5_errors();
  result.status = hdf_status_file;
  // Closing the file closes every object still open in it.
  HdfId fapl = hdf_plist(H5Pcreate(H5P_FILE_ACCESS));
  if (fapl) H5Pset_fclose_degree(fapl.get(), H5F_CLOSE_STRONG);
  hdf_file_id = H5Fopen(hdf_file_path.c_str(), H5F_ACC_RDONLY, fapl ? fapl.get() : H5P_DEFAULT);
  if (hdf_file_id < 0) return false;
  result.status = hdf_status_root;
  {
    HdfId root = hdf_group(H5Gopen2(hdf_file_id, "/", H5P_DEFAULT));
    if (!root) return false;
  }
  hdf_folder_browser(result.cancelled, choice);
  if (result.cancelled) {
    add_message("User cancelled operation");
    result.status = hdf_status_cancelled;
    return false;
  }
  return true;
}

// Opens the chosen data set with a chunk cache that holds one row of its
// chunks, so that reading it block by block decompresses each chunk once.
HdfId open_chosen_dataset() {
  HdfId ds = hdf_dataset(H5Dopen2(hdf_file_id, current_hdf_path.c_str(), H5P_DEFAULT));
  if (!ds) return ds;
  HdfId dcpl = hdf_plist(H5Dget_create_plist(ds.get()));
  HdfId type = hdf_type(H5Dget_type(ds.get()));
  hsize_t chunk[2] = {0, 0};
  if (dcpl && type && H5Pget_layout(dcpl.get()) == H5D_CHUNKED && H5Pget_chunk(dcpl.get(), 2, chunk) == 2) {
    HdfId space = hdf_space(H5Dget_space(ds.get()));
    hsize_t dims[2] = {0, 0};
    if (space && H5Sget_simple_extent_ndims(space.get()) == 2) H5Sget_simple_extent_dims(space.get(), dims, nullptr);
    double row = double(chunk[0]) * double((dims[1] + chunk[1] - 1) / std::max<hsize_t>(1, chunk[1])) *
                 double(chunk[1]) * double(H5Tget_size(type.get()));
    size_t bytes = size_t(std::clamp(row + double(1 << 20), double(1 << 20), double(int64_t(512) << 20)));
    HdfId dapl = hdf_plist(H5Pcreate(H5P_DATASET_ACCESS));
    if (dapl && H5Pset_chunk_cache(dapl.get(), 12421, bytes, 1.0) >= 0) {
      HdfId again = hdf_dataset(H5Dopen2(hdf_file_id, current_hdf_path.c_str(), dapl.get()));
      if (again) return again;
    }
  }
  return ds;
}

// The chosen data set's shape and kind; false (with the status) when it is
// not a two-dimensional data set of integers (or, when `reals` allows, of
// floating-point values).
bool dataset_shape(hid_t ds, hsize_t dims[2], HdfReadResult& result, bool reals) {
  HdfId space = hdf_space(H5Dget_space(ds));
  HdfId type = hdf_type(H5Dget_type(ds));
  const H5T_class_t kind = type ? H5Tget_class(type.get()) : H5T_NO_CLASS;
  if (!space || !type || H5Sget_simple_extent_ndims(space.get()) != 2 ||
      H5Sget_simple_extent_dims(space.get(), dims, nullptr) < 0 ||
      !(kind == H5T_INTEGER || (reals && kind == H5T_FLOAT))) {
    add_message(reals ? "The chosen data set does not hold two-dimensional numeric samples"
                      : "The chosen data set does not hold two-dimensional integer samples");
    result.status = hdf_status_not_samples;
    return false;
  }
  return true;
}

// A data set of real values into the voltage record, tile by tile, each
// value converted to A/D units at the chosen scale. dims[0] x dims[1] is
// samples x channels when `samples_first`, else channels x samples.
bool read_real_values(hid_t ds, const hsize_t dims[2], bool samples_first, const HdfBrowserChoice& choice,
                      platform::Dialog* progress, int progress_id) {
  const int64_t total = int64_t(dims[0]) * int64_t(dims[1]);
  int64_t done = 0;
  int shown = 33;
  return for_each_hdf_real_tile(ds, dims, [&](int64_t r0, int64_t nr, int64_t c0, int64_t nc, const double* x) {
    for (int64_t r = 0; r < nr; ++r)
      for (int64_t c = 0; c < nc; ++c) {
        const int16_t units = hdf_real_to_units(x[r * nc + c], choice.conversion, choice.offset, choice.uv_per_bit);
        if (samples_first)
          voltage_data(r0 + r + 1, int32_t(c0 + c + 1)) = units;
        else
          voltage_data(c0 + c + 1, int32_t(r0 + r + 1)) = units;
      }
    done += nr * nc;
    const int position = 33 + int(66.0 * double(done) / double(std::max<int64_t>(1, total)));
    if (position > shown) set_progress(progress, progress_id, shown = position);
    return true;
  });
}

// Drops the previous recording and puts the new one's properties in place.
void start_new_recording(HdfReadResult& result, const HdfBrowserChoice& choice) {
  if (format_reader_hooks.close_recording) format_reader_hooks.close_recording();
  result.recording_closed = true;
  sampling_frequency = choice.sampling_frequency;
  uv_per_bit = choice.uv_per_bit;
  electrode_type = 10;
  continuous_recording = true;
}

// Reads a channels x samples data set whole into the start of the voltage
// record and spreads it. False when the library reported an error.
bool read_channel_major(hid_t ds, int64_t channels, int64_t samples) {
  hsize_t mem_dims[2] = {hsize_t(channels), hsize_t(samples)};
  HdfId mem = hdf_space(H5Screate_simple(2, mem_dims, nullptr));
  herr_t r = H5Dread(ds, H5T_NATIVE_INT16, mem.get(), H5S_ALL, H5P_DEFAULT, voltage_data.data());
  if (r < 0) return false;
  spread_channel_blocks();
  return true;
}

// The layout of a samples x channels data set as interleaved frames of
// 16-bit values, channel c to row c.
InterleavedSamples frame_layout(int64_t channels, int64_t samples) {
  InterleavedSamples src;
  src.path = hdf_file_path;
  src.values_per_frame = int32_t(channels);
  src.n_frames = samples;
  src.first_sample = 1;
  for (int32_t c = 1; c <= int32_t(channels); ++c) src.channels.push_back({c, SampleConversion::copy, 1.0f, 1.0f});
  return src;
}

// The file offset of a data set whose samples lie in the file as one plain
// run of little-endian 16-bit values (contiguous, no external storage,
// allocated, stored as 16-bit little-endian integers), or -1.
int64_t plain_int16_offset(hid_t ds, int64_t values) {
  HdfId dcpl = hdf_plist(H5Dget_create_plist(ds));
  HdfId type = hdf_type(H5Dget_type(ds));
  if (!dcpl || !type || H5Pget_layout(dcpl.get()) != H5D_CONTIGUOUS || H5Pget_external_count(dcpl.get()) != 0 ||
      H5Tequal(type.get(), H5T_STD_I16LE) <= 0)
    return -1;
  haddr_t offset = H5Dget_offset(ds);
  if (offset == HADDR_UNDEF || H5Dget_storage_size(ds) != hsize_t(values) * 2) return -1;
  return int64_t(offset);
}

// Samples x channels straight from the file: the de-interleaving routine
// of the interleaved formats reads the frames at their offset. The first
// frame is checked against the library's own reading of it; false when the
// read fails or does not agree (the caller then reads through the library).
bool read_plain_frames(hid_t ds, int64_t offset, int64_t channels, int64_t samples, platform::Dialog* progress,
                       int progress_id) {
  InterleavedSamples src = frame_layout(channels, samples);
  src.data_offset = offset;
  src.progress = [progress, progress_id](int64_t done, int64_t total) {
    set_progress(progress, progress_id, 33 + int(66.0f * float(done) / float(std::max<int64_t>(1, total))));
  };
  InterleavedReadResult r;
  if (!read_interleaved_samples(src, r) || r.values_read != channels * samples) return false;
  std::vector<int16_t> frame(static_cast<size_t>(channels));
  hsize_t start[2] = {0, 0}, count[2] = {1, hsize_t(channels)};
  HdfId file_space = hdf_space(H5Dget_space(ds));
  HdfId mem = hdf_space(H5Screate_simple(2, count, nullptr));
  if (!file_space || !mem || H5Sselect_hyperslab(file_space.get(), H5S_SELECT_SET, start, nullptr, count, nullptr) < 0 ||
      H5Dread(ds, H5T_NATIVE_INT16, mem.get(), file_space.get(), H5P_DEFAULT, frame.data()) < 0)
    return false;
  for (int64_t c = 1; c <= channels; ++c)
    if (voltage_data(1, int32_t(c)) != frame[size_t(c - 1)]) return false;
  return true;
}

// Samples x channels through the library: blocks of whole time points (of
// whole chunks when the data set is chunked), each read under a lock (one
// library call at a time) and de-interleaved into its own samples of every
// row by the thread that read it, while the others read or store theirs.
// False with `memory` set when the buffers cannot be had.
bool read_frame_blocks(hid_t ds, int64_t channels, int64_t samples, platform::Dialog* progress, int progress_id,
                       bool& memory) {
  memory = false;
  int64_t per_block = std::max<int64_t>(1, piece_bytes / (2 * channels));
  HdfId dcpl = hdf_plist(H5Dget_create_plist(ds));
  hsize_t chunk[2] = {0, 0};
  if (dcpl && H5Pget_layout(dcpl.get()) == H5D_CHUNKED && H5Pget_chunk(dcpl.get(), 2, chunk) == 2 && chunk[0] > 0) {
    const int64_t c0 = int64_t(chunk[0]);
    if (c0 * channels * 2 <= (int64_t(64) << 20)) per_block = std::max<int64_t>(1, per_block / c0) * c0;
  }
  per_block = std::min(per_block, samples);
  const int64_t n_blocks = (samples + per_block - 1) / per_block;
  const int team = multi_threaded ? int(std::min<int64_t>(std::max(1, omp_get_max_threads()), n_blocks)) : 1;
  std::vector<std::vector<int16_t>> buffers;
  try {
    buffers.assign(size_t(team), std::vector<int16_t>(size_t(per_block * channels)));
  } catch (const std::bad_alloc&) {
    memory = true;
    return false;
  }
  const InterleavedSamples layout = frame_layout(channels, samples);
  std::mutex library;
  std::atomic<bool> failed{false};
  std::atomic<int64_t> blocks_done{0};
  std::atomic<int> progress_shown{33};
  // Each thread takes one run of consecutive blocks, so that it is the
  // first to touch the pages of the samples it stores.
#pragma omp parallel for num_threads(team) schedule(static) if (team > 1)
  for (int64_t b = 0; b < n_blocks; ++b) {
    if (failed.load()) continue;
    std::vector<int16_t>& block = buffers[size_t(omp_get_thread_num())];
    const int64_t first = b * per_block;
    const int64_t n = std::min(per_block, samples - first);
    bool ok;
    {
      std::lock_guard<std::mutex> lock(library);
      hsize_t start[2] = {hsize_t(first), 0}, count[2] = {hsize_t(n), hsize_t(channels)};
      HdfId file_space = hdf_space(H5Dget_space(ds));
      HdfId mem = hdf_space(H5Screate_simple(2, count, nullptr));
      ok = file_space && mem &&
           H5Sselect_hyperslab(file_space.get(), H5S_SELECT_SET, start, nullptr, count, nullptr) >= 0 &&
           H5Dread(ds, H5T_NATIVE_INT16, mem.get(), file_space.get(), H5P_DEFAULT, block.data()) >= 0;
    }
    std::string error;
    if (!ok || !store_interleaved_values(layout, block.data(), first * channels, n * channels, error)) {
      failed = true;
      continue;
    }
    const int value = 33 + int(66.0f * float(++blocks_done) / float(n_blocks));
    int shown = progress_shown.load();
    while (value > shown && !progress_shown.compare_exchange_weak(shown, value)) {
    }
    if (value > shown) set_progress(progress, progress_id, value);
  }
  return !failed.load();
}

}  // namespace

void mcs_date_from_text(const std::string& text, int32_t& day, int32_t& month, int32_t& year) {
  float numbers[50];
  int32_t count = 0;
  parse_reals(text, numbers, count);
  auto whole = [](float v) { return std::fabs(v) < 2e9f ? int32_t(v) : 0; };
  day = count >= 1 ? whole(numbers[0]) : 0;
  year = count >= 2 ? whole(numbers[1]) : 0;
  month = month_from_text(text);
}

void spread_channel_blocks() {
  if (!voltage_data.allocated() || n_channels < 1 || n_samples < 1) return;
  int16_t* base = voltage_data.data();
  const int64_t S = n_samples;
  const int64_t L = voltage_data.extent(0);  // n_samples + 1251 for a capacity of n_samples + 1000
  const int64_t pre = voltage_pre_samples + 1;
  for (int64_t c = n_channels; c >= 1; --c) {
    int16_t* column = base + (c - 1) * L;
    std::memmove(column + pre, base + (c - 1) * S, size_t(S) * sizeof(int16_t));
    std::memset(column, 0, size_t(pre) * sizeof(int16_t));
    std::memset(column + pre + S, 0, size_t(L - pre - S) * sizeof(int16_t));
  }
}

std::string hdf_file_problem(const std::string& path) {
  if (H5open() < 0) return "the HDF5 library cannot be started";
  quiet_hdf5_errors();
  if (H5Fis_hdf5(path.c_str()) <= 0) return "it is not an HDF5 file (it holds no HDF5 signature)";
  HdfId fapl = hdf_plist(H5Pcreate(H5P_FILE_ACCESS));
  if (fapl) H5Pset_fclose_degree(fapl.get(), H5F_CLOSE_STRONG);
  const hid_t file = H5Fopen(path.c_str(), H5F_ACC_RDONLY, fapl ? fapl.get() : H5P_DEFAULT);
  if (file < 0) return "the HDF5 library cannot open it: it is damaged or cut short";
  bool root = false;
  {
    HdfId group = hdf_group(H5Gopen2(file, "/", H5P_DEFAULT));
    root = bool(group);
  }
  H5Fclose(file);
  return root ? std::string() : "its root group cannot be opened";
}

void read_nwb_hdf_file(HdfReadResult& result, platform::Dialog* progress, int progress_id) {
  result = HdfReadResult{};
  OpenHdfFile file_guard;
  HdfBrowserChoice choice;
  if (!open_and_browse(result, choice)) return;

  HdfId ds = open_chosen_dataset();
  if (!ds) {
    result.status = hdf_status_no_dataset;
    add_message("Unexpected error opening hdf folder");
    return;
  }
  add_message("Reading voltage data from folder " + current_hdf_path);
  hsize_t dims[2] = {0, 0};
  if (!dataset_shape(ds.get(), dims, result, true)) return;
  log_layout(ds.get());
  const int64_t channels = int64_t(std::min(dims[0], dims[1]));
  const int64_t samples = int64_t(std::max(dims[0], dims[1]));
  if (channels < 1 || channels > max_channels) {
    add_message("The chosen data set has " + std::to_string(channels) + " channels: at most " +
                std::to_string(max_channels) + " can be read");
    result.status = hdf_status_too_many_channels;
    return;
  }
  if (samples > int64_t(INT32_MAX) - 2000) {
    add_message("The chosen data set has " + std::to_string(samples) + " samples per channel, more than can be held");
    result.status = hdf_status_too_long;
    return;
  }

  start_new_recording(result, choice);
  n_channels = int32_t(channels);
  n_samples = int32_t(samples);
  add_message("There are " + int_text(n_channels, 4) + " channels in the folder");
  if (progress) {
    progress->set_range(progress_id, 0, 100);
    progress->set_step(progress_id, 1);
  }
  set_progress(progress, progress_id, 33);
  if (!allocate_recording_arrays()) {
    result.allocation_failed = true;
    return;
  }
  // Each way of reading below writes every sample of every channel.
  ready_record_for_filling(1, samples, 1, channels);
  platform::run_log_write(" ");
  add_message("Reading, please wait ...");

  if (hdf_dataset_is_real(ds.get())) {
    if (!choice.real_values) {
      add_message("Error: the data set's values were not confirmed for reading: read abandoned");
      result.status = hdf_status_not_samples;
      return;
    }
    // Floating-point values (volts), converted at the scale confirmed.
    const int64_t t0 = now_us();
    const bool samples_first = dims[1] <= dims[0];
    if (!read_real_values(ds.get(), dims, samples_first, choice, progress, progress_id)) {
      add_message("Error: the samples of the data set could not be read: read abandoned");
      result.status = hdf_status_read_error;
      return;
    }
    if (samples_first) {
      log_initial_read_rate(channels, samples, t0, now_us());
      add_message("Floating-point values read at " + real_text(uv_per_bit, 10) + " \xB5V per A/D unit");
      log_redimensioning_rate(channels, samples, t0);
    } else {
      add_message("Floating-point values read at " + real_text(uv_per_bit, 10) + " \xB5V per A/D unit");
      platform::run_log_write("reading rate =" + rate_text(channels, samples, now_us() - t0) + " MBytes/s");
    }
  } else if (dims[1] <= dims[0]) {
    // Samples x channels.
    const int64_t t0 = now_us();
    const int64_t offset = plain_int16_offset(ds.get(), channels * samples);
    bool read_ok = offset >= 0 && read_plain_frames(ds.get(), offset, channels, samples, progress, progress_id);
    if (!read_ok) {
      bool memory = false;
      read_ok = read_frame_blocks(ds.get(), channels, samples, progress, progress_id, memory);
      if (memory) {
        platform::message_box("Not enough memory for the working buffers of the data set", "Problem",
                              platform::mb_ok);
        result.allocation_failed = true;
        return;
      }
    }
    if (!read_ok) {
      add_message("Error: the samples of the data set could not be read: read abandoned");
      result.status = hdf_status_read_error;
      return;
    }
    log_initial_read_rate(channels, samples, t0, now_us());
    add_message("read finished without errors");
    add_message("redimensioning data");
    log_redimensioning_rate(channels, samples, t0);
    add_message("finished redimensioning");
  } else {
    // Channels x samples: one read into the start of the voltage record.
    int64_t t0 = now_us();
    if (!read_channel_major(ds.get(), channels, samples)) {
      add_message("Error: the samples of the data set could not be read: read abandoned");
      result.status = hdf_status_read_error;
      return;
    }
    add_message("Read finished without errors");
    platform::run_log_write("reading rate =" + rate_text(channels, samples, now_us() - t0) + " MBytes/s");
  }
  result.status = hdf_status_ok;
  set_progress(progress, progress_id, 100);
  add_message("Finished reading hdf file");
}

void read_mcs_hdf_file(HdfReadResult& result, platform::Dialog* progress, int progress_id) {
  result = HdfReadResult{};
  OpenHdfFile file_guard;
  HdfBrowserChoice choice;
  if (!open_and_browse(result, choice)) return;

  result.status = hdf_status_data_group;
  HdfId data = hdf_group(H5Gopen2(hdf_file_id, "/Data", H5P_DEFAULT));
  if (!data) return;
  result.status = hdf_status_mcs_reading;
  // The four texts of "Data": fixed-length, read blank-padded to 64
  // characters; a missing or unreadable one is blank.
  auto text_attribute = [&data](const char* name) {
    std::string text(64, ' ');
    if (H5Aexists(data.get(), name) <= 0) return text;
    HdfId attr = hdf_attribute(H5Aopen(data.get(), name, H5P_DEFAULT));
    HdfId type = attr ? hdf_type(H5Aget_type(attr.get())) : HdfId();
    HdfId space = attr ? hdf_space(H5Aget_space(attr.get())) : HdfId();
    if (!type || !space || H5Tget_class(type.get()) != H5T_STRING || H5Tis_variable_str(type.get()) > 0)
      return text;
    hssize_t n = H5Sget_simple_extent_npoints(space.get());
    if (n < 1 || n > 4096) return text;
    HdfId mem = hdf_type(H5Tcopy(H5T_FORTRAN_S1));
    H5Tset_size(mem.get(), 64);
    std::string buf(size_t(n) * 64, ' ');
    if (H5Aread(attr.get(), mem.get(), buf.data()) < 0) return text;
    return buf.substr(0, 64);
  };
  const std::string date = text_attribute("Date");
  add_message("Recording date = " + trimmed(date));
  // Applied once the previous recording has been dropped.
  int32_t day = 0, month = 0, year = 0;
  mcs_date_from_text(date, day, month, year);
  const std::string mea_name = text_attribute("MeaName");
  add_message("MEA name = " + trimmed(mea_name));
  add_message("MEA layout = " + trimmed(text_attribute("MeaLayout")));
  add_message("MEA serial number = " + trimmed(text_attribute("MeaSN")));
  add_message("Sampling frequency in HDF file=" + int_text(choice.sampling_frequency, 8));
  add_message("Voltage scaling factor=" + real_text(choice.uv_per_bit, 8));

  HdfId ds = hdf_dataset(H5Dopen2(hdf_file_id, current_hdf_path.c_str(), H5P_DEFAULT));
  if (!ds) {
    result.status = hdf_status_no_dataset;
    add_message("Unexpected error opening hdf folder");
    return;
  }
  hsize_t dims[2] = {0, 0};
  if (!dataset_shape(ds.get(), dims, result, false)) return;
  log_layout(ds.get());
  // Channels x samples: the first dimension is the channel count.
  if (dims[0] < 1 || dims[0] > hsize_t(max_channels)) {
    add_message("The chosen data set has " + std::to_string(dims[0]) + " rows: at most " +
                std::to_string(max_channels) + " channels can be read (the data set must be channels x samples)");
    result.status = hdf_status_too_many_channels;
    return;
  }
  if (dims[1] > hsize_t(INT32_MAX - 2000)) {
    add_message("The chosen data set has " + std::to_string(dims[1]) + " samples per channel, more than can be held");
    result.status = hdf_status_too_long;
    return;
  }

  start_new_recording(result, choice);
  recording_day = day;
  recording_month = month;
  recording_year = year;
  electrode_name = mea_name.substr(0, 10);
  n_samples = int32_t(dims[1]);
  n_channels = int32_t(dims[0]);
  if (!allocate_recording_arrays()) {
    result.allocation_failed = true;
    return;
  }
  // The read lands at the start of the record and is spread over the whole
  // of every row.
  ready_record_for_filling(voltage_data.lower(0), voltage_data.upper(0), 1, n_channels);
  if (progress) {
    progress->set_range(progress_id, 0, 100);
    progress->set_step(progress_id, 1);
  }
  set_progress(progress, progress_id, 40);
  platform::run_log_write(" ");
  add_message("Reading, please wait ...");
  int64_t t0 = now_us();
  if (!read_channel_major(ds.get(), n_channels, n_samples)) {
    platform::run_log_write("Warning: read finished with errors");
    add_message("Error: the samples of the data set could not be read: read abandoned");
    result.status = hdf_status_read_error;
    return;
  }
  platform::run_log_write("read finished without errors");
  platform::run_log_write("reading rate =" + rate_text(n_channels, n_samples, now_us() - t0) + " MBytes/s");
  result.status = hdf_status_ok;
  set_progress(progress, progress_id, 95);
  add_message("Finished reading hdf file");
}
