// Run-time library loading through dlopen with absolute paths.
#include "platform/shared_library.h"

#include <dlfcn.h>

#include <filesystem>

namespace platform {

// The library held before is closed first, even when the new path is then refused, so a failed
// load leaves nothing loaded.
bool SharedLibrary::load(const std::string& absolute_path, std::string& error) {
  unload();
  error.clear();
  if (absolute_path.empty() || absolute_path[0] != '/') {
    error = "not an absolute path";
    return false;
  }
  // RTLD_NOW binds undefined functions here, so a missing one fails the load instead of a later
  // call.
  handle_ = dlopen(absolute_path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle_) {
    const char* e = dlerror();
    error = e ? e : "cannot be loaded";
    return false;
  }
  return true;
}

void* SharedLibrary::symbol(const char* name) const {
  if (!handle_) return nullptr;
  return dlsym(handle_, name);
}

// Addresses got from symbol() may dangle after this; the nulled handle makes a second call do
// nothing.
void SharedLibrary::unload() {
  if (handle_) dlclose(handle_);
  handle_ = nullptr;
}

std::string executable_folder() {
  std::error_code ec;
  std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return std::string();
  return exe.parent_path().string();
}

}  // namespace platform
