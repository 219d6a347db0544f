/*
 * Shows the live size, still size and capture format of the current camera, starts snaps and
 * recordings, and applies or resets a region of interest. Size changes and capture commands are
 * posted to the main frame; the panel follows through OnBusyChanged when the size has changed.
 * resFlags_ records where the still list comes from, and both the filling and the enabling of the
 * lists depend on it. On attach the flags are set first, then the still list is filled, then the
 * live list. The hooks at the end let the live window and the preferences reach these panels
 * without holding pointers to them.
 */
#include "app/camera/ui/resolution_panels.h"

#include <wx/button.h>
#include <wx/choice.h>
#include <wx/stattext.h>

#include <algorithm>
#include <cstring>

#include "app/camera/engine/camera_icons.h"
#include "app/camera/ui/camera_pane.h"
#include "app/camera/ui/camera_profile.h"
#include "app/camera/ui/capture_naming_dialogs.h"
#include "app/camera/ui/cooling_panel.h"
#include "app/camera/ui/trigger_panel.h"
#include "app/services/capture_mode.h"
#include "app/services/sdk_libraries.h"
#include "app/controls/frame_hooks.h"
#include "app/controls/preference_page.h"
#include "app/view/ui/live_frame.h"
#include "app/view/ui/scope_frame.h"
#include "platform/framix/framix.h"
#include "platform/lirrak/lirrak.h"
#include "platform/ui/window_message.h"

namespace {

// Positions in the library's entry table, handed to SdkEntry. Each must stay paired with the
// function type named at its call, since the entry is called through that type.
constexpr size_t kJorvaneGetSizeIndex = 11;
constexpr size_t kJorvaneGetCapSizeIndex = 12;

wxString Text(const char* key) { return wxString::FromUTF8(lirrak_string(key)); }

// The height goes in the upper 16 bits and the width in the lower: 1920 x 1080 gives 0x04380780.
// Each side is cut to 16 bits, so sizes must stay below 65536 to remain distinct.
uint32_t Packed(int width, int height) {
  return (static_cast<uint32_t>(height & 0xFFFF) << 16) | static_cast<uint32_t>(width & 0xFFFF);
}

// Item data of the lists: the camera's resolution index (SDK cameras) or
// the packed size (video devices), as a pointer-sized integer.
void* ItemData(uint32_t value) { return reinterpret_cast<void*>(static_cast<uintptr_t>(value)); }
// A bad position gives 0, which is also a valid resolution index. Callers that must tell the two
// apart go through ItemIndex, which gives -1.
uint32_t DataOf(const wxChoice* list, int position) {
  if (position < 0 || position >= static_cast<int>(list->GetCount())) return 0;
  return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(list->GetClientData(static_cast<unsigned>(position))));
}

// The message is queued, so the main frame handles it after the control's own event has returned.
// Without a main frame the request is dropped.
void PostToMain(unsigned message, uintptr_t wp, intptr_t lp) {
  if (FrameHost* main = FrameHost::Instance()) PostWindowMessage(main, message, wp, lp);
}

// Compares the code with four letters as they lie in memory, leaving out the string's terminator.
// On a little-endian machine RGGB is 0x42474752.
bool RawFourcc(uint32_t fourcc) {
  static const char* const kRaw[] = {"RGGB", "GRBG", "GBRG", "BGGR", "YYYY"};
  for (const char* s : kRaw) {
    uint32_t v = 0;
    std::memcpy(&v, s, 4);
    if (v == fourcc) return true;
  }
  return false;
}

// The still-size interface of an SDK camera, released when it goes.
struct StillImage {
  IVexolarStillImage* p = nullptr;
  // A null p stands for both no camera and no still interface. It is set back to null on failure
  // so that the destructor releases only a reference that was really obtained.
  explicit StillImage(IVexolar* camera) {
    if (camera && FAILED(camera->QueryInterface(IID_IVexolarStillImage, reinterpret_cast<void**>(&p)))) p = nullptr;
  }
  ~StillImage() {
    if (p) p->Release();
  }
  StillImage(const StillImage&) = delete;
  StillImage& operator=(const StillImage&) = delete;
  // A failure code is negative and becomes 0, so callers see a camera without still sizes.
  unsigned Count() const {
    if (!p) return 0;
    const HRESULT n = p->get_StillResolutionNumber();
    return n > 0 ? static_cast<unsigned>(n) : 0;
  }
};

