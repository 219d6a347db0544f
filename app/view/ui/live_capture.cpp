// The live frame's captures: the current frame (or the engine's still) as a
// new image window or a file.
#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <iterator>
#include <optional>

#include "app/services/app_lists.h"
#include "app/services/app_profile.h"
#include "app/services/sdk_libraries.h"
#include "app/controls/frame_hooks.h"
#include "app/controls/save_file_dialog.h"
#include "app/services/app_services.h"
#include "app/view/engine/network_still.h"
#include "app/view/engine/raw_capture.h"
#include "app/view/ui/image_windows.h"
#include "app/view/ui/live_frame.h"
#include "app/view/ui/scope_frame.h"
#include "app/view/ui/view_edf_commands.h"
#include "platform/jorvane/jorvane.h"
#include "platform/lirrak/lirrak.h"
#include "platform/ui/message_box.h"
#include "platform/ui/window_handle.h"
#include "platform/ui/window_message.h"
#include "platform/win/dib.h"
#include "platform/win/utf16.h"

namespace {

// Without a hook the mode is 0, an ordinary picture. The captures below treat mode 1 as raw
// frames, which go to a file instead of a window.
int32_t CaptureMode() { return TheLiveHooks().captureMode ? TheLiveHooks().captureMode() : 0; }

// A missing hook means the same size, so CaptureImage then takes the current frame and does not
// wait for a still.
bool SnapSizeDifferent() { return TheLiveHooks().snapSizeDifferent && TheLiveHooks().snapSizeDifferent(); }

// The depth is fixed at 24 bits; the row copy in GrabCurrentFrame relies on three bytes per pixel.
PackedDib* NewDib24(int32_t w, int32_t h) { return CreateDib(w, h, 24); }

// The network camera's still callback, on its SDK's thread: copies what it
// got and posts it to the main frame (whose handle is the context); touches
// nothing else. A block that cannot be posted is freed here.
void OnCapturedImage(void* context, const void* bytes, uint32_t size, const BITMAPINFOHEADER* header) {
  const auto main = static_cast<WindowHandle>(reinterpret_cast<uintptr_t>(context));
  CapturedFrameBlock* block = MakeCapturedFrame(bytes, size, header);
  // OnCapturedFrame opens no window for an empty block but still clears captureBusy; without that
  // message further captures would stay refused.
  if (!block) block = MakeCapturedFrame(nullptr, 0, nullptr);  // still tells the window the still is over
  if (!block) return;
  // A posted block belongs to the receiver, and OnCapturedFrame frees it.
  if (!PostWindowMessage(main, WM_CAPTURED_FRAME, reinterpret_cast<uintptr_t>(block), 0)) FreeCapturedFrame(block);
}

// The file of a raw frame the user saves: the hook, else a save dialog.
std::string ChooseRawFile(bool fits) {
  if (TheLiveHooks().chooseRawFile) return TheLiveHooks().chooseRawFile(fits ? ".fit" : ".dng");
  return AskRawStillFile(fits);
}

void ShowRawSaveFailure() {
  FrameHost* main = FrameHost::Instance();
  ShowMessageBox(main, wxString::FromUTF8(lirrak_string("ids_corvalux_savefilefail3")),
                 main ? main->TitleText() : wxString(), MB_ICONERROR);
}

}  // namespace

std::string AskRawStillFile(bool fits) {
  SaveFileRequest request;
  request.wildcard = fits ? "FITS (*.fit)|*.fit|All Files (*.*)|*.*" : "DNG Files (*.dng)|*.dng|All Files (*.*)|*.*";
  request.extension = fits ? ".fit" : ".dng";
  return AskSaveFile(FrameHost::Instance(), request);
}

// Tries the application's profile, then one built from the main frame's settings. With neither,
// the profile returned is unset, which is why the grid line code tests IsSet before using it.
AppProfile LiveWindowProfile() {
  if (AppServices* app = TheAppServices(); app && app->Profile().IsSet()) return app->Profile();
  if (FrameHost* main = FrameHost::Instance()) return AppProfile(main->Settings().registryKey, main->Settings().profileName);
  return AppProfile();
}

bool LiveSession::CanCaptureImage() const {
  if (captureBusy || timeLapseRunning || batchActive || liveFullScreen) return false;
  // A video device that records cannot take a still of another size.
  if (source.kind == kSourceVideoDevice && IsRecording() && SnapSizeDifferent()) return false;
  // The engine has the last word for the current capture mode; the tests above only rule out the
  // states in which the session itself must not start a capture.
  return framix_can_grabber(captureHandle, CaptureMode()) != 0;
}

