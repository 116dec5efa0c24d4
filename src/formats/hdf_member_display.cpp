// Member and attribute displays of the HDF folder browser. Reads the
// browsing state (current_hdf_path, hdf_file_id); writes hdf_member_names,
// hdf_object_id and the dialog's type, dimensions, data values, attribute
// list and attribute value fields.
#include "formats/hdf_member_display.h"

#include <cmath>
#include <vector>

#include "formats/hdf_browser.h"
#include "formats/hdf_handles.h"
#include "numerics/number_to_text.h"
#include "platform/platform.h"

namespace {

// The bound is 1,048,576 elements. read_hdf_attribute reads a whole attribute into memory to show
// one value, so this caps its buffers: 8 MB for the 64-bit numbers and 64 MB for fixed-length
// strings at 64 characters each.
constexpr hssize_t max_attribute_elements = 1 << 20;

std::string trimmed_right(const std::string& s) {
  // The set is blank, NUL, CR and LF. Its length of 4 is passed because a plain C string would end
  // at the NUL and lose the last two. Text made only of these characters comes back empty.
  size_t end = s.find_last_not_of(std::string(" \0\r\n", 4));
  return end == std::string::npos ? std::string() : s.substr(0, end + 1);
}

// The library's number codes of the type classes, one per line.
void log_type_class_codes() {
  // The table follows a log line that gives a class only as a number, so that the number can be
  // matched to a name in the same log.
  const std::pair<const char*, int> classes[] = {
      {"H5T_INTEGER", H5T_INTEGER}, {"H5T_FLOAT", H5T_FLOAT},         {"H5T_TIME", H5T_TIME},
      {"H5T_STRING", H5T_STRING},   {"H5T_BITFIELD", H5T_BITFIELD},   {"H5T_OPAQUE", H5T_OPAQUE},
      {"H5T_COMPOUND", H5T_COMPOUND}, {"H5T_REFERENCE", H5T_REFERENCE}, {"H5T_ENUM", H5T_ENUM},
      {"H5T_VLEN", H5T_VLEN},       {"H5T_ARRAY", H5T_ARRAY},
  };
  for (const auto& [name, code] : classes) platform::run_log_write(std::string(name) + " " + std::to_string(code));
}

// A blank, then the text of a variable-length string as far as its first
// NUL, at most 64 characters.
std::string vlen_text(const char* s) {
  // A null pointer leaves just the blank, so an element the library returned no string for still
  // has a value to show.
  std::string t(1, ' ');
  if (s) t += std::string(s).substr(0, 64);
  return t;
}

// Reads the whole data set with no selection, so the caller must have limited the rank to 1 or 2
// and each extent to 256, at most 65,536 values. The memory type follows the stored size, and the
// values are then widened to 64 bits so that one formatting path serves all sizes.
void list_integer_values(hid_t ds, int rank, const hsize_t* dims, size_t size, std::vector<std::string>& lines) {
  const hsize_t n = rank == 1 ? dims[0] : dims[0] * dims[1];
  std::vector<int64_t> v(size_t(n), 0);
  herr_t r = -1;
  if (size == 2) {
    std::vector<int16_t> b(static_cast<size_t>(n));
    r = H5Dread(ds, H5T_NATIVE_INT16, H5S_ALL, H5S_ALL, H5P_DEFAULT, b.data());
    std::copy(b.begin(), b.end(), v.begin());
  } else if (size == 4) {
    std::vector<int32_t> b(static_cast<size_t>(n));
    r = H5Dread(ds, H5T_NATIVE_INT32, H5S_ALL, H5S_ALL, H5P_DEFAULT, b.data());
    std::copy(b.begin(), b.end(), v.begin());
  } else if (size == 8) {
    r = H5Dread(ds, H5T_NATIVE_INT64, H5S_ALL, H5S_ALL, H5P_DEFAULT, v.data());
  } else {
    if (rank == 1) platform::run_log_write("Warning: read failed with unsupported integer size data");
    return;
  }
  // The copy above is harmless after a failed read, since the buffers start at zero; leaving here
  // keeps those zeros from being listed as data.
  if (r < 0) return;
  if (rank == 1) {
    for (hsize_t i = 0; i < n; ++i)
      lines.push_back(hdf_value_line(int64_t(i + 1), hdf_integer_value_text(v[size_t(i)], size, false)));
    return;
  }
  // i runs along the last (fastest) dimension, j along the first.
  const hsize_t a = dims[1], b = dims[0];
  // The buffer is row-major, so element (j, i) lies at j * a + i. With dims {2, 3}, a is 3 and b
  // is 2: the second line has i = 0 and j = 1, takes v[3] and is labelled 1,2.
  for (hsize_t i = 0; i < a; ++i)
    for (hsize_t j = 0; j < b; ++j)
      lines.push_back(hdf_value_line(int64_t(i + 1), int64_t(j + 1),
                                     hdf_integer_value_text(v[size_t(j * a + i)], size, true)));
}

void list_real_values(hid_t ds, hsize_t n, size_t size, std::vector<std::string>& lines) {
  if (size != 4 && size != 8) {
    platform::run_log_write("Warning: unidentified real data type");
    return;
  }
  std::vector<double> v(size_t(n), 0.0);
  herr_t r;
  // Values of 4 bytes are read as float and widened. hdf_real_value_text narrows them again, which
  // gives back exactly the value read.
  if (size == 4) {
    std::vector<float> b(static_cast<size_t>(n));
    r = H5Dread(ds, H5T_NATIVE_FLOAT, H5S_ALL, H5S_ALL, H5P_DEFAULT, b.data());
    std::copy(b.begin(), b.end(), v.begin());
  } else {
    r = H5Dread(ds, H5T_NATIVE_DOUBLE, H5S_ALL, H5S_ALL, H5P_DEFAULT, v.data());
  }
  if (r < 0) return;
  for (hsize_t i = 0; i < n; ++i) lines.push_back(hdf_value_line(int64_t(i + 1), hdf_real_value_text(v[size_t(i)], size)));
}

void list_string_values(hid_t ds, hid_t type, hsize_t n, std::vector<std::string>& lines) {
  if (H5Tis_variable_str(type) > 0) {
    // The library allocates each string and stores its pointer here. Starting from null lets the
    // loop below free only what was filled in, also after a read that failed part way.
    std::vector<char*> v(size_t(n), nullptr);
    if (H5Dread(ds, type, H5S_ALL, H5S_ALL, H5P_DEFAULT, v.data()) >= 0)
      for (hsize_t i = 0; i < n; ++i) lines.push_back(hdf_value_line(int64_t(i + 1), vlen_text(v[size_t(i)])));
    // The strings belong to the library's allocator, so they must go back through H5free_memory,
    // and only after their text has been copied into the lines.
    for (char* s : v)
      if (s) H5free_memory(s);
    return;
  }
  size_t size = H5Tget_size(type);
  if (size == 0) return;
  // The Fortran string type is padded with blanks and has no terminator, so all `size` characters
  // can carry text. The character set is copied from the stored type because the library does not
  // convert between character sets.
  HdfId mem = hdf_type(H5Tcopy(H5T_FORTRAN_S1));
  H5Tset_size(mem.get(), size);
  H5Tset_cset(mem.get(), H5Tget_cset(type));
  // Filled with blanks first, so an element that a failed read never reached is trimmed to an
  // empty value.
  std::string buf(size_t(n) * size, ' ');
  if (H5Dread(ds, mem.get(), H5S_ALL, H5S_ALL, H5P_DEFAULT, buf.data()) < 0)
    platform::run_log_write("Warning: read finished with errors");
  // Element i starts at i * size, and at most 256 of its characters are shown. With size 300, the
  // second element starts at character 300 and is shown up to character 555.
  for (hsize_t i = 0; i < n; ++i)
    lines.push_back(hdf_value_line(int64_t(i + 1), trimmed_right(buf.substr(size_t(i) * size, std::min<size_t>(size, 256)))));
}

// The data set part of the member display: dimensions and values.
void show_dataset(platform::Dialog& d, const std::string& path) {
  HdfId ds = hdf_dataset(H5Dopen2(hdf_file_id, path.c_str(), H5P_DEFAULT));
  if (!ds) return;
  HdfId space = hdf_space(H5Dget_space(ds.get()));
  // A data space that could not be opened counts as rank -1, so the test below catches it together
  // with a failed rank query. A scalar has rank 0 and passes.
  int rank = space ? H5Sget_simple_extent_ndims(space.get()) : -1;
  hsize_t dims[H5S_MAX_RANK] = {0};
  if (rank < 0 || H5Sget_simple_extent_dims(space.get(), dims, nullptr) < 0) {
    platform::run_log_write("Error");
    return;
  }
  d.set_text(id_hdf_dimensions, hdf_dimensions_text(rank, dims));
  HdfId type = hdf_type(H5Dget_type(ds.get()));
  if (!type) return;
  const H5T_class_t cls = H5Tget_class(type.get());
  const size_t size = H5Tget_size(type.get());
  std::vector<std::string> lines;
  // Values are read only from small data sets; a recording shows its dimensions and an empty list,
  // so selecting it does not load its samples. The limits differ: integers may be 256 by 256,
  // while reals and strings must have one dimension of at most 255.
  switch (cls) {
    case H5T_INTEGER:
      if ((rank == 1 && dims[0] <= 256) || (rank == 2 && dims[0] <= 256 && dims[1] <= 256))
        list_integer_values(ds.get(), rank, dims, size, lines);
      break;
    case H5T_FLOAT:
      if (rank == 1 && dims[0] <= 255) list_real_values(ds.get(), dims[0], size, lines);
      break;
    case H5T_STRING: {
      H5T_cset_t cset = H5Tget_cset(type.get());
      if (cset != H5T_CSET_ASCII && cset != H5T_CSET_UTF8) platform::run_log_write("unidentified attribute type");
      if (rank == 1 && dims[0] <= 255) list_string_values(ds.get(), type.get(), dims[0], lines);
      break;
    }
    case H5T_ARRAY:
      platform::run_log_write("type=H5T_ARRAY_F");
      break;
    case H5T_COMPOUND:
      platform::run_log_write("type=H5T_COMPOUND_F");
      break;
    case H5T_REFERENCE:
      platform::run_log_write("type=H5T_REFERENCE_F");
      break;
    default:
      platform::run_log_write("unidentified class " + std::to_string(int(cls)));
      log_type_class_codes();
      break;
  }
  d.set_items(id_hdf_values, lines);
}

}  // namespace

