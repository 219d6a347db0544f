// The session calls of the C interface: a table of live sessions by handle
// and thin forwarding to them.
#include <linux/videodev2.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <map>
#include <memory>
#include <mutex>

#include "platform/framix/framix.h"
#include "platform/framix/messages.h"
#include "platform/framix/session.h"
#include "platform/framix/session_table.h"
#include "platform/framix/video_controls.h"
#include "platform/framix/wide_text.h"
#include "platform/registry/registry.h"

namespace framix {

namespace {

// Guards the table and the settings below. It is held just long enough to look up or copy, and
// Session methods are called after it is released, so a slow or re-entrant call cannot block the
// rest of the interface.
std::mutex g_mutex;
std::map<FramixHandle, std::shared_ptr<Session>> g_sessions;
// Counts up from 1, because 0 is the failure result of framix_device and framix_file and Find
// treats it as no session.
FramixHandle g_nextHandle = 1;
// Painter and context are replaced and read as a pair under g_mutex, so a painter is not called
// with another one's context.
FramixPainter g_painter = nullptr;
void* g_painterContext = nullptr;
FramixDialogHost g_dialogs{};
// Kept here as well as in the sessions, so that a session opened later starts with the limit set
// earlier.
uint32_t g_rateLimit = 0;
uint32_t g_rateBaseline = 10;

// Hands out a shared owner, so a session found here stays alive until the caller is done, even if
// framix_stop drops the handle on another thread meanwhile. Zero and unknown handles both give
// null.
std::shared_ptr<Session> Find(FramixHandle h) {
  if (!h) return nullptr;
  std::lock_guard lock(g_mutex);
  auto it = g_sessions.find(h);
  return it == g_sessions.end() ? nullptr : it->second;
}

// The live-stacking sink: `data` carries the handle.
void ShowStackedImage(void* data, int width, int height, int type, const void* pixels) {
  // Looks the handle up anew for each image; once framix_stop has removed the session, the image
  // is dropped.
  if (auto s = Find(reinterpret_cast<FramixHandle>(data))) s->ShowStacked(width, height, type, pixels);
}

// Returns a copy so that the dialog functions run without g_mutex. The mutex is not recursive: a
// dialog that called back into this interface would otherwise block on its own thread.
FramixDialogHost Dialogs() {
  std::lock_guard lock(g_mutex);
  return g_dialogs;
}

// Copies a UTF-8 text into a UTF-16 buffer of `capacity` units (cut to fit).
void CopyWide(const std::string& text, char16_t* buffer, int capacity) {
  // One unit is kept back for the closing zero: a capacity of 32 takes at most 31 units of text.
  // With no room even for the zero, nothing is written.
  if (!buffer || capacity <= 0) return;
  std::u16string w = WideFromUtf8(text);
  const size_t n = std::min(w.size(), size_t(capacity - 1));
  std::memcpy(buffer, w.data(), n * sizeof(char16_t));
  buffer[n] = 0;
}

// Opens a section below the application's settings key. The result can be null, so readers go
// through DwordOr or test it first.
std::unique_ptr<reg::Key> ProfileSection(const std::string& section) {
  const std::string key = SettingsKey();
  if (key.empty()) return nullptr;
  return reg::Key::Open(key + "\\" + section);
}

// The default covers both a missing section and a missing value, which spares callers the
// difference.
uint32_t DwordOr(const reg::Key* key, const char* name, uint32_t def) {
  if (!key) return def;
  auto v = key->GetDword(name);
  return v ? *v : def;
}

// One field of the session's current (or last) recording; 0 without one.
uint32_t RecordField(FramixHandle h, uint32_t RecordStatus::*field) {
  // Recording() returns the status by value, so the field comes from a snapshot; two getters
  // called in a row may see different moments of a running recording.
  auto s = Find(h);
  return s ? s->Recording().*field : 0;
}

}  // namespace

// Taking the rate limit and entering the table happen under one lock. If they were split, a
// framix_set_framerate call in between would miss the new session and leave it with the old limit.
FramixHandle AddSession(std::shared_ptr<Session> session) {
  std::lock_guard lock(g_mutex);
  session->frameRateLimit = g_rateLimit;
  FramixHandle h = g_nextHandle++;
  g_sessions[h] = std::move(session);
  return h;
}

std::shared_ptr<Session> FindSession(FramixHandle h) { return Find(h); }

// Empties the table under the lock but stops the sessions after releasing it. From the swap on
// their handles find nothing, and a thread that calls Find during a slow Stop is not held up.
void StopAllSessions() {
  std::map<FramixHandle, std::shared_ptr<Session>> all;
  {
    std::lock_guard lock(g_mutex);
    all.swap(g_sessions);
  }
  for (auto& [h, s] : all) s->Stop();
}

}  // namespace framix