bool LiveSession::CanDragOut(bool still) const {
  // Batch and full-screen states do not block a drag, unlike in CanCaptureImage. `still` chooses
  // which of the engine's two abilities is asked for.
  if (!captureHandle || captureBusy || timeLapseRunning) return false;
  return still ? framix_can_grabber_stillimage(captureHandle) != 0
               : framix_can_grabber(captureHandle, CaptureMode()) != 0;
}

// Grabs the whole picture into a new DIB, fills `info` from the source in use, then cuts out the
// selection. The caller owns the result and frees it with free. Null means there was no picture
// size, the crop was empty, memory ran out or the engine gave nothing. `info` and `rectOut` may be
// null; `rectOut` is in pixels of the grabbed picture and is written only once the grab succeeded.
PackedDib* LiveSession::GrabCurrentFrame(bool still, int32_t mode, CaptureInfo* info, RECT* rectOut,
                                         bool cropToSelection) {
  const LiveGeometry& g = TheLiveGeometry();
  const int32_t W = still ? g.stillSize[0] : g.Width();
  const int32_t H = still ? g.stillSize[1] : g.Height();
  if (W <= 0 || H <= 0) return nullptr;
  RECT crop{0, 0, W, H};
  const CScopeView& view = frame_.view;
  // Only mode 0 honours the selection; in other modes the whole frame is taken.
  if (cropToSelection && mode == 0 && (view.flags & kViewSelectionShown)) {
    const int32_t pw = g.Width(), ph = g.Height();
    // Adding 0.5 before the cut to an integer rounds to the nearest pixel: 10.4 gives 10 and 10.6
    // gives 11.
    const RECT sel{static_cast<int32_t>(view.selectionRect[0] + 0.5f), static_cast<int32_t>(view.selectionRect[1] + 0.5f),
                   static_cast<int32_t>(view.selectionRect[2] + 0.5f), static_cast<int32_t>(view.selectionRect[3] + 0.5f)};
    // A selection that fails one of these tests is ignored, and the whole picture is taken instead
    // of failing the capture.
    if (sel.left >= 0 && sel.top >= 0 && sel.right >= 0 && sel.bottom >= 0 && sel.left < sel.right &&
        sel.top < sel.bottom && sel.left < pw && sel.right < pw && sel.top < ph && sel.bottom < ph) {
      crop = sel;
      if (still && pw > 0 && ph > 0) {
        // The selection is in live picture pixels and a still can have another size. With a live
        // width of 640 and a still of 1920, columns 100 to 300 become 300 to 900. MulDiv keeps the
        // product in 64 bits and rounds.
        crop.left = MulDiv(crop.left, W, pw);
        crop.right = MulDiv(crop.right, W, pw);
        crop.top = MulDiv(crop.top, H, ph);
        crop.bottom = MulDiv(crop.bottom, H, ph);
      }
    }
  }
  crop.left = std::clamp<int32_t>(crop.left, 0, W);
  crop.right = std::clamp<int32_t>(crop.right, 0, W);
  crop.top = std::clamp<int32_t>(crop.top, 0, H);
  crop.bottom = std::clamp<int32_t>(crop.bottom, 0, H);
  // Scaling down can close a narrow selection: columns 11 to 12 at half size both round to 6, and
  // the grab ends here with null.
  if (crop.right <= crop.left || crop.bottom <= crop.top) return nullptr;

  PackedDib* dib = NewDib24(W, H);
  if (!dib) return nullptr;
  // The last two arguments are margins from the right and bottom edges, not coordinates: a width
  // of 1920 with crop.right at 900 passes 1020.
  if (!framix_grabber(captureHandle, dib, mode, still ? 1 : 0, crop.left, crop.top, W - crop.right, H - crop.bottom)) {
    std::free(dib);
    return nullptr;
  }
  // The picture leaves without a resolution of its own; callers pass the calibration separately,
  // or write it in as SnapFrameWithScale does.
  dib->biXPelsPerMeter = dib->biYPelsPerMeter = 0;

  // What the source cannot tell is left as it was in `info`; a failed query here does not fail the
  // capture.
  if (info) {
    info->present = 1;
    const std::time_t now = std::time(nullptr);
    // localtime_r fills our own struct, while localtime would share a static one with other
    // threads.
    std::tm local{};
    localtime_r(&now, &local);
    std::strftime(info->captureTime, sizeof(info->captureTime), "%Y:%m:%d %H:%M:%S", &local);
    if (source.kind == kSourceVideoDevice) {
      // The device's exposure control: n stands for 2^n seconds.
      if (auto* control = static_cast<IAMCameraControl*>(framix_get_interface(captureHandle, &IID_IAMCameraControl))) {
        // A value of -3 stands for 1/8 of a second. The interface is released whether or not the
        // query succeeds.
        LONG value = 0, flags = 0;
        if (SUCCEEDED(control->Get(4, &value, &flags)))
          ExposureFromPowerOfTwo(static_cast<int32_t>(value), &info->exposureNumerator, &info->exposureDenominator);
        control->Release();
      }
    } else if (source.kind == kSourceNetworkCamera && camera) {
      const auto getInst = SdkEntry<decltype(&Jorvane_get_Inst)>(TheSdkLibraries().jorvane, kJorvaneGetInstIndex);
      NetCameraRecord record{};
      if (getInst && getInst(&record, static_cast<HJorvane>(camera))) {
        // The last element is forced to zero, so a name that fills the whole field still ends
        // inside it when converted.
        record.name[std::size(record.name) - 1] = 0;
        const std::string model = Utf8FromWide(record.name);
        std::strncpy(info->cameraModel, model.c_str(), sizeof(info->cameraModel) - 1);
      }
    } else if (source.kind == kSourceSdkCamera && camera) {
      auto* cam = static_cast<IVexolar*>(camera);
      if (hasModelRecord && modelRecord.name) {
        const std::string model = Utf8FromWide(modelRecord.name);
        std::strncpy(info->cameraModel, model.c_str(), sizeof(info->cameraModel) - 1);
      }
      if (const std::optional<uint32_t> us = CameraExposureUs()) {
        // The exposure is a fraction of a second in microseconds, not reduced: 20000 us is stored
        // as 20000/1000000, which is 1/50 s.
        info->exposureNumerator = static_cast<int32_t>(*us);
        info->exposureDenominator = 1000000;
      }
      unsigned index = 0;
      if (SUCCEEDED(cam->get_eSize(&index))) {
        cam->get_PixelSize(index, &info->pixelSizeX, &info->pixelSizeY);
        int num = 0, den = 0;
        // Resolution 0 counts as unbinned. For the others only whole ratios are recorded: 2/1
        // gives 2, while 3/2 leaves the field untouched.
        if (index == 0)
          info->binning = 1;
        else if (SUCCEEDED(cam->get_ResolutionRatio(index, &num, &den)) && num > 0 && den > 0 && num % den == 0)
          info->binning = num / den;
      }
    }
  }
  if (rectOut) *rectOut = crop;
  // With nothing to cut off, the grabbed DIB itself is returned and the second allocation is
  // saved.
  if (crop.left == 0 && crop.top == 0 && crop.right == W && crop.bottom == H) return dib;

  // The crop: rows top..bottom-1 of the picture (stored bottom up), columns
  // left..right-1.
  const int32_t cw = crop.right - crop.left, ch = crop.bottom - crop.top;
  PackedDib* out = NewDib24(cw, ch);
  if (!out) {
    std::free(dib);
    return nullptr;
  }
  // DIB rows are padded to four bytes, so the stride can exceed three times the width: 5 pixels
  // take 15 bytes but 16 in memory. The two widths therefore need strides of their own.
  const uint64_t srcStride = DibStride(W, 24), dstStride = DibStride(cw, 24);
  const uint8_t* src = DibBits(dib);
  uint8_t* dst = DibBits(out);
  for (int32_t y = 0; y < ch; ++y) {
    // Picture rows count from the top and stored rows from the bottom. With H 480, crop.top 100
    // and ch 200, the first row (y 0) is read from stored row 379 and written to row 199.
    const int32_t srcRow = H - 1 - (crop.top + y);
    const int32_t dstRow = ch - 1 - y;
    std::memcpy(dst + dstRow * dstStride, src + srcRow * srcStride + crop.left * 3, static_cast<size_t>(cw) * 3);
  }
  std::free(dib);
  return out;
}