std::string left_justified(const std::string& field) {
  size_t first = field.find_first_not_of(' ');
  // A field of blanks only is returned as it is; substr would throw if given npos as its start.
  if (first == std::string::npos) return field;
  std::string s = field.substr(first);
  s.resize(field.size(), ' ');
  return s;
}

std::string hdf_dimensions_text(int rank, const hsize_t* dims) {
  auto extent = [](hsize_t v) { return left_justified(int8_text(int64_t(v), 8)); };
  if (rank == 0) return "0";
  if (rank == 1) return extent(dims[0]);
  // The fastest extent comes first, the reverse of the storage order: dims {60, 100000} read as
  // 100000 x 60. Each extent keeps its padding to 8 characters.
  if (rank == 2) return extent(dims[1]) + " x" + extent(dims[0]);
  return std::string();
}

std::string hdf_value_line(int64_t i, const std::string& value) {
  std::string line(1, '[');
  line += int8_text(i, 3);
  line += "]  ";
  return line + value;
}

std::string hdf_value_line(int64_t i, int64_t j, const std::string& value) {
  std::string line(1, '[');
  line += int8_text(i, 3);
  line += ',';
  line += int8_text(j, 3);
  line += "]  ";
  return line + value;
}

std::string hdf_integer_value_text(int64_t v, size_t size, bool two_dimensional) {
  // 20 characters hold the lowest 64-bit value, sign included. The narrowing to 32 bits below
  // loses nothing, because list_integer_values read the shorter sizes as 16-bit or 32-bit
  // integers.
  if (size == 8) return left_justified(int8_text(v, 20));
  int32_t width = two_dimensional ? (size == 2 ? 6 : 10) : 8;
  return left_justified(int_text(int32_t(v), width));
}