// The camera must not be null. The callback reports whether a size could be read, and each item
// carries its camera index, so callers match rows by that index and not by position.
std::vector<ResolutionItem> PreviewItems(IVexolar* camera) {
  const HRESULT n = camera->get_ResolutionNumber();
  return CollectResolutions(n > 0 ? static_cast<unsigned>(n) : 0,
                            [camera](unsigned i, int* w, int* h) { return SUCCEEDED(camera->get_Resolution(i, w, h)); });
}

}  // namespace

wxString ResolutionText(int width, int height) {
  return wxString::Format("%d %s %d", width, Text("ids_mul"), height);
}

// ---------------------------------------------------------------------------
// Live and still sizes

CCameraPreviewDlg::CCameraPreviewDlg(wxWindow* parent, const CameraContext& context, CCameraPane* pane)
    : CCameraBaseDlg(parent, context, pane) {
  SetName("IDD_CAMERAPREVIEW");
  SetClientSize(DuSize(180, 70));
  SetMinSize(GetSize());
  snap_ = new wxButton(this, IDC_RES_SNAP, "Snap", Du(4, 3), DuSize(84, 14));
  snap_->SetName("snap");
  record_ = new wxButton(this, IDC_RES_RECORD, "Record", Du(92, 3), DuSize(84, 14));
  record_->SetName("record");
  AddLabel(wxID_ANY, "Live:", 4, 22, 40, 10, "livelabel");
  live_ = new wxChoice(this, IDC_RES_LIVE, Du(46, 20), DuSize(130, 14));
  live_->SetName("live");
  AddLabel(wxID_ANY, "Snap:", 4, 38, 40, 10, "snaplabel");
  still_ = new wxChoice(this, IDC_RES_STILL, Du(46, 36), DuSize(130, 14));
  still_->SetName("still");
  AddLabel(wxID_ANY, "Format:", 4, 54, 40, 10, "formatlabel");
  format_ = new wxChoice(this, IDC_RES_FORMAT, Du(46, 52), DuSize(130, 14));
  format_->SetName("format");
  layout_ = {{IDC_RES_SNAP, kAnchorStretchHalf, {}},
             {IDC_RES_RECORD, kAnchorHalfToRight, {}},
             {IDC_RES_LIVE, kAnchorStretch, {}},
             {IDC_RES_STILL, kAnchorStretch, {}},
             {IDC_RES_FORMAT, kAnchorStretch, {}}};
  // Any stored value other than 1 becomes 0, so captureFormat_ is a valid row of the two-entry
  // format list.
  const int32_t stored = CameraProfile().GetInt("CameraPreview", "eCapture", 0);
  captureFormat_ = stored == 1 ? 1 : 0;
  // The panel takes no picture itself; both buttons only pass a command to the main frame.
  snap_->Bind(wxEVT_BUTTON, [](wxCommandEvent&) { PostToMain(WM_CAMERA_COMMAND, ID_CAPTURE_IMAGE, 0); });
  record_->Bind(wxEVT_BUTTON, [](wxCommandEvent&) { PostToMain(WM_CAMERA_COMMAND, ID_RECORD, 0); });
  live_->Bind(wxEVT_CHOICE, [this](wxCommandEvent&) { OnLiveSelected(); });
  still_->Bind(wxEVT_CHOICE, [this](wxCommandEvent&) { OnSnapSelected(); });
  format_->Bind(wxEVT_CHOICE, [this](wxCommandEvent&) { OnFormatSelected(); });
}

void CCameraPreviewDlg::AddSizeItem(wxChoice* list, int width, int height, uint32_t data) {
  list->Append(ResolutionText(width, height), ItemData(data));
}

// Returns -1 when the value is not listed. Callers hand this straight to SetSelection, where -1
// clears the selection, so an unlisted size shows as no choice.
int CCameraPreviewDlg::FindSizeItem(const wxChoice* list, uint32_t data) const {
  for (unsigned i = 0; i < list->GetCount(); ++i)
    if (DataOf(list, static_cast<int>(i)) == data) return static_cast<int>(i);
  return -1;
}