// Asks an SDK camera and remembers the answer. When the query fails, or the source is another
// kind, the last known value comes back; nullopt means none has been known so far.
std::optional<uint32_t> LiveSession::CameraExposureUs() {
  uint32_t us = 0;
  if (source.kind == kSourceSdkCamera && camera && SUCCEEDED(static_cast<IVexolar*>(camera)->get_ExpoTime(&us)))
    knownExposureUs = us;
  return knownExposureUs;
}

// Takes over both `image` and `layerBlock`: they go to the new view or are freed here, also when
// there is no image, so callers must not touch them afterwards.
void LiveSession::OpenCapturedImage(PackedDib* image, double calibration, const CaptureInfo* info, void* layerBlock) {
  if (!image) {
    std::free(layerBlock);
    return;
  }
  CScopeFrame* frame = NewImageFrame(FrameHost::Instance());
  if (!frame) {
    std::free(image);
    std::free(layerBlock);
    return;
  }
  SaveOptions options;
  CopyCaptureInfo(&options, info);
  options.resolution = calibration;
  // The flag before the calibration is 1 only when a calibration is known; 0 or less marks the
  // picture as uncalibrated.
  frame->view.InitNewImage(image, layerBlock, 0, 0, &options, calibration > 0 ? 1 : 0, calibration);
}