std::string hdf_real_value_text(double v, size_t size) {
  if (size == 4) return left_justified(real_text(float(v), 8));
  // The float constant lies just below 1e-6, so a double of exactly 1e-6 still gets the plain
  // form, as does exactly 1e6. Zero and NaN fail the comparison and take the exponent form.
  const double lower = double(1e-6f);
  if (std::fabs(v) > lower && std::fabs(v) <= 1e6) return left_justified(real_text(float(v), 10));
  return left_justified(double_text_exp(v, 10));
}

std::string hdf_attribute_integer_text(int64_t v, size_t size) {
  if (size == 8) return left_justified(int8_text(v, 20));
  return left_justified(int_text(int32_t(v), 12));
}

std::string hdf_attribute_real_text(double v, size_t size) {
  if (size == 4) {
    float f = float(v);
    // Both limits are exclusive here, unlike the upper limit for data values: exactly 1e6 gets an
    // exponent. So does 0.001 stored as a double, since 0.001f widened is slightly larger. Zero
    // also takes the exponent form.
    if (std::fabs(f) > 0.001f && std::fabs(f) < 1e6f) return left_justified(real_text(f, 10));
    return left_justified(real_text_exp(f, 10));
  }
  if (std::fabs(v) > double(0.001f) && std::fabs(v) < 1e6) return left_justified(real_text(float(v), 10));
  return left_justified(double_text_exp(v, 10));
}