using framix::Find;

extern "C" {

void framix_put_message_poster(FramixMessagePoster poster) { framix::SetPoster(poster); }

// A null painter also clears the context, so no stale pointer is kept. framix_draw_gdi then
// returns 0.
void framix_put_painter(FramixPainter painter, void* context) {
  std::lock_guard lock(framix::g_mutex);
  framix::g_painter = painter;
  framix::g_painterContext = painter ? context : nullptr;
}

// The struct is copied, so the caller's may go away afterwards, but whatever its context points to
// must outlive the dialogs. Null clears the functions, and the calls that need them then give up.
void framix_put_dialog_host(const FramixDialogHost* host) {
  std::lock_guard lock(framix::g_mutex);
  framix::g_dialogs = host ? *host : FramixDialogHost{};
}

// Makes a session for a device record without starting it; framix_start does that. The result is 0
// for a missing or empty id, for a reserved argument that is not null, and for a kind that has no
// source.
FramixHandle framix_device(uintptr_t frameWindow, uintptr_t viewWindow, const CaptureDeviceEntry* source,
                           void* reserved1, void* reserved2, void* reserved3) {
  if (!source || !source->id || !source->id[0] || reserved1 || reserved2 || reserved3) return 0;
  std::unique_ptr<framix::FrameSource> src = framix::MakeDeviceSource(source->kind, source->id);
  if (!src) return 0;
  auto session = std::make_shared<framix::Session>(frameWindow, viewWindow, source->kind, source->id, std::move(src));
  return framix::AddSession(std::move(session));
}

// Same as framix_device with the fixed kind 4, the file kind of MakeDeviceSource; the path takes
// the place of the device id.
FramixHandle framix_file(uintptr_t frameWindow, uintptr_t viewWindow, const char16_t* path) {
  if (!path || !path[0]) return 0;
  auto session = std::make_shared<framix::Session>(frameWindow, viewWindow, 4, path, framix::MakeDeviceSource(4, path));
  return framix::AddSession(std::move(session));
}

HRESULT framix_start(FramixHandle h, uintptr_t frameWindow, UINT msgStill, int, int) {
  auto s = Find(h);
  if (!s) return E_INVALIDARG;
  return s->Start(frameWindow, msgStill);
}

// The handle is removed before the session stops, so a second call with it does nothing and new
// calls no longer find the session. Stop runs outside the lock, and a call already under way on
// another thread keeps the object alive through its own pointer.
void framix_stop(FramixHandle h) {
  std::shared_ptr<framix::Session> s;
  {
    std::lock_guard lock(framix::g_mutex);
    auto it = framix::g_sessions.find(h);
    if (it == framix::g_sessions.end()) return;
    s = std::move(it->second);
    framix::g_sessions.erase(it);
  }
  s->Stop();
}

// Without an interface id the caller gets the source's own camera object; with one, an interface
// built on the source's controls. Both need a started session.
void* framix_get_interface(FramixHandle h, const GUID* iid) {
  auto s = Find(h);
  if (!s || !s->Started()) return nullptr;
  if (!iid) return s->Source()->CameraObject();
  return framix::MakeDeviceInterface(s->Source()->Controls(), *iid);
}

// An unknown handle also reads as 0, so 0 alone does not prove that the session exists.
int framix_get_state(FramixHandle h) {
  auto s = Find(h);
  return s ? s->State() : 0;
}

HRESULT framix_set_state(FramixHandle h, int state) {
  auto s = Find(h);
  return s ? s->SetState(state) : E_INVALIDARG;
}

int framix_fCapturing(FramixHandle h) {
  auto s = Find(h);
  return s && s->Recording().active;
}

// Counts states 1 and 2 as previewing; 0 and 3 are the ones framix_dfc_capture turns down for lack
// of frames.
int framix_fPreviewing(FramixHandle h) {
  auto s = Find(h);
  return s && (s->State() == 1 || s->State() == 2);
}

int framix_fSource(FramixHandle h) {
  auto s = Find(h);
  return s && s->Started();
}

int framix_fBroadcasting(FramixHandle h) {
  auto s = Find(h);
  return s && s->Broadcasting();
}

int framix_fDialog(FramixHandle h) {
  auto s = Find(h);
  return s && s->Started() && s->Source()->Controls() ? 1 : 0;
}
void framix_notify(FramixHandle, uintptr_t, intptr_t) {}
void framix_pipeline_ocl(FramixHandle, uintptr_t, intptr_t) {}

// Copies the list into malloc memory because it crosses a C interface; the caller owns it and
// returns it through framix_free_capability. The out pointer is nulled before the early returns,
// so an empty list or a failed allocation leaves null with a count of 0. The byte copy requires
// VideoFormatCaps to stay a plain struct.
static int HandOutCaps(const std::vector<VideoFormatCaps>& caps, VideoFormatCaps** list) {
  if (!list) return 0;
  *list = nullptr;
  if (caps.empty()) return 0;
  auto* arr = static_cast<VideoFormatCaps*>(std::malloc(caps.size() * sizeof(VideoFormatCaps)));
  if (!arr) return 0;
  std::memcpy(arr, caps.data(), caps.size() * sizeof(VideoFormatCaps));
  *list = arr;
  return int(caps.size());
}

int framix_get_capability(FramixHandle h, VideoFormatCaps** list) {
  auto s = Find(h);
  // Goes through HandOutCaps even without a started session, so that the caller's pointer is
  // nulled here too.
  if (!s || !s->Started()) return HandOutCaps({}, list);
  return HandOutCaps(s->Source()->Capabilities(), list);
}

int framix_get_stillimage_capability(FramixHandle h, VideoFormatCaps** list) {
  auto s = Find(h);
  if (!s || !s->Started()) return HandOutCaps({}, list);
  return HandOutCaps(s->Source()->StillCapabilities(), list);
}

// Must stay the counterpart of the malloc in HandOutCaps. Null is allowed, as free ignores it.
void framix_free_capability(VideoFormatCaps* list) { std::free(list); }

int framix_has_stillimage(FramixHandle h) {
  auto s = Find(h);
  return s && s->Started() && !s->Source()->StillCapabilities().empty();
}

// E_INVALIDARG means a bad handle or pointer, E_FAIL a valid session that has no size to report.
HRESULT framix_video_size(FramixHandle h, int* width, int* height) {
  auto s = Find(h);
  if (!s || !width || !height) return E_INVALIDARG;
  return s->VideoSize(width, height) ? S_OK : E_FAIL;
}

HRESULT framix_stillimage_size(FramixHandle h, int* width, int* height) {
  auto s = Find(h);
  if (!s || !width || !height || !s->Started()) return E_INVALIDARG;
  return s->Source()->StillSize(width, height) ? S_OK : E_FAIL;
}

HRESULT framix_set_esize(FramixHandle h, uint32_t value, int still) {
  auto s = Find(h);
  if (!s || !s->Started()) return E_INVALIDARG;
  return s->Source()->SetSize(value, still != 0);
}

// Both texts are emptied before any check, so a caller that ignores a bad handle still reads
// terminated strings. The rate has one decimal: 29.97 is shown as 30.0.
void framix_get_property(FramixHandle h, char16_t frames[32], char16_t rate[32]) {
  if (frames) frames[0] = 0;
  if (rate) rate[0] = 0;
  auto s = Find(h);
  if (!s || !s->Started() || !frames || !rate) return;
  char buf[32];
  std::snprintf(buf, sizeof buf, "%llu", static_cast<unsigned long long>(s->FramesShown()));
  framix::CopyWide(buf, frames, 32);
  std::snprintf(buf, sizeof buf, "%.1f", s->MeasuredFrameRate());
  framix::CopyWide(buf, rate, 32);
}

void framix_view_property(FramixHandle h, uintptr_t owner) {
  auto s = Find(h);
  const FramixDialogHost d = framix::Dialogs();
  if (!s || !d.showProperties) return;
  int w = 0, hh = 0;
  s->VideoSize(&w, &hh);
  char buf[160];
  // Collects lines that are each closed by a zero, so the text holds zeros inside and must not be
  // handled as one C string.
  std::u16string lines;
  auto add = [&](const std::string& line) {
    lines += framix::WideFromUtf8(line);
    lines.push_back(0);
  };
  add("Source: " + framix::Utf8FromWide(s->Id()));
  std::snprintf(buf, sizeof buf, "Size: %d x %d", w, hh);
  add(buf);
  std::snprintf(buf, sizeof buf, "Frame rate: %.1f", s->MeasuredFrameRate());
  add(buf);
  FramixFrameStats st{};
  s->Display().Stats(&st);
  std::snprintf(buf, sizeof buf, "Frames: %llu delivered, %llu shown, %llu dropped",
                static_cast<unsigned long long>(st.delivered), static_cast<unsigned long long>(st.painted),
                static_cast<unsigned long long>(st.dropped));
  add(buf);
  // The extra zero forms an empty line that marks the end of the list for the dialog. The buffer
  // lives only until this function returns, so the dialog has to copy what it wants to keep.
  lines.push_back(0);
  d.showProperties(d.context, owner, lines.c_str());
}

HRESULT framix_dialog(FramixHandle, int) { return E_NOTIMPL; }

// Shares ownership of the controls, so they outlive the session pointer released on return. Null
// for an unknown or not started session, and for a source without controls.
static std::shared_ptr<framix::DeviceControls> ControlsOf(FramixHandle h) {
  auto s = Find(h);
  return s && s->Started() ? s->Source()->Controls() : nullptr;
}

// Returns the full number of controls, however many fit: with 5 controls and a capacity of 3,
// three are written and 5 is returned. A null list therefore serves to ask for the size first.
int framix_list_controls(FramixHandle h, FramixControlInfo* list, int capacity) {
  auto c = ControlsOf(h);
  if (!c) return 0;
  const auto all = c->Query();
  for (size_t i = 0; list && i < all.size() && int(i) < capacity; ++i) {
    const auto& x = all[i];
    FramixControlInfo info{};
    info.id = x.id;
    info.type = x.type;
    info.minimum = x.minimum;
    info.maximum = x.maximum;
    info.step = x.step;
    info.defaultValue = x.defaultValue;
    info.flags = x.flags;
    // Copies one byte less than the field holds; the rest was zeroed with info, so a cut name is
    // still terminated.
    std::strncpy(info.name, x.name.c_str(), sizeof info.name - 1);
    list[i] = info;
  }
  return int(all.size());
}

// Looks the value up in the control's menu, which may have gaps, so a 0 for one value does not
// mean that the menu ends there. The name is optional; without a buffer the call just tells
// whether the item exists.
int framix_control_item(FramixHandle h, uint32_t id, int32_t value, char* name, int capacity) {
  auto c = ControlsOf(h);
  auto control = c ? c->Find(id) : std::nullopt;
  if (!control) return 0;
  for (const auto& [v, text] : control->menu) {
    if (v != value) continue;
    if (name && capacity > 0) {
      const size_t n = std::min(text.size(), size_t(capacity - 1));
      std::memcpy(name, text.data(), n);
      name[n] = 0;
    }
    return 1;
  }
  return 0;
}

int framix_get_control(FramixHandle h, uint32_t id, int32_t* value) {
  auto c = ControlsOf(h);
  return c && value && c->Find(id) && c->Get(id, value) ? 1 : 0;
}

// Refuses unknown ids, values out of range and controls flagged read-only or disabled before the
// device is touched. The step and the inactive flag are not checked here and are left to Set.
int framix_set_control(FramixHandle h, uint32_t id, int32_t value) {
  auto c = ControlsOf(h);
  auto control = c ? c->Find(id) : std::nullopt;
  if (!control || value < control->minimum || value > control->maximum ||
      (control->flags & (V4L2_CTRL_FLAG_READ_ONLY | V4L2_CTRL_FLAG_DISABLED))) {
    return 0;
  }
  return c->Set(id, value) ? 1 : 0;
}

void framix_get_framerate(uint32_t* limit, uint32_t* baseline) {
  std::lock_guard lock(framix::g_mutex);
  if (limit) *limit = framix::g_rateLimit;
  if (baseline) *baseline = framix::g_rateBaseline;
}

// Clamps first, then hands the limit to the live sessions: 100 and 5 are stored as 63 and 10.
// Doing both under g_mutex keeps a session that is being added from ending up with an outdated
// limit.
void framix_set_framerate(uint32_t limit, uint32_t baseline) {
  std::lock_guard lock(framix::g_mutex);
  framix::g_rateLimit = std::min<uint32_t>(limit, 63);
  framix::g_rateBaseline = std::clamp<uint32_t>(baseline, 10, 200);
  for (auto& [h, s] : framix::g_sessions) s->frameRateLimit = framix::g_rateLimit;
}

// Points outside the picture are skipped and the samples packed together. If the second of three
// points lies outside, samples 0 and 1 belong to points 0 and 2 and the result is 2. The result is
// -1 for bad arguments or when no frame can be locked.
int framix_get_pixel(FramixHandle h, const POINT* points, int count, COLORREF* samples) {
  auto s = Find(h);
  if (!s || !points || !samples || count < 0) return -1;
  FramixFrameView v{};
  if (!s->Display().Lock(&v)) return -1;
  int n = 0;
  for (int i = 0; i < count; ++i) {
    const POINT p = points[i];
    if (p.x < 0 || p.y < 0 || p.x >= v.width || p.y >= v.height) continue;
    // Rows are stride bytes apart and pixels 3 bytes: with a stride of 1920, point (2, 1) is at
    // offset 1926.
    const uint8_t* px = v.rgb + size_t(p.y) * size_t(v.stride) + size_t(p.x) * 3;
    // A COLORREF has red in its lowest byte, so the bytes 0x10, 0x20, 0x30 become 0x302010.
    samples[n++] = COLORREF(px[0]) | COLORREF(px[1]) << 8 | COLORREF(px[2]) << 16;
  }
  s->Display().Unlock();
  return n;
}

// The painter is copied out under g_mutex and called without it, but the display buffer stays
// locked while it paints, so the view is valid just for the duration of that call.
int framix_draw_gdi(FramixHandle h, void* dc, const RECT* dest, int, int) {
  auto s = Find(h);
  FramixPainter painter;
  void* context;
  {
    std::lock_guard lock(framix::g_mutex);
    painter = framix::g_painter;
    context = framix::g_painterContext;
  }
  if (!s || !painter || !dest) return 0;
  FramixFrameView v{};
  if (!s->Display().Lock(&v)) return 0;
  painter(context, dc, dest, &v);
  s->Display().Unlock();
  return 1;
}

int framix_draw_buffered(FramixHandle) { return 0; }

// After a result of 1 the frame stays locked until framix_frame_unlock. Unlock before framix_stop,
// since afterwards the handle no longer leads to the buffer.
int framix_frame_lock(FramixHandle h, FramixFrameView* frame) {
  auto s = Find(h);
  return s && frame && s->Display().Lock(frame);
}

void framix_frame_unlock(FramixHandle h) {
  if (auto s = Find(h)) s->Display().Unlock();
}

void framix_frame_ack(FramixHandle h) {
  if (auto s = Find(h)) s->Display().Ack();
}

int framix_get_stats(FramixHandle h, FramixFrameStats* stats) {
  auto s = Find(h);
  if (!s || !stats) return 0;
  s->Display().Stats(stats);
  return 1;
}

int framix_can_grabber(FramixHandle h, int mode) {
  auto s = Find(h);
  return s && s->CanGrab(mode);
}

int framix_can_grabber_stillimage(FramixHandle h) {
  auto s = Find(h);
  return s && s->Started() && s->State() == 1;
}

int framix_grabber(FramixHandle h, BITMAPINFOHEADER* dib, int mode, int still, int left, int top, int right,
                   int bottom) {
  auto s = Find(h);
  return s && s->Grab(dib, mode, still != 0, left, top, right, bottom);
}

int framix_grabber_stillimage(FramixHandle h) {
  auto s = Find(h);
  return s && s->RequestStill();
}

// Only formats 0 and 1 are let through; others are refused with the current format unchanged.
HRESULT framix_put_Capture(FramixHandle h, int format) {
  auto s = Find(h);
  if (!s || (format != 0 && format != 1)) return E_INVALIDARG;
  s->SetCaptureFormat(format);
  return S_OK;
}

HRESULT framix_put_Trigger(FramixHandle h, int mode, int) {
  auto s = Find(h);
  return s && mode >= 0 && mode <= 2 ? S_OK : E_INVALIDARG;
}

HRESULT framix_start_capture_astro(FramixHandle h, const char16_t* path, uint32_t timeLimit, uint32_t frameLimit) {
  auto s = Find(h);
  if (!s || !path || !path[0]) return E_INVALIDARG;
  return s->StartRecording(std::filesystem::path(framix::Utf8FromWide(path)), timeLimit, frameLimit);
}

// Starts a recording with the file name and limits taken from the Record settings, where
// framix_start_capture_astro gets them from its caller. The path is the folder, then title, local
// time stamp and extension run together; without a stored folder it falls back to HOME, then to
// the current directory.
HRESULT framix_start_capture_micro(FramixHandle h) {
  auto s = Find(h);
  if (!s) return E_INVALIDARG;
  auto record = framix::ProfileSection("Record");
  std::string folder;
  std::string title;
  if (record) {
    folder = record->GetString("Path").value_or("");
    title = record->GetString("Title").value_or("");
  }
  if (folder.empty()) {
    const char* home = std::getenv("HOME");
    folder = home ? home : ".";
  }
  // The title becomes part of a file name: no folder parts in it.
  std::replace(title.begin(), title.end(), '/', '_');
  // Only the value 1 selects .ser; a missing or different value gives .avi. With Ext 1 the title
  // "a/b" leads to a name that starts with a_b and ends in .ser.
  const bool ser = framix::DwordOr(record.get(), "Ext", 0) == 1;
  char stamp[32];
  std::time_t t = std::time(nullptr);
  std::tm local{};
  localtime_r(&t, &local);
  std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local);
  std::string path = (std::filesystem::path(folder) / (title + stamp + (ser ? ".ser" : ".avi"))).string();
  // The stored number counts only while its switch is on: with bLimitTime 0 and LimitTime 60, the
  // limit passed on is 0. The frame limit works the same way.
  const uint32_t timeLimit =
      framix::DwordOr(record.get(), "bLimitTime", 0) ? framix::DwordOr(record.get(), "LimitTime", 0) : 0;
  const uint32_t frameLimit =
      framix::DwordOr(record.get(), "bLimitFrame", 0) ? framix::DwordOr(record.get(), "LimitFrame", 0) : 0;
  // Lets the user change the proposed path. A cancelled dialog returns S_FALSE, which the
  // SUCCEEDED test accepts although nothing is recorded, so callers have to compare with S_OK.
  if (framix::DwordOr(record.get(), "ShowRenameDlg", 0)) {
    const FramixDialogHost d = framix::Dialogs();
    if (!d.askRecordFile) return E_NOTIMPL;
    std::vector<char16_t> buffer(4096);
    framix::CopyWide(path, buffer.data(), int(buffer.size()));
    if (!d.askRecordFile(d.context, 0, buffer.data(), int(buffer.size()))) return S_FALSE;
    // The dialog may fill the whole buffer; forcing the last unit to zero bounds the conversion
    // that follows.
    buffer.back() = 0;
    path = framix::Utf8FromWide(buffer.data());
  }
  return s->StartRecording(path, timeLimit, frameLimit);
}

