/*
 * Keeps a heap copy of the devices the capture engine reports and tells the caller whether an
 * enumeration changed it. Each run records the old texts, frees the old list, asks the engine with
 * or without a filter, copies the result with configured names put in, and hands the engine's
 * array back. Pointers from Devices() and At() end with the next enumeration, while menu records
 * are separate copies that outlive it.
 */
#include "app/services/camera_list.h"

#include <cstdlib>
#include <cstring>

#include "platform/framix/wide_text.h"

namespace {

// Returns a malloc'd copy with an end mark, or null when malloc fails. An empty text still gives
// an allocated one-unit string, so callers can take null to mean out of memory.
char16_t* HeapCopy(std::u16string_view s) {
  auto* p = static_cast<char16_t*>(std::malloc((s.size() + 1) * sizeof(char16_t)));
  if (!p) return nullptr;
  // An empty view may hold a null pointer, which memcpy must not get even for zero bytes.
  if (!s.empty()) std::memcpy(p, s.data(), s.size() * sizeof(char16_t));
  p[s.size()] = 0;
  return p;
}

// The list as the change test sees it: each entry's id, then its name, null
// texts left out.
std::vector<std::u16string> Texts(const CaptureDeviceEntry* devices, size_t count) {
  // The kind is not among the texts, so a change of kind alone does not count as a change.
  std::vector<std::u16string> out;
  for (size_t i = 0; i < count; ++i) {
    if (devices[i].id) out.emplace_back(devices[i].id);
    if (devices[i].name) out.emplace_back(devices[i].name);
  }
  return out;
}

}  // namespace

CaptureDeviceList::CaptureDeviceList()
    : CaptureDeviceList([](const char16_t* filter, int astronomy) { return framix_enum_device(filter, astronomy, nullptr); },
                        [](CaptureDeviceEntry* a) { framix_free_dsvi(a); }) {}

CaptureDeviceList::CaptureDeviceList(EnumerateFn enumerate, FreeFn free)
    : enumerate_(std::move(enumerate)), free_(std::move(free)) {}

CaptureDeviceList::~CaptureDeviceList() { FreeList(); }

void CaptureDeviceList::FreeList() {
  if (devices_) {
    for (size_t i = 0; i < count_; ++i) {
      std::free(devices_[i].id);
      std::free(devices_[i].name);
    }
    std::free(devices_);
  }
  devices_ = nullptr;
  count_ = 0;
}

std::u16string CaptureDeviceList::BuildDeviceFilter(const std::vector<WdmCameraEntry>& table) {
  if (table.empty()) return {};
  std::u16string f = u"usb#";
  for (size_t i = 0; i < table.size(); ++i) {
    if (i) f += u"|";
    f += u"(" + framix::WideFromUtf8(table[i].pidvid) + u")";
  }
  f += u".*\\\\global";
  return f;
}