// Chooses one of three ways: the network camera's own still, the engine's still of another size,
// or the current frame. The first two only start the capture and return; OnCapturedFrame or
// OnEngineStill finishes it. The current frame is handled before this returns.
void LiveSession::CaptureImage() {
  if (ViewKind() == kViewImage || ViewKind() == kViewSer) return;
  if (captureBusy || batchActive || timeLapseRunning || liveFullScreen) return;

  // The network camera takes the still itself; it arrives as WM_CAPTURED_FRAME.
  const auto capture = SdkEntry<decltype(&Jorvane_Capture)>(TheSdkLibraries().jorvane, kJorvaneCaptureIndex);
  // If the camera, its library entry or the setting is missing, the capture goes on with the ways
  // below.
  if (netStills && capture && source.kind == kSourceNetworkCamera && camera) {
    SetBusy(true, kBusyStill);
    captureBusy = 1;
    const WindowHandle main = GetWindowHandle(FrameHost::Instance());
    // A negative result means no callback will follow, so the busy state is undone here; otherwise
    // OnCapturedFrame ends it.
    if (capture(static_cast<HJorvane>(camera), &OnCapturedImage, reinterpret_cast<void*>(main)) < 0) {
      SetBusy(false, kBusyStill);
      captureBusy = 0;
    }
    return;
  }
  // A still of its own size from the engine; it arrives as WM_ENGINE_STILL.
  if (SnapSizeDifferent()) {
    SetBusy(true, kBusyStill);
    captureBusy = 1;
    // On failure no message will come to end the busy state, so it is taken back at once.
    if (!framix_grabber_stillimage(captureHandle)) {
      SetBusy(false, kBusyStill);
      captureBusy = 0;
    }
    return;
  }

  CaptureInfo info;
  const int32_t mode = CaptureMode();
  RECT crop{};
  PackedDib* image = GrabCurrentFrame(false, mode, &info, &crop, true);
  if (!image) return;
  if (mode == 1) {
    // Raw frames are written, not opened; the file is the user's choice.
    SaveRawCapture(image, &info);
    // SaveRawCapture only reads the image, so it is freed here, whether or not a file was written.
    std::free(image);
    return;
  }
  int32_t binning[2];
  GetLiveBinning(binning);
  // The calibration depends on the binning in force, because a binned pixel covers more of the
  // subject than a single one.
  const double calibration = GetMagnificationScale(MagnificationSlots(TheAppLists().Magnification()),
                                                   TheAppLists().CurrentMagnification(), binning[0], binning[1]);
  // Captures that keep the measurement carry the live view's shapes, moved
  // by the crop's corner so they stay on the same picture content.
  void* layers = nullptr;
  if (LiveWindowProfile().GetInt("Settings", "CaptureWithMeasurement", 0))
    layers = frame_.view.BuildCaptureLayerBlob(crop.left, crop.top);
  OpenCapturedImage(image, calibration, &info, layers);
}

