// Model table, enumeration and opening by id.
#include "sdk/core/model_table.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <mutex>

#ifdef VEXOLAR_HAVE_USB
#include "sdk/core/usb/usb_backend.h"
#endif

// The model factories live with the models; a model that is not built into
// the library leaves its entry without a factory (it opens nothing).
IVexolar* CreateVarnA(const char16_t*, const char16_t*, uint8_t, const CameraModelRecord*) __attribute__((weak));
IVexolar* CreateVarnB(const char16_t*, const char16_t*, uint8_t, const CameraModelRecord*) __attribute__((weak));
IVexolar* CreateVarnC(const char16_t*, const char16_t*, uint8_t, const CameraModelRecord*) __attribute__((weak));
IVexolar* CreateTrelkA(const char16_t*, const char16_t*, uint8_t, const CameraModelRecord*) __attribute__((weak));
IVexolar* CreateTrelkB(const char16_t*, const char16_t*, uint8_t, const CameraModelRecord*) __attribute__((weak));
IVexolar* CreateDuskoA(const char16_t*, const char16_t*, uint8_t, const CameraModelRecord*) __attribute__((weak));

namespace {

// Constant source for one model: the ids go to the table entry, the rest to a model record. Unused
// ids and resolutions are 0.
struct ModelData {
  uint16_t ids[3];
  const char16_t* name;
  uint32_t flags;
  uint32_t maxSpeed;
  uint32_t previewCount;
  uint32_t stillCount;
  uint32_t res[3][2];
};

// The position matters: row N is read by RegisterEntry<N>, so rows here and in g_modelTable must
// stay in step. Rows may share a name, as the two TrelkA rows do, and still differ in id and
// flags.
constexpr ModelData kModels[kModelCount] = {
    {{0x6130, 0, 0}, u"VarnA", 0x1, 1, 3, 0, {{1280, 1024}, {640, 512}, {320, 256}}},
    {{0x6310, 0, 0}, u"VarnB", 0x9, 5, 3, 3, {{2048, 1536}, {1024, 768}, {680, 510}}},
    {{0x6510, 0x6512, 0}, u"VarnC", 0x29, 6, 3, 3, {{2592, 1944}, {1280, 960}, {640, 480}}},
    {{0x4008, 0, 0}, u"TrelkA", 0x1004041, 2, 2, 0, {{2048, 1536}, {1920, 1080}, {0, 0}}},
    {{0x4009, 0, 0}, u"TrelkA", 0x1004101, 2, 2, 0, {{2048, 1536}, {1920, 1080}, {0, 0}}},
    {{0x4002, 0, 0}, u"TrelkB", 0x1002041, 2, 2, 2, {{4000, 3000}, {2048, 1080}, {0, 0}}},
    {{0x4003, 0, 0}, u"TrelkB", 0x1002101, 2, 2, 2, {{4000, 3000}, {2048, 1080}, {0, 0}}},
    {{0x10FE, 0, 0}, u"DuskoA", 0x482209, 2, 1, 0, {{1920, 1080}, {0, 0}, {0, 0}}},
};

// Fills the entry's ids, then claims the first record whose name is still null; a set name is what
// marks a record as taken. With no free record, outModel is left as it was.
void Register(int which, ModelTableEntry* entry, const CameraModelRecord** outModel, CameraModelRecord* records,
              int count) {
  const ModelData& d = kModels[which];
  for (int i = 0; i < 3; ++i) entry->productIds[i] = d.ids[i];
  for (int i = 0; i < count; ++i) {
    CameraModelRecord& r = records[i];
    if (r.name) continue;
    *outModel = &r;
    r.name = d.name;
    r.flags = d.flags;
    r.maxSpeed = d.maxSpeed;
    r.previewCount = d.previewCount;
    r.stillCount = d.stillCount;
    std::memset(r.res, 0, sizeof r.res);
    for (uint32_t k = 0; k < d.previewCount && k < 3; ++k) {
      r.res[k][0] = d.res[k][0];
      r.res[k][1] = d.res[k][1];
    }
    return;
  }
}

// Turns a row number into a plain function of the ModelRegister signature, which has no parameter
// for the row.
template <int N>
void RegisterEntry(ModelTableEntry* e, const CameraModelRecord** m, CameraModelRecord* r, int c) {
  Register(N, e, m, r, c);
}

std::vector<AttachedCamera> TransportLister() {
  std::vector<AttachedCamera> out;
#ifdef VEXOLAR_HAVE_USB
  for (const UsbDeviceInfo& info : ListUsbCameras()) {
    // The id is parsed here and only its numbers are kept: no text from the
    // device list reaches the open path.
    std::u16string wide(info.id.begin(), info.id.end());
    unsigned number = 0;
    uint16_t pid = 0;
    if (!ParseKernelId(wide.c_str(), &number, &pid) || pid != info.productId) continue;
    out.push_back({info.vendorId, info.productId, number});
  }
#endif
  return out;
}

// Null selects TransportLister; EnumCameras loads the pointer once per call.
std::atomic<CameraLister> g_lister{nullptr};

// Writes after the text already in dst, so the buffer must hold a terminated string, possibly
// empty. Text that does not fit is cut, leaving room for the terminator. The capacity counts
// characters, not bytes.
void AppendAscii(char16_t* dst, size_t capacity, const char* text) {
  size_t n = 0;
  while (n < capacity && dst[n]) ++n;
  for (; *text && n + 1 < capacity; ++text) dst[n++] = static_cast<char16_t>(*text);
  if (n < capacity) dst[n] = 0;
}

// Reads exactly four hex digits of either case. The cursor and the output change only on success,
// and a terminator counts as a non-digit, so a short string is never read past its end.
bool ParseHex4(const char16_t*& p, uint16_t* out) {
  uint32_t v = 0;
  for (int i = 0; i < 4; ++i) {
    char16_t c = p[i];
    uint32_t d;
    if (c >= u'0' && c <= u'9') {
      d = c - u'0';
    } else if (c >= u'a' && c <= u'f') {
      d = c - u'a' + 10;
    } else if (c >= u'A' && c <= u'F') {
      d = c - u'A' + 10;
    } else {
      return false;
    }
    v = v * 16 + d;
  }
  p += 4;
  *out = static_cast<uint16_t>(v);
  return true;
}

// Moves the cursor past the text only on a full, case-sensitive match; otherwise p stays where it
// was.
bool MatchText(const char16_t*& p, const char* text) {
  const char16_t* q = p;
  for (; *text; ++text, ++q) {
    if (*q != static_cast<char16_t>(*text)) return false;
  }
  p = q;
  return true;
}

}  // namespace

