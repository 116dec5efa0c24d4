// Owned HDF5 identifiers: each closes itself with its own close routine
// when it goes out of scope, so that no path through the HDF5 readers and
// the browser leaves an identifier open.
#pragma once

#include <hdf5.h>

#include <utility>

class HdfId {
 public:
  using Closer = herr_t (*)(hid_t);
  HdfId() = default;
  HdfId(hid_t id, Closer closer) : id_(id), closer_(closer) {}
  ~HdfId() { reset(); }
  HdfId(HdfId&& o) noexcept : id_(std::exchange(o.id_, H5I_INVALID_HID)), closer_(o.closer_) {}
  HdfId& operator=(HdfId&& o) noexcept {
    if (this != &o) {
      reset();
      id_ = std::exchange(o.id_, H5I_INVALID_HID);
      closer_ = o.closer_;
    }
    return *this;
  }
  HdfId(const HdfId&) = delete;
  HdfId& operator=(const HdfId&) = delete;

  hid_t get() const { return id_; }
  bool valid() const { return id_ >= 0; }
  explicit operator bool() const { return valid(); }
  void reset() {
    if (id_ >= 0 && closer_) closer_(id_);
    id_ = H5I_INVALID_HID;
  }
  // Hands the identifier over without closing it.
  hid_t release() { return std::exchange(id_, H5I_INVALID_HID); }

 private:
  hid_t id_ = H5I_INVALID_HID;
  Closer closer_ = nullptr;
};

inline HdfId hdf_group(hid_t id) { return HdfId(id, H5Gclose); }
inline HdfId hdf_dataset(hid_t id) { return HdfId(id, H5Dclose); }
inline HdfId hdf_space(hid_t id) { return HdfId(id, H5Sclose); }
inline HdfId hdf_type(hid_t id) { return HdfId(id, H5Tclose); }
inline HdfId hdf_attribute(hid_t id) { return HdfId(id, H5Aclose); }
inline HdfId hdf_object(hid_t id) { return HdfId(id, H5Oclose); }
inline HdfId hdf_plist(hid_t id) { return HdfId(id, H5Pclose); }
