/*
 * Takes a scan source up a ladder of states and down again, through the one entry point that Call
 * wraps. Acquire climbs to state 5 and returns; after that the owner window's messages reach
 * ProcessEvent, which moves to state 6 and runs the transfer loop when the source reports an
 * image. The steps test state_ first, so they work in ladder order only. The entry point, the
 * loader and the source identity are shared by all CTwain objects, while the state belongs to each
 * object.
 */
#include "app/shell/ui/twain_mixin.h"

#include <wx/app.h>
#include <wx/window.h>

#include <cstdlib>
#include <cstring>

#include "platform/ui/message_box.h"
#include "platform/ui/window_message.h"

using namespace scan;

namespace {

// Process-wide: the manager's entry point, whether it can be loaded
// (0 not tried, 1 yes, -1 no), and the identity of the source in use.
ScanEntryProc managerEntry = nullptr;
int availability = 0;
ScanIdentity sourceIdentity{};
CTwain::ManagerLoader managerLoader = nullptr;

// Clearing first and copying at most 33 of the 34 characters leaves a zero at the end, so a longer
// text is cut but still terminated.
void CopyText(char (&dst)[34], const char* text) {
  std::memset(dst, 0, sizeof dst);
  std::strncpy(dst, text, sizeof dst - 1);
}

bool PostNotice(WindowHandle window, uint32_t message, uintptr_t wParam, intptr_t lParam) {
  return PostWindowMessage(window, message, wParam, lParam);
}

}  // namespace

CTwain::CTwain() {
  appIdentity_.id = 0;
  appIdentity_.version.majorNum = 1;
  appIdentity_.version.minorNum = 0;
  appIdentity_.version.language = 0xFFFF;
  appIdentity_.version.country = 0xFFFF;
  appIdentity_.protocolMajor = 1;
  appIdentity_.protocolMinor = 8;
  appIdentity_.supportedGroups = kGroupControl | kGroupImage;
  CopyText(appIdentity_.manufacturer, "Corvalux");
  CopyText(appIdentity_.productFamily, "CTwain application");
  CopyText(appIdentity_.productName, "TWAIN Application");
}

// The derived part is already destroyed here, so the virtual hooks called on the way down are
// CTwain's own.
CTwain::~CTwain() {
  // The owner (the derived window) is gone by now: nothing may touch it.
  owner_ = nullptr;
  CloseDsm(nullptr);
  UnloadDsm();
}

bool CTwain::IsDsmLoaded() { return managerEntry != nullptr; }

void CTwain::SetManagerLoader(ManagerLoader loader) {
  managerLoader = loader;
  managerEntry = nullptr;
  availability = 0;
}

void CTwain::SetOwnerWindow(wxWindow* window) {
  owner_ = window;
  ownerHandle_ = GetWindowHandle(window);
}

WindowHandle CTwain::HandleFor(wxWindow* window) const {
  if (window) return GetWindowHandle(window);
  if (ownerHandle_) return ownerHandle_;
  return GetWindowHandle(wxTheApp ? wxTheApp->GetTopWindow() : nullptr);
}

void CTwain::SetState(int state) {
  state_ = state;
  OnStateChanged(state);
}

// A null dest addresses the manager itself, otherwise the request goes to the source. lastRc_
// keeps the answer to the request, for LastReturnCode.
uint16_t CTwain::Call(ScanIdentity* dest, uint32_t group, uint16_t dat, uint16_t msg, void* data) {
  if (!managerEntry) return lastRc_ = kRcFailure;
  lastRc_ = managerEntry(&appIdentity_, dest, group, dat, msg, data);
  if (lastRc_ != kRcSuccess && state_ >= 3) {
    // The condition code is read so the manager can forget it; nothing here
    // acts on it.
    ScanStatus status{};
    // Calling the entry directly keeps this query out of lastRc_ and stops it from repeating
    // itself should it fail too. In state 3 no source is open, so the manager is asked instead.
    managerEntry(&appIdentity_, state_ > 3 ? &sourceIdentity : nullptr, kGroupControl, kDatStatus, kMsgGet, &status);
  }
  return lastRc_;
}

bool CTwain::IsAvailable() {
  if (managerEntry) return true;
  if (availability == 0) LoadDsm();
  return availability == 1;
}

bool CTwain::LoadDsm() {
  // An entry loaded for another CTwain is not enough: in state 1 the loader runs again, so that
  // this object reaches state 2 as well.
  if (state_ > 1 && managerEntry) return true;
  managerEntry = managerLoader ? managerLoader() : LoadManager();
  if (!managerEntry) {
    availability = -1;
    return false;
  }
  availability = 1;
  SetState(2);
  return true;
}