// Ids and model pointers are empty until RegisterModels has run, so lookups call it first. A
// factory can be null here because its symbol is weak.
ModelTableEntry g_modelTable[kModelCount] = {
    {{0, 0, 0}, CreateVarnA, RegisterEntry<0>, nullptr},  {{0, 0, 0}, CreateVarnB, RegisterEntry<1>, nullptr},
    {{0, 0, 0}, CreateVarnC, RegisterEntry<2>, nullptr},  {{0, 0, 0}, CreateTrelkA, RegisterEntry<3>, nullptr},
    {{0, 0, 0}, CreateTrelkA, RegisterEntry<4>, nullptr}, {{0, 0, 0}, CreateTrelkB, RegisterEntry<5>, nullptr},
    {{0, 0, 0}, CreateTrelkB, RegisterEntry<6>, nullptr}, {{0, 0, 0}, CreateDuskoA, RegisterEntry<7>, nullptr},
};
CameraModelRecord g_modelRecords[kModelCount] = {};

void RegisterModels() {
  static std::once_flag once;
  std::call_once(once, [] {
    for (auto& e : g_modelTable) {
      if (e.registerModel) e.registerModel(&e, &e.model, g_modelRecords, kModelCount);
    }
  });
}

ModelTableEntry* FindModelByProductId(uint16_t productId) {
  // Zero pads the unused id slots, so it must not count as a match.
  if (productId == 0) return nullptr;
  RegisterModels();
  for (auto& e : g_modelTable) {
    for (uint16_t id : e.productIds) {
      if (id != 0 && id == productId) return &e;
    }
  }
  return nullptr;
}