// Serves lists whose data is a resolution index. The range is tested here because DataOf alone
// would turn a missing row into index 0.
int CCameraPreviewDlg::ItemIndex(const wxChoice* list, int position) const {
  if (position < 0 || position >= static_cast<int>(list->GetCount())) return -1;
  return static_cast<int>(DataOf(list, position));
}

// Rebuilds the panel for a new camera. updating_ stays set throughout, so the selection handlers
// ignore anything that the filling triggers.
void CCameraPreviewDlg::OnCameraAttach() {
  updating_ = true;
  duplicateSizes_ = false;
  SetButtonIcons(snap_, kIconSnap, kIconSnapDisabled);
  SetButtonIcons(record_, kIconRecord, kIconRecordDisabled);
  snap_->Enable(context_.engineHandle != 0);
  record_->Enable(context_.engineHandle != 0 && context_.cameraKind != 4);
  resFlags_ = 0;
  // A row remembered for the previous camera means nothing for this one, so it is forgotten before
  // the still list is filled.
  rememberedSnap_ = -1;
  remembered_ = false;
  if (IVexolar* camera = Sdk()) {
    StillImage still(camera);
    const unsigned count = still.Count();
    if (count != 0) resFlags_ |= kResOwnStills;
    // One still size beside several live sizes puts the panel in a special mode, where the user's
    // still choice is only remembered here and not sent to the camera.
    if (count == 1 && camera->get_ResolutionNumber() > 1) resFlags_ |= kResOneStillRemembered;
    const CameraModelRecord& model = context_.modelRecord;
    // Looks for duplicates only when the camera has its own still sizes and a named model record,
    // and reads at most 16 entries of that record.
    if ((resFlags_ & kResOwnStills) && model.name && model.name[0] != 0)
      duplicateSizes_ = HasDuplicateSizes(model.res, std::min<uint32_t>(model.previewCount, 16));
  }
  // The order is fixed: FillSnapList clears the still list and sets the flags, and FillLiveList
  // then decides from those flags whether to add live sizes to it.
  FillSnapList();
  FillLiveList();
  live_->Enable(live_->GetCount() > 0);
  // A still list that merely mirrors the live one stays disabled, because it offers no choice of
  // its own.
  still_->Enable((resFlags_ & (kResOwnStills | kResNetCaptureSize)) != 0);
  FillFormatList();
  updating_ = false;
}