void framix_stop_capture(FramixHandle h) {
  if (auto s = Find(h)) s->StopRecording();
}

uint32_t framix_lCapStartTime(FramixHandle h) { return framix::RecordField(h, &framix::RecordStatus::startTick); }
uint32_t framix_dwTimeLimit(FramixHandle h) { return framix::RecordField(h, &framix::RecordStatus::timeLimit); }
uint32_t framix_dwFrameLimit(FramixHandle h) { return framix::RecordField(h, &framix::RecordStatus::frameLimit); }
uint32_t framix_dwFrameCount(FramixHandle h) { return framix::RecordField(h, &framix::RecordStatus::frames); }

// Whole units of 1024 bytes, rounded down: 1500 bytes give 1, and less than 1024 give 0. The cap
// comes before the narrowing, so a huge file reads as the maximum instead of wrapping to a small
// number.
uint32_t framix_filesize(FramixHandle h) {
  auto s = Find(h);
  return s ? uint32_t(std::min<uint64_t>(s->Recording().bytes / 1024, UINT32_MAX)) : 0;
}

// A path is not cut to fit, since a shortened one would name another file. A path of 10 units
// needs a capacity of 11; with less, the buffer is left empty and the result is 0.
int framix_filepath(FramixHandle h, char16_t* buffer, int capacity) {
  if (buffer && capacity > 0) buffer[0] = 0;
  auto s = Find(h);
  if (!s || !buffer || capacity <= 0) return 0;
  const std::u16string p = framix::WideFromUtf8(s->Recording().path.string());
  if (p.empty() || p.size() + 1 > size_t(capacity)) return 0;
  std::memcpy(buffer, p.c_str(), (p.size() + 1) * sizeof(char16_t));
  return 1;
}