void SetCameraLister(CameraLister lister) { g_lister.store(lister); }

// Accepts a number from 0 to 7, a dash and four hex digits: "3-6310" gives number 3 and product id
// 0x6310. The outputs are written only on success.
bool ParseKernelId(const char16_t* id, unsigned* number, uint16_t* productId) {
  if (!id) return false;
  const char16_t* p = id;
  if (*p < u'0' || *p > u'9') return false;
  unsigned n = 0;
  while (*p >= u'0' && *p <= u'9') {
    n = n * 10 + static_cast<unsigned>(*p - u'0');
    // Checked after each digit, so a long run of digits is refused before n can overflow.
    if (n > 7) return false;
    ++p;
  }
  if (*p++ != u'-') return false;
  uint16_t pid = 0;
  if (!ParseHex4(p, &pid) || *p != 0) return false;
  *number = n;
  *productId = pid;
  return true;
}

// Takes the prefix in all lower or all upper case, while the hex digits may be of either. Matching
// ends after the product id; what follows in the path is not looked at.
bool ParseWinUsbId(const char16_t* id, uint16_t* vendorId, uint16_t* productId) {
  if (!id) return false;
  for (const char* prefix : {"\\\\?\\usb#vid_", "\\\\?\\USB#VID_"}) {
    const char16_t* p = id;
    if (!MatchText(p, prefix)) continue;
    uint16_t vid = 0;
    uint16_t pid = 0;
    // Index 4 is the first letter after the leading "\\?\", so it tells which spelling matched and
    // the pid part must follow in the same case.
    bool lower = prefix[4] == 'u';
    if (!ParseHex4(p, &vid) || !MatchText(p, lower ? "&pid_" : "&PID_") || !ParseHex4(p, &pid)) continue;
    *vendorId = vid;
    *productId = pid;
    return true;
  }
  return false;
}

// Results follow the table, then the entry's ids, then the camera number, whatever order the
// lister returned. A camera listed twice still gives one entry, because the list is only searched
// for a match.
unsigned EnumCameras(CameraEnumEntry* out, unsigned capacity) {
  RegisterModels();
  CameraLister lister = g_lister.load();
  std::vector<AttachedCamera> attached = lister ? lister() : TransportLister();
  std::vector<CameraEnumEntry> found;
  for (const auto& e : g_modelTable) {
    if (!e.model) continue;
    for (uint16_t pid : e.productIds) {
      if (pid == 0) continue;
      for (unsigned number = 0; number < 8; ++number) {
        bool present = false;
        for (const auto& a : attached) {
          if (a.vendorId == kVexolarVendorId && a.productId == pid && a.number == number) present = true;
        }
        // A product id shared by two entries is listed under the first only.
        if (!present || FindModelByProductId(pid) != &e) continue;
        // Zeroing the entry terminates the copied name and gives AppendAscii an empty id to append
        // to.
        CameraEnumEntry entry{};
        size_t k = 0;
        for (const char16_t* s = e.model->name; s && *s && k + 1 < 64; ++s) entry.displayName[k++] = *s;
        char id[32];
        // This is the form ParseKernelId reads, so a listed id can be handed to OpenCameraById:
        // number 1 of product 0x6310 becomes "1-6310".
        std::snprintf(id, sizeof id, "%u-%04x", number, pid);
        AppendAscii(entry.id, 64, id);
        entry.model = e.model;
        found.push_back(entry);
      }
    }
  }
  if (found.size() > 1) {
    // Compares the model names, not displayName, which already carries a suffix for the entries
    // handled earlier. Two TrelkA cameras with different product ids therefore become "TrelkA #1"
    // and "TrelkA #2".
    auto sameName = [](const CameraEnumEntry& a, const CameraEnumEntry& b) {
      return a.model && b.model && std::u16string_view(a.model->name) == std::u16string_view(b.model->name);
    };
    for (size_t i = 0; i < found.size(); ++i) {
      unsigned earlier = 0;
      bool dup = false;
      for (size_t j = 0; j < found.size(); ++j) {
        if (j == i || !sameName(found[i], found[j])) continue;
        dup = true;
        if (j < i) ++earlier;
      }
      if (dup) {
        char suffix[16];
        std::snprintf(suffix, sizeof suffix, " #%u", earlier + 1);
        AppendAscii(found[i].displayName, 64, suffix);
      }
    }
  }
  // Clipped after the numbering, so a "#1" can appear although its namesake did not fit. The
  // clipped count is returned even when out is null.
  unsigned count = static_cast<unsigned>(found.size() < capacity ? found.size() : capacity);
  if (out) {
    for (unsigned i = 0; i < count; ++i) out[i] = found[i];
  }
  return count;
}

