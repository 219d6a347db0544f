// The shared library's modules: the OpenCV codecs (libpixstore_cv.so) and
// the wx options dialog (libpixstore_dialog.so), each loaded from this
// library's own folder the first time it is needed. A program that only
// reads and writes BMP and TIFF never loads them, nor OpenCV's codecs and
// wx with them.
#include <dlfcn.h>

#include <mutex>
#include <string>

#include "platform/pixstore/codecs.h"
#include "platform/pixstore/option_store.h"

namespace pixstore {

namespace {

// The module's entry point, or null with `error` set. Loaded once per
// process and never unloaded: what it returns stays in use.
void* LoadModuleEntry(const char* file, const char* entry, std::string& error) {
  Dl_info self{};
  if (!dladdr(reinterpret_cast<void*>(&LoadModuleEntry), &self) || !self.dli_fname) {
    error = std::string("cannot find the folder of ") + file;
    return nullptr;
  }
  std::string path = self.dli_fname;
  const size_t slash = path.find_last_of('/');
  path = (slash == std::string::npos ? std::string() : path.substr(0, slash + 1)) + file;
  void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    const char* why = dlerror();
    error = std::string("cannot load ") + path + (why ? std::string(": ") + why : std::string());
    return nullptr;
  }
  void* fn = dlsym(handle, entry);
  if (!fn) error = std::string(path) + " has no " + entry;
  return fn;
}

}  // namespace

const OpenCvCodecs* LoadOpenCvCodecs(std::string& error) {
  static std::once_flag once;
  static const OpenCvCodecs* codecs = nullptr;
  static std::string failure;
  std::call_once(once, [] {
    using Entry = const OpenCvCodecs* (*)();
    if (void* fn = LoadModuleEntry("libpixstore_cv.so", "Pixstore_OpenCvCodecs", failure))
      codecs = reinterpret_cast<Entry>(fn)();
  });
  if (!codecs) error = failure.empty() ? "the OpenCV image codecs could not be loaded" : failure;
  return codecs;
}

DialogRunner LoadDialogRunner() {
  static std::once_flag once;
  static DialogRunner runner = nullptr;
  std::call_once(once, [] {
    std::string ignored;  // without the dialog, the stored defaults stand
    using Entry = DialogRunner (*)();
    if (void* fn = LoadModuleEntry("libpixstore_dialog.so", "Pixstore_OptionsDialogRunner", ignored))
      runner = reinterpret_cast<Entry>(fn)();
  });
  return runner;
}

}  // namespace pixstore
