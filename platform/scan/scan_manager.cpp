#include "platform/scan/scan_manager.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <new>
#include <thread>

#include "platform/registry/registry.h"
#include "platform/scan/sane_library.h"
#include "platform/scan/sane_thread.h"
#include "platform/scan/scan_frame.h"
#include "platform/scan/scan_settings.h"

namespace scan {

namespace {

using std::chrono::milliseconds;

std::atomic<int> callTimeoutMs{30000};
std::string& LibraryName() {
  static std::string name = "libsane.so.1";
  return name;
}
ScanUiHooks& Hooks() {
  static ScanUiHooks hooks;
  return hooks;
}
std::mutex defaultKeyMutex;
std::string& DefaultKey() {
  static std::string key;
  return key;
}
constexpr const char* kDefaultSourceValue = "DefaultSource";

// The default source's device name as the settings store keeps it; empty
// when none was chosen or no key is set.
std::string StoredDefaultSource() {
  std::string key;
  {
    std::lock_guard lock(defaultKeyMutex);
    key = DefaultKey();
  }
  if (key.empty()) return {};
  auto k = reg::Key::Open(key);
  if (!k) return {};
  return k->GetString(kDefaultSourceValue).value_or(std::string());
}

void StoreDefaultSource(const std::string& name) {
  std::string key;
  {
    std::lock_guard lock(defaultKeyMutex);
    key = DefaultKey();
  }
  if (key.empty()) return;
  if (auto k = reg::Key::Create(key)) k->SetString(kDefaultSourceValue, name);
}

milliseconds CallTimeout() { return milliseconds(callTimeoutMs.load()); }

// Longest wait for one step of a running scan (starting it, reading it): a
// lamp warms up and a sheet feeds within that; a device that keeps a call
// longer has stopped answering.
milliseconds ScanCallTimeout() { return 4 * CallTimeout(); }

// A feeder may hold many sheets; more than this in one go is a device that
// never reports the end.
constexpr int kMaxPagesPerScan = 500;

void CopyName(char (&dst)[34], const std::string& src) {
  std::memset(dst, 0, sizeof dst);
  std::memcpy(dst, src.data(), std::min(src.size(), sizeof dst - 1));
}

// One scan running on the SANE thread; the UI thread collects its pages when
// the notice arrives.
struct ScanJob {
  std::atomic<bool> cancel{false};
  std::mutex mutex;
  std::condition_variable ended;
  bool done = false;
  bool cancelled = false;
  bool stuck = false;  // a device call of the scan never came back
  std::vector<PackedDib*> pages;
  std::string error;
  // The device call under way, for the watchdog.
  bool inCall = false;
  uint64_t calls = 0;  // calls begun so far
  std::chrono::steady_clock::time_point callDeadline;
  ~ScanJob() {
    for (PackedDib* p : pages) std::free(p);
  }
};

// Marks one device call (or one short run of them) of a scan for the job's
// watchdog, which gives the scan up if it is still under way at `timeout`.
class DeviceCall {
 public:
  DeviceCall(ScanJob& job, milliseconds timeout) : job_(job) {
    std::lock_guard lock(job_.mutex);
    job_.inCall = true;
    ++job_.calls;
    job_.callDeadline = std::chrono::steady_clock::now() + timeout;
  }
  ~DeviceCall() {
    std::lock_guard lock(job_.mutex);
    job_.inCall = false;
  }
  DeviceCall(const DeviceCall&) = delete;
  DeviceCall& operator=(const DeviceCall&) = delete;

