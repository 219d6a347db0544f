#pragma once
// CTwain: the image-acquisition state machine the main frame carries as a
// second base. It drives the scan source manager (platform/scan) through its
// one entry point: states 1 manager not loaded, 2 loaded, 3 open, 4 a source
// open, 5 the source enabled (its interface shown), 6 a transfer ready,
// 7 transferring. The manager is shared by the whole process; a CTwain holds
// its own state and application identity.
//
// UI thread only. A source's notices reach the owner window as the window
// message kTwainNoticeMessage; the owner hands each to FilterMessage.
#include <cstddef>
#include <cstdint>

#include "platform/scan/scan_manager.h"
#include "platform/ui/window_handle.h"

class wxWindow;

// The window message by which the scan manager tells the owner window that
// its source has something to say.
inline constexpr unsigned kTwainNoticeMessage = 0x8402;

// Error stages passed to OnTwainError.
inline constexpr int kTwainErrorOpenManager = 0;
inline constexpr int kTwainErrorOpenSource = 1;
inline constexpr int kTwainErrorEnableSource = 2;
inline constexpr int kTwainErrorCapabilityState = 3;

class CTwain {
 public:
  CTwain();
  virtual ~CTwain();
  CTwain(const CTwain&) = delete;
  CTwain& operator=(const CTwain&) = delete;

  // True when the manager is loaded; otherwise tries to load it once per run
  // and remembers the answer.
  bool IsAvailable();
  bool LoadDsm();
  bool OpenDsm(wxWindow* window = nullptr);
  bool OpenSource();
  bool SetCapability(uint16_t capability, uint16_t itemType, uint32_t value);
  bool EnableSource();
  bool SelectSource();
  // True when the source is enabled; its pictures arrive later through
  // FilterMessage.
  bool Acquire();
  // True when the message was the source's and must go no further.
  bool ProcessEvent(const scan::ScanWindowMessage& message);
  // The owner window's filter: while a source is enabled, every message is
  // first offered to ProcessEvent.
  bool FilterMessage(uint32_t message, uintptr_t wParam, intptr_t lParam);
  bool DropToState(int target, wxWindow* window = nullptr);
  void EndTransfer();
  void ResetTransfers();
  void PumpMessages();
  bool DisableSource();
  bool CloseSource();
  bool CloseDsm(wxWindow* window = nullptr);
  void UnloadDsm();

  int TwainState() const { return state_; }
  uint16_t LastReturnCode() const { return lastRc_; }
  void SetOwnerWindow(wxWindow* window);
  void SetTransferMechanism(int mechanism) { transferMechanism_ = mechanism; }
  void SetShowUi(int show) { showUi_ = show; }

  // Process-wide: whether the manager's entry point is loaded.
  static bool IsDsmLoaded();
  // Tests put a scripted manager in place of the real one (null: the real
  // one); also forgets the remembered availability.
  using ManagerLoader = scan::ScanEntryProc (*)();
  static void SetManagerLoader(ManagerLoader loader);

 protected:
  virtual bool SetTwainCapabilities() { return true; }
  virtual void OnTransferReady();
  virtual void DoNativeTransfer();
  virtual void OnCloseRequest() { CloseSource(); }
  // The receiver owns the block (a packed DIB from the source, malloc'd).
  virtual void OnTwainImage(scan::ScanMemory image);
  virtual void OnStateChanged(int /*state*/) {}
  virtual void OnTwainError(int /*stage*/) {}

 private:
  uint16_t Call(scan::ScanIdentity* dest, uint32_t group, uint16_t dat, uint16_t msg, void* data);
  void SetState(int state);
  WindowHandle HandleFor(wxWindow* window) const;

  int state_ = 1;
  int savedState_ = 1;
  scan::ScanIdentity appIdentity_{};
  uint16_t lastRc_ = scan::kRcSuccess;
  scan::ScanUserInterface userInterface_{};
  int showUi_ = 1;
  scan::ScanPendingXfers pending_{};
  wxWindow* owner_ = nullptr;
  WindowHandle ownerHandle_ = 0;
  int transferMechanism_ = scan::kXferNative;
  scan::ScanParent parent_{};
};
