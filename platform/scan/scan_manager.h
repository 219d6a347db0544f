#pragma once
// The scan source manager: image sources (scanners, cameras) reached through
// one entry point in the shape of the classic source-manager protocol, so the
// acquisition code drives its usual state machine (open the manager, pick and
// open a source, enable it, take native transfers, close again). Underneath,
// every source is a SANE device; the SANE library is loaded by name when the
// manager is loaded, so a machine without it simply has no manager.
//
// Every call is ScanEntry(origin, destination or null, group, data type,
// message, data) and returns a return code; the condition code of the last
// failure is read with (kGroupControl, kDatStatus, kMsgGet).
//
// Threads: the entry point is for the UI thread only. SANE itself runs on a
// thread of the manager's own, and every wait for it is bounded by the call
// timeout, so a device that stops answering costs a failed call, never a
// frozen window.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/window_handle.h"

namespace scan {

// Data groups.
inline constexpr uint32_t kGroupControl = 0x0001;
inline constexpr uint32_t kGroupImage = 0x0002;

// Data argument types.
inline constexpr uint16_t kDatCapability = 0x0001;
inline constexpr uint16_t kDatEvent = 0x0002;
inline constexpr uint16_t kDatIdentity = 0x0003;
inline constexpr uint16_t kDatParent = 0x0004;
inline constexpr uint16_t kDatPendingXfers = 0x0005;
inline constexpr uint16_t kDatStatus = 0x0008;
inline constexpr uint16_t kDatUserInterface = 0x0009;
inline constexpr uint16_t kDatImageNativeXfer = 0x0104;

// Messages.
inline constexpr uint16_t kMsgNull = 0x0000;
inline constexpr uint16_t kMsgGet = 0x0001;
inline constexpr uint16_t kMsgGetDefault = 0x0003;
inline constexpr uint16_t kMsgGetFirst = 0x0004;
inline constexpr uint16_t kMsgGetNext = 0x0005;
inline constexpr uint16_t kMsgSet = 0x0006;
inline constexpr uint16_t kMsgReset = 0x0007;
inline constexpr uint16_t kMsgXferReady = 0x0101;
inline constexpr uint16_t kMsgCloseDsReq = 0x0102;
inline constexpr uint16_t kMsgOpenDsm = 0x0301;
inline constexpr uint16_t kMsgCloseDsm = 0x0302;
inline constexpr uint16_t kMsgOpenDs = 0x0401;
inline constexpr uint16_t kMsgCloseDs = 0x0402;
inline constexpr uint16_t kMsgUserSelect = 0x0403;
inline constexpr uint16_t kMsgDisableDs = 0x0501;
inline constexpr uint16_t kMsgEnableDs = 0x0502;
inline constexpr uint16_t kMsgProcessEvent = 0x0601;
inline constexpr uint16_t kMsgEndXfer = 0x0701;

// Return codes.
inline constexpr uint16_t kRcSuccess = 0;
inline constexpr uint16_t kRcFailure = 1;
inline constexpr uint16_t kRcCheckStatus = 2;
inline constexpr uint16_t kRcCancel = 3;
inline constexpr uint16_t kRcDsEvent = 4;
inline constexpr uint16_t kRcNotDsEvent = 5;
inline constexpr uint16_t kRcXferDone = 6;
inline constexpr uint16_t kRcEndOfList = 7;

// Condition codes.
inline constexpr uint16_t kCcSuccess = 0;
inline constexpr uint16_t kCcBummer = 1;      // the device or library failed
inline constexpr uint16_t kCcLowMemory = 2;
inline constexpr uint16_t kCcNoDs = 3;        // no such source
inline constexpr uint16_t kCcMaxConnections = 4;
inline constexpr uint16_t kCcOperationError = 5;  // includes a device that stopped answering
inline constexpr uint16_t kCcBadValue = 10;
inline constexpr uint16_t kCcSeqError = 11;
inline constexpr uint16_t kCcBadDest = 12;
inline constexpr uint16_t kCcCapUnsupported = 13;
inline constexpr uint16_t kCcBadProtocol = 9;

// Capabilities, item types, containers and transfer mechanisms.
inline constexpr uint16_t kCapXferMech = 0x0103;
inline constexpr uint16_t kTypeUint16 = 4;
inline constexpr uint16_t kContainerOneValue = 5;
inline constexpr uint16_t kXferNative = 0;

#pragma pack(push, 2)
struct ScanVersion {
  uint16_t majorNum;
  uint16_t minorNum;
  uint16_t language;
  uint16_t country;
  char info[34];
};

// Who a call comes from or goes to: the application (given its id by the
// manager when it opens the manager) or a source (id and names given by the
// manager when it lists or opens it).
struct ScanIdentity {
  uint32_t id;
  ScanVersion version;
  uint16_t protocolMajor;
  uint16_t protocolMinor;
  uint32_t supportedGroups;
  char manufacturer[34];
  char productFamily[34];
  char productName[34];
};

struct ScanUserInterface {
  uint16_t showUi;
  uint16_t modalUi;
  WindowHandle parent;
};

// One window message of the application, as handed to kMsgProcessEvent; the
// manager answers kRcDsEvent for its own notices and says in `message` what
// the source wants (kMsgXferReady, kMsgCloseDsReq or kMsgNull).
struct ScanWindowMessage {
  uint32_t message;
  uintptr_t wParam;
  intptr_t lParam;
};
struct ScanEvent {
  const ScanWindowMessage* event;
  uint16_t message;
};

struct ScanPendingXfers {
  uint16_t count;
  uint32_t reserved;
};

struct ScanOneValue {
  uint16_t itemType;
  uint32_t item;
};

struct ScanCapability {
  uint16_t cap;
  uint16_t conType;
  void* container;  // a ScanOneValue for kContainerOneValue
};

struct ScanStatus {
  uint16_t conditionCode;
  uint16_t data;
};
#pragma pack(pop)
static_assert(sizeof(ScanIdentity) == 156);
static_assert(sizeof(ScanOneValue) == 6);

// The data of (kGroupControl, kDatParent, kMsgOpenDsm / kMsgCloseDsm): the
// owner window, and how the manager reaches it. A source's notices (an image
// is ready, the user closed the source) arrive as `noticeMessage` posted to
// `window` with `post`, which must be safe from any thread; the application
// hands each such message to kMsgProcessEvent.
struct ScanParent {
  WindowHandle window = 0;
  uint32_t noticeMessage = 0;
  bool (*post)(WindowHandle window, uint32_t message, uintptr_t wParam, intptr_t lParam) = nullptr;
};

// The data of (kGroupImage, kDatImageNativeXfer, kMsgGet): the transferred
// image, a packed DIB in one malloc'd block, handed to the caller (free with
// std::free).
struct ScanMemory {
  void* block = nullptr;
  size_t size = 0;
};

using ScanEntryProc = uint16_t (*)(ScanIdentity* origin, ScanIdentity* dest, uint32_t group, uint16_t dat,
                                   uint16_t msg, void* data);

// Loads the manager: the SANE library and the entry point over it. Null when
// the library cannot be loaded or lacks what the manager needs.
ScanEntryProc LoadManager();
// Lets go of the manager (the library itself stays mapped: backends may keep
// threads or handlers in it for the rest of the run).
void UnloadManager();

// The SANE library the manager loads ("libsane.so.1" unless set).
void SetSaneLibraryName(const std::string& name);

// Longest wait for one SANE call (listing, opening, closing, ending a scan);
// default 30 s. A call of a running scan (starting it, reading it) may take
// four times as long; one that takes longer fails the scan with "the scanner
// does not answer", and the source is given up.
void SetCallTimeoutMs(int ms);

// What the manager knows of one device.
struct ScanDeviceInfo {
  std::string name;    // the SANE device name ("test:0", "epson2:libusb:001:004")
  std::string vendor;
  std::string model;
  std::string type;    // "flatbed scanner", "virtual device", ...
  std::string DisplayName() const;  // "vendor model (name)"
};

// A source, as its interface window drives it (UI thread).
class ScanSourceControl {
 public:
  virtual ~ScanSourceControl() = default;
  virtual void RequestScan() = 0;
  virtual void RequestCancel() = 0;
  virtual void RequestClose() = 0;
};

// A source's interface window, as the source updates it (UI thread).
class ScanSourceInterface {
 public:
  virtual ~ScanSourceInterface() = default;
  virtual void SetScanning(bool scanning) = 0;
  virtual void ShowStatus(const std::string& text) = 0;
};

// The windows of the manager and its sources, installed by a UI layer.
// Without them the manager cannot ask the user: kMsgUserSelect answers
// kRcCancel, and a source enabled with its interface shown scans at once as
// if it had none.
struct ScanUiHooks {
  // Modal choice among `devices`, `current` preselected (-1 none); the index
  // chosen, or -1 when the user cancelled.
  std::function<int(WindowHandle parent, const std::vector<ScanDeviceInfo>& devices, int current)> chooseSource;
  // Shows a source's interface (modeless), destroyed when the source is
  // disabled.
  std::function<std::unique_ptr<ScanSourceInterface>(WindowHandle parent, const ScanDeviceInfo& device,
                                                     ScanSourceControl& control)>
      showSource;
};
void SetUiHooks(ScanUiHooks hooks);

// English text of the last failure the manager met (a SANE status text, a
// refused frame, a timeout); empty after a success.
std::string LastErrorText();

}  // namespace scan