// Second half of a capture begun in CaptureImage: the engine has its still, which is fetched here
// with `still` set and then written or opened by mode.
void LiveSession::OnEngineStill() {
  CaptureInfo info;
  const int32_t mode = CaptureMode();
  PackedDib* image = GrabCurrentFrame(true, mode, &info, nullptr, true);
  // A raw still whose sensor samples did not come (the camera sent none, or
  // they do not match the still) is reported rather than left waiting for a
  // file that never comes.
  if (!image && mode == 1) ShowRawSaveFailure();
  if (image) {
    if (mode == 1) {
      SaveRawCapture(image, &info);
      std::free(image);
    } else {
      int32_t binning[2];
      // The still's own binning is used, not the live picture's, since the two can run at
      // different resolutions.
      GetStillBinning(binning);
      const double calibration = GetMagnificationScale(MagnificationSlots(TheAppLists().Magnification()),
                                                       TheAppLists().CurrentMagnification(), binning[0], binning[1]);
      OpenCapturedImage(image, calibration, &info);
    }
  }
  // Reached on success and failure alike; if a path skipped it, captureBusy would keep refusing
  // further captures.
  captureBusy = 0;
  SetBusy(false, kBusyStill);
}

void LiveSession::OnCapturedFrame(CapturedFrameBlock* block) {
  if (block && block->bytes && block->header) {
    // Uncompressed stills whose rows are all there, and JPEG payloads that
    // decode to the announced size; anything else is dropped.
    PackedDib* image = DibFromNetworkStill(*block->header, block->bytes, block->size);
    if (image) {
      int32_t binning[2];
      GetLiveBinning(binning);
      const double calibration = GetMagnificationScale(MagnificationSlots(TheAppLists().Magnification()),
                                                       TheAppLists().CurrentMagnification(), binning[0], binning[1]);
      // No camera is asked here, so the window gets a CaptureInfo as constructed, without time,
      // model or exposure.
      CaptureInfo info;
      OpenCapturedImage(image, calibration, &info);
    }
  }
  FreeCapturedFrame(block);
  captureBusy = 0;
  SetBusy(false, kBusyStill);
}

bool LiveSession::SaveRawDng(const PackedDib* image, const CaptureInfo* info, const std::string& folder,
                             bool automatic) {
  return SaveRawFile(image, info, folder, automatic, false);
}

bool LiveSession::SaveRawFits(const PackedDib* image, const CaptureInfo* info, const std::string& folder,
                              bool automatic) {
  return SaveRawFile(image, info, folder, automatic, true);
}

// `folder` matters only for automatic saves, which make up their own name in it; otherwise the
// user chooses. An empty path counts as not saved and shows no message. lastSavedPath changes only
// after the file was written.
bool LiveSession::SaveRawFile(const PackedDib* image, const CaptureInfo* info, const std::string& folder,
                              bool automatic, bool fits) {
  const std::string path = automatic ? MakeRawCaptureFileName(folder, fits) : ChooseRawFile(fits);
  if (path.empty()) return false;
  if (fits ? WriteCapturedFits(path, image, info) : WriteCapturedDng(path, image, info)) {
    lastSavedPath = path;
    return true;
  }
  // Automatic saves fail quietly: their callers report on their own.
  if (!automatic) ShowRawSaveFailure();
  return false;
}

void LiveSession::SaveRawCapture(const PackedDib* image, const CaptureInfo* info) {
  // The empty folder is not used, as a save that is not automatic asks for its file. The result
  // can be ignored because SaveRawFile reports a failed write itself.
  if (Astronomy())
    SaveRawFits(image, info, std::string(), false);
  else
    SaveRawDng(image, info, std::string(), false);
}

// Writes one triggered frame into captureFolder without asking. The image stays the caller's; with
// a null one nothing is saved, but the frame rate status is still renewed.
void LiveSession::SaveTriggerFrame(const PackedDib* image, const CaptureInfo* info, int32_t mode) {
  if (image) {
    if (mode != 0) {
      if (Astronomy())
        SaveRawFits(image, info, captureFolder, true);
      else
        SaveRawDng(image, info, captureFolder, true);
    } else {
      const CaptureRecordBytes record = CaptureRecordFromInfo(info);
      std::string written;
      if (SaveFrameWithCaptureName(image, &record, captureFolder, &written)) lastSavedPath = written;
    }
  }
  UpdateFrameRateStatus();
}

