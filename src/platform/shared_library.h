// Loading a shared library at run time (the stand-in for the system's
// library loading): by absolute path only, so that neither the search path
// nor the current or data folder can decide which code is run. Also the
// folder of the running program, where optional libraries may lie beside
// it.
#pragma once

#include <string>

namespace platform {

class SharedLibrary {
 public:
  SharedLibrary() = default;
  ~SharedLibrary() { unload(); }
  SharedLibrary(const SharedLibrary&) = delete;
  SharedLibrary& operator=(const SharedLibrary&) = delete;

  // Loads the library at an absolute path; false with the reason (a
  // relative path is refused without trying).
  bool load(const std::string& absolute_path, std::string& error);
  bool loaded() const { return handle_ != nullptr; }
  // The address of an exported symbol, or null.
  void* symbol(const char* name) const;
  void unload();

 private:
  void* handle_ = nullptr;
};

// The folder that holds the running executable ("" when it cannot be told).
std::string executable_folder();

}  // namespace platform