void show_hdf_member(platform::Dialog& d) {
  const int p = d.get_int(id_hdf_members);
  // The fields are emptied before the selection is tested, so details of the member selected
  // before do not stay beside an empty or unreadable selection.
  d.set_text(id_hdf_dimensions, "");
  d.clear_items(id_hdf_attributes);
  d.set_int(id_hdf_attributes, 0);
  d.clear_items(id_hdf_values);
  d.set_text(id_hdf_attribute_value, "");
  if (p < 1) return;
  hid_t group = H5Gopen2(hdf_file_id, current_hdf_path.c_str(), H5P_DEFAULT);
  // The identifier is handed over and not wrapped in an HdfId, which would close it a second time.
  // The group stays open for the calls by index below, until the next set_hdf_object_id replaces
  // it.
  set_hdf_object_id(group);
  H5G_info_t info;
  if (group < 0 || H5Gget_info(group, &info) < 0) return;
  // The list counts from 1 and the library from 0. The index refers to increasing name order, so
  // the member list must be filled in that same order for the right member to be found.
  const hsize_t index = hsize_t(p - 1);
  std::string name;
  H5L_info_t link;
  bool ok = index < info.nlinks &&
            H5Lget_info_by_idx(group, ".", H5_INDEX_NAME, H5_ITER_INC, index, &link, H5P_DEFAULT) >= 0;
  if (ok) {
    // The first call, with no buffer, returns the length without the terminator. The second needs
    // room for the NUL, which the resize then drops: a name of 11 characters uses a buffer of 12.
    ssize_t length = H5Lget_name_by_idx(group, ".", H5_INDEX_NAME, H5_ITER_INC, index, nullptr, 0, H5P_DEFAULT);
    ok = length > 0;
    if (ok) {
      name.assign(size_t(length) + 1, '\0');
      H5Lget_name_by_idx(group, ".", H5_INDEX_NAME, H5_ITER_INC, index, name.data(), size_t(length) + 1, H5P_DEFAULT);
      name.resize(size_t(length));
    }
  }
  if (!ok) {
    d.set_text(id_hdf_type, "error finding info");
    return;
  }
  // Grows the list when it is shorter than the selected position, so that the store below stays in
  // range.
  if (hdf_member_names.size() < size_t(p)) hdf_member_names.resize(size_t(p));
  hdf_member_names[size_t(p - 1)] = name;
  std::string path = current_hdf_path;
  join_hdf_path(path, name);

  // The link itself decides first: a soft link is reported as such without looking at the kind of
  // its target. Only a hard link is opened to find out what it is, and other link types count as
  // unidentified.
  if (link.type == H5L_TYPE_SOFT) {
    d.set_text(id_hdf_type, "Link");
  } else if (link.type == H5L_TYPE_HARD) {
    HdfId member = hdf_object(H5Oopen_by_idx(group, ".", H5_INDEX_NAME, H5_ITER_INC, index, H5P_DEFAULT));
    // A member that cannot be opened gives H5I_BADID and so ends in the default case.
    switch (member ? H5Iget_type(member.get()) : H5I_BADID) {
      case H5I_GROUP:
        d.set_text(id_hdf_type, "Group");
        break;
      case H5I_DATATYPE:
        d.set_text(id_hdf_type, "type");
        break;
      case H5I_DATASET:
        d.set_text(id_hdf_type, "Data");
        // Closes the general handle before show_dataset opens the same data set by path under a
        // handle of its own.
        member.reset();
        show_dataset(d, path);
        break;
      default:
        d.set_text(id_hdf_type, "unidentified");
        break;
    }
  } else {
    d.set_text(id_hdf_type, "unidentified");
  }
  // Opening by path follows a soft link, so this may be the link's target. It also closes the
  // group opened above, so `group` must not be used after this line.
  set_hdf_object_id(H5Oopen(hdf_file_id, path.c_str(), H5P_DEFAULT));
  list_hdf_attributes(d);
}

