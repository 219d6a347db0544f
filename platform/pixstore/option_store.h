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
// Shows the options dialog of a format; true when the user chose OK, with
// `set` updated; false without a running wx application. The dialog lives in
// the shared library only (the static core has no wx), which installs it here.
using DialogRunner = bool (*)(int32_t id, void* parent, ImageOptionSet& set);
void SetDialogRunner(DialogRunner runner);

}  // namespace pixstore