void LiveSession::OnTriggerFrame() {
  if (source.kind == kSourceSdkCamera) {
    const TriggerPanelState& trigger = TheTriggerPanel();
    // A frame a trigger asked for: the software trigger's sequence runs, or
    // the external trigger is armed.
    if ((trigger.mode == 1 && trigger.state == 4) || (trigger.mode == 2 && trigger.state == 1)) {
      ++triggerFrameCount;
      const int32_t mode = CaptureMode();
      // Raw frames go straight to disk even when the sequence is not set to save, because
      // CaptureImage would open a file choice for each of them.
      if (SequenceSavesToDisk() || mode == 1) {
        CaptureInfo info;
        PackedDib* image = GrabCurrentFrame(false, mode, &info, nullptr, true);
        SaveTriggerFrame(image, &info, mode);
        // The grab may have returned null, which free accepts.
        std::free(image);
      } else {
        CaptureImage();
      }
    }
    // The panel hears of each camera frame while a trigger mode is on, including frames that were
    // not counted above.
    if (trigger.mode != 0 && TheLiveHooks().triggerPanelFrame) TheLiveHooks().triggerPanelFrame(true);
  }
  // The per-frame time-lapse step runs for every source.
  if (timeLapseRunning && timeLapsePerFrame) TimeLapseStep();
}

namespace {

LiveStitchRunner& TheLiveStitchRunner() {
  static LiveStitchRunner runner;
  return runner;
}

}  // namespace

void SetLiveStitchRunner(LiveStitchRunner runner) { TheLiveStitchRunner() = std::move(runner); }

// The live picture with its calibration written into the header, for the stitch wizard. The caller
// owns it; null means that no fresh picture can be had now.
PackedDib* LiveSession::SnapFrameWithScale() {
  // A recording keeps its frames; a paused source shows an old one.
  if (!CanCaptureImage() || IsRecording() || framix_get_state(captureHandle) == 2) return nullptr;
  // The selection is ignored, so the picture keeps the full live size that LivePictureSize
  // announces.
  PackedDib* image = GrabCurrentFrame(false, 0, nullptr, nullptr, false);
  if (!image) return nullptr;
  int32_t binning[2];
  GetLiveBinning(binning);
  const double scale = GetMagnificationScale(MagnificationSlots(TheAppLists().Magnification()),
                                             TheAppLists().CurrentMagnification(), binning[0], binning[1]);
  // The header field is a 32-bit integer, and converting a double outside its range is undefined.
  // Such values, and those below 1, become 0; 2500.7 becomes 2500.
  const int32_t pels = scale >= 1.0 && scale <= double(INT32_MAX) ? static_cast<int32_t>(scale) : 0;
  image->biXPelsPerMeter = image->biYPelsPerMeter = pels;
  return image;
}

wxSize LiveSession::LivePictureSize() const {
  const LiveGeometry& g = TheLiveGeometry();
  return wxSize(std::max(g.Width(), 0), std::max(g.Height(), 0));
}

bool LiveSession::CanStitch() const {
  // An empty runner counts as false, so stitching stays unavailable until SetLiveStitchRunner has
  // supplied one.
  return TheLiveStitchRunner() && CanCaptureImage() && !IsRecording();
}

void LiveSession::RunLiveStitch() {
  if (!CanStitch()) return;
  // A copy: the wizard runs modally and the table may change meanwhile.
  const LiveStitchRunner run = TheLiveStitchRunner();
  // Both callbacks hold `this`, so the session must outlive whatever the runner keeps of them.
  // They read the live state at each call, so a change of picture size is noticed during the run.
  run(LiveStitchSource{[this] { return SnapFrameWithScale(); }, [this] { return LivePictureSize(); }});
}

void LiveSession::RunSequenceOptionsDialog() {
  if (!TheLiveHooks().sequenceOptions) return;
  // The folder changes only when the dialog returns one; without a result captureFolder stays as
  // it was.
  if (const auto folder = TheLiveHooks().sequenceOptions(CaptureMode() == 1)) captureFolder = *folder;
}

void LiveSession::RunLiveEdf() {
  if (!CanCaptureImage()) return;
  int32_t binning[2];
  GetLiveBinning(binning);
  // Worked out once before the wizard starts, so the pictures of one run share it even if the
  // binning changes meanwhile.
  const double calibration = GetMagnificationScale(MagnificationSlots(TheAppLists().Magnification()),
                                                   TheAppLists().CurrentMagnification(), binning[0], binning[1]);
  // Each Capture of the wizard takes the picture as the window shows it: at
  // video size, cut to a selection when one is drawn.
  if (const EdfRunners& run = TheEdfRunners(); run.onLiveFrames)
    run.onLiveFrames(FrameHost::Instance(), [this] { return GrabCurrentFrame(false, 0, nullptr, nullptr, true); },
                     calibration);
}
