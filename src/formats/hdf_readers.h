// The NWB (.nwb) and Multi Channel Systems HDF5 (.h5, .hdf5) readers. Both
// open the file read-only, let the user choose the two-dimensional data set
// of 16-bit samples in the HDF folder browser (with the rate and the
// voltage scale), then drop the recording in memory and read the data set
// into the voltage record. An NWB data set of floating-point volts is
// converted tile by tile at the scale the user confirmed in the browser. NWB data sets may be stored samples x channels
// (each time point's channels adjacent: de-interleaved into the rows in
// parallel when allowed, straight from the file when the samples lie there
// as plain 16-bit values, else read through the library block by block) or
// channels x samples (read whole into the start of the voltage record and
// spread to the channels' rows in place);
// the smaller dimension is the channel count. Multi Channel Systems data
// sets are channels x samples, and the file's "Data" group gives the date
// and the name of the electrode array.
#pragma once

#include <cstdint>
#include <string>

#include "platform/dialog.h"

// Status codes of both readers.
enum HdfReadStatus : int32_t {
  hdf_status_ok = 0,
  hdf_status_library = -10,         // the HDF5 library cannot be opened
  hdf_status_file = -9,             // the file cannot be opened
  hdf_status_root = -8,             // its root group cannot be opened (kept through NWB's reading)
  hdf_status_data_group = -7,       // MCS: no group "Data" at the root
  hdf_status_mcs_reading = -6,      // MCS: kept from the attributes on through reading
  hdf_status_cancelled = -100,      // the user cancelled the browser
  hdf_status_no_dataset = -101,     // the chosen path cannot be opened as a data set
  hdf_status_read_error = -102,     // the library reported an error reading the samples
  hdf_status_not_samples = -103,    // not a two-dimensional data set of integers
  hdf_status_too_many_channels = -104,  // MCS: more than 4096 rows (channels)
  hdf_status_too_long = -105,       // more samples than the voltage record's 32-bit indices hold
};

// The outcome of a read. recording_closed: the recording that was in
// memory has been dropped (every failure before that leaves it as it was).
struct HdfReadResult {
  int32_t status = hdf_status_library;
  bool allocation_failed = false;
  bool cancelled = false;
  bool recording_closed = false;
};

// Why the HDF5 file at `path` cannot be read: no HDF5 signature, or a file
// the library cannot open (damaged or cut short), or no root group; ""
// when it opens. Changes nothing (hdf_file_path and the open file of the
// browser are not touched).
std::string hdf_file_problem(const std::string& path);

// Read hdf_file_path. Expect multi_threaded to say whether parallel loops
// may run; report progress to the Messages dialog's bar when given.
void read_nwb_hdf_file(HdfReadResult& result, platform::Dialog* progress, int progress_id);
void read_mcs_hdf_file(HdfReadResult& result, platform::Dialog* progress, int progress_id);

// The first n_channels x n_samples values of voltage_data, counted flat from
// its first element, hold the channels one after the other: moves them to
// their rows (from the last channel back, so that nothing is overwritten
// before it has moved) and clears each row's spare samples.
void spread_channel_blocks();

// The recording date of a Multi Channel Systems "Date" text: the first
// number is the day, the second the year (0 when missing), the month that
// of the first English abbreviation "Jan" .. "Dec" found (0 when none).
void mcs_date_from_text(const std::string& text, int32_t& day, int32_t& month, int32_t& year);
