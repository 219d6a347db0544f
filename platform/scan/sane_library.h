#pragma once
// The SANE library, loaded by name at run time: a machine without it still
// runs the program, only without scan sources.
#include <sane/sane.h>

#include <string>
#include <vector>

namespace scan {

struct SaneLibrary {
  SANE_Status (*init)(SANE_Int* version, SANE_Auth_Callback authorize) = nullptr;
  void (*exit)() = nullptr;
  SANE_Status (*getDevices)(const SANE_Device*** list, SANE_Bool localOnly) = nullptr;
  SANE_Status (*open)(SANE_String_Const name, SANE_Handle* handle) = nullptr;
  void (*close)(SANE_Handle handle) = nullptr;
  const SANE_Option_Descriptor* (*getOptionDescriptor)(SANE_Handle handle, SANE_Int option) = nullptr;
  SANE_Status (*controlOption)(SANE_Handle handle, SANE_Int option, SANE_Action action, void* value,
                               SANE_Int* info) = nullptr;
  SANE_Status (*getParameters)(SANE_Handle handle, SANE_Parameters* params) = nullptr;
  SANE_Status (*start)(SANE_Handle handle) = nullptr;
  SANE_Status (*read)(SANE_Handle handle, SANE_Byte* data, SANE_Int maxLength, SANE_Int* length) = nullptr;
  void (*cancel)(SANE_Handle handle) = nullptr;
  SANE_String_Const (*strstatus)(SANE_Status status) = nullptr;

  // English text of a status (the library's own when it has one).
  std::string StatusText(SANE_Status status) const;
};

// The library under `fileName`, loaded once and kept; null when it cannot be
// loaded or lacks one of the functions above.
const SaneLibrary* LoadSaneLibrary(const std::string& fileName);

struct ScanOption;

// How the manager reads an open device's option table (on the SANE thread),
// for tests and fuzzing that answer in a backend's place: the settings a
// user may change, one written back (empty, or the reason it was not), the
// scan resolution (0 when none) and whether the paper comes from a feeder.
std::vector<ScanOption> ReadSaneOptions(const SaneLibrary* lib, SANE_Handle h);
std::string WriteSaneOption(const SaneLibrary* lib, SANE_Handle h, const ScanOption& option);
double ReadSaneResolution(const SaneLibrary* lib, SANE_Handle h);
bool SaneFeedsSheets(const SaneLibrary* lib, SANE_Handle h);

}  // namespace scan
