// The HDF folder browser: the dialog and its navigation, the InfoChannel
// table and the checks of Read. Reads and writes the browsing state; writes
// no recording property (the reader does, from the choice handed back).
#include "formats/hdf_browser.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

#include "formats/hdf_handles.h"
#include "formats/hdf_member_display.h"
#include "formats/hdf_real_values.h"
#include "numerics/number_to_text.h"
#include "numerics/text_parsing.h"
#include "numerics/typed_numbers.h"
#include "platform/platform.h"

std::string hdf_file_path;
hid_t hdf_file_id = H5I_INVALID_HID;
std::string current_hdf_path = "/";
std::vector<std::string> hdf_member_names;
hid_t hdf_object_id = H5I_INVALID_HID;

namespace {

// The values an InfoChannel table put into the two fields, kept at full
// precision: Read uses them while the fields still show the texts put
// there, and the user's own values once a field is edited.
struct TableValues {
  bool rate_present = false, scale_present = false;
  int32_t rate = 0;
  float scale = 0.0f;
  std::string rate_text, scale_text;
};
TableValues table_values;

// The data set of real values double-clicked last, with what its scan
// found.
struct RealScan {
  std::string path;
  bool ok = false;
  HdfRealValues values;
};
RealScan real_scan;

// Scans the data set at `path` when it holds real values (once per path).
// False when it is no two-dimensional data set of reals.
bool scan_real_dataset(const std::string& path) {
  if (real_scan.path == path) return real_scan.ok;
  real_scan = RealScan{path, false, {}};
  HdfId ds = hdf_dataset(H5Dopen2(hdf_file_id, path.c_str(), H5P_DEFAULT));
  if (!ds || !hdf_dataset_is_real(ds.get())) return false;
  HdfId space = hdf_space(H5Dget_space(ds.get()));
  hsize_t dims[2] = {0, 0};
  if (!space || H5Sget_simple_extent_ndims(space.get()) != 2 || H5Sget_simple_extent_dims(space.get(), dims, nullptr) < 0)
    return false;
  platform::set_wait_cursor(true);  // every value is read once
  real_scan.ok = scan_hdf_real_values(ds.get(), dims, real_scan.values);
  platform::set_wait_cursor(false);
  return real_scan.ok;
}

// A number as the confirmation writes it: up to six significant digits.
std::string short_number(double v) {
  char buf[48];
  std::snprintf(buf, sizeof buf, "%.6g", v);
  return buf;
}

// The question asked before a data set of real values is read.
std::string real_values_question(const HdfRealValues& r, float uv_per_bit) {
  const double largest_units = r.largest_uv / double(uv_per_bit);
  std::string q = "This data set holds " + std::to_string(r.bits) +
                  "-bit floating-point values (volts = value x " + short_number(r.conversion) +
                  (r.offset != 0.0 ? " + " + short_number(r.offset) : std::string()) +
                  "). They are read as 16-bit samples at " + short_number(uv_per_bit) + " \xB5V per A/D unit: ";
  if (r.largest_uv <= 0.0)
    q += "every value is 0.";
  else if (largest_units > 32767.0)
    q += "the largest, " + short_number(r.largest_uv) + " \xB5V, would be " + short_number(std::round(largest_units)) +
         " units and is clipped to 32767, as is every value beyond " + short_number(32767.0 * uv_per_bit) + " \xB5V.";
  else
    q += "the largest, " + short_number(r.largest_uv) + " \xB5V, becomes " + short_number(std::round(largest_units)) +
         ".";
  if (r.not_finite > 0)
    q += " " + std::to_string(r.not_finite) + " values that are not finite numbers are stored as 0 or clipped.";
  return q + " Read them at this scale?";
}

const std::string hdf_scale_failure = "Please enter a valid voltage scaling value (uV/bit)";
// What a scale below the smallest normal 32-bit real is to the program.
const std::string smallest_scale_note = "below 1.17549435e-38, the smallest normal 32-bit real, and counts as 0";

// A scale the program can compute with: no smaller than the smallest normal
// 32-bit real (denormals are flushed to zero in the program's threads, so a
// smaller one would make every voltage 0). Compared as single precision, so
// that a denormal read as 0 fails too.
bool is_normal_hdf_scale(float scale) { return scale >= std::numeric_limits<float>::min(); }

// Whether the dialog is on screen: the first listing, made before it is
// shown, lists no attributes of the root.
bool browser_on_screen = false;

std::string without_trailing_blanks(const std::string& s) {
  size_t end = s.find_last_not_of(std::string(" \0", 2));
  return end == std::string::npos ? std::string() : s.substr(0, end + 1);
}

herr_t collect_attribute_name(hid_t, const char* name, const H5A_info_t*, void* out) {
  static_cast<std::vector<std::string>*>(out)->push_back(name);
  return 0;
}

// Opens a path as a group, or, when that fails, as a data set.
HdfId open_group_or_dataset(const std::string& path) {
  HdfId g = hdf_group(H5Gopen2(hdf_file_id, path.c_str(), H5P_DEFAULT));
  if (g) return g;
  return hdf_dataset(H5Dopen2(hdf_file_id, path.c_str(), H5P_DEFAULT));
}

std::string selected_item(const platform::Dialog& d, int id) {
  int p = d.get_int(id);
  std::vector<std::string> items = d.get_items(id);
  if (p < 1 || p > int(items.size())) return std::string();
  return items[size_t(p - 1)];
}

// The Read checks; "" when all pass (and choice holds the values).
std::string read_checks(platform::Dialog& d, HdfBrowserChoice& choice) {
  HdfId ds = hdf_dataset(H5Dopen2(hdf_file_id, current_hdf_path.c_str(), H5P_DEFAULT));
  hsize_t dims[2] = {0, 0};
  int rank = -1;
  H5T_class_t type_class = H5T_NO_CLASS;
  if (ds) {
    HdfId space = hdf_space(H5Dget_space(ds.get()));
    rank = space ? H5Sget_simple_extent_ndims(space.get()) : -1;
    if (rank == 2) H5Sget_simple_extent_dims(space.get(), dims, nullptr);
    HdfId type = hdf_type(H5Dget_type(ds.get()));
    if (type) type_class = H5Tget_class(type.get());
  }
  std::string message = check_hdf_dimensions(rank, dims);
  if (message.empty()) message = check_hdf_sample_type(type_class);
  if (!message.empty()) return message;

  // A value not taken marks its box as well as being said.
  auto refused = [&d](int id, const std::string& why) {
    d.set_refusal(id, "Not taken: \"" + d.get_text(id) + "\"; " + why);
    return why;
  };
  std::string rate_text = d.get_text(id_hdf_rate);
  if (table_values.rate_present && rate_text == table_values.rate_text) {
    choice.sampling_frequency = table_values.rate;
    if (table_values.rate < 200 || table_values.rate > 100000)
      return refused(id_hdf_rate, check_hdf_rate_text(rate_text, choice.sampling_frequency));
  } else if (message = check_hdf_rate_text(rate_text, choice.sampling_frequency); !message.empty()) {
    return refused(id_hdf_rate, message);
  }
  std::string scale_text = d.get_text(id_hdf_scale);
  const bool table_scale = table_values.scale_present && scale_text == table_values.scale_text;
  if (table_scale && !is_normal_hdf_scale(table_values.scale))
    return refused(id_hdf_scale, hdf_scale_failure + ": the InfoChannel table's scale (ConversionFactor x "
                                                     "10^Exponent volts per unit) is " + smallest_scale_note);
  if (table_scale && table_values.scale <= 1000.0f)
    choice.uv_per_bit = table_values.scale;
  else if (message = check_hdf_scale_text(scale_text, choice.uv_per_bit); !message.empty())
    return refused(id_hdf_scale, message);
  choice.real_values = type_class == H5T_FLOAT;
  if (choice.real_values) {
    if (!scan_real_dataset(current_hdf_path)) return "The values of this data set cannot be read";
    choice.conversion = real_scan.values.conversion;
    choice.offset = real_scan.values.offset;
  }
  return std::string();
}

}  // namespace