HRESULT framix_start_broadcast(FramixHandle h) {
  auto s = Find(h);
  if (!s) return E_INVALIDARG;
  auto key = framix::ProfileSection("Broadcast");
  const uint32_t port = framix::DwordOr(key.get(), "Port", 8080);
  std::string address = key ? key->GetString("Address").value_or("127.0.0.1") : "127.0.0.1";
  if (address.empty()) address = "127.0.0.1";
  // Must come before the conversion to 16 bits, which would turn 65616 into port 80.
  if (port > 65535) return E_INVALIDARG;
  return s->StartBroadcast(address, uint16_t(port));
}

void framix_stop_broadcast(FramixHandle h) {
  if (auto s = Find(h)) s->StopBroadcast();
}

int framix_openbroadcat(uintptr_t frameWindow, char16_t* buffer, int capacity) {
  if (!buffer || capacity <= 0) return 0;
  buffer[0] = 0;
  const FramixDialogHost d = framix::Dialogs();
  if (!d.askBroadcastAddress) return 0;
  if (!d.askBroadcastAddress(d.context, frameWindow, buffer, capacity)) return 0;
  buffer[capacity - 1] = 0;
  const std::string address = framix::Utf8FromWide(buffer);
  return address.rfind("http://", 0) == 0 || address.rfind("https://", 0) == 0;
}

