// Per-format save options kept in the user's settings under
// Software\<company>\<application>\pixstore, one 12-byte binary value per
// format named "Format<id>".
#include <cstring>
#include <mutex>
#include <string>

#include "platform/pixstore/option_store.h"
#include "platform/registry/registry.h"

namespace pixstore {

namespace {

// Guards g_keyPath and stays held through the registry read or write that uses it. It is not
// recursive, so no function holding it may call another that locks it.
std::mutex g_mutex;
std::string g_keyPath;  // empty while the store is closed

std::string ValueName(int32_t id) { return "Format" + std::to_string(id); }

bool ValidName(const char* s) {
  if (!s || !*s) return false;
  // A name is one key level: separators would move the store elsewhere.
  for (const char* p = s; *p; ++p)
    if (*p == '\\' || *p == '/' || static_cast<unsigned char>(*p) < 0x20) return false;
  // Only the whole names "." and ".." are refused; a dot inside a longer name is fine.
  return std::string(s) != "." && std::string(s) != "..";
}

}  // namespace

ImageOptionSet BuiltInDefaults() {
  ImageOptionSet s{};
  s.tiffCompression = 1;  // LZW: lossless and widely read
  s.pngLevel = 6;
  s.webpQuality = 90;
  s.jp2Quality = 100;
  s.jpegQuality = 90;
  return s;
}

// Numbers go to the nearest bound, so a jp2Quality of 150 becomes 100, but an unknown TIFF method
// falls back to LZW: 7 becomes 1, not 2. Zero stays valid for pngLevel and jpegQuality.
ImageOptionSet Clamped(ImageOptionSet s) {
  if (s.tiffCompression > 2) s.tiffCompression = 1;
  if (s.pngLevel > 9) s.pngLevel = 9;
  if (s.webpQuality < 1) s.webpQuality = 1;
  if (s.webpQuality > 101) s.webpQuality = 101;
  if (s.jp2Quality < 1) s.jp2Quality = 1;
  if (s.jp2Quality > 100) s.jp2Quality = 100;
  if (s.jpegQuality > 100) s.jpegQuality = 100;
  return s;
}

bool StoreDefault(int32_t id, const ImageOptionSet& set) {
  std::lock_guard<std::mutex> lock(g_mutex);
  if (g_keyPath.empty() || !Pixstore_GetFmtInfo(id)) return false;
  auto key = reg::Key::Create(g_keyPath);
  if (!key) return false;
  const ImageOptionSet s = Clamped(set);
  // The struct's raw bytes are the stored format, so reordering or resizing its fields changes how
  // values already stored are read.
  return key->SetBinary(ValueName(id), &s, sizeof s);
}

}  // namespace pixstore

using namespace pixstore;

extern "C" {

int iopt_init(uintptr_t root, const char* company, const char* application) {
  // A refused call returns before touching g_keyPath, so a store opened earlier stays open.
  if (root != kPixstoreCurrentUser || !ValidName(company) || !ValidName(application)) return 0;
  std::lock_guard<std::mutex> lock(g_mutex);
  g_keyPath = std::string("Software\\") + company + "\\" + application + "\\pixstore";
  return 1;
}

void iopt_fini(void) {
  std::lock_guard<std::mutex> lock(g_mutex);
  g_keyPath.clear();
}

// Keep these formats in step with the switch in RunOptionsDialog, which returns false for others.
int iopt_bDlg(int32_t id) {
  switch (id) {
    case kPixstoreJpeg: case kPixstorePng: case kPixstoreTiff: case kPixstoreWebp: case kPixstoreJp2: return 1;
    default: return 0;
  }
}

ImageOptionSet iopt_get_default(int32_t id) {
  std::lock_guard<std::mutex> lock(g_mutex);
  if (g_keyPath.empty() || !Pixstore_GetFmtInfo(id)) return BuiltInDefaults();
  auto key = reg::Key::Open(g_keyPath);
  if (!key) return BuiltInDefaults();
  auto v = key->GetBinary(ValueName(id), sizeof(ImageOptionSet));
  if (!v) return BuiltInDefaults();
  ImageOptionSet s;
  std::memcpy(&s, v->data(), sizeof s);
  // Clamped again on reading, since the settings can be changed outside StoreDefault.
  return Clamped(s);
}

// Takes no lock itself: the calls that read and store each take it, leaving it free while the
// dialog is open.
ImageOptionSet iopt_Dlg(int32_t id, void* parent, int persist) {
  ImageOptionSet set = iopt_get_default(id);
  if (!iopt_bDlg(id)) return set;
  const DialogRunner run = LoadDialogRunner();
  const PixstoreFmtInfo* info = Pixstore_GetFmtInfo(id);
  if (run && run(id, info ? info->name : u"", parent, set)) {
    set = Clamped(set);
    // The result is ignored: the user's choice is returned even when it could not be stored.
    if (persist) StoreDefault(id, set);
  }
  return set;
}

}  // extern "C"