bool CTwain::OpenDsm(wxWindow* window) {
  const WindowHandle handle = HandleFor(window);
  if (!LoadDsm()) return false;
  if (state_ == 2) {
    parent_ = ScanParent{handle, kTwainNoticeMessage, &PostNotice};
    if (Call(nullptr, kGroupControl, kDatParent, kMsgOpenDsm, &parent_) == kRcSuccess) SetState(3);
  }
  return state_ > 2;
}

bool CTwain::OpenSource() {
  if (state_ != 3) return false;
  // An empty identity opens the manager's default source.
  sourceIdentity.id = 0;
  sourceIdentity.productName[0] = '\0';
  if (Call(nullptr, kGroupControl, kDatIdentity, kMsgOpenDs, &sourceIdentity) == kRcSuccess) SetState(4);
  return state_ == 4;
}

bool CTwain::SetCapability(uint16_t capability, uint16_t itemType, uint32_t value) {
  if (state_ != 4) {
    OnTwainError(kTwainErrorCapabilityState);
    return false;
  }
  void* block = nullptr;
  // Only an answer other than Retry ends the attempts; the capability is then given up before the
  // source is asked.
  while (!(block = std::calloc(1, sizeof(ScanOneValue)))) {
    const wxString caption = wxTheApp ? wxTheApp->GetAppDisplayName() : wxString();
    if (ShowMessageBox(owner_, "Internal error while preparing for TWAIN acquire.", caption,
                       MB_ICONWARNING | MB_RETRYCANCEL) != IDRETRY)
      return false;
  }
  auto* one = static_cast<ScanOneValue*>(block);
  one->itemType = itemType;
  one->item = value;
  ScanCapability cap{capability, kContainerOneValue, block};
  const uint16_t rc = Call(&sourceIdentity, kGroupControl, kDatCapability, kMsgSet, &cap);
  std::free(block);
  return rc == kRcSuccess;
}

bool CTwain::EnableSource() {
  if (state_ != 4) return false;
  SetCapability(kCapXferMech, kTypeUint16, static_cast<uint32_t>(transferMechanism_));
  userInterface_.showUi = static_cast<uint16_t>(showUi_ ? 1 : 0);
  userInterface_.modalUi = 0;
  userInterface_.parent = HandleFor(nullptr);
  const uint16_t rc = Call(&sourceIdentity, kGroupControl, kDatUserInterface, kMsgEnableDs, &userInterface_);
  if (rc == kRcSuccess || rc == kRcCheckStatus) SetState(5);
  return state_ == 5;
}

bool CTwain::SelectSource() {
  savedState_ = state_;
  if (!OpenDsm(nullptr)) {
    OnTwainError(kTwainErrorOpenManager);
    return false;
  }
  ScanIdentity identity{};
  Call(nullptr, kGroupControl, kDatIdentity, kMsgGetDefault, &identity);
  // The result is taken before DropToState, whose own calls overwrite lastRc_. Called in state 1,
  // this method climbs to 3 for the selection and then goes back through 2 to 1.
  const bool chosen = Call(nullptr, kGroupControl, kDatIdentity, kMsgUserSelect, &identity) == kRcSuccess;
  DropToState(savedState_);
  return chosen;
}

// Each step is skipped when the state is already past it: from state 3 the source is only opened
// and enabled. On failure the error hook runs before the way down. If enabling fails after a start
// in state 1, the hook gets kTwainErrorEnableSource in state 4, and states 3, 2 and 1 follow.
// SetTwainCapabilities runs in state 4, the only one SetCapability accepts.
bool CTwain::Acquire() {
  savedState_ = state_;
  int stage = -1;
  if (state_ <= 2 && !OpenDsm(nullptr)) stage = kTwainErrorOpenManager;
  if (stage < 0 && state_ <= 3 && !(OpenSource() && SetTwainCapabilities())) stage = kTwainErrorOpenSource;
  if (stage < 0 && state_ <= 4 && !EnableSource()) stage = kTwainErrorEnableSource;
  if (stage < 0) return true;
  OnTwainError(stage);
  DropToState(savedState_);
  return false;
}

bool CTwain::ProcessEvent(const ScanWindowMessage& message) {
  if (state_ < 5) return false;
  // The field starts as kMsgNull, so a source that leaves it alone triggers neither case below.
  ScanEvent event{&message, kMsgNull};
  const uint16_t rc = Call(&sourceIdentity, kGroupControl, kDatEvent, kMsgProcessEvent, &event);
  switch (event.message) {
    case kMsgXferReady:
      SetState(6);
      OnTransferReady();
      break;
    case kMsgCloseDsReq:
      // The default OnCloseRequest calls CloseSource, which can start from state 5 but not from a
      // higher one.
      SetState(5);
      OnCloseRequest();
      break;
    default:
      break;
  }
  return rc == kRcDsEvent;
}