void read_hdf_attribute(platform::Dialog& d) {
  // Without a selected member the owner remains the current folder, whose own attributes are then
  // meant. With "/Data" and a member "Stream" it becomes "/Data/Stream".
  std::string owner = current_hdf_path;
  {
    int p = d.get_int(id_hdf_members);
    std::vector<std::string> members = d.get_items(id_hdf_members);
    if (p >= 1 && p <= int(members.size())) join_hdf_path(owner, members[size_t(p - 1)]);
  }
  d.set_text(id_hdf_attribute_value, "");
  int a = d.get_int(id_hdf_attributes);
  std::vector<std::string> attributes = d.get_items(id_hdf_attributes);
  if (a < 1 || a > int(attributes.size())) return;
  const std::string& name = attributes[size_t(a - 1)];

  // The kind of the owner is not known here, so it is tried as a group and then as a data set. The
  // assignment brings the matching close routine along with the identifier. An object that is
  // neither leaves the value field empty.
  HdfId object = hdf_group(H5Gopen2(hdf_file_id, owner.c_str(), H5P_DEFAULT));
  if (!object) object = hdf_dataset(H5Dopen2(hdf_file_id, owner.c_str(), H5P_DEFAULT));
  if (!object) return;
  HdfId attr = hdf_attribute(H5Aopen(object.get(), name.c_str(), H5P_DEFAULT));
  if (!attr) return;
  HdfId type = hdf_type(H5Aget_type(attr.get()));
  HdfId space = hdf_space(H5Aget_space(attr.get()));
  if (!type || !space) return;
  const H5T_class_t cls = H5Tget_class(type.get());
  const size_t size = H5Tget_size(type.get());
  // The whole attribute is read; its first value (its last string) is shown.
  const hssize_t elements = H5Sget_simple_extent_npoints(space.get());
  // Besides large attributes this turns away a failed count, which is negative, and an empty data
  // space, which gives 0. From here on element 0 exists.
  if (elements < 1 || elements > max_attribute_elements) return;
  const size_t n = size_t(elements);

  switch (cls) {
    case H5T_INTEGER: {
      if (size != 2 && size != 4 && size != 8) {
        platform::run_log_write("Unrecognised integer size for attribute");
        return;
      }
      std::vector<int64_t> v(n);
      // The library converts each stored width to 64 bits during the read, so `size` serves only
      // to choose the width of the text.
      if (H5Aread(attr.get(), H5T_NATIVE_INT64, v.data()) < 0) return;
      d.set_text(id_hdf_attribute_value, hdf_attribute_integer_text(v[0], size));
      return;
    }
    case H5T_FLOAT: {
      if (size != 4 && size != 8) {
        platform::run_log_write("Unrecognised attribute float size");
        return;
      }
      std::vector<double> v(n);
      if (H5Aread(attr.get(), H5T_NATIVE_DOUBLE, v.data()) < 0) return;
      d.set_text(id_hdf_attribute_value, hdf_attribute_real_text(v[0], size));
      return;
    }
    case H5T_STRING: {
      if (H5Tis_variable_str(type.get()) > 0) {
        int rank = H5Sget_simple_extent_ndims(space.get());
        hsize_t dims[H5S_MAX_RANK] = {0};
        H5Sget_simple_extent_dims(space.get(), dims, nullptr);
        // Only as many strings as the last dimension holds are passed to the field, each replacing
        // the one before. Dims {3} leave the third string; dims {2, 3} hold six strings but stop
        // after the third. A scalar counts as one.
        size_t count = rank <= 0 ? 1 : size_t(std::min<hsize_t>(dims[rank - 1], n));
        std::vector<char*> v(n, nullptr);
        if (H5Aread(attr.get(), type.get(), v.data()) >= 0)
          for (size_t i = 0; i < count; ++i) d.set_text(id_hdf_attribute_value, vlen_text(v[i]));
        for (char* s : v)
          if (s) H5free_memory(s);
        return;
      }
      // The memory type below is ASCII and the library would refuse to convert another character
      // set to it, so such text leaves the field empty.
      if (H5Tget_cset(type.get()) != H5T_CSET_ASCII) return;
      HdfId mem = hdf_type(H5Tcopy(H5T_FORTRAN_S1));
      // Every string is read at 64 characters, longer ones cut and shorter ones padded with
      // blanks. The buffer must hold all n of them although only the first is shown: three strings
      // need 192 characters.
      H5Tset_size(mem.get(), 64);
      std::string buf(n * 64, ' ');
      if (H5Aread(attr.get(), mem.get(), buf.data()) < 0) return;
      d.set_text(id_hdf_attribute_value, trimmed_right(buf.substr(0, 64)));
      return;
    }
    case H5T_VLEN:
      d.set_text(id_hdf_attribute_value, "Unsupported VLEN data type");
      return;
    case H5T_REFERENCE:
      d.set_text(id_hdf_attribute_value, "Reference data; unsupported");
      return;
    // Compound, enumeration, array, opaque, bit field and time attributes end here: the value
    // field stays empty and the class number goes to the run log.
    default:
      platform::run_log_write("unidentified itype class = " + std::to_string(int(cls)));
      log_type_class_codes();
      return;
  }
}
