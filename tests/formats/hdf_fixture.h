// HDF5 fixtures written with the library's C API: groups, data sets of
// integers, reals and strings (contiguous, or chunked with deflate),
// attributes of every kind the browser shows, and Multi Channel Systems
// InfoChannel tables.
#pragma once

#include <hdf5.h>

#include <cstring>
#include <string>
#include <vector>

// Keeps one HDF5 file open from construction to destruction and writes objects into it by absolute
// path. Apart from group(), the methods close the ids they open before they return, so the file id
// is the only state carried between calls. dataset() creates missing parent groups itself, while
// the string data sets, the InfoChannel table and the attributes need their parent or owner to be
// there already. The file is closed by the destructor, so a test ends the object's scope before a
// reader opens the path.
class HdfFixtureFile {
 public:
  explicit HdfFixtureFile(const std::string& path) {
    // H5F_ACC_TRUNC replaces a file of the same name, so a test can write one path again in a
    // loop.
    id_ = H5Fcreate(path.c_str(), H5F_ACC_TRUNC, H5P_DEFAULT, H5P_DEFAULT);
  }
  ~HdfFixtureFile() {
    if (id_ >= 0) H5Fclose(id_);
  }
  hid_t id() const { return id_; }

  // Creates the group (and its parents) when absent; returns the group id
  // (closed by the caller with H5Gclose).
  hid_t group(const std::string& path) {
    if (path == "/") return H5Gopen2(id_, "/", H5P_DEFAULT);
    // H5Lexists gives a negative value, not 0, when a parent of the path is missing too; testing
    // for > 0 sends both cases on to the creation below.
    if (H5Lexists(id_, path.c_str(), H5P_DEFAULT) > 0) return H5Gopen2(id_, path.c_str(), H5P_DEFAULT);
    hid_t lcpl = H5Pcreate(H5P_LINK_CREATE);
    H5Pset_create_intermediate_group(lcpl, 1);
    hid_t g = H5Gcreate2(id_, path.c_str(), lcpl, H5P_DEFAULT, H5P_DEFAULT);
    H5Pclose(lcpl);
    return g;
  }
  void make_group(const std::string& path) { H5Gclose(group(path)); }

  // A data set of `type` with the given dimensions and values (file type =
  // memory type). chunk: chunk dimensions (empty: contiguous); deflate on
  // chunked data sets when asked.
  template <class T>
  void dataset(const std::string& path, hid_t type, const std::vector<hsize_t>& dims, const std::vector<T>& values,
               const std::vector<hsize_t>& chunk = {}, bool deflate = false) {
    hid_t space = H5Screate_simple(int(dims.size()), dims.data(), nullptr);
    hid_t dcpl = H5Pcreate(H5P_DATASET_CREATE);
    // The chunk needs as many dimensions as the data set. Deflate is set only in here because HDF5
    // filters work on chunked storage.
    if (!chunk.empty()) {
      H5Pset_chunk(dcpl, int(chunk.size()), chunk.data());
      if (deflate) H5Pset_deflate(dcpl, 6);
    }
    hid_t lcpl = H5Pcreate(H5P_LINK_CREATE);
    H5Pset_create_intermediate_group(lcpl, 1);
    hid_t ds = H5Dcreate2(id_, path.c_str(), type, space, lcpl, dcpl, H5P_DEFAULT);
    // H5S_ALL takes the product of dims from the buffer, so values must hold that many elements.
    // With no values the data set keeps HDF5's fill value, zero by default.
    if (!values.empty()) H5Dwrite(ds, type, H5S_ALL, H5S_ALL, H5P_DEFAULT, values.data());
    H5Dclose(ds);
    H5Pclose(lcpl);
    H5Pclose(dcpl);
    H5Sclose(space);
  }

  // String data sets.
  void fixed_strings(const std::string& path, const std::vector<std::string>& values, size_t length) {
    hid_t type = H5Tcopy(H5T_C_S1);
    H5Tset_size(type, length);
    std::string buf;
    for (const auto& v : values) {
      // Strings are laid end to end in slots of `length` bytes, cut or zero-filled: "ab" and
      // "cdef" with length 3 become "ab\0cde".
      std::string f = v.substr(0, length);
      f.resize(length, '\0');
      buf += f;
    }
    hsize_t n = values.size();
    hid_t space = H5Screate_simple(1, &n, nullptr);
    hid_t ds = H5Dcreate2(id_, path.c_str(), type, space, H5P_DEFAULT, H5P_DEFAULT, H5P_DEFAULT);
    H5Dwrite(ds, type, H5S_ALL, H5S_ALL, H5P_DEFAULT, buf.data());
    H5Dclose(ds);
    H5Sclose(space);
    H5Tclose(type);
  }
  void vlen_strings(const std::string& path, const std::vector<std::string>& values) {
    hid_t type = H5Tcopy(H5T_C_S1);
    H5Tset_size(type, H5T_VARIABLE);
    std::vector<const char*> p;
    // The write follows these pointers, so they must stay valid until H5Dwrite returns; `values`
    // outlives it.
    for (const auto& v : values) p.push_back(v.c_str());
    hsize_t n = values.size();
    hid_t space = H5Screate_simple(1, &n, nullptr);
    hid_t ds = H5Dcreate2(id_, path.c_str(), type, space, H5P_DEFAULT, H5P_DEFAULT, H5P_DEFAULT);
    H5Dwrite(ds, type, H5S_ALL, H5S_ALL, H5P_DEFAULT, p.data());
    H5Dclose(ds);
    H5Sclose(space);
    H5Tclose(type);
  }

