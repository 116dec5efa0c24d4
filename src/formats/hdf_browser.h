// The HDF folder browser, "Navigate to HDF folder with data" (dialog 133):
// the NWB and Multi Channel Systems HDF5 readers do not search the file for
// the voltage samples; the user walks its groups, looks at members, data
// sets and attributes, double-clicks the two-dimensional data set of
// samples and states the sampling rate and voltage scale (filled in from a
// Multi Channel Systems InfoChannel table beside the data set when there is
// one; for a data set of floating-point volts, the scale that fits its
// range when the field is empty). Read checks the data set's dimensions
// and kind and both values and keeps the dialog open, as it was, until
// they pass; a data set of floating-point values is read only once the
// user has confirmed the scale it is stored at.
//
// The browser runs from the reader thread, which waits in the modal dialog
// while the dialog's callbacks run on the GUI thread: the HDF5 library is
// called by one thread at a time. The rate and scale chosen are handed back
// to the reader and written to the recording model only when it drops the
// previous recording, so a Cancel keeps the recording in memory as it was.
#pragma once

#include <hdf5.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/dialog.h"

// Dialog 133 and its controls.
constexpr int hdf_dialog_id = 133;
constexpr int id_hdf_file = 1030;
constexpr int id_hdf_folder = 1004;
constexpr int id_hdf_members = 1079;
constexpr int id_hdf_up = 1014;
constexpr int id_hdf_type = 1005;
constexpr int id_hdf_dimensions = 1009;
constexpr int id_hdf_attributes = 1242;
constexpr int id_hdf_attribute_value = 1035;
constexpr int id_hdf_values = 1243;
constexpr int id_hdf_rate = 1047;
constexpr int id_hdf_scale = 1052;
constexpr int id_hdf_read = 1;
constexpr int id_hdf_cancel = 2;

constexpr int32_t max_info_channel_rows = 256;

// Browsing state, shared by both readers and the member displays.
extern std::string hdf_file_path;     // the HDF5 file being read
extern hid_t hdf_file_id;             // that file, opened read-only by the reader
extern std::string current_hdf_path;  // absolute path of the current folder, or of the chosen data set
extern std::vector<std::string> hdf_member_names;  // the current folder's members by index
extern hid_t hdf_object_id;           // the folder listed last, or the member selected last

// What Read hands back to the reader.
struct HdfBrowserChoice {
  int32_t sampling_frequency = 0;  // Hz
  float uv_per_bit = 0.0f;         // µV per A/D unit
  // A data set of floating-point values: value x conversion + offset is
  // volts, stored at uv_per_bit (the user confirmed the scale).
  bool real_values = false;
  double conversion = 1.0, offset = 0.0;
};

// Runs the dialog. cancelled: closed with Cancel or the close box ("Cancelling
// read" in the run log); otherwise current_hdf_path names a data set that
// passed the checks and `choice` holds the two values.
void hdf_folder_browser(bool& cancelled, HdfBrowserChoice& choice);

// Makes id the current hdf_object_id, closing the one before.
void set_hdf_object_id(hid_t id);
// Closes hdf_object_id (before the reader closes the file).
void release_hdf_browsing_state();

// Operations of the dialog (callbacks; they run with the dialog).
void list_hdf_group(platform::Dialog& d);
void list_hdf_attributes(platform::Dialog& d);
void go_up_hdf_folder(platform::Dialog& d);
void open_hdf_subfolder(platform::Dialog& d);
// The InfoChannel table beside the member just opened: rate (Hz) and scale
// (µV per A/D unit) of its first row; status 0 when read, otherwise the
// library's error code or -1 (no rows, more than 256, a Tick not above 0,
// a scale that is not finite).
void read_info_channel_table(int32_t& rate, float& scale, int32_t& status);

// Path rules (no library calls).
// Appends name with exactly one "/" between; returns the new length. A
// blank name leaves the path as it was.
int32_t join_hdf_path(std::string& path, const std::string& name);
// One level up: "/" at the root and for a path of one component, the path
// unchanged without any "/", else the path cut before its last "/".
std::string parent_hdf_path(const std::string& path);

// The checks of Read, in order, with their messages ("" when it passes).
// Dimensions: two of them, the larger at least 200, the smaller 1..4096.
std::string check_hdf_dimensions(int rank, const hsize_t* dims);
// The data set's kind: integer samples (A/D units) or floating-point values
// (volts times the series' conversion, read at a stated scale).
std::string check_hdf_sample_type(H5T_class_t type_class);
// The rate field: exactly one number in 200..100000 (truncated to Hz).
std::string check_hdf_rate_text(const std::string& text, int32_t& rate);
// The scale field: exactly one number from 1.17549435e-38 (the smallest
// normal 32-bit real) to 1000.
std::string check_hdf_scale_text(const std::string& text, float& scale);

// One row of an InfoChannel table, as far as it is used.
struct InfoChannelRow {
  int64_t tick = 0;               // µs between samples
  int32_t exponent = 0;           // of the conversion factor
  int64_t conversion_factor = 0;  // one A/D unit is factor x 10^exponent V
};
// Rate and scale from the rows (row 1 serves all channels); false when the
// table cannot serve. variable_gains: a later row's scale differs.
bool info_channel_values(const std::vector<InfoChannelRow>& rows, int32_t& rate, float& scale, bool& variable_gains);

// Turns off the library's printing of error stacks (its failures are
// status codes here).
void quiet_hdf5_errors();