// The duration is zeroed first, so it is defined even for an unknown handle. A source that reports
// no positive length counts as not seekable.
int framix_get_seek(FramixHandle h, int64_t* duration) {
  if (duration) *duration = 0;
  auto s = Find(h);
  if (!s || !duration) return 0;
  *duration = s->Duration();
  return *duration > 0;
}

int64_t framix_get_pos(FramixHandle h) {
  auto s = Find(h);
  return s ? s->Position() : 0;
}

HRESULT framix_set_pos(FramixHandle h, int64_t position) {
  auto s = Find(h);
  return s ? s->Seek(position) : E_INVALIDARG;
}

void framix_set_markergeo(FramixHandle h, const MarkerGeoRecord* record) {
  if (auto s = Find(h); s && record) s->Overlays().SetMarkerGeo(*record);
}

void framix_set_markertxt(FramixHandle h, const MarkerTxtRecord* record) {
  if (auto s = Find(h); s && record) s->Overlays().SetMarkerTxt(*record);
}

int framix_markergeo_can(FramixHandle h) {
  auto s = Find(h);
  return s && s->Overlays().MarkerShown();
}

int64_t framix_markergeo_move(FramixHandle h, int dx, int dy) {
  auto s = Find(h);
  return s ? s->Overlays().MoveMarker(dx, dy) : 0;
}