// Fills the live list for three kinds of camera, and the still list too where FillSnapList has
// left it empty. The row data differs by kind: a resolution index for SDK cameras, a packed size
// for the others.
void CCameraPreviewDlg::FillLiveList() {
  live_->Clear();
  if (IVexolar* camera = Sdk()) {
    // With no flag set the SDK camera has no still sizes of its own, so the still list repeats the
    // live sizes and their selection.
    const bool mirror = resFlags_ == 0;
    for (const ResolutionItem& item : PreviewItems(camera)) {
      AddSizeItem(live_, item.width, item.height, item.index);
      if (mirror) AddSizeItem(still_, item.width, item.height, item.index);
    }
    unsigned index = 0;
    if (SUCCEEDED(camera->get_eSize(&index))) {
      live_->SetSelection(FindSizeItem(live_, index));
      if (mirror) still_->SetSelection(FindSizeItem(still_, index));
    }
  } else if (context_.cameraKind == kCameraNetwork && context_.cameraObject) {
    // Either entry may be null, so each is tested before its call. Without getSize both lists stay
    // empty.
    const auto getCap = SdkEntry<decltype(&Jorvane_get_CapSize)>(TheSdkLibraries().jorvane, kJorvaneGetCapSizeIndex);
    const auto getSize = SdkEntry<decltype(&Jorvane_get_Size)>(TheSdkLibraries().jorvane, kJorvaneGetSizeIndex);
    const auto h = static_cast<HJorvane>(context_.cameraObject);
    int cw = 0, ch = 0, w = 0, hgt = 0;
    if (getCap) getCap(h, &cw, &ch);
    if (getSize && SUCCEEDED(getSize(h, &w, &hgt))) {
      AddSizeItem(live_, w, hgt, Packed(w, hgt));
      // A capture size with a zero side counts as none: the still list then shows the live size
      // and its flag stays clear, which keeps the list disabled.
      if (cw != 0 && ch != 0) {
        resFlags_ |= kResNetCaptureSize;
        AddSizeItem(still_, cw, ch, Packed(cw, ch));
      } else {
        AddSizeItem(still_, w, hgt, Packed(w, hgt));
      }
      live_->SetSelection(0);
      still_->SetSelection(0);
    }
  } else if (context_.cameraKind == kCameraVideoDevice && context_.engineHandle) {
    const auto engine = static_cast<FramixHandle>(context_.engineHandle);
    still_->Clear();
    // Several capabilities may share one size, so a size goes in only once. For example, 640 x 480
    // listed twice makes a single row.
    const auto addCaps = [this](wxChoice* list, VideoFormatCaps* caps, int n) {
      for (int i = 0; i < n; ++i) {
        const uint32_t packed = Packed(caps[i].width, caps[i].height);
        if (FindSizeItem(list, packed) < 0) AddSizeItem(list, caps[i].width, caps[i].height, packed);
      }
    };
    if (framix_has_stillimage(engine)) {
      // Set before the live sizes are read, because the code below uses it to decide whether they
      // also go into the still list.
      resFlags_ |= kResOwnStills;
      VideoFormatCaps* caps = nullptr;
      const int n = framix_get_stillimage_capability(engine, &caps);
      if (caps) {
        addCaps(still_, caps, n);
        // The engine allocates the array and the caller gives it back. The sizes have been copied
        // into the list by then.
        framix_free_capability(caps);
      }
      int w = 0, hgt = 0;
      if (SUCCEEDED(framix_stillimage_size(engine, &w, &hgt))) still_->SetSelection(FindSizeItem(still_, Packed(w, hgt)));
    }
    VideoFormatCaps* caps = nullptr;
    const int n = framix_get_capability(engine, &caps);
    if (caps) {
      addCaps(live_, caps, n);
      if (!(resFlags_ & kResOwnStills)) addCaps(still_, caps, n);
      framix_free_capability(caps);
    }
    int w = 0, hgt = 0;
    if (SUCCEEDED(framix_video_size(engine, &w, &hgt))) {
      live_->SetSelection(FindSizeItem(live_, Packed(w, hgt)));
      if (!(resFlags_ & kResOwnStills)) still_->SetSelection(FindSizeItem(still_, Packed(w, hgt)));
    }
  }
}

// Runs on attach and again after a size change in the one-still mode. Cameras of other kinds only
// get their list cleared here; FillLiveList fills it for them.
void CCameraPreviewDlg::FillSnapList() {
  still_->Clear();
  IVexolar* camera = Sdk();
  if (!camera) return;
  StillImage still(camera);
  const unsigned count = still.Count();
  if (count == 0) return;
  resFlags_ |= kResOwnStills;
  if (count == 1 && camera->get_ResolutionNumber() > 1) resFlags_ |= kResOneStillRemembered;
  // Restores the user's row if the new list still has it. With 2 remembered and a single row it
  // returns false, and the caller picks another.
  const auto selectRemembered = [this] {
    if (remembered_ && rememberedSnap_ >= 0 && rememberedSnap_ < static_cast<int>(still_->GetCount())) {
      still_->SetSelection(rememberedSnap_);
      return true;
    }
    return false;
  };
  int lw = 0, lh = 0, sw = 0, sh = 0;
  // True only in the one-still mode, when both sizes could be read and are not equal. With live at
  // 1280 x 720 and still at 2560 x 1440 the list offers the live sizes; once both are equal it
  // offers the single still size.
  const bool differ = (resFlags_ & kResOneStillRemembered) && SUCCEEDED(camera->get_Size(&lw, &lh)) &&
                      SUCCEEDED(still.p->get_StillSize(&sw, &sh)) && (lw != sw || lh != sh);
  if (differ) {
    for (const ResolutionItem& item : PreviewItems(camera)) AddSizeItem(still_, item.width, item.height, item.index);
    if (!selectRemembered() && still_->GetCount() > 0) still_->SetSelection(0);
  } else {
    const auto items = CollectResolutions(count, [&still](unsigned i, int* w, int* h) {
      return SUCCEEDED(still.p->get_StillResolution(i, w, h));
    });
    for (const ResolutionItem& item : items) AddSizeItem(still_, item.width, item.height, item.index);
    unsigned index = 0;
    if (!selectRemembered() && SUCCEEDED(still.p->get_eStillSize(&index)))
      still_->SetSelection(FindSizeItem(still_, index));
  }
  // Records the row now shown, whether it was restored or picked anew, so the next refill starts
  // from it.
  rememberedSnap_ = still_->GetSelection();
  remembered_ = true;
}