  // Attributes on the object at `owner` (a group or a data set).
  template <class T>
  void attribute(const std::string& owner, const std::string& name, hid_t type, const std::vector<T>& values) {
    hid_t o = H5Oopen(id_, owner.c_str(), H5P_DEFAULT);
    hsize_t n = values.size();
    // One value becomes a scalar attribute and other counts a one-dimensional one, so a reader
    // meets both shapes.
    hid_t space = n == 1 ? H5Screate(H5S_SCALAR) : H5Screate_simple(1, &n, nullptr);
    hid_t a = H5Acreate2(o, name.c_str(), type, space, H5P_DEFAULT, H5P_DEFAULT);
    H5Awrite(a, type, values.data());
    H5Aclose(a);
    H5Sclose(space);
    H5Oclose(o);
  }
  void text_attribute(const std::string& owner, const std::string& name, const std::string& text) {
    hid_t type = H5Tcopy(H5T_C_S1);
    // HDF5 has no strings of size 0: an empty text is stored as one NUL byte, which buf below
    // supplies. Null padding lets a text such as "8x8" fill its 3 bytes without a terminator.
    H5Tset_size(type, std::max<size_t>(1, text.size()));
    H5Tset_strpad(type, H5T_STR_NULLPAD);
    hid_t o = H5Oopen(id_, owner.c_str(), H5P_DEFAULT);
    hid_t space = H5Screate(H5S_SCALAR);
    hid_t a = H5Acreate2(o, name.c_str(), type, space, H5P_DEFAULT, H5P_DEFAULT);
    std::string buf = text.empty() ? std::string(1, '\0') : text;
    H5Awrite(a, type, buf.data());
    H5Aclose(a);
    H5Sclose(space);
    H5Oclose(o);
    H5Tclose(type);
  }
  void vlen_text_attribute(const std::string& owner, const std::string& name, const std::vector<std::string>& texts) {
    hid_t type = H5Tcopy(H5T_C_S1);
    H5Tset_size(type, H5T_VARIABLE);
    std::vector<const char*> p;
    for (const auto& v : texts) p.push_back(v.c_str());
    hsize_t n = texts.size();
    hid_t o = H5Oopen(id_, owner.c_str(), H5P_DEFAULT);
    hid_t space = n == 1 ? H5Screate(H5S_SCALAR) : H5Screate_simple(1, &n, nullptr);
    hid_t a = H5Acreate2(o, name.c_str(), type, space, H5P_DEFAULT, H5P_DEFAULT);
    H5Awrite(a, type, p.data());
    H5Aclose(a);
    H5Sclose(space);
    H5Oclose(o);
    H5Tclose(type);
  }

  // A Multi Channel Systems InfoChannel table with the members a real one
  // holds (those the reader does not use among them).
  struct InfoRow {
    // Microseconds per sample: 50 stands for 1,000,000 / 50 = 20000 samples per second.
    int64_t tick;
    int32_t exponent;
    int64_t conversion_factor;
  };
  void info_channel(const std::string& path, const std::vector<InfoRow>& rows) {
    struct FileRow {
      int32_t channel_id, row_index, group_id;
      int32_t exponent, ad_zero;
      int64_t tick, conversion_factor;
    };
    // The size includes any padding the compiler puts before the 64-bit members; HOFFSET places
    // the members accordingly, so rows can be written straight from the vector.
    hid_t t = H5Tcreate(H5T_COMPOUND, sizeof(FileRow));
    H5Tinsert(t, "ChannelID", HOFFSET(FileRow, channel_id), H5T_STD_I32LE);
    H5Tinsert(t, "RowIndex", HOFFSET(FileRow, row_index), H5T_STD_I32LE);
    H5Tinsert(t, "GroupID", HOFFSET(FileRow, group_id), H5T_STD_I32LE);
    H5Tinsert(t, "Exponent", HOFFSET(FileRow, exponent), H5T_STD_I32LE);
    H5Tinsert(t, "ADZero", HOFFSET(FileRow, ad_zero), H5T_STD_I32LE);
    H5Tinsert(t, "Tick", HOFFSET(FileRow, tick), H5T_STD_I64LE);
    H5Tinsert(t, "ConversionFactor", HOFFSET(FileRow, conversion_factor), H5T_STD_I64LE);
    std::vector<FileRow> v;
    int32_t k = 0;
    // Channel and row numbers count up from 0 in the order of `rows`; group and zero offset stay
    // 0.
    for (const auto& r : rows) v.push_back({k, k, 0, r.exponent, 0, r.tick, r.conversion_factor}), ++k;
    hsize_t n = rows.size();
    hid_t space = H5Screate_simple(1, &n, nullptr);
    hid_t ds = H5Dcreate2(id_, path.c_str(), t, space, H5P_DEFAULT, H5P_DEFAULT, H5P_DEFAULT);
    H5Dwrite(ds, t, H5S_ALL, H5S_ALL, H5P_DEFAULT, v.data());
    H5Dclose(ds);
    H5Sclose(space);
    H5Tclose(t);
  }

 private:
  hid_t id_ = -1;
};