// Unlike the marker calls, this one passes a null record on, so SetWatermark has to cope with it.
void framix_set_water(FramixHandle h, const FramixWatermarkRecord* record) {
  if (auto s = Find(h)) s->Overlays().SetWatermark(record);
}

int framix_water_can(FramixHandle h) {
  auto s = Find(h);
  return s && s->Overlays().HasWatermark();
}

int64_t framix_water_move(FramixHandle h, int dx, int dy) {
  auto s = Find(h);
  return s ? s->Overlays().MoveWatermark(dx, dy) : 0;
}

int32_t framix_water_rotate(FramixHandle h, int32_t delta) {
  auto s = Find(h);
  return s ? s->Overlays().RotateWatermark(delta) : 0;
}

// The dialog edits an absolute position while the overlay takes relative moves, so a move by (0,
// 0) reads the position and the difference is applied afterwards. Going from (10, 20) to (15, 18)
// moves by (5, -2).
void framix_water_movedlg(FramixHandle h, uintptr_t owner) {
  auto s = Find(h);
  const FramixDialogHost d = framix::Dialogs();
  if (!s || !d.askPosition) return;
  const int64_t p = s->Overlays().MoveWatermark(0, 0);
  // x sits in the low 32 bits and y in the high ones. The unsigned steps keep the signs apart:
  // 0xFFFFFFFF00000005 gives x 5 and y -1.
  int32_t x = int32_t(uint32_t(uint64_t(p))), y = int32_t(uint32_t(uint64_t(p) >> 32));
  const int32_t oldX = x, oldY = y;
  if (d.askPosition(d.context, owner, &x, &y)) s->Overlays().MoveWatermark(x - oldX, y - oldY);
}