bool CaptureDeviceList::EnumerateCameras() {
  const std::vector<std::u16string> before = Texts(devices_, count_);
  FreeList();

  std::u16string filter;
  if (deviceFilterEnabled_ && !wdmCameras_.empty()) filter = BuildDeviceFilter(wdmCameras_);

  CaptureDeviceEntry* found = enumerate_ ? enumerate_(filter.empty() ? nullptr : filter.c_str(), astronomy_) : nullptr;
  size_t n = 0;
  while (found && found[n].id) ++n;
  if (n > 0) {
    // The zeroed extra entry is the null-id end mark that Devices() promises; zeroed fields also
    // let FreeList run on a half-filled entry.
    auto* list = static_cast<CaptureDeviceEntry*>(std::calloc(n + 1, sizeof(CaptureDeviceEntry)));
    if (list) {
      // Pidvids as wide texts, once.
      std::vector<std::u16string> pidvids;
      pidvids.reserve(wdmCameras_.size());
      for (const auto& e : wdmCameras_) pidvids.push_back(framix::WideFromUtf8(e.pidvid));
      bool ok = true;
      for (size_t i = 0; i < n && ok; ++i) {
        const CaptureDeviceEntry& src = found[i];
        std::u16string_view id(src.id);
        std::u16string name = src.name ? std::u16string(src.name) : std::u16string();
        // The first named table entry whose pidvid occurs in the id replaces the engine's name.
        // Unnamed entries are passed over, so a later named one can still match, unlike in
        // LookupWdmCamera.
        if (src.kind == kCameraKindDirectShow) {
          for (size_t k = 0; k < wdmCameras_.size(); ++k) {
            const auto& configured = wdmCameras_[k].name;
            if (configured && !configured->empty() && id.find(pidvids[k]) != std::u16string_view::npos) {
              name = framix::WideFromUtf8(*configured);
              break;
            }
          }
        }
        list[i].id = HeapCopy(id);
        list[i].name = (src.name || name.size()) ? HeapCopy(name) : nullptr;
        list[i].kind = src.kind;
        // A null name is a failure only if a name was due; an entry without one from either side
        // keeps null.
        ok = list[i].id && (list[i].name || !(src.name || name.size()));
        // Raised even if this entry's copy failed, so that FreeList releases whichever text was
        // made.
        count_ = i + 1;
      }
      devices_ = list;
      if (!ok) FreeList();  // out of memory: an empty list
    }
  }
  // Comes after the copying, since src and id point into the engine's array.
  if (found && free_) free_(found);

  return Texts(devices_, count_) != before;
}

void CaptureDeviceList::LookupWdmCamera(std::u16string_view path, int32_t* trigger, int32_t* stillmatch,
                                        uint8_t* fbs) const {
  int32_t t = 0, s = 0;
  uint8_t f = 0;
  for (const auto& e : wdmCameras_) {
    if (path.find(framix::WideFromUtf8(e.pidvid)) != std::u16string_view::npos) {
      t = e.trigger;
      s = e.stillmatch;
      f = e.fbs;
      break;
    }
  }
  if (trigger) *trigger = t;
  if (stillmatch) *stillmatch = s;
  if (fbs) *fbs = f;
}

CaptureDeviceEntry* CaptureDeviceList::MakeMenuRecord(int command) const {
  if (command < kCameraListFirstCommand || command > kCameraListLastCommand) return nullptr;
  // 31201 gives index 0 and 31230 index 29, so a device past the thirtieth has no command.
  const CaptureDeviceEntry* e = At(static_cast<size_t>(command - kCameraListFirstCommand));
  if (!e) return nullptr;
  if (e->kind == kCameraKindNetwork && e->name && std::u16string_view(e->name).find(u"(!)") != std::u16string_view::npos) {
    return nullptr;
  }
  return CopyCaptureDeviceRecord(*e);
}

CaptureDeviceEntry* CopyCaptureDeviceRecord(const CaptureDeviceEntry& source) {
  if (!source.id) return nullptr;
  auto* r = static_cast<CaptureDeviceEntry*>(std::calloc(1, sizeof(CaptureDeviceEntry)));
  if (!r) return nullptr;
  r->id = HeapCopy(source.id);
  // A missing name becomes an empty text here, so a null r->name below can only mean that memory
  // ran out.
  r->name = HeapCopy(source.name ? std::u16string_view(source.name) : std::u16string_view());
  r->kind = source.kind;
  if (!r->id || !r->name) {
    FreeCaptureDeviceRecord(r);
    return nullptr;
  }
  return r;
}

void FreeCaptureDeviceRecord(CaptureDeviceEntry* record) {
  if (!record) return;
  std::free(record->id);
  std::free(record->name);
  std::free(record);
}

CaptureDeviceList& AppDeviceList() {
  static CaptureDeviceList list;
  return list;
}

bool EnumerateCameras() { return AppDeviceList().EnumerateCameras(); }

void LookupWdmCamera(std::u16string_view path, int32_t* trigger, int32_t* stillmatch, uint8_t* fbs) {
  AppDeviceList().LookupWdmCamera(path, trigger, stillmatch, fbs);
}