void quiet_hdf5_errors() { H5Eset_auto2(H5E_DEFAULT, nullptr, nullptr); }

int32_t join_hdf_path(std::string& path, const std::string& name) {
  std::string n = without_trailing_blanks(name);
  std::string p = without_trailing_blanks(path);
  if (n.empty()) {
    path = p;
    return int32_t(path.size());
  }
  if (p.empty() || p.back() != '/') p += '/';
  path = p + n;
  return int32_t(path.size());
}

std::string parent_hdf_path(const std::string& path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return path;
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string check_hdf_dimensions(int rank, const hsize_t* dims) {
  static const std::string failure = "Check dimensions: this is probably not a valid data folder!";
  if (rank != 2) return failure;
  hsize_t small = std::min(dims[0], dims[1]), large = std::max(dims[0], dims[1]);
  if (large < 200 || small < 1 || small > 4096) return failure;
  return std::string();
}

std::string check_hdf_sample_type(H5T_class_t type_class) {
  if (type_class == H5T_INTEGER || type_class == H5T_FLOAT) return std::string();
  return "This data set does not hold numbers (integer samples or floating-point values)";
}

std::string check_hdf_rate_text(const std::string& text, int32_t& rate) {
  static const std::string failure = "Please enter a valid sampling rate (samples/sec)";
  float v[max_parsed_numbers];
  int32_t count = 0;
  bool error = false;
  parse_numbers(std::string_view(text).substr(0, 23), v, count, error);
  if (error || count != 1 || !(v[0] >= 200.0f && v[0] <= 100000.0f)) return failure;
  rate = int32_t(v[0]);
  return std::string();
}

std::string check_hdf_scale_text(const std::string& text, float& scale) {
  const std::string_view read = std::string_view(text).substr(0, 23);
  float v[max_parsed_numbers];
  int32_t count = 0;
  bool error = false;
  parse_numbers(read, v, count, error);
  if (error || count != 1 || !(v[0] >= 0.0f && v[0] <= 1000.0f)) return hdf_scale_failure;
  // A scale of 0, or one the program computes as 0, would make every
  // voltage 0 and later divisions by the scale fail.
  if (!is_normal_hdf_scale(v[0]))
    return typed_below_smallest_normal(read, v[0]) ? hdf_scale_failure + ": the scale typed is " + smallest_scale_note
                                             : hdf_scale_failure;
  scale = v[0];
  return std::string();
}

bool info_channel_values(const std::vector<InfoChannelRow>& rows, int32_t& rate, float& scale, bool& variable_gains) {
  variable_gains = false;
  if (rows.empty() || rows.size() > size_t(max_info_channel_rows)) return false;
  auto row_scale = [](const InfoChannelRow& r) {
    int64_t e = std::clamp<int64_t>(int64_t(r.exponent) + 6, -100, 100);
    return float(r.conversion_factor) * std::pow(10.0f, float(e));
  };
  if (rows[0].tick <= 0) return false;
  scale = row_scale(rows[0]);
  if (!std::isfinite(scale)) return false;
  rate = int32_t(1000000 / rows[0].tick);
  for (size_t k = 1; k < rows.size(); ++k)
    if (row_scale(rows[k]) != scale) {
      variable_gains = true;
      break;
    }
  return true;
}

void read_info_channel_table(int32_t& rate, float& scale, int32_t& status) {
  std::string path = parent_hdf_path(current_hdf_path);
  join_hdf_path(path, "InfoChannel");
  HdfId ds = hdf_dataset(H5Dopen2(hdf_file_id, path.c_str(), H5P_DEFAULT));
  if (!ds) {
    status = int32_t(ds.get());
    if (status == 0) status = -1;
    return;
  }
  status = -1;
  HdfId space = hdf_space(H5Dget_space(ds.get()));
  HdfId file_type = hdf_type(H5Dget_type(ds.get()));
  if (!space || !file_type || H5Sget_simple_extent_ndims(space.get()) != 1 ||
      H5Tget_class(file_type.get()) != H5T_COMPOUND)
    return;
  hsize_t n = 0;
  H5Sget_simple_extent_dims(space.get(), &n, nullptr);
  if (n < 1 || n > hsize_t(max_info_channel_rows)) return;
  // The members used, matched by name; a table without them cannot serve.
  for (const char* member : {"Tick", "Exponent", "ConversionFactor"})
    if (H5Tget_member_index(file_type.get(), member) < 0) return;
  struct Row {
    int64_t tick;
    int32_t exponent;
    int64_t conversion_factor;
  };
  HdfId mem = hdf_type(H5Tcreate(H5T_COMPOUND, sizeof(Row)));
  H5Tinsert(mem.get(), "Tick", HOFFSET(Row, tick), H5T_NATIVE_INT64);
  H5Tinsert(mem.get(), "Exponent", HOFFSET(Row, exponent), H5T_NATIVE_INT32);
  H5Tinsert(mem.get(), "ConversionFactor", HOFFSET(Row, conversion_factor), H5T_NATIVE_INT64);
  std::vector<Row> raw(size_t(n), Row{0, 0, 0});
  herr_t r = H5Dread(ds.get(), mem.get(), H5S_ALL, H5S_ALL, H5P_DEFAULT, raw.data());
  if (r < 0) {
    status = int32_t(r);
    return;
  }
  std::vector<InfoChannelRow> rows;
  for (const Row& x : raw) rows.push_back({x.tick, x.exponent, x.conversion_factor});
  bool variable = false;
  if (!info_channel_values(rows, rate, scale, variable)) return;
  if (variable) platform::run_log_write("**** Variable gains for channels! *****");
  status = 0;
}

void list_hdf_attributes(platform::Dialog& d) {
  d.clear_items(id_hdf_attributes);
  d.set_int(id_hdf_attributes, 0);
  d.set_text(id_hdf_attribute_value, "");
  HdfId owned;
  hid_t object = hdf_object_id;
  std::string member = selected_item(d, id_hdf_members);
  if (!member.empty()) {
    std::string path = current_hdf_path;
    join_hdf_path(path, member);
    owned = open_group_or_dataset(path);
    if (!owned) {
      platform::run_log_write(" selected dopen_f returns " + std::to_string(owned.get()));
      platform::run_log_write(path);
      platform::run_log_write(" ");
      d.set_items(id_hdf_attributes, {"error"});
      return;
    }
    object = owned.get();
  }
  if (object < 0) return;
  std::vector<std::string> names;
  hsize_t index = 0;
  H5Aiterate2(object, H5_INDEX_NAME, H5_ITER_NATIVE, &index, collect_attribute_name, &names);
  d.set_items(id_hdf_attributes, names);
}

void set_hdf_object_id(hid_t id) {
  if (hdf_object_id >= 0) H5Oclose(hdf_object_id);
  hdf_object_id = id;
}

void release_hdf_browsing_state() { set_hdf_object_id(H5I_INVALID_HID); }

void list_hdf_group(platform::Dialog& d) {
  d.clear_items(id_hdf_members);
  d.set_int(id_hdf_members, 0);
  d.clear_items(id_hdf_attributes);
  d.set_int(id_hdf_attributes, 0);
  d.set_text(id_hdf_type, "");
  d.set_text(id_hdf_dimensions, "");
  d.set_text(id_hdf_attribute_value, "");
  hid_t group = H5Gopen2(hdf_file_id, current_hdf_path.c_str(), H5P_DEFAULT);
  set_hdf_object_id(group);
  hdf_member_names.clear();
  if (group < 0) return;  // a data set, or a path that is no group
  d.set_text(id_hdf_folder, current_hdf_path);
  H5G_info_t info;
  if (H5Gget_info(group, &info) < 0 || info.nlinks == 0) return;
  std::vector<std::string> items;
  hdf_member_names.assign(size_t(info.nlinks), std::string());
  for (hsize_t i = 0; i < info.nlinks; ++i) {
    ssize_t length = H5Lget_name_by_idx(group, ".", H5_INDEX_NAME, H5_ITER_INC, i, nullptr, 0, H5P_DEFAULT);
    std::string name;
    bool ok = length > 0;
    if (ok) {
      name.assign(size_t(length) + 1, '\0');
      ok = H5Lget_name_by_idx(group, ".", H5_INDEX_NAME, H5_ITER_INC, i, name.data(), size_t(length) + 1,
                              H5P_DEFAULT) == length;
      name.resize(size_t(length));
    }
    if (ok) {
      // The member's kind must be known too (a link to nothing is not listed).
      H5L_info_t link;
      ok = H5Lget_info_by_idx(group, ".", H5_INDEX_NAME, H5_ITER_INC, i, &link, H5P_DEFAULT) >= 0;
      if (ok && link.type == H5L_TYPE_HARD) {
        HdfId member = hdf_object(H5Oopen_by_idx(group, ".", H5_INDEX_NAME, H5_ITER_INC, i, H5P_DEFAULT));
        ok = member.valid();
      }
    }
    if (!ok) {
      d.set_text(id_hdf_type, "error finding info");
      continue;
    }
    items.push_back(name);
    hdf_member_names[size_t(i)] = name;
  }
  d.set_items(id_hdf_members, items);
  if (browser_on_screen) list_hdf_attributes(d);
}

void go_up_hdf_folder(platform::Dialog& d) {
  current_hdf_path = parent_hdf_path(current_hdf_path);
  d.set_text(id_hdf_folder, current_hdf_path);
  list_hdf_group(d);
}

void open_hdf_subfolder(platform::Dialog& d) {
  int p = d.get_int(id_hdf_members);
  if (p < 1) return;
  std::string name = selected_item(d, id_hdf_members);
  if (name.empty()) return;
  join_hdf_path(current_hdf_path, name);
  d.set_text(id_hdf_folder, current_hdf_path);
  list_hdf_group(d);
  int32_t rate = 0, status = 0;
  float scale = 0.0f;
  read_info_channel_table(rate, scale, status);
  if (status == 0) {
    table_values.rate_present = table_values.scale_present = true;
    table_values.rate = rate;
    table_values.scale = scale;
    table_values.rate_text = int_text(rate, 6);
    table_values.scale_text = real_text(scale, 6);
    d.set_text(id_hdf_rate, table_values.rate_text);
    d.set_text(id_hdf_scale, table_values.scale_text);
    platform::run_log_write("Setting vscale_HP= " + real_text(scale, 10) + "; SampleFrequency= " + std::to_string(rate));
    return;
  }
  // A data set of real values (volts): the scale that fits its range goes
  // into an empty Voltage scaling field, at full precision.
  std::string typed = d.get_text(id_hdf_scale);
  const bool blank = typed.find_first_not_of(' ') == std::string::npos;
  if (!scan_real_dataset(current_hdf_path) || !blank) return;
  const float suggested = suggested_hdf_real_scale(real_scan.values);
  if (!is_normal_hdf_scale(suggested)) return;
  table_values.scale_present = true;
  table_values.scale = suggested;
  table_values.scale_text = real_text(suggested, 6);
  d.set_text(id_hdf_scale, table_values.scale_text);
  platform::run_log_write("Real values up to " + std::to_string(real_scan.values.largest_uv) +
                          " uV; setting vscale_HP= " + std::to_string(suggested));
}

void hdf_folder_browser(bool& cancelled, HdfBrowserChoice& choice) {
  cancelled = true;
  quiet_hdf5_errors();
  platform::Dialog d;
  if (!d.init(hdf_dialog_id)) {
    platform::run_log_write("Cancelling read");
    return;
  }
  table_values = TableValues{};
  real_scan = RealScan{};
  browser_on_screen = false;
  d.set_text(id_hdf_file, hdf_file_path);
  current_hdf_path.assign(1, '/');
  list_hdf_group(d);
  d.set_text(id_hdf_rate, "");
  d.set_text(id_hdf_scale, "");
  browser_on_screen = true;

  // The callbacks run on the GUI thread: the library's error printing is
  // turned off per thread.
  d.set_callback(id_hdf_members, [](platform::Dialog& dlg, int, int type) {
    quiet_hdf5_errors();
    if (type == platform::callback_selection) show_hdf_member(dlg);
    if (type == platform::callback_double_click) open_hdf_subfolder(dlg);
  });
  d.set_callback(id_hdf_attributes, [](platform::Dialog& dlg, int, int type) {
    quiet_hdf5_errors();
    if (type == platform::callback_selection) read_hdf_attribute(dlg);
  });
  d.set_callback(id_hdf_up, [](platform::Dialog& dlg, int, int) {
    quiet_hdf5_errors();
    go_up_hdf_folder(dlg);
  });
  HdfBrowserChoice passed;
  d.set_callback(id_hdf_read, [&passed](platform::Dialog& dlg, int, int) {
    quiet_hdf5_errors();
    std::string message = read_checks(dlg, passed);
    if (!message.empty()) {
      platform::message_box(message, "Error", platform::mb_ok | platform::mb_icon_information);
      return;  // back to the dialog as it was
    }
    if (passed.real_values &&
        platform::message_box(real_values_question(real_scan.values, passed.uv_per_bit), "Read floating-point values",
                              platform::mb_yes_no | platform::mb_icon_question) != platform::answer_yes)
      return;  // back to the dialog, to state another scale
    dlg.close(id_hdf_read);
  });
  d.set_callback(id_hdf_cancel, [](platform::Dialog& dlg, int, int) { dlg.close(id_hdf_cancel); });

  int code = d.run_modal();
  browser_on_screen = false;
  if (code != id_hdf_read) {
    platform::run_log_write("Cancelling read");
    cancelled = true;
    return;
  }
  choice = passed;
  cancelled = false;
}