 private:
  ScanJob& job_;
};

// The option with this name, or 0.
SANE_Int FindOption(const SaneLibrary* lib, SANE_Handle h, const char* name, const SANE_Option_Descriptor** out) {
  SANE_Int count = 0;
  if (lib->controlOption(h, 0, SANE_ACTION_GET_VALUE, &count, nullptr) != SANE_STATUS_GOOD) return 0;
  count = std::min<SANE_Int>(count, 4096);  // as ReadOptions: a count of billions would never end
  for (SANE_Int i = 1; i < count; ++i) {
    const SANE_Option_Descriptor* d = lib->getOptionDescriptor(h, i);
    if (d && d->name && std::strcmp(d->name, name) == 0 && SANE_OPTION_IS_ACTIVE(d->cap)) {
      *out = d;
      return i;
    }
  }
  return 0;
}

// The scan resolution in dots per inch, 0 when the device has none.
double ReadResolution(const SaneLibrary* lib, SANE_Handle h) {
  const SANE_Option_Descriptor* d = nullptr;
  const SANE_Int option = FindOption(lib, h, "resolution", &d);
  // The size is the device's word, and only the first value is used: a
  // size past any real option's is refused rather than allocated.
  if (!option || d->size < static_cast<SANE_Int>(sizeof(SANE_Word)) || d->size > 65536) return 0;
  std::vector<SANE_Word> value(static_cast<size_t>(d->size) / sizeof(SANE_Word) + 1);
  if (lib->controlOption(h, option, SANE_ACTION_GET_VALUE, value.data(), nullptr) != SANE_STATUS_GOOD) return 0;
  if (d->type == SANE_TYPE_INT) return value[0];
  if (d->type == SANE_TYPE_FIXED) return SANE_UNFIX(value[0]);
  return 0;
}

// Whether the paper comes from a feeder (then every sheet is scanned until
// the device reports none left); a flatbed gives one picture per scan.
bool FeedsSheets(const SaneLibrary* lib, SANE_Handle h) {
  const SANE_Option_Descriptor* d = nullptr;
  const SANE_Int option = FindOption(lib, h, "source", &d);
  if (!option || d->type != SANE_TYPE_STRING || d->size <= 0 || d->size > 65536) return false;
  std::vector<char> value(static_cast<size_t>(d->size) + 1, '\0');
  if (lib->controlOption(h, option, SANE_ACTION_GET_VALUE, value.data(), nullptr) != SANE_STATUS_GOOD) return false;
  const std::string source(value.data());
  for (const char* word : {"ADF", "Feeder", "feeder", "Duplex"})
    if (source.find(word) != std::string::npos) return true;
  return false;
}

const char* UnitText(SANE_Unit unit) {
  switch (unit) {
    case SANE_UNIT_PIXEL: return "pixel";
    case SANE_UNIT_BIT: return "bit";
    case SANE_UNIT_MM: return "mm";
    case SANE_UNIT_DPI: return "dpi";
    case SANE_UNIT_PERCENT: return "%";
    case SANE_UNIT_MICROSECOND: return "us";
    default: return "";
  }
}

// Runs on the SANE thread: the settings a user may change, as ScanOption.
// Options of several values, buttons and groups are left out.
std::vector<ScanOption> ReadOptions(const SaneLibrary* lib, SANE_Handle h) {
  std::vector<ScanOption> out;
  SANE_Int count = 0;
  if (lib->controlOption(h, 0, SANE_ACTION_GET_VALUE, &count, nullptr) != SANE_STATUS_GOOD) return out;
  count = std::min<SANE_Int>(count, 4096);  // a device's count is not trusted blindly
  for (SANE_Int i = 1; i < count; ++i) {
    const SANE_Option_Descriptor* d = lib->getOptionDescriptor(h, i);
    if (!d || !d->name || !*d->name || !SANE_OPTION_IS_ACTIVE(d->cap) || !SANE_OPTION_IS_SETTABLE(d->cap)) continue;
    ScanOption o;
    o.name = d->name;
    o.title = d->title && *d->title ? d->title : d->name;
    o.unit = UnitText(d->unit);
    const bool number = d->type == SANE_TYPE_BOOL || d->type == SANE_TYPE_INT || d->type == SANE_TYPE_FIXED;
    if (number && d->size != static_cast<SANE_Int>(sizeof(SANE_Word))) continue;
    const auto toDouble = [d](SANE_Word w) { return d->type == SANE_TYPE_FIXED ? SANE_UNFIX(w) : double(w); };
    if (d->type == SANE_TYPE_BOOL) {
      o.kind = ScanOption::Kind::Bool;
    } else if (d->type == SANE_TYPE_INT || d->type == SANE_TYPE_FIXED) {
      o.kind = d->type == SANE_TYPE_INT ? ScanOption::Kind::Int : ScanOption::Kind::Fixed;
      if (d->constraint_type == SANE_CONSTRAINT_RANGE && d->constraint.range) {
        o.hasRange = true;
        o.min = toDouble(d->constraint.range->min);
        o.max = toDouble(d->constraint.range->max);
        o.step = toDouble(d->constraint.range->quant);
      } else if (d->constraint_type == SANE_CONSTRAINT_WORD_LIST && d->constraint.word_list) {
        const SANE_Word n = std::clamp<SANE_Word>(d->constraint.word_list[0], 0, 4096);
        for (SANE_Word k = 1; k <= n; ++k) o.numbers.push_back(toDouble(d->constraint.word_list[k]));
      }
    } else if (d->type == SANE_TYPE_STRING) {
      if (d->size <= 0 || d->size > 65536) continue;
      o.kind = ScanOption::Kind::String;
      if (d->constraint_type == SANE_CONSTRAINT_STRING_LIST && d->constraint.string_list)
        for (const SANE_String_Const* t = d->constraint.string_list; *t && o.texts.size() < 4096; ++t)
          o.texts.emplace_back(*t);
    } else {
      continue;
    }
    if (number) {
      SANE_Word w = 0;
      if (lib->controlOption(h, i, SANE_ACTION_GET_VALUE, &w, nullptr) != SANE_STATUS_GOOD) continue;
      o.number = toDouble(w);
    } else {
      std::vector<char> value(static_cast<size_t>(d->size) + 1, '\0');
      if (lib->controlOption(h, i, SANE_ACTION_GET_VALUE, value.data(), nullptr) != SANE_STATUS_GOOD) continue;
      o.text = value.data();
    }
    out.push_back(std::move(o));
  }
  return out;
}

// Runs on the SANE thread: sets one option found by name; empty on success,
// else the reason.
std::string WriteOption(const SaneLibrary* lib, SANE_Handle h, const ScanOption& o) {
  const SANE_Option_Descriptor* d = nullptr;
  const SANE_Int index = FindOption(lib, h, o.name.c_str(), &d);
  if (!index) return "the source has no setting \"" + o.name + "\" now";
  if (!SANE_OPTION_IS_SETTABLE(d->cap)) return "the setting \"" + o.name + "\" cannot be changed";
  SANE_Int info = 0;
  SANE_Status status;
  switch (d->type) {
    case SANE_TYPE_BOOL:
    case SANE_TYPE_INT:
    case SANE_TYPE_FIXED: {
      if (d->size != static_cast<SANE_Int>(sizeof(SANE_Word))) return "the setting \"" + o.name + "\" has several values";
      if (!std::isfinite(o.number)) return "not a number";
      SANE_Word w;
      if (d->type == SANE_TYPE_BOOL) {
        w = o.number != 0 ? SANE_TRUE : SANE_FALSE;
      } else if (d->type == SANE_TYPE_INT) {
        if (o.number < INT32_MIN || o.number > INT32_MAX) return "the value is out of range";
        w = static_cast<SANE_Word>(std::lround(o.number));
      } else {
        if (o.number < -32768.0 || o.number >= 32768.0) return "the value is out of range";
        w = SANE_FIX(o.number);
      }
      status = lib->controlOption(h, index, SANE_ACTION_SET_VALUE, &w, &info);
      break;
    }
    case SANE_TYPE_STRING: {
      // The device's buffer holds the text and its end; a size past any
      // real option's (as ReadOptions refuses) is not allocated.
      if (d->size <= 0 || d->size > 65536) return "the setting \"" + o.name + "\" has an unusable size";
      if (o.text.size() + 1 > static_cast<size_t>(d->size)) return "the text is too long";
      std::vector<char> value(static_cast<size_t>(d->size), '\0');
      std::memcpy(value.data(), o.text.data(), o.text.size());
      status = lib->controlOption(h, index, SANE_ACTION_SET_VALUE, value.data(), &info);
      break;
    }
    default:
      return "the setting \"" + o.name + "\" takes no value";
  }
  if (status != SANE_STATUS_GOOD) return lib->StatusText(status);
  return {};
}

// The pages of one scan, appended to `pages` as each completes; a failure
// leaves its text in `error`. Every device call is marked for the job's
// watchdog.
void ScanPages(const SaneLibrary* lib, SANE_Handle h, ScanJob& job, std::vector<PackedDib*>& pages,
               std::string& error, bool& cancelled) {
  std::vector<uint8_t> buffer(64 * 1024);
  const milliseconds timeout = ScanCallTimeout();
  double dpi = 0;
  bool feeder = false;
  {
    DeviceCall call(job, timeout);
    dpi = ReadResolution(lib, h);
    feeder = FeedsSheets(lib, h);
  }
  for (int page = 0; page < kMaxPagesPerScan; ++page) {
    if (job.cancel) {
      cancelled = true;
      break;
    }
    ScanImageAssembler image;
    SANE_Status status;
    {
      DeviceCall call(job, timeout);
      status = lib->start(h);
    }
    if (status == SANE_STATUS_NO_DOCS && page > 0) break;  // the feeder is empty
    bool ok = true;
    for (;;) {  // the frames of one picture
      if (status == SANE_STATUS_CANCELLED) cancelled = true;
      if (status != SANE_STATUS_GOOD) {
        if (!cancelled) error = lib->StatusText(status);
        ok = false;
        break;
      }
      SANE_Parameters params{};
      {
        DeviceCall call(job, timeout);
        status = lib->getParameters(h, &params);
      }
      if (status != SANE_STATUS_GOOD) {
        error = lib->StatusText(status);
        ok = false;
        break;
      }
      if (!image.BeginFrame(params, &error)) {
        ok = false;
        break;
      }
      for (;;) {
        if (job.cancel) {
          cancelled = true;
          ok = false;
          break;
        }
        SANE_Int length = 0;
        {
          DeviceCall call(job, timeout);
          status = lib->read(h, buffer.data(), static_cast<SANE_Int>(buffer.size()), &length);
        }
        if (status == SANE_STATUS_GOOD) {
          if (length < 0 || length > static_cast<SANE_Int>(buffer.size())) {
            error = "device reported an impossible read length";
            ok = false;
            break;
          }
          if (!image.Append(buffer.data(), static_cast<size_t>(length), &error)) {
            ok = false;
            break;
          }
          continue;
        }
        if (status == SANE_STATUS_EOF) break;
        if (status == SANE_STATUS_CANCELLED)
          cancelled = true;
        else
          error = lib->StatusText(status);
        ok = false;
        break;
      }
      if (!ok || params.last_frame) break;
      DeviceCall call(job, timeout);
      status = lib->start(h);  // the next colour of a three-pass picture
    }
    if (!ok) break;
    pages.reserve(pages.size() + 1);  // so the picture below cannot be lost to a failed push_back
    PackedDib* dib = image.Finish(dpi, &error);
    if (!dib) break;
    pages.push_back(dib);
    if (!feeder) break;
  }
}

// Gives `job` up when one of its device calls overstays its time: the job ends
// as stuck, the window is told (once, by whoever ends the job) and the source
// is given up instead of waiting for ever. Ends with the job.
void WatchScan(const std::shared_ptr<ScanJob>& job, const std::function<void()>& notify) {
  std::thread([job, notify, idle = CallTimeout()] {
    std::unique_lock lock(job->mutex);
    while (!job->done) {
      // Between calls nothing can overstay; a call begun meanwhile is seen
      // by its deadline at the latest, since no call's time is shorter.
      if (!job->inCall) {
        job->ended.wait_for(lock, idle);
        continue;
      }
      const uint64_t call = job->calls;
      if (job->ended.wait_until(lock, job->callDeadline,
                                [&] { return job->done || !job->inCall || job->calls != call; }))
        continue;
      job->stuck = true;
      job->done = true;
      if (job->cancel) {  // the user's cancel still hands nothing over
        for (PackedDib* p : job->pages) std::free(p);
        job->pages.clear();
      }
      if (job->error.empty()) job->error = "the scanner does not answer";
      // Should the call come back after all, the scan stops there.
      job->cancel = true;
      lock.unlock();
      notify();
      return;
    }
  }).detach();
}

// Runs on the SANE thread: one scan (every sheet of a feeder), each picture
// turned into a DIB as it completes. `notify` tells the window the job ended;
// it is called exactly once.
void RunScan(const SaneLibrary* lib, SANE_Handle h, const std::shared_ptr<ScanJob>& job,
             const std::function<void()>& notify) {
  // A device may stop answering in any call (a reader thread of the backend
  // killed at a bad moment keeps sane_read or sane_cancel from returning):
  // every call below is watched.
  WatchScan(job, notify);
  std::vector<PackedDib*> pages;
  std::string error;
  bool cancelled = false;
  try {
    ScanPages(lib, h, *job, pages, error, cancelled);
  } catch (const std::bad_alloc&) {
    // A picture the memory cannot hold fails this scan like any device
    // error; nothing escapes to end the SANE thread and the program.
    error = "not enough memory for the scanned picture";
  }
  // The pages and the reason are handed over before the scan is ended, so
  // the watchdog has them should the end never come back.
  {
    std::lock_guard lock(job->mutex);
    if (job->done) {
      // Given up while a call overstayed: the window already heard it failed.
      for (PackedDib* p : pages) std::free(p);
    } else {
      job->pages = std::move(pages);
      job->error = std::move(error);
    }
  }
  // Ends the batch in every case (SANE asks for it after the last frame).
  {
    DeviceCall call(*job, CallTimeout());
    lib->cancel(h);
  }
  std::unique_lock lock(job->mutex);
  if (job->done) return;  // the watchdog gave up on it meanwhile
  // Some backends answer a cancel with an early end of data: whatever came
  // after the request is the cancel's.
  if (job->cancel) cancelled = true;
  if (cancelled) {
    // What the user cancelled is not handed over, not even its first sheets.
    for (PackedDib* p : job->pages) std::free(p);
    job->pages.clear();
    job->error.clear();
  }
  job->cancelled = cancelled;
  job->done = true;
  job->ended.notify_all();
  lock.unlock();
  notify();
}

class Manager;

class Source final : public ScanSourceControl, public ScanSourceSettings {
 public:
  Source(Manager& manager, uint32_t id, ScanDeviceInfo device, SANE_Handle handle)
      : manager_(manager), id(id), device(std::move(device)), handle(handle) {}
  ~Source() override { FreePages(); }

