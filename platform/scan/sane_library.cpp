/*
 * Loads a SANE library at run time and fills a table of its entry points, so callers reach the
 * scanner API through function pointers. LoadSaneLibrary keeps one table per file name and hands
 * out pointers that stay valid because entries are never removed. It does not call sane_init; that
 * is left to the caller.
 */
#include "platform/scan/sane_library.h"

#include <dlfcn.h>

#include <map>
#include <memory>
#include <mutex>

namespace scan {

std::string SaneLibrary::StatusText(SANE_Status status) const {
  const char* text = strstatus ? strstatus(status) : nullptr;
  // Null or empty text falls back to the number, as in "SANE status 4".
  return text && *text ? text : "SANE status " + std::to_string(static_cast<int>(status));
}

namespace {

template <class F>
bool Resolve(void* handle, const char* name, F& slot) {
  slot = reinterpret_cast<F>(dlsym(handle, name));
  return slot != nullptr;
}

}  // namespace

const SaneLibrary* LoadSaneLibrary(const std::string& fileName) {
  // Loaded libraries stay mapped for the rest of the run: backends start
  // threads and register handlers that point into them.
  static std::mutex mutex;
  static std::map<std::string, std::unique_ptr<SaneLibrary>> loaded;
  // Held across the load, so two threads asking for the same file cannot both open it.
  std::lock_guard lock(mutex);
  if (auto it = loaded.find(fileName); it != loaded.end()) return it->second.get();
  // RTLD_NOW reports unresolved functions here, not at a later call; RTLD_LOCAL keeps the sane_*
  // names from serving other libraries' lookups.
  void* handle = dlopen(fileName.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) return nullptr;
  auto lib = std::make_unique<SaneLibrary>();
  const bool complete = Resolve(handle, "sane_init", lib->init) && Resolve(handle, "sane_exit", lib->exit) &&
                        Resolve(handle, "sane_get_devices", lib->getDevices) &&
                        Resolve(handle, "sane_open", lib->open) && Resolve(handle, "sane_close", lib->close) &&
                        Resolve(handle, "sane_get_option_descriptor", lib->getOptionDescriptor) &&
                        Resolve(handle, "sane_control_option", lib->controlOption) &&
                        Resolve(handle, "sane_get_parameters", lib->getParameters) &&
                        Resolve(handle, "sane_start", lib->start) && Resolve(handle, "sane_read", lib->read) &&
                        Resolve(handle, "sane_cancel", lib->cancel) &&
                        Resolve(handle, "sane_strstatus", lib->strstatus);
  // One missing entry point rejects the library. Failures are not remembered, so a later call
  // tries again.
  if (!complete) {
    dlclose(handle);
    return nullptr;
  }
  return (loaded[fileName] = std::move(lib)).get();
}

}  // namespace scan