// Row 0 is RGB and row 1 is RAW, and the row number itself is used as captureFormat_, so the order
// of the Append calls must not change.
void CCameraPreviewDlg::FillFormatList() {
  format_->Clear();
  if (!context_.engineHandle) {
    format_->Enable(false);
    return;
  }
  format_->Enable(true);
  format_->Append("RGB");
  bool raw = false;
  if (IVexolar* camera = Sdk()) {
    uint32_t fourcc = 0, bits = 0;
    // RAW is offered only if the SDK camera reports its format and the code is one of those in
    // RawFourcc.
    raw = SUCCEEDED(camera->get_RawFormat(&fourcc, &bits)) && RawFourcc(fourcc);
  }
  if (raw) {
    format_->Append("RAW");
    format_->SetSelection(captureFormat_);
    // Passes a RAW choice kept from the profile to the engine of the newly attached camera.
    if (captureFormat_ == 1) framix_put_Capture(static_cast<FramixHandle>(context_.engineHandle), 1);
  } else {
    // The profile keeps the stored choice for a camera that has RAW.
    format_->SetSelection(0);
    captureFormat_ = 0;
  }
}

// Asks the main frame for the new live size, with 0 as the last argument where OnSnapSelected
// sends 1. The first argument is an index for SDK cameras and a packed size for video devices; a
// network camera gets no request.
void CCameraPreviewDlg::OnLiveSelected() {
  if (updating_) return;
  const int sel = live_->GetSelection();
  if (sel < 0) return;
  if (IVexolar* camera = Sdk()) {
    const int index = ItemIndex(live_, sel);
    unsigned current = 0;
    // Choosing the size already in use posts nothing. A failed read of the current size also stops
    // here.
    if (index < 0 || FAILED(camera->get_eSize(&current)) || current == static_cast<unsigned>(index)) return;
    PostToMain(WM_CAMERA_RESOLUTION, static_cast<uintptr_t>(index), 0);
    // A mirrored still list moves along at once, without waiting for the size event.
    if (!(resFlags_ & kResOwnStills)) still_->SetSelection(FindSizeItem(still_, static_cast<uint32_t>(index)));
  } else if (context_.cameraKind == kCameraVideoDevice && context_.engineHandle) {
    PostToMain(WM_CAMERA_RESOLUTION, DataOf(live_, sel), 0);
  }
}

void CCameraPreviewDlg::OnSnapSelected() {
  if (updating_) return;
  const int sel = still_->GetSelection();
  if (sel < 0) return;
  if (IVexolar* camera = Sdk()) {
    // Nothing is sent in this mode. The row is kept so that FillSnapList can restore it after a
    // live size change has rebuilt the list.
    if (resFlags_ & kResOneStillRemembered) {
      rememberedSnap_ = sel;
      remembered_ = true;
      return;
    }
    StillImage still(camera);
    const int index = ItemIndex(still_, sel);
    unsigned current = 0;
    if (still.p && index >= 0 && SUCCEEDED(still.p->get_eStillSize(&current)) &&
        current != static_cast<unsigned>(index))
      PostToMain(WM_CAMERA_RESOLUTION, static_cast<uintptr_t>(index), 1);
  } else if (context_.cameraKind == kCameraVideoDevice && context_.engineHandle &&
             framix_has_stillimage(static_cast<FramixHandle>(context_.engineHandle))) {
    PostToMain(WM_CAMERA_RESOLUTION, DataOf(still_, sel), 1);
  }
}