  void RequestScan() override;
  void RequestCancel() override;
  void RequestClose() override;
  std::vector<ScanOption> Options() override;
  bool SetOption(const ScanOption& option, std::string* error) override;

  void FreePages() {
    for (PackedDib* p : pages) std::free(p);
    pages.clear();
  }

  Manager& manager_;
  uint32_t id;
  uint32_t owner = 0;  // the application that opened it
  ScanDeviceInfo device;
  SANE_Handle handle;
  bool enabled = false;
  bool stuck = false;  // a call on the handle overstayed: it is never touched again
  bool closeRequested = false;
  bool announced = false;  // kMsgXferReady given for the waiting pages
  std::unique_ptr<ScanSourceInterface> ui;
  std::shared_ptr<ScanJob> job;
  std::deque<PackedDib*> pages;
};

class Manager {
 public:
  explicit Manager(const SaneLibrary* lib) : lib_(lib) {}
  // Another library may take over while nothing of the old one is in use.
  void UseLibrary(const SaneLibrary* lib) {
    if (!open_ && !source_ && !stuck_) lib_ = lib;
  }

  uint16_t Entry(ScanIdentity* origin, ScanIdentity* dest, uint32_t group, uint16_t dat, uint16_t msg, void* data);

  void StartScan(Source& s);
  void CancelScan(Source& s);
  const SaneLibrary* Library() const { return lib_; }
  void RequestClose(Source& s);