IVexolar* OpenCameraById(const char16_t* text) {
  if (!text || !text[0]) return nullptr;
  const char16_t* registryBase = nullptr;
  uint8_t wbMode = 1;
  static const char16_t kBase[] = u"Software\\Quindar\\capi";
  // One optional leading character sets the registry base and white-balance mode: '$' gives base
  // and 0, '!' base and 1, '@' no base and 0. Without one it is no base and 1.
  switch (text[0]) {
    case u'$': registryBase = kBase; wbMode = 0; ++text; break;
    case u'!': registryBase = kBase; wbMode = 1; ++text; break;
    case u'@': registryBase = nullptr; wbMode = 0; ++text; break;
    default: break;
  }
  uint16_t pid = 0;
  char id[64];
  if (text[0] == u'\\') {
    uint16_t vid = 0;
    if (!ParseWinUsbId(text, &vid, &pid) || vid != kVexolarVendorId) return nullptr;
    // Only the vendor and product ids survive; the rest of the caller's path is dropped.
    std::snprintf(id, sizeof id, "\\\\?\\usb#vid_%04x&pid_%04x", vid, pid);
  } else {
    unsigned number = 0;
    if (!ParseKernelId(text, &number, &pid)) return nullptr;
    // Rebuilt from the parsed numbers, so the device layer sees only ids of
    // the form it expects.
    std::snprintf(id, sizeof id, "%u-%04x", number, pid);
  }
  ModelTableEntry* e = FindModelByProductId(pid);
  // A known product id can still have no factory, when its model is not linked in.
  if (!e || !e->factory) return nullptr;
  char16_t wide[64] = {};
  AppendAscii(wide, 64, id);
  // Construction may throw; callers get null, as for any other failure.
  try {
    return e->factory(wide, registryBase, wbMode, e->model);
  } catch (...) {
    return nullptr;
  }
}

IVexolar* OpenFirstCamera(char16_t prefix) {
  CameraEnumEntry entries[VEXOLAR_MAX_ENUM];
  unsigned count = EnumCameras(entries, VEXOLAR_MAX_ENUM);
  if (count == 0) return nullptr;
  if (!prefix) return OpenCameraById(entries[0].id);
  // Room for the prefix, up to 64 id characters and a terminator. The initializer zeroes the rest,
  // so the loop need not end the string: '@' and "0-6130" give "@0-6130".
  char16_t id[66] = {prefix};
  for (size_t i = 0; i < 64 && entries[0].id[i]; ++i) id[i + 1] = entries[0].id[i];
  return OpenCameraById(id);
}
