// The overlay settings store: the marker and text overlay records and the
// "capture with marker" flag, kept in memory and, once marker_init has run,
// in the user's settings.
#include "platform/framix/marker_store.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <string>

#include "platform/registry/registry.h"

namespace framix {

// Keeps one process-wide copy of the overlay records and the capture flag behind a mutex, and
// writes changes through to the registry while a key path is set. marker_init puts that copy back
// to the defaults, then replaces each value whose stored form is found and decodes. The getters
// answer from memory alone. The setters change memory first, so they also take effect before
// marker_init or after marker_fini, when there is no key to write to.
MarkerGeoRecord DefaultMarkerGeo() {
  MarkerGeoRecord r{};
  r.type = 1;            // a cross
  r.colour = 0x0000FF;   // red, the page's automatic colour
  r.value1 = 20;
  r.value2 = 20;
  r.value3 = 20;
  r.value4 = 20;
  return r;
}

MarkerTxtRecord DefaultMarkerTxt() {
  MarkerTxtRecord r{};
  r.position = 1;  // left top
  r.fontSize = 2;
  r.scaleColour = 0x00FFFF;
  r.dateColour = 0x00FFFF;
  r.clarityColour = 0xFF0000;
  return r;
}

namespace {
int32_t Clamp(int32_t v, int32_t lo, int32_t hi) { return std::clamp(v, lo, hi); }
}  // namespace

std::optional<MarkerGeoRecord> DecodeMarkerGeo(const uint8_t* data, size_t size) {
  // The size must match exactly because the copy below fills the whole record; a shorter blob
  // would be read past its end.
  if (!data || size != sizeof(MarkerGeoRecord)) return std::nullopt;
  MarkerGeoRecord r;
  std::memcpy(&r, data, sizeof r);
  // Out-of-range values are pulled to the nearest bound instead of failing the record: a stored 9
  // becomes 5, a stored -3 becomes 0.
  r.type = Clamp(r.type, 0, 5);
  r.colour &= 0x00FFFFFF;
  r.flags &= 1;
  return r;
}

std::optional<MarkerTxtRecord> DecodeMarkerTxt(const uint8_t* data, size_t size) {
  if (!data || size != sizeof(MarkerTxtRecord)) return std::nullopt;
  MarkerTxtRecord r;
  std::memcpy(&r, data, sizeof r);
  // Positions start at 1, so a stored 0 becomes 1.
  r.position = Clamp(r.position, 1, 4);
  r.fontSize = Clamp(r.fontSize, 0, 4);
  r.fontWeight = Clamp(r.fontWeight, 0, 2);
  r.background = Clamp(r.background, 0, 2);
  r.dateTime = Clamp(r.dateTime, 0, 3);
  r.showScale = r.showScale != 0;
  r.showMagnification = r.showMagnification != 0;
  r.showClarity = r.showClarity != 0;
  r.scaleColour &= 0x00FFFFFF;
  r.dateColour &= 0x00FFFFFF;
  r.clarityColour &= 0x00FFFFFF;
  return r;
}

}  // namespace framix

namespace {

struct MarkerState {
  std::string keyPath;  // empty: not open
  MarkerGeoRecord geo = framix::DefaultMarkerGeo();
  MarkerTxtRecord txt = framix::DefaultMarkerTxt();
  int captureAfter = 0;
};

std::mutex g_mutex;
MarkerState g_state;

bool ValidName(const char* s) {
  if (!s || !*s) return false;
  for (const char* p = s; *p; ++p) {
    // A backslash would add a level to the key path. Without the cast, bytes from 0x80 up, as in
    // UTF-8 names, would be negative where char is signed and be refused as control characters.
    if (*p == '\\' || static_cast<unsigned char>(*p) < 0x20) return false;
  }
  return true;
}

// The caller must hold g_mutex, since the path is read here. Null while no path is set, which
// makes the callers skip storage.
std::unique_ptr<reg::Key> OpenKeyLocked(bool create) {
  if (g_state.keyPath.empty()) return nullptr;
  return create ? reg::Key::Create(g_state.keyPath) : reg::Key::Open(g_state.keyPath);
}

}  // namespace

extern "C" {

int marker_init(uintptr_t root, const char* company, const char* application) {
  if (root != kFramixCurrentUser || !ValidName(company) || !ValidName(application)) return 0;
  std::lock_guard lock(g_mutex);
  // A repeated call must not carry values over from the previous key.
  g_state = MarkerState{};
  g_state.keyPath = std::string("Software\\") + company + "\\" + application + "\\marker";
  if (auto key = OpenKeyLocked(false)) {
    if (auto v = key->GetBinary(framix::kMarkerGeoValue)) {
      if (auto r = framix::DecodeMarkerGeo(v->data(), v->size())) g_state.geo = *r;
    }
    if (auto v = key->GetBinary(framix::kMarkerTxtValue)) {
      if (auto r = framix::DecodeMarkerTxt(v->data(), v->size())) g_state.txt = *r;
    }
    if (auto v = key->GetDword(framix::kCaptureAfterValue)) g_state.captureAfter = *v != 0;
  }
  return 1;
}

void marker_fini(void) {
  std::lock_guard lock(g_mutex);
  // Only the path goes: the getters still return the last values.
  g_state.keyPath.clear();
}

MarkerGeoRecord marker_get_markergeo(void) {
  std::lock_guard lock(g_mutex);
  return g_state.geo;
}

void marker_set_markergeo(const MarkerGeoRecord* record) {
  if (!record) return;
  std::lock_guard lock(g_mutex);
  g_state.geo = *record;
  if (auto key = OpenKeyLocked(true)) key->SetBinary(framix::kMarkerGeoValue, record, sizeof *record);
}

MarkerTxtRecord marker_get_markertxt(void) {
  std::lock_guard lock(g_mutex);
  return g_state.txt;
}

void marker_set_markertxt(const MarkerTxtRecord* record) {
  if (!record) return;
  std::lock_guard lock(g_mutex);
  g_state.txt = *record;
  if (auto key = OpenKeyLocked(true)) key->SetBinary(framix::kMarkerTxtValue, record, sizeof *record);
}

int marker_get_captureafter(void) {
  std::lock_guard lock(g_mutex);
  return g_state.captureAfter;
}

void marker_set_captureafter(int flag) {
  std::lock_guard lock(g_mutex);
  g_state.captureAfter = flag != 0;
  if (auto key = OpenKeyLocked(true)) key->SetDword(framix::kCaptureAfterValue, flag != 0);
}

}  // extern "C"