  std::string errorText;

 private:
  uint16_t Fail(uint16_t cc, std::string text = {}) {
    cc_ = cc;
    errorText = std::move(text);
    return kRcFailure;
  }
  uint16_t Ok() {
    cc_ = kCcSuccess;
    errorText.clear();
    return kRcSuccess;
  }
  uint16_t Control(ScanIdentity* origin, ScanIdentity* dest, uint16_t dat, uint16_t msg, void* data);
  uint16_t Identity(ScanIdentity* origin, uint16_t msg, ScanIdentity* id);
  uint16_t SourceCall(uint16_t dat, uint16_t msg, void* data);
  uint16_t OpenDsm(ScanIdentity* origin, const ScanParent* parent);
  uint16_t CloseDsm(ScanIdentity* origin);
  uint16_t OpenSource(ScanIdentity* origin, ScanIdentity* id);
  uint16_t CloseSource();
  uint16_t Enable(const ScanUserInterface* ui);
  uint16_t Disable();
  uint16_t ProcessEvent(ScanEvent* event);
  void Notify(const Source& s) const;
  void CollectJob(Source& s);
  void PagesTaken(Source& s);
  bool ListDevices();
  void Fill(ScanIdentity* id, const ScanDeviceInfo& device);
  uint32_t IdOf(const std::string& name);
  int IndexOf(const ScanIdentity* id) const;
  int DefaultIndex() const;