bool CTwain::FilterMessage(uint32_t message, uintptr_t wParam, intptr_t lParam) {
  if (state_ <= 4) return false;
  return ProcessEvent(ScanWindowMessage{message, wParam, lParam});
}

// Each pass fetches one image, and EndTransfer goes back to state 6 while more are pending. With
// three images the counts 2, 1 and 0 give states 6, 6 and 5, and the loop ends. State 7 at this
// point means the transfer was not ended, so DropToState finishes it.
void CTwain::OnTransferReady() {
  for (;;) {
    DoNativeTransfer();
    if (state_ > 6) {
      DropToState(5);
      return;
    }
    if (state_ != 6) return;
  }
}

void CTwain::DoNativeTransfer() {
  ScanMemory image;
  const uint16_t rc = Call(&sourceIdentity, kGroupImage, kDatImageNativeXfer, kMsgGet, &image);
  // A failed transfer ends like a cancelled one: left in state 6 the loop
  // would ask for the same transfer again without end. The pending count the
  // source reports then decides whether another follows.
  if (rc == kRcSuccess || rc == kRcCancel || rc == kRcXferDone || rc == kRcFailure) SetState(7);
  // Only kRcXferDone yields a picture; after any other answer a block is freed and cleared, so the
  // hook below does not get it.
  if (rc != kRcXferDone && image.block) {
    std::free(image.block);
    image = {};
  }
  EndTransfer();
  PumpMessages();
  if (image.block) OnTwainImage(image);
}

void CTwain::OnTwainImage(ScanMemory image) { std::free(image.block); }

void CTwain::EndTransfer() {
  if (state_ != 7) return;
  pending_ = {};
  if (Call(&sourceIdentity, kGroupControl, kDatPendingXfers, kMsgEndXfer, &pending_) == kRcSuccess)
    SetState(pending_.count != 0 ? 6 : 5);
  else if (state_ == 6 || state_ == 7)
    SetState(5);
}

void CTwain::ResetTransfers() {
  EndTransfer();
  if (state_ != 6) return;
  if (Call(&sourceIdentity, kGroupControl, kDatPendingXfers, kMsgReset, &pending_) == kRcSuccess) SetState(5);
}

void CTwain::PumpMessages() {
  // The sources here speak only through their notices, which wait in the
  // owner window's queue and reach FilterMessage in turn; dispatching other
  // events inside a transfer would re-enter the frame halfway through it.
}

bool CTwain::DisableSource() {
  if (owner_) owner_->Raise();
  if (state_ != 5) return false;
  if (Call(&sourceIdentity, kGroupControl, kDatUserInterface, kMsgDisableDs, &userInterface_) == kRcSuccess)
    SetState(4);
  return state_ == 4;
}

bool CTwain::CloseSource() {
  if (state_ == 5) DisableSource();
  if (state_ == 4 && Call(nullptr, kGroupControl, kDatIdentity, kMsgCloseDs, &sourceIdentity) == kRcSuccess)
    SetState(3);
  return state_ < 4;
}

bool CTwain::CloseDsm(wxWindow* window) {
  CloseSource();
  if (state_ == 3) {
    // Working on a copy keeps a window given for this call from replacing the one stored at
    // opening.
    ScanParent parent = parent_;
    if (window) parent.window = GetWindowHandle(window);
    if (Call(nullptr, kGroupControl, kDatParent, kMsgCloseDsm, &parent) == kRcSuccess) SetState(2);
  }
  return state_ < 3;
}

void CTwain::UnloadDsm() {
  if (state_ != 2) return;
  // An entry from a replacement loader did not come from LoadManager, so UnloadManager is not
  // called for it. availability is left as it is, and IsAvailable goes on answering from it.
  if (!managerLoader) scan::UnloadManager();
  managerEntry = nullptr;
  SetState(1);
}

bool CTwain::DropToState(int target, wxWindow* window) {
  while (state_ > target) {
    const int before = state_;
    switch (state_) {
      case 7:
        EndTransfer();
        break;
      case 6:
        ResetTransfers();
        break;
      case 5:
        DisableSource();
        break;
      case 4:
        CloseSource();
        break;
      case 3:
        CloseDsm(window);
        break;
      case 2:
        UnloadDsm();
        break;
      default:
        return false;
    }
    // A refused step leaves the state as it was; without this test the loop would repeat that step
    // for ever.
    if (state_ >= before) return false;
  }
  return true;
}
