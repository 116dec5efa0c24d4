// A stand-in Neuroshare library for the tests of the .mcd reader: the seven
// functions of the C interface over fixture files of its own layout, so
// that the reader's loader, its calls and its checks of every result run
// against a real shared object loaded by path. Built three times: complete,
// without ns_GetEventInfo (BW_STANDIN_NO_EVENT_INFO), and with an
// ns_OpenFile that always fails (BW_STANDIN_OPEN_FAILS).
//
// Fixture layout (little-endian): "BWNSFIX1"; int32 result of the file
// information call; its 404-byte record; uint32 entity count; per entity:
// int32 result and 40-byte record of the entity call, int32 result and
// 264-byte record of the analog call, int32 result of the data calls,
// uint32 value count and the values (64-bit reals, volts); last, int32
// result of the close call. Each data request is logged for the tests
// (bw_standin_requests).
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#define STANDIN_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

struct Entity {
  int32_t entity_result = 0;
  unsigned char entity[40] = {};
  int32_t analog_result = 0;
  unsigned char analog[264] = {};
  int32_t data_result = 0;
  std::vector<double> values;
};

struct Fixture {
  int32_t info_result = 0;
  unsigned char info[404] = {};
  std::vector<Entity> entities;
  int32_t close_result = 0;
};

std::mutex m;
std::map<uint32_t, Fixture> open_files;
// The open-fails variant opens nothing: it uses neither the handles nor
// the fixture reader.
[[maybe_unused]] uint32_t next_handle = 1;
std::string requests;

class Cursor {
 public:
  explicit Cursor(const std::string& b) : b_(b) {}
  bool take(void* out, size_t n) {
    if (n > b_.size() - at_) return false;
    std::memcpy(out, b_.data() + at_, n);
    at_ += n;
    return true;
  }
  template <class T>
  bool value(T& v) {
    return take(&v, sizeof v);  // the tests run on little-endian machines
  }

 private:
  const std::string& b_;
  size_t at_ = 0;
};

[[maybe_unused]] bool load(const char* path, Fixture& f) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  Cursor c(bytes);
  char magic[8];
  uint32_t n = 0;
  if (!c.take(magic, 8) || std::memcmp(magic, "BWNSFIX1", 8) != 0 || !c.value(f.info_result) ||
      !c.take(f.info, 404) || !c.value(n))
    return false;
  for (uint32_t k = 0; k < n; ++k) {
    Entity e;
    uint32_t count = 0;
    if (!c.value(e.entity_result) || !c.take(e.entity, 40) || !c.value(e.analog_result) || !c.take(e.analog, 264) ||
        !c.value(e.data_result) || !c.value(count))
      return false;
    e.values.resize(count);
    if (count > 0 && !c.take(e.values.data(), size_t(count) * 8)) return false;
    f.entities.push_back(std::move(e));
  }
  return c.value(f.close_result);
}

Fixture* find(uint32_t h) {
  auto it = open_files.find(h);
  return it == open_files.end() ? nullptr : &it->second;
}

}  // namespace

STANDIN_EXPORT int32_t ns_OpenFile(const char* path, uint32_t* file) {
#ifdef BW_STANDIN_OPEN_FAILS
  (void)path;
  (void)file;
  return -1;
#else
  Fixture f;
  if (!path || !file || !load(path, f)) return -1;
  std::lock_guard<std::mutex> lock(m);
  *file = next_handle++;
  open_files[*file] = std::move(f);
  return 0;
#endif
}

STANDIN_EXPORT int32_t ns_GetFileInfo(uint32_t file, void* info, uint32_t size) {
  std::lock_guard<std::mutex> lock(m);
  Fixture* f = find(file);
  if (!f) return -2;
  std::memcpy(info, f->info, size < 404 ? size : 404);
  return f->info_result;
}

STANDIN_EXPORT int32_t ns_GetEntityInfo(uint32_t file, uint32_t entity, void* info, uint32_t size) {
  std::lock_guard<std::mutex> lock(m);
  Fixture* f = find(file);
  if (!f || entity >= f->entities.size()) return -3;
  std::memcpy(info, f->entities[entity].entity, size < 40 ? size : 40);
  return f->entities[entity].entity_result;
}

#ifndef BW_STANDIN_NO_EVENT_INFO
STANDIN_EXPORT int32_t ns_GetEventInfo(uint32_t, uint32_t, void*, uint32_t) { return -4; }
#endif

STANDIN_EXPORT int32_t ns_GetAnalogInfo(uint32_t file, uint32_t entity, void* info, uint32_t size) {
  std::lock_guard<std::mutex> lock(m);
  Fixture* f = find(file);
  if (!f || entity >= f->entities.size()) return -3;
  std::memcpy(info, f->entities[entity].analog, size < 264 ? size : 264);
  return f->entities[entity].analog_result;
}

STANDIN_EXPORT int32_t ns_GetAnalogData(uint32_t file, uint32_t entity, uint32_t first, uint32_t count,
                                        uint32_t* returned, double* data) {
  std::lock_guard<std::mutex> lock(m);
  requests += std::to_string(entity) + ":" + std::to_string(first) + "+" + std::to_string(count) + ";";
  Fixture* f = find(file);
  if (!f || entity >= f->entities.size()) return -3;
  const Entity& e = f->entities[entity];
  uint32_t n = 0;
  for (uint64_t i = first; i < uint64_t(first) + count && i < e.values.size(); ++i) data[n++] = e.values[size_t(i)];
  if (returned) *returned = n;
  return e.data_result;
}

STANDIN_EXPORT int32_t ns_CloseFile(uint32_t file) {
  std::lock_guard<std::mutex> lock(m);
  Fixture* f = find(file);
  if (!f) return -2;
  int32_t r = f->close_result;
  open_files.erase(file);
  return r;
}

// The data requests since the last call, as "entity:first+count;" items.
STANDIN_EXPORT int32_t bw_standin_requests(char* out, int32_t size) {
  std::lock_guard<std::mutex> lock(m);
  int32_t n = int32_t(requests.size());
  if (out && size > 0) std::snprintf(out, size_t(size), "%s", requests.c_str());
  requests.clear();
  return n;
}

// Files the reader left open.
STANDIN_EXPORT int32_t bw_standin_open_files() {
  std::lock_guard<std::mutex> lock(m);
  return int32_t(open_files.size());
}