// Applies the choice to the engine only for an SDK camera, and stores it for the next panel that
// is built.
void CCameraPreviewDlg::OnFormatSelected() {
  if (updating_) return;
  const int sel = format_->GetSelection();
  if (sel < 0) return;
  captureFormat_ = sel;
  if (Sdk() && context_.engineHandle) framix_put_Capture(static_cast<FramixHandle>(context_.engineHandle), sel);
  CameraProfile().WriteInt("CameraPreview", "eCapture", sel);
}

// bits tells what has changed, while context_.busyFlags holds the present state. The lists are
// brought up to date first, because FollowBusy reads their counts and selections.
void CCameraPreviewDlg::OnBusyChanged(bool, uint32_t bits) {
  if (bits & kBusySizeChangedEvent) {
    if (resFlags_ & kResOneStillRemembered) {
      updating_ = true;
      // A new live size can make the live and still sizes equal or different, which decides what
      // the still list contains, so it is rebuilt rather than just reselected.
      FillSnapList();
      updating_ = false;
    } else if (context_.cameraKind == kCameraVideoDevice && context_.engineHandle) {
      const auto engine = static_cast<FramixHandle>(context_.engineHandle);
      int w = 0, h = 0;
      updating_ = true;
      if (SUCCEEDED(framix_video_size(engine, &w, &h))) {
        live_->SetSelection(FindSizeItem(live_, Packed(w, h)));
        if (!(resFlags_ & kResOwnStills)) still_->SetSelection(FindSizeItem(still_, Packed(w, h)));
      }
      // w and h are used again here, now for the still size, so this must come after the live size
      // has been shown.
      if ((resFlags_ & kResOwnStills) && SUCCEEDED(framix_stillimage_size(engine, &w, &h)))
        still_->SetSelection(FindSizeItem(still_, Packed(w, h)));
      updating_ = false;
    } else if (IVexolar* camera = Sdk()) {
      // The size may have changed from elsewhere (the live window's menu).
      unsigned index = 0;
      updating_ = true;
      if (SUCCEEDED(camera->get_eSize(&index))) {
        live_->SetSelection(FindSizeItem(live_, index));
        if (!(resFlags_ & kResOwnStills)) still_->SetSelection(FindSizeItem(still_, index));
      }
      updating_ = false;
    }
  }
  // 0x1D is binary 11101, so a change in bit 0x02 alone does not reach FollowBusy.
  if (bits & 0x1D) FollowBusy();
}

// Sets the controls from the present busy state. A still or a time lapse outranks recording and
// broadcast: if recording and a time lapse are both on, all three lists are disabled.
void CCameraPreviewDlg::FollowBusy() {
  const uint32_t busy = context_.busyFlags;
  if (context_.engineHandle) {
    if (busy & (kBusyStillBit | kBusyTimeLapseBit)) {
      live_->Enable(false);
      still_->Enable(false);
      format_->Enable(false);
    } else if (busy & (kBusyRecordingBit | kBusyBroadcastBit)) {
      live_->Enable(false);
      // While recording or broadcasting, only an SDK camera with its own still sizes may still
      // change the still size.
      still_->Enable(Sdk() && (resFlags_ & kResOwnStills));
      format_->Enable(true);
    } else {
      live_->Enable(live_->GetCount() > 0);
      still_->Enable((resFlags_ & (kResOwnStills | kResNetCaptureSize)) != 0);
      format_->Enable(true);
    }
  }
  // The same button starts and stops a recording, so its label and icons follow the recording bit.
  const bool recording = (busy & kBusyRecordingBit) != 0;
  record_->SetLabel(Text(recording ? "ids_corvalux_camerapane_stoprecord" : "ids_corvalux_camerapane_record"));
  SetButtonIcons(record_, recording ? kIconRecording : kIconRecord,
                 recording ? kIconRecordingDisabled : kIconRecordDisabled);
  const uint32_t kind = context_.cameraKind;
  // The recording bit is left out of this test on purpose of stopping: a disabled button could not
  // end the recording.
  record_->Enable(!(busy & (kBusyStillBit | kBusyTimeLapseBit | kBusyBroadcastBit)) && kind != 0 && kind != 4 &&
                  kind != 5);
  bool snap = !(busy & (kBusyStillBit | kBusyTimeLapseBit));
  // While a video device records or broadcasts, a snap is allowed only if it needs no other size
  // than the live one.
  if (snap && kind == kCameraVideoDevice && (busy & (kBusyRecordingBit | kBusyBroadcastBit)) && IsSnapSizeDifferent())
    snap = false;
  snap_->Enable(snap);
}

