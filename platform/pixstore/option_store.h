#pragma once
// Inside the image-file library: the per-format save options.
#include "platform/pixstore/pixstore.h"

namespace pixstore {

// The defaults used before anything is stored.
ImageOptionSet BuiltInDefaults();
// Values brought into their documented ranges.
ImageOptionSet Clamped(ImageOptionSet s);
// Makes `set` the stored default of a format; false when the store is
// closed or cannot be written.
bool StoreDefault(int32_t id, const ImageOptionSet& set);
// Shows the options dialog of a format titled after `name`; true when the
// user chose OK, with `set` updated; false without a running wx
// application. The dialog is a module of the shared library
// (libpixstore_dialog.so, the library's only wx code), loaded the first
// time it is asked for; a static build has none (null).
using DialogRunner = bool (*)(int32_t id, const char16_t* name, void* parent, ImageOptionSet& set);
DialogRunner LoadDialogRunner();

}  // namespace pixstore