  const SaneLibrary* lib_;
  bool open_ = false;
  std::map<uint32_t, ScanParent> openers_;  // who holds the manager open
  uint32_t nextOpenerId_ = 1;
  bool stuck_ = false;  // some SANE call overstayed: the library is never ended
  ScanParent parent_;
  uint16_t cc_ = kCcSuccess;
  std::vector<ScanDeviceInfo> devices_;
  std::map<std::string, uint32_t> ids_;
  size_t next_ = 0;
  std::string defaultName_;
  std::unique_ptr<Source> source_;
};

void Source::RequestScan() { manager_.StartScan(*this); }
void Source::RequestCancel() { manager_.CancelScan(*this); }
void Source::RequestClose() { manager_.RequestClose(*this); }

std::vector<ScanOption> Source::Options() {
  if (job || stuck) return {};
  const SaneLibrary* lib = manager_.Library();
  SANE_Handle h = handle;
  auto read = SaneThread::Get().Call<std::vector<ScanOption>>([lib, h] { return ReadOptions(lib, h); }, CallTimeout());
  if (!read) {
    stuck = true;  // the handle is left alone from now on
    return {};
  }
  return std::move(*read);
}

bool Source::SetOption(const ScanOption& option, std::string* error) {
  std::string reason;
  if (job || stuck) {
    reason = job ? "a scan is running" : "the scanner does not answer";
  } else {
    const SaneLibrary* lib = manager_.Library();
    SANE_Handle h = handle;
    auto done = SaneThread::Get().Call<std::string>([lib, h, option] { return WriteOption(lib, h, option); }, CallTimeout());
    if (!done) stuck = true;
    reason = done ? *done : "the scanner does not answer";
  }
  if (error) *error = reason;
  return reason.empty();
}

uint32_t Manager::IdOf(const std::string& name) {
  auto [it, added] = ids_.emplace(name, static_cast<uint32_t>(ids_.size() + 100));
  return it->second;
}

void Manager::Fill(ScanIdentity* id, const ScanDeviceInfo& device) {
  std::memset(id, 0, sizeof *id);
  id->id = IdOf(device.name);
  id->version.majorNum = 1;
  id->version.language = 0xFFFF;
  id->version.country = 0xFFFF;
  CopyName(id->version.info, device.name);
  id->protocolMajor = 1;
  id->protocolMinor = 8;
  id->supportedGroups = kGroupControl | kGroupImage;
  CopyName(id->manufacturer, device.vendor);
  CopyName(id->productFamily, device.type);
  CopyName(id->productName, device.model.empty() ? device.name : device.model);
}

int Manager::IndexOf(const ScanIdentity* id) const {
  if (!id) return -1;
  for (size_t i = 0; i < devices_.size(); ++i) {
    auto it = ids_.find(devices_[i].name);
    if (id->id != 0 && it != ids_.end() && it->second == id->id) return static_cast<int>(i);
  }
  if (id->id == 0 && id->productName[0]) {
    const std::string wanted(id->productName, strnlen(id->productName, sizeof id->productName));
    for (size_t i = 0; i < devices_.size(); ++i)
      if ((devices_[i].model.empty() ? devices_[i].name : devices_[i].model).substr(0, 33) == wanted)
        return static_cast<int>(i);
  }
  return -1;
}

int Manager::DefaultIndex() const {
  if (devices_.empty()) return -1;
  // The choice kept in the settings store (also one of an earlier run),
  // else the one of this run; a source that is gone leaves the first one
  // as the default.
  std::string wanted = StoredDefaultSource();
  if (wanted.empty()) wanted = defaultName_;
  for (size_t i = 0; i < devices_.size(); ++i)
    if (devices_[i].name == wanted) return static_cast<int>(i);
  return 0;
}

bool Manager::ListDevices() {
  const SaneLibrary* lib = lib_;
  auto listed = SaneThread::Get().Call<std::pair<SANE_Status, std::vector<ScanDeviceInfo>>>(
      [lib] {
        const SANE_Device** list = nullptr;
        std::vector<ScanDeviceInfo> out;
        const SANE_Status status = lib->getDevices(&list, SANE_FALSE);
        if (status == SANE_STATUS_GOOD && list) {
          for (const SANE_Device** d = list; *d; ++d) {
            const auto text = [](const char* s) { return std::string(s ? s : ""); };
            if (!(*d)->name || !*(*d)->name) continue;
            out.push_back({text((*d)->name), text((*d)->vendor), text((*d)->model), text((*d)->type)});
          }
        }
        return std::make_pair(status, std::move(out));
      },
      CallTimeout());
  if (!listed) {
    stuck_ = true;
    Fail(kCcOperationError, "the scanner library did not answer in time");
    return false;
  }
  if (listed->first != SANE_STATUS_GOOD) {
    Fail(kCcBummer, lib_->StatusText(listed->first));
    return false;
  }
  devices_ = std::move(listed->second);
  for (const ScanDeviceInfo& d : devices_) IdOf(d.name);
  return true;
}

uint16_t Manager::OpenDsm(ScanIdentity* origin, const ScanParent* parent) {
  if (!origin) return Fail(kCcBadValue, "no application identity");
  if (!parent) return Fail(kCcBadValue, "no parent window");
  // Several applications (main windows) may hold the manager open at once;
  // the same one twice is a mistake.
  if (origin->id != 0 && openers_.count(origin->id)) return Fail(kCcSeqError, "the manager is already open");
  if (openers_.empty()) {
    const SaneLibrary* lib = lib_;
    auto status = SaneThread::Get().Call<SANE_Status>(
        [lib] {
          SANE_Int version = 0;
          return lib->init(&version, nullptr);
        },
        CallTimeout());
    if (!status) {
      stuck_ = true;
      return Fail(kCcOperationError, "the scanner library did not answer in time");
    }
    if (*status != SANE_STATUS_GOOD) return Fail(kCcBummer, lib_->StatusText(*status));
  }
  origin->id = nextOpenerId_++;
  openers_[origin->id] = *parent;
  parent_ = *parent;
  open_ = true;
  return Ok();
}

uint16_t Manager::CloseDsm(ScanIdentity* origin) {
  auto it = origin ? openers_.find(origin->id) : openers_.end();
  if (it == openers_.end()) return Fail(kCcSeqError, "the manager is not open");
  if (source_ && source_->owner == origin->id) return Fail(kCcSeqError, "a source is still open");
  openers_.erase(it);
  if (!openers_.empty()) {
    if (!source_) parent_ = openers_.begin()->second;
    return Ok();
  }
  open_ = false;
  parent_ = {};
  devices_.clear();
  // A call that never came back may still use the library: it stays up.
  if (!stuck_) {
    const SaneLibrary* lib = lib_;
    if (!SaneThread::Get().Call<bool>([lib] { lib->exit(); return true; }, CallTimeout())) stuck_ = true;
  }
  return Ok();
}

uint16_t Manager::OpenSource(ScanIdentity* origin, ScanIdentity* id) {
  if (!origin || !openers_.count(origin->id)) return Fail(kCcSeqError, "the manager is not open");
  if (!id) return Fail(kCcBadValue, "no identity");
  if (source_) return Fail(kCcMaxConnections, "a source is already open");
  if (!ListDevices()) return kRcFailure;
  int index = (id->id == 0 && id->productName[0] == 0) ? DefaultIndex() : IndexOf(id);
  if (index < 0) return Fail(kCcNoDs, "no scan source found");
  const ScanDeviceInfo device = devices_[static_cast<size_t>(index)];
  const SaneLibrary* lib = lib_;
  const std::string name = device.name;
  auto opened = SaneThread::Get().Call<std::pair<SANE_Status, SANE_Handle>>(
      [lib, name] {
        SANE_Handle handle = nullptr;
        const SANE_Status status = lib->open(name.c_str(), &handle);
        return std::make_pair(status, handle);
      },
      CallTimeout());
  if (!opened) {
    stuck_ = true;
    return Fail(kCcOperationError, "the scanner did not answer in time");
  }
  if (opened->first != SANE_STATUS_GOOD || !opened->second) return Fail(kCcBummer, lib_->StatusText(opened->first));
  Fill(id, device);
  source_ = std::make_unique<Source>(*this, id->id, device, opened->second);
  source_->owner = origin->id;
  // The source's notices go to the window of the application that opened it.
  parent_ = openers_[origin->id];
  return Ok();
}

uint16_t Manager::CloseSource() {
  if (!source_) return Fail(kCcSeqError, "no source is open");
  if (source_->enabled) return Fail(kCcSeqError, "the source is still enabled");
  if (!source_->stuck) {
    const SaneLibrary* lib = lib_;
    SANE_Handle handle = source_->handle;
    if (!SaneThread::Get().Call<bool>([lib, handle] { lib->close(handle); return true; }, CallTimeout()))
      stuck_ = true;
  }
  source_.reset();
  return Ok();
}

void Manager::Notify(const Source& s) const {
  if (parent_.post) parent_.post(parent_.window, parent_.noticeMessage, s.id, 0);
}

void Manager::StartScan(Source& s) {
  if (!s.enabled || s.job || s.stuck) return;
  // Pictures still waiting for their transfer go first.
  if (!s.pages.empty()) return;
  auto job = std::make_shared<ScanJob>();
  s.job = job;
  if (s.ui) {
    s.ui->SetScanning(true);
    s.ui->ShowStatus("Scanning...");
  }
  const SaneLibrary* lib = lib_;
  SANE_Handle handle = s.handle;
  const ScanParent parent = parent_;
  const uintptr_t id = s.id;
  SaneThread::Get().Post([lib, handle, job, parent, id] {
    RunScan(lib, handle, job, [parent, id] {
      if (parent.post) parent.post(parent.window, parent.noticeMessage, id, 0);
    });
  });
}

void Manager::CancelScan(Source& s) {
  if (!s.job) return;
  {
    std::lock_guard lock(s.job->mutex);
    if (s.job->done) return;
  }
  s.job->cancel = true;
  // SANE lets a scan be cancelled from outside the thread that reads it.
  lib_->cancel(s.handle);
}

void Manager::RequestClose(Source& s) {
  CancelScan(s);
  s.closeRequested = true;
  Notify(s);
}

void Manager::CollectJob(Source& s) {
  if (!s.job) return;
  std::vector<PackedDib*> pages;
  std::string error;
  bool cancelled = false;
  {
    std::lock_guard lock(s.job->mutex);
    if (!s.job->done) return;
    pages.swap(s.job->pages);
    error = s.job->error;
    cancelled = s.job->cancelled;
    if (s.job->stuck) {
      // The handle is left alone from now on, and the library is never ended.
      s.stuck = true;
      stuck_ = true;
    }
  }
  s.job.reset();
  for (PackedDib* p : pages) s.pages.push_back(p);
  if (s.ui) {
    s.ui->SetScanning(false);
    s.ui->ShowStatus(!error.empty() ? "Scan failed: " + error : cancelled ? "Cancelled." : "Ready.");
  } else if (s.pages.empty()) {
    // A source without an interface ends after its one scan.
    s.closeRequested = true;
  }
  if (!error.empty()) errorText = error;
}

uint16_t Manager::ProcessEvent(ScanEvent* event) {
  if (!event || !event->event) return Fail(kCcBadValue, "no event");
  event->message = kMsgNull;
  if (!source_ || !source_->enabled || event->event->message != parent_.noticeMessage || parent_.noticeMessage == 0)
    return kRcNotDsEvent;
  Source& s = *source_;
  CollectJob(s);
  if (!s.pages.empty() && !s.announced) {
    s.announced = true;
    event->message = kMsgXferReady;
  } else if (s.closeRequested && s.pages.empty() && !s.job) {
    s.closeRequested = false;
    event->message = kMsgCloseDsReq;
  }
  return kRcDsEvent;
}

void Manager::PagesTaken(Source& s) {
  if (!s.pages.empty()) return;
  s.announced = false;
  if (!s.ui) {
    s.closeRequested = true;
    Notify(s);
  }
}

uint16_t Manager::Enable(const ScanUserInterface* ui) {
  if (!source_) return Fail(kCcSeqError, "no source is open");
  if (!ui) return Fail(kCcBadValue, "no interface record");
  Source& s = *source_;
  if (s.enabled) return Fail(kCcSeqError, "the source is already enabled");
  if (s.stuck) return Fail(kCcOperationError, "the scanner does not answer");
  s.enabled = true;
  s.closeRequested = false;
  s.announced = false;
  if (ui->showUi && Hooks().showSource)
    s.ui = Hooks().showSource(ui->parent ? ui->parent : parent_.window, s.device, s);
  // Without an interface the source scans at once.
  if (!s.ui) StartScan(s);
  return Ok();
}

uint16_t Manager::Disable() {
  if (!source_ || !source_->enabled) return Fail(kCcSeqError, "the source is not enabled");
  Source& s = *source_;
  CancelScan(s);
  bool givenUp = false;
  if (s.job) {
    std::lock_guard lock(s.job->mutex);
    givenUp = s.job->stuck;
  }
  // A scan its watchdog gave up is known to sit in a call: no use waiting.
  if (s.job && !givenUp && !SaneThread::Get().Drain(CallTimeout())) {
    // The scan never came back: the handle is left alone from now on.
    s.stuck = true;
    stuck_ = true;
  }
  CollectJob(s);
  s.job.reset();
  s.ui.reset();
  s.FreePages();
  s.enabled = false;
  s.closeRequested = false;
  s.announced = false;
  return Ok();
}

uint16_t Manager::Identity(ScanIdentity* origin, uint16_t msg, ScanIdentity* id) {
  switch (msg) {
    case kMsgOpenDs:
      return OpenSource(origin, id);
    case kMsgCloseDs:
      return CloseSource();
    default:
      break;
  }
  if (!origin || !openers_.count(origin->id)) return Fail(kCcSeqError, "the manager is not open");
  if (!id) return Fail(kCcBadValue, "no identity");
  switch (msg) {
    case kMsgGetDefault: {
      if (!ListDevices()) return kRcFailure;
      const int index = DefaultIndex();
      if (index < 0) return Fail(kCcNoDs, "no scan source found");
      Fill(id, devices_[static_cast<size_t>(index)]);
      return Ok();
    }
    case kMsgGetFirst:
      if (!ListDevices()) return kRcFailure;
      next_ = 0;
      [[fallthrough]];
    case kMsgGetNext:
      if (next_ >= devices_.size()) {
        cc_ = kCcSuccess;
        return kRcEndOfList;
      }
      Fill(id, devices_[next_++]);
      return Ok();
    case kMsgUserSelect: {
      if (!ListDevices()) return kRcFailure;
      if (!Hooks().chooseSource) return kRcCancel;
      int current = IndexOf(id);
      if (current < 0) current = DefaultIndex();
      const int chosen = Hooks().chooseSource(openers_[origin->id].window, devices_, current);
      if (chosen < 0 || chosen >= static_cast<int>(devices_.size())) return kRcCancel;
      defaultName_ = devices_[static_cast<size_t>(chosen)].name;
      StoreDefaultSource(defaultName_);
      Fill(id, devices_[static_cast<size_t>(chosen)]);
      return Ok();
    }
    default:
      return Fail(kCcBadProtocol, "unknown identity message");
  }
}

uint16_t Manager::Control(ScanIdentity* origin, ScanIdentity* dest, uint16_t dat, uint16_t msg, void* data) {
  switch (dat) {
    case kDatParent:
      if (msg == kMsgOpenDsm) return OpenDsm(origin, static_cast<const ScanParent*>(data));
      if (msg == kMsgCloseDsm) return CloseDsm(origin);
      return Fail(kCcBadProtocol, "unknown parent message");
    case kDatIdentity:
      return Identity(origin, msg, static_cast<ScanIdentity*>(data));
    case kDatStatus:
      if (msg != kMsgGet || !data) return Fail(kCcBadProtocol, "bad status call");
      *static_cast<ScanStatus*>(data) = ScanStatus{cc_, 0};
      return kRcSuccess;
    default:
      break;
  }
  // The rest goes to the open source.
  if (!source_ || !dest || dest->id != source_->id) return Fail(kCcBadDest, "no such open source");
  return SourceCall(dat, msg, data);
}

uint16_t Manager::SourceCall(uint16_t dat, uint16_t msg, void* data) {
  Source& s = *source_;
  switch (dat) {
    case kDatCapability: {
      if (msg != kMsgSet) return Fail(kCcBadProtocol, "only capability settings are known");
      if (s.enabled) return Fail(kCcSeqError, "capabilities are set before the source is enabled");
      const auto* cap = static_cast<const ScanCapability*>(data);
      if (!cap || cap->conType != kContainerOneValue || !cap->container) return Fail(kCcBadValue, "bad capability");
      if (cap->cap != kCapXferMech) return Fail(kCcCapUnsupported, "capability not supported");
      const auto* one = static_cast<const ScanOneValue*>(cap->container);
      if (one->itemType != kTypeUint16 || one->item != kXferNative)
        return Fail(kCcBadValue, "only native transfers are offered");
      return Ok();
    }
    case kDatUserInterface:
      if (msg == kMsgEnableDs) return Enable(static_cast<const ScanUserInterface*>(data));
      if (msg == kMsgDisableDs) return Disable();
      return Fail(kCcBadProtocol, "unknown interface message");
    case kDatEvent:
      if (msg != kMsgProcessEvent) return Fail(kCcBadProtocol, "unknown event message");
      return ProcessEvent(static_cast<ScanEvent*>(data));
    case kDatPendingXfers: {
      auto* pending = static_cast<ScanPendingXfers*>(data);
      if (!pending) return Fail(kCcBadValue, "no pending-transfers record");
      if (!s.enabled) return Fail(kCcSeqError, "the source is not enabled");
      if (msg == kMsgEndXfer) {
      } else if (msg == kMsgReset) {
        s.FreePages();
      } else if (msg == kMsgGet) {
        pending->count = static_cast<uint16_t>(std::min<size_t>(s.pages.size(), 0xFFFE));
        return Ok();
      } else {
        return Fail(kCcBadProtocol, "unknown pending-transfers message");
      }
      pending->count = static_cast<uint16_t>(std::min<size_t>(s.pages.size(), 0xFFFE));
      PagesTaken(s);
      return Ok();
    }
    default:
      return Fail(kCcBadProtocol, "unknown control call");
  }
}

uint16_t Manager::Entry(ScanIdentity* origin, ScanIdentity* dest, uint32_t group, uint16_t dat, uint16_t msg,
                        void* data) {
  if (group == kGroupControl) return Control(origin, dest, dat, msg, data);
  if (group != kGroupImage || dat != kDatImageNativeXfer || msg != kMsgGet)
    return Fail(kCcBadProtocol, "unknown call");
  if (!source_ || !dest || dest->id != source_->id) return Fail(kCcBadDest, "no such open source");
  Source& s = *source_;
  auto* memory = static_cast<ScanMemory*>(data);
  if (!memory) return Fail(kCcBadValue, "no memory record");
  if (!s.enabled || s.pages.empty()) return Fail(kCcSeqError, "no picture is waiting");
  PackedDib* dib = s.pages.front();
  s.pages.pop_front();
  memory->block = dib;
  memory->size = static_cast<size_t>(DibBlockSize(dib));
  cc_ = kCcSuccess;
  return kRcXferDone;
}

std::mutex managerMutex;
Manager* manager = nullptr;

uint16_t EntryPoint(ScanIdentity* origin, ScanIdentity* dest, uint32_t group, uint16_t dat, uint16_t msg, void* data) {
  if (!manager) return kRcFailure;
  return manager->Entry(origin, dest, group, dat, msg, data);
}

}  // namespace

std::vector<ScanOption> ReadSaneOptions(const SaneLibrary* lib, SANE_Handle h) { return ReadOptions(lib, h); }
std::string WriteSaneOption(const SaneLibrary* lib, SANE_Handle h, const ScanOption& option) {
  return WriteOption(lib, h, option);
}
double ReadSaneResolution(const SaneLibrary* lib, SANE_Handle h) { return ReadResolution(lib, h); }
bool SaneFeedsSheets(const SaneLibrary* lib, SANE_Handle h) { return FeedsSheets(lib, h); }

std::string ScanDeviceInfo::DisplayName() const {
  std::string text = vendor;
  if (!model.empty()) text += (text.empty() ? "" : " ") + model;
  if (text.empty()) return name;
  return text + " (" + name + ")";
}

ScanEntryProc LoadManager() {
  std::lock_guard lock(managerMutex);
  const SaneLibrary* lib = LoadSaneLibrary(LibraryName());
  if (!lib) return nullptr;
  // Kept for the run once made: a scan of an earlier load may still be on
  // the SANE thread.
  if (!manager)
    manager = new Manager(lib);
  else
    manager->UseLibrary(lib);
  return &EntryPoint;
}

void UnloadManager() {}

void SetSaneLibraryName(const std::string& name) {
  std::lock_guard lock(managerMutex);
  LibraryName() = name;
}

void SetCallTimeoutMs(int ms) { callTimeoutMs = std::max(1, ms); }

void SetUiHooks(ScanUiHooks hooks) { Hooks() = std::move(hooks); }

void SetDefaultSourceKey(const std::string& keyPath) {
  std::lock_guard lock(defaultKeyMutex);
  DefaultKey() = keyPath;
}

std::string LastErrorText() { return manager ? manager->errorText : "the scanner library is not loaded"; }

}  // namespace scan