// Gathers both selections, the flags and the live window's sizes for SnapSizeDifferent, which
// decides. The lists must be current when this is called, since their selected rows are part of
// the question.
int CCameraPreviewDlg::IsSnapSizeDifferent() const {
  const LiveGeometry& g = TheLiveGeometry();
  SnapSizeQuery q;
  q.snapOnlyRemembered = (resFlags_ & kResOneStillRemembered) != 0;
  q.snapSelection = still_->GetSelection();
  q.duplicateSizes = duplicateSizes_;
  q.liveSelection = live_->GetSelection();
  q.stillSize[0] = g.stillSize[0];
  q.stillSize[1] = g.stillSize[1];
  q.videoSize[0] = g.videoSize[0];
  q.videoSize[1] = g.videoSize[1];
  return SnapSizeDifferent(q) ? 1 : 0;
}

// ---------------------------------------------------------------------------
// Region of interest

CCameraRoiDlg::CCameraRoiDlg(wxWindow* parent, const CameraContext& context, CCameraPane* pane)
    : CCameraBaseDlg(parent, context, pane) {
  SetName("IDD_CAMERAROI");
  SetClientSize(DuSize(180, 20));
  SetMinSize(GetSize());
  apply_ = new wxButton(this, IDC_ROI_APPLY, "Apply", Du(4, 3), DuSize(84, 14));
  apply_->SetName("apply");
  defaults_ = new wxButton(this, IDC_ROI_DEFAULTS, "Defaults", Du(92, 3), DuSize(84, 14));
  defaults_->SetName("defaults");
  layout_ = {{IDC_ROI_APPLY, kAnchorStretchHalf, {}}, {IDC_ROI_DEFAULTS, kAnchorHalfToRight, {}}};
  apply_->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { Apply(1); });
  defaults_->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { Apply(0); });
}

// Both buttons need an SDK camera, support for a region and a trigger state of 0. Apply tests the
// kind and the trigger state again.
void CCameraRoiDlg::OnCameraAttach() {
  const bool on = context_.cameraKind == kCameraSdk && TheLiveGeometry().roiSupported && TheTriggerPanel().state == 0;
  apply_->Enable(on);
  defaults_->Enable(on);
}

void CCameraRoiDlg::OnBusyChanged(bool, uint32_t bits) {
  // 0x9B is binary 10011011, so changes in bits 0x04, 0x20 and 0x40 alone are ignored. For other
  // kinds of camera the buttons stay as OnCameraAttach left them, disabled.
  if (!(bits & 0x9B) || context_.cameraKind != kCameraSdk) return;
  const bool on = TheLiveGeometry().roiSupported && TheTriggerPanel().state == 0 &&
                  !(context_.busyFlags & (kBusyRecordingBit | kBusyTimeLapseBit | kBusyBroadcastBit));
  apply_->Enable(on);
  defaults_->Enable(on);
}

// 1 comes from the Apply button and 0 from Defaults. The conditions are tested again at the moment
// of the click, and the request is dropped without a message if the live frame is missing or is
// not a CScopeFrame.
void CCameraRoiDlg::Apply(int apply) {
  FrameHost* main = FrameHost::Instance();
  auto* frame = main ? dynamic_cast<CScopeFrame*>(main->liveFrame) : nullptr;
  if (!frame || !frame->live || TheTriggerPanel().state != 0 || context_.cameraKind != kCameraSdk) return;
  frame->view.ApplyRoiSelection(apply);
}

// ---------------------------------------------------------------------------
// The live window's hooks