// Same pattern as the position dialog: a turn by 0 reads the angle, and changing 30 to 45 turns by
// 15.
void framix_water_rotatedlg(FramixHandle h, uintptr_t owner) {
  auto s = Find(h);
  const FramixDialogHost d = framix::Dialogs();
  if (!s || !d.askAngle) return;
  const int32_t old = s->Overlays().RotateWatermark(0);
  int32_t angle = old;
  if (d.askAngle(d.context, owner, &angle)) s->Overlays().RotateWatermark(angle - old);
}

void framix_set_scale(FramixHandle h, double liveLength, const char16_t* liveLabel, int32_t stillLength,
                      const char16_t* stillLabel, const char16_t* magnification) {
  if (auto s = Find(h)) {
    s->Overlays().SetScale(liveLength, framix::Utf8FromWide(framix::WideView(liveLabel)), stillLength,
                           framix::Utf8FromWide(framix::WideView(stillLabel)),
                           framix::Utf8FromWide(framix::WideView(magnification)));
  }
}

void framix_set_tick(FramixHandle h, double spacing) {
  if (auto s = Find(h)) s->Overlays().SetTick(spacing);
}

void framix_set_greycalibration(FramixHandle h, const RECT* rect, uintptr_t window, UINT message) {
  if (auto s = Find(h)) s->SetGreyMeasure(rect, window, message);
}