namespace {

// Looked up on each call, so the hooks keep no pointer to a side bar that may be closed. Null when
// there is no main frame or no such pane.
CCameraPane* SideBar() {
  FrameHost* main = FrameHost::Instance();
  return main ? dynamic_cast<CCameraPane*>(main->FindPane(kCameraPaneId)) : nullptr;
}

// Gives null when the side bar or the panel is absent, or when the panel is of another type, so
// one test at the caller covers all these cases.
template <typename T>
T* SideBarPanel(CameraPanel panel) {
  CCameraPane* pane = SideBar();
  return pane ? dynamic_cast<T*>(pane->Panel(panel)) : nullptr;
}

// The preview panel answers for SDK devices and the trigger panel for trigger devices. In other
// cases, or when the panel is missing, the mode is 0, the same value as RGB in the format list.
int SideBarCaptureMode() {
  CCameraPane* pane = SideBar();
  if (!pane) return 0;
  if (pane->DeviceType() == kDeviceSdk)
    if (auto* p = SideBarPanel<CCameraPreviewDlg>(CameraPanel::Preview)) return p->CaptureFormat();
  if (pane->DeviceType() == kDeviceTrigger)
    if (auto* t = SideBarPanel<CCameraTriggerDlg>(CameraPanel::Trigger)) return t->CaptureFormat();
  return 0;
}

}  // namespace

// Most hooks are set only if still empty, so one installed earlier is kept. The capture mode
// source and the preferences hooks are set on each call.
void InstallCapturePanelHooks() {
  LiveHooks& hooks = TheLiveHooks();
  SetCaptureModeSource(SideBarCaptureMode);
  // The live window asks the main frame's question.
  if (!hooks.captureMode) hooks.captureMode = [] { return int32_t(GetCaptureMode()); };
  if (!hooks.snapSizeDifferent)
    hooks.snapSizeDifferent = [] {
      CCameraPane* pane = SideBar();
      auto* p = SideBarPanel<CCameraPreviewDlg>(CameraPanel::Preview);
      // The answer is false when the side bar is missing or shows another type of device, so the
      // live window then treats the sizes as equal.
      return pane && p && pane->DeviceType() == kDeviceSdk && p->IsSnapSizeDifferent() != 0;
    };
  if (!hooks.triggerPanelFrame)
    hooks.triggerPanelFrame = [](bool) {
      CCameraPane* pane = SideBar();
      auto* t = SideBarPanel<CCameraTriggerDlg>(CameraPanel::Trigger);
      // The frame notice goes to the trigger panel only while the side bar shows a trigger device;
      // the panel may exist at other times.
      if (pane && t && pane->DeviceType() == kDeviceTrigger) t->OnTriggerFrame();
    };
  if (!hooks.sequenceOptions)
    hooks.sequenceOptions = [](bool raw) -> std::optional<std::string> {
      CSequenceOptionsDlg dialog(FrameHost::Instance(), raw);
      // Cancelling and confirming with an empty base path both give nullopt, so a caller that gets
      // a string knows it is not empty.
      if (dialog.ShowModal() != wxID_OK || dialog.BasePath().empty()) return std::nullopt;
      return dialog.BasePath();
    };
  // The preferences sheet asks for the capture mode and relabels the
  // temperatures after a change of unit.
  SetPreferencesCameraHooks(
      {[] { return TheLiveHooks().captureMode ? int(TheLiveHooks().captureMode()) : 0; },
       [] {
         // The frame and the cooling panel are looked up at the moment of the change, and each is
         // updated only if it exists.
         FrameHost* main = FrameHost::Instance();
         auto* frame = main ? dynamic_cast<CScopeFrame*>(main->liveFrame) : nullptr;
         if (frame && frame->live) frame->live->UpdateTemperatureStatus();
         if (auto* cool = SideBarPanel<CCameraCoolDlg>(CameraPanel::Cool)) cool->UpdateTemperatureUnit();
       }});
  if (!hooks.darkFieldProgress)
    hooks.darkFieldProgress = [](uint32_t done, uint32_t total) {
      // Progress is dropped when the panel does not exist.
      if (auto* d = SideBarPanel<CCameraDfcDlg>(CameraPanel::Dfc)) d->OnDfcProgress(done, total);
    };
  if (!hooks.darkFieldReset)
    hooks.darkFieldReset = [] {
      if (auto* d = SideBarPanel<CCameraDfcDlg>(CameraPanel::Dfc)) d->OnDarkFieldReset();
    };
}