// Only the bits chosen by the mask change, so one direction can be set without knowing the other:
// from 1, bits 2 with mask 2 give 3. Anything above the two low bits is ignored.
void framix_put_flip(FramixHandle h, int bits, int mask) {
  if (auto s = Find(h)) {
    const int m = mask & 3;
    s->flipBits = (s->flipBits.load() & ~m) | (bits & m);
  }
}

int framix_get_flip(FramixHandle h) {
  auto s = Find(h);
  return s ? s->flipBits.load() : 0;
}

void framix_put_chrome(FramixHandle h, int grey) {
  if (auto s = Find(h)) s->grey = grey != 0;
}

int framix_get_chrome(FramixHandle h) {
  auto s = Find(h);
  return s ? int(s->grey.load()) : 0;
}

void framix_put_negative(FramixHandle h, int negative) {
  if (auto s = Find(h)) s->negative = negative != 0;
}

int framix_get_negative(FramixHandle h) {
  auto s = Find(h);
  return s ? int(s->negative.load()) : 0;
}

// Belongs on the UI thread, since the session's fbs values have no lock of their own. -1 stands
// for an unknown handle.
int framix_put_fbs(FramixHandle h, int id, int value) {
  auto s = Find(h);
  return s ? framix::FbsPut(*s, id, value) : -1;
}

int framix_get_fbs(FramixHandle h, int id, int* value) {
  auto s = Find(h);
  return s ? framix::FbsGet(*s, id, value) : -1;
}

int framix_is_dfc(FramixHandle h) {
  auto s = Find(h);
  return s && s->Dark().On() ? 1 : 0;
}

int framix_has_dfc(FramixHandle h) {
  auto s = Find(h);
  return s && s->Dark().HasDark() ? 1 : 0;
}

void framix_dfc_enable(FramixHandle h, int on) {
  if (auto s = Find(h)) s->Dark().Enable(on != 0);
}

int framix_dfc_capture(FramixHandle h, int count) {
  auto s = Find(h);
  if (!s) return 0;
  // A capture needs frames coming; a running one is stopped whatever the state.
  if (!s->Dark().Capturing() && (!s->Started() || s->State() == 0 || s->State() == 3)) return 0;
  return s->Dark().StartOrStop(count);
}

// Needs a known video size, because the dark field is imported for that width and height; without
// one the result is E_UNEXPECTED.
HRESULT framix_dfc_import(FramixHandle h, const char16_t* path) {
  auto s = Find(h);
  if (!s || !path || !path[0]) return E_INVALIDARG;
  int w = 0, hgt = 0;
  if (!s->VideoSize(&w, &hgt)) return E_UNEXPECTED;
  return s->Dark().Import(std::filesystem::path(framix::Utf8FromWide(path)), w, hgt);
}

HRESULT framix_dfc_export(FramixHandle h, const char16_t* path) {
  auto s = Find(h);
  if (!s || !path || !path[0]) return E_INVALIDARG;
  return s->Dark().Export(std::filesystem::path(framix::Utf8FromWide(path)));
}

void framix_dfc_reset(FramixHandle h, int, int) {
  // The frame size changes (region of interest): a stored dark field no
  // longer fits, whatever the new size is.
  if (auto s = Find(h)) s->PostDarkProgress(s->Dark().Reset());
}

// The sink is filled only when a callback is being registered; unregistering with a null callback
// leaves the caller's sink as it was.
HRESULT framix_livestack(FramixHandle h, FramixLiveStackCallback callback, void* context, LiveStackSink* sink) {
  auto s = Find(h);
  if (!s) return E_INVALIDARG;
  if (callback && sink) {
    // The handle, not the session: a stacked image that arrives after the
    // session is gone finds nothing instead of a freed object. Filled before
    // the first frame can reach the callback.
    sink->function = &framix::ShowStackedImage;
    sink->data = reinterpret_cast<void*>(h);
  }
  s->SetLiveStack(callback, context);
  return S_OK;
}

}  // extern "C"
