#pragma once
// The live side of a document frame: a camera, stream, broadcast or video
// file the capture engine runs in the frame's view. LiveSession holds what a
// live, playback or SER frame keeps beside its view (the source, the
// engine's handle, the counters of time-lapse and batch recording, the
// status texts) and handles the frame's live messages, timers and commands.
// The frame (CScopeFrame) owns one for view kinds 1 and 2. UI thread only,
// except PostCameraInterfaceEvent.
#include <wx/gdicmn.h>
#include <wx/timer.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/resources/menus/frame_menus.h"
#include "app/services/camera_list.h"
#include "app/services/capture_naming.h"
#include "app/services/app_profile.h"
#include "app/view/engine/image_file_io.h"
#include "app/view/engine/view_keys.h"
#include "include/vexolar.h"
#include "platform/framix/framix.h"
#include "platform/win/dib.h"

class CScopeFrame;
class CScopeView;
class wxDC;
class wxPowerResourceBlocker;
class wxString;

// Messages of the live frame and view.
inline constexpr unsigned WM_START_SOURCE = 1130;  // to the frame; the same number reloads the view's grid
inline constexpr unsigned WM_RELOAD_GRID = 1130;
inline constexpr unsigned WM_ENGINE_STILL = 2125;
inline constexpr unsigned WM_CAMERA_INTERFACE_EVENT = 2136;

// Commands of the live frame and view.
inline constexpr int ID_CAPTURE_IMAGE = 30835;
inline constexpr int ID_ST4_TEST = 31402;
inline constexpr int ID_TIME_LAPSE = 30844;
inline constexpr int ID_EDF = 31078;
inline constexpr int ID_LIVE_STITCH = 30244;
inline constexpr int ID_RECORD = 30823;
inline constexpr int ID_BATCH_RECORD = 31452;
inline constexpr int ID_START_PAUSE = 31246;
inline constexpr int ID_FULL_SCREEN = 30236;
inline constexpr int ID_VIEW_PROPERTIES = 31055;
inline constexpr int ID_SER_NEXT = 31446;
inline constexpr int ID_SER_PREVIOUS = 31448;
inline constexpr int ID_DEVICE_DIALOG0 = 30801;
inline constexpr int ID_DEVICE_DIALOG1 = 30802;
inline constexpr int ID_WATER_ROTATE = 31049;
inline constexpr int ID_WATER_ROTATE_ZERO = 31050;
inline constexpr int ID_WATER_MOVE = 31051;
inline constexpr int ID_WATER_MOVE_ZERO = 31052;

// Status panes of the live layout.
inline constexpr int kPaneLiveVideoSize = 147;
inline constexpr int kPaneFrameRate = 173;
inline constexpr int kPaneTemperature = 31260;
inline constexpr int kPaneLiveResolution = 31262;
inline constexpr int kPaneExposure = 31263;

// Timers of a live frame.
inline constexpr int kTimerTimeLapse = 3;
inline constexpr int kTimerKeepAwake = 62;
inline constexpr int kTimerSeek = 63;
inline constexpr int kTimerStatus = 64;
inline constexpr int kTimerTemperature = 65;
inline constexpr int kTimerBatch = 66;

// Busy bits of the camera side bar, mirrored by the live frame.
inline constexpr uint32_t kBusyRecording = 1;
inline constexpr uint32_t kBusySizeChange = 2;
inline constexpr uint32_t kBusyStill = 4;
inline constexpr uint32_t kBusyTimeLapse = 8;
inline constexpr uint32_t kBusyBroadcast = 16;
inline constexpr uint32_t kBusyDeviceDialog = 32;
inline constexpr uint32_t kBusyGrey = 64;

// Source kinds of a live frame.
inline constexpr int32_t kSourceSdkCamera = 1;
inline constexpr int32_t kSourceNetworkCamera = 2;
inline constexpr int32_t kSourceVideoDevice = 3;
inline constexpr int32_t kSourceVideoFile = 4;
inline constexpr int32_t kSourceBroadcast = 5;
inline constexpr int32_t kSourceUrl = 6;

// The one live source's sizes, written by the live frame and view and read
// by zoom, painting, rulers, grid and mouse code.
struct LiveGeometry {
  int32_t maxSize[2] = {0, 0};
  int32_t videoSize[2] = {0, 0};
  int32_t roiSize[2] = {0, 0};
  int32_t roiOrigin[2] = {0, 0};
  int32_t maxStillSize[2] = {0, 0};
  int32_t stillSize[2] = {0, 0};
  int32_t zoomDen = 1;
  int32_t zoomNum = 1;
  double pixelsPerMetre = 0;
  uint8_t roiActive = 0;
  uint8_t roiSupported = 0;

  // The size every user of the live picture works with.
  int32_t Width() const { return roiActive ? roiSize[0] : videoSize[0]; }
  int32_t Height() const { return roiActive ? roiSize[1] : videoSize[1]; }
  void Reset() { *this = LiveGeometry{}; }
};
LiveGeometry& TheLiveGeometry();

// The live view fills the screen; captures and time-lapse wait meanwhile.
extern bool liveFullScreen;

// What the live frame asks of parts that are not built here yet or that
// tests stand in for. Each has a default that works without them.
struct LiveHooks {
  // The camera side bar's capture mode (1 raw frames); default 0.
  std::function<int32_t()> captureMode;
  // Time-lapse settings as the time-lapse dialog (microscopy) or the
  // astronomy capture settings give them; nullopt when cancelled. The
  // default reads the profile sections Auto / Autoastro.
  struct TimeLapseSettings {
    std::string folder;
    int32_t perFrame = 0;
    int32_t interval = 6;
    bool limit = false;
    int32_t times = 100;
  };
  std::function<std::optional<TimeLapseSettings>(bool astronomy)> timeLapseSettings;
  // The recording's file and limits; nullopt when the user cancelled. The
  // default makes a name in the record folder of the profile.
  struct RecordFile {
    std::u16string path;
    uint32_t timeLimit = 0;
    uint32_t frameLimit = 0;
  };
  std::function<std::optional<RecordFile>(bool ask)> makeRecordFileName;
  // A file chosen for a raw frame (DNG or FITS); empty = cancelled. The
  // default asks with a save dialog.
  std::function<std::string(const char* extension)> chooseRawFile;
  // The camera side bar's preview settings chose a still size other than
  // the preview's: Capture Image asks the engine for a still then. Default:
  // no such choice.
  std::function<bool()> snapSizeDifferent;
  // The trigger panel's step for every frame while a trigger mode is set
  // (true: a frame arrived).
  std::function<void(bool)> triggerPanelFrame;
  // The engine's dark-field capture progress (frames done, total; total 0:
  // the capture ended), for the side bar's dark-field panel.
  std::function<void(uint32_t done, uint32_t total)> darkFieldProgress;
  // The engine's dark field was dropped (the frame size changed): the
  // side bar's dark-field panel unchecks its Enable box.
  std::function<void()> darkFieldReset;
  // The sequence options dialog, raw-only when `raw`: the folder chosen on
  // OK, nullopt when cancelled or not saving to disk. Default: none (the
  // trigger panel's "Options..." then changes nothing).
  std::function<std::optional<std::string>(bool raw)> sequenceOptions;
  // Writes the camera's ROI (tests make the camera refuse); default
  // IVexolar::put_Roi.
  std::function<HRESULT(IVexolar*, unsigned x, unsigned y, unsigned w, unsigned h)> putRoi;
};
LiveHooks& TheLiveHooks();

// Stitch over frames snapped from a live window. The stitching wizard and
// job belong to the multi-image commands, which install the runner; without
// one the live window's Stitch stays disabled. `snap` gives a new 24-bit
// frame (the caller frees it) or null; `pictureSize` the live picture's size.
struct LiveStitchSource {
  std::function<PackedDib*()> snap;
  std::function<wxSize()> pictureSize;
};
using LiveStitchRunner = std::function<void(const LiveStitchSource& source)>;
void SetLiveStitchRunner(LiveStitchRunner runner);
// The guide-port test window of the camera side bar: opens it for a view or
// closes the open one (null until the side bar installs it; the ST4 command
// stays disabled then).
using St4DialogToggle = void (*)(CScopeView& view, FramixHandle handle);
void SetSt4DialogToggle(St4DialogToggle toggle);
St4DialogToggle TheSt4DialogToggle();
// Binds the side bar's overlay and flip messages (forwarded by the main
// frame) to a live frame (live_overlays.cpp).
void BindLiveOverlayMessages(CScopeFrame& frame);

// The trigger panel's state the live frame reads: mode 0 video, 1 software,
// 2 external trigger; state 0..4 (software trigger: 4 a sequence runs;
// external trigger: 1 armed); the frames the sequence took and ordered.
struct TriggerPanelState {
  uint8_t mode = 0;
  uint8_t state = 0;
  uint16_t framesTaken = 0;
  uint16_t framesOrdered = 0;
};
TriggerPanelState& TheTriggerPanel();
// The sequence options' choice (the run's capture settings): trigger
// frames are saved into the capture folder instead of opening as windows.
bool SequenceSavesToDisk();

// The camera SDK's error callback: posts WM_CAMERA_INTERFACE_EVENT to the
// frame whose handle is `context` when that window still exists. Any thread.
void PostCameraInterfaceEvent(void* context, int value);

class LiveSession {
 public:
  explicit LiveSession(CScopeFrame& frame);
  ~LiveSession();
  LiveSession(const LiveSession&) = delete;
  LiveSession& operator=(const LiveSession&) = delete;

  // Binds the frame's live messages, timers and commands and the view's
  // engine messages.
  void Bind();

  // ---- opening and closing (the live frame's source)
  void CloseLiveToolWindows();
  void OnOpenCamera(CaptureDeviceEntry* entry);
  void OnOpenVideo(char16_t* path, bool stream);
  void OnOpenBroadcast(char16_t* address);
  void StartSource();
  void StopCapture();
  void SetSourceTitle(bool opened);
  void ReadSourceSizes();
  void UpdatePixelSize();
  void PushScale();
  // The frame's size changed under a stored dark field: the engine drops
  // it and the dark-field panel is told.
  void ResetDarkField();
  // The layers measure in the calibration of the current frame.
  void UpdateLayerCalibration();
  void GetLiveBinning(int32_t out[2]) const;
  void GetStillBinning(int32_t out[2]) const;

  // ---- capturing images
  bool CanCaptureImage() const;
  // A drag-out of the picture can grab a still (true) or a video frame now.
  bool CanDragOut(bool still) const;
  void CaptureImage();
  PackedDib* GrabCurrentFrame(bool still, int32_t mode, CaptureInfo* info, RECT* rectOut, bool cropToSelection);
  void OnEngineStill();
  // A network camera's still (the block is freed here).
  void OnCapturedFrame(struct CapturedFrameBlock* block);
  // `layerBlock` (malloc'd, may be null) carries the live view's shapes
  // into the new window; it is freed either way.
  void OpenCapturedImage(PackedDib* image, double calibration, const CaptureInfo* info, void* layerBlock = nullptr);
  void OnTriggerFrame();
  // The trigger panel's "Options...": the sequence options dialog (raw-only
  // while the side bar captures raw frames); OK makes its folder the one
  // trigger frames are saved to.
  void RunSequenceOptionsDialog();
  // Raw frames (or pictures) as DNG and FITS files: `automatic` names the
  // file in `folder`, else the user chooses it (and a failure is shown).
  bool SaveRawDng(const PackedDib* image, const CaptureInfo* info, const std::string& folder, bool automatic);
  bool SaveRawFits(const PackedDib* image, const CaptureInfo* info, const std::string& folder, bool automatic);
  // A raw frame of Capture Image or of an engine still: FITS in the
  // astronomy edition, else DNG, into a file the user chooses.
  void SaveRawCapture(const PackedDib* image, const CaptureInfo* info);
  void SaveTriggerFrame(const PackedDib* image, const CaptureInfo* info, int32_t mode);
  // Extended depth of field over frames grabbed from the live picture.
  void RunLiveEdf();
  // The live picture now, at video size, as a new 24-bit image carrying the
  // magnification's pixels per metre (0 below 1 or past the field); null
  // while the window cannot give one (recording, paused, busy, grab failed).
  PackedDib* SnapFrameWithScale();
  // The size of the picture the window shows; 0 until the first one came.
  wxSize LivePictureSize() const;
  // Stitch over snapped frames: offered while a frame can be snapped.
  bool CanStitch() const;
  void RunLiveStitch();

  // ---- timers and status
  void OnTimer(int id);
  // Keeps the screen from blanking or locking while the window shows a
  // source; released with the session.
  void KeepAwake();
  bool KeepingAwake() const { return keepAwake_ != nullptr; }
  // True while the screen (not only the system) is kept awake.
  bool KeepingScreenAwake() const { return keepAwake_ && keepAwakeScreen_; }
  void FollowSeek();
  void StatusTick();
  void UpdateFrameRateStatus();
  void UpdateTemperatureStatus();
  void StartExposureCountdown(uint32_t tenths);
  void ShowExposureCountdown();
  wxString VideoPaneText();
  // The "VideoSize" pane: the picture's size while a source runs, else
  // empty.
  wxString VideoSizePaneText() const;

  // ---- engine messages of the view
  void OnEnginePipeline(uintptr_t wp, intptr_t lp);
  void OnEngineVideoSize(uintptr_t wp, intptr_t lp);
  void OnEngineState(uintptr_t wp, intptr_t lp);
  void OnEngineCapture(uintptr_t wp, intptr_t lp);
  void ReloadGrid();
  void SetExposureSize(uint32_t index, int still);
  void ToggleFullScreen();
  // Ctrl/Shift+arrow over the live picture: the watermark turns or moves,
  // or the marker overlay moves, as the engine allows. False when the key
  // is left to scroll.
  bool OnArrowKey(ArrowKey key, bool ctrl, bool shift);
  bool InFullScreen() const { return fullScreenWindow_ != nullptr; }

  // ---- time-lapse, recording, batch recording, broadcast
  void OnTimeLapseCommand();
  void TimeLapseStep();
  void StopTimeLapse();
  bool SaveTimeLapseFrame(PackedDib* image, const CaptureInfo* info, int32_t mode);
  // Tells the user that a time-lapse or recording failed (the text of
  // `key`, under the main window's title).
  void ReportJobFailure(const char* key, UINT icon);
  void OnRecordCommand();
  void OnBatchRecordCommand();
  void BatchContinuation();
  void OnBatchTimer();
  bool CanBroadcast() const;
  void ToggleBroadcast();
  bool IsRecording() const { return framix_fCapturing(captureHandle) != 0; }

  // ---- playback and frame commands
  void OnStartPause();
  void OnSeekScroll(wxEventType type, int position);
  void OnVideoOverlay(uintptr_t type);
  void OpenJobFolder();

  // ---- the camera side bar's busy bits (kept here until the side bar is built)
  void SetBusy(bool on, uint32_t bits);
  uint32_t Busy() const { return busy_; }

  // ---- painting: the engine hands its latest frame to the view
  bool DrawLiveFrame(wxDC& dc, const RECT& dest);

  // ---- the frame's live fields
  int32_t seekDragging = 0;
  int32_t captureBusy = 0;
  int32_t timeLapsePerFrame = 0;
  int32_t timeLapseRemaining = 0;
  int32_t timeLapseTotal = 0;
  int32_t timeLapseRunning = 0;
  int32_t timeLapseInterval = 0;
  std::string captureFolder;
  wxString frameRateText;
  CaptureDeviceEntry source{nullptr, nullptr, 0};
  FramixHandle captureHandle = 0;
  void* camera = nullptr;
  uint8_t fbsDevice = 0;
  uint8_t netStills = 0;
  CameraModelRecord modelRecord{};
  bool hasModelRecord = false;
  std::u16string sourceTitle;
  uint32_t exposureTenths = 0;
  uint32_t exposureStartTick = 0;
  int32_t framesPerExposure = 0;
  uint32_t triggerFrameCount = 0;
  uint32_t triggerFrameTotal = 0;
  int32_t batchActive = 0;
  uint32_t batchDone = 0;
  uint32_t batchNumber = 0;
  uint32_t batchInterval = 0;
  uint32_t batchWaitStart = 0;
  uint32_t freeSpaceMb = 0xFFFFFFFFu;
  uint32_t freeSpacePoll = 0;
  // What happened, for the status bar and tests: pictures the time-lapse
  // saved, the last file it wrote, frames the view was told of.
  uint32_t timeLapseSaved = 0;
  std::string lastSavedPath;
  uint64_t pipelineNotices = 0;
  // The SDK camera's exposure (microseconds) as it last told it, read with
  // every frame notice: a camera that restarts (a new resolution, an error
  // it recovers from) cannot tell it for a while, and the frame a capture
  // takes then was taken with this one.
  std::optional<uint32_t> knownExposureUs;
  bool timerStarted[70] = {};

  // Full-screen memory of the view.
  int32_t fullScreenZoomDen = 0, fullScreenZoomNum = 0;
  POINT fullScreenScroll{0, 0};

 private:
  void AdoptSource(char16_t* id, int32_t kind);
  bool SaveRawFile(const PackedDib* image, const CaptureInfo* info, const std::string& folder, bool automatic,
                   bool fits);
  void StartBatchRecording();
  // The batch is over: nothing more is recorded or waited for.
  void EndBatch();
  // The camera's exposure now, else the last one it told (knownExposureUs).
  std::optional<uint32_t> CameraExposureUs();
  void StartTimer(int id, int periodMs);
  void StopTimer(int id);
  void ReleaseCamera();
  void DetachCameraBar();
  void SetStatusPane(int paneId, const wxString& text);
  void CallAfterLeaveFullScreen();
  void EnterFullScreen();
  // `closing`: the window goes, so only the screen and the main window are
  // given back, not the zoom and scroll position.
  void LeaveFullScreen(bool closing);
  // Destroys the grey-calibration, calibration and ST4 windows of the view
  // (the last two unless they asked to stay).
  void DestroyToolWindows();
  bool LiveLayoutShown() const;
  CScopeView& View();
  int32_t ViewKind() const;
  bool Astronomy() const;

  CScopeFrame& frame_;
  uint32_t busy_ = 0;
  std::unique_ptr<wxTimer> timers_[70];
  std::unique_ptr<wxPowerResourceBlocker> keepAwake_;
  bool keepAwakeScreen_ = false;
  wxWindow* fullScreenWindow_ = nullptr;
};

// The "Resolution" pane of the live layout: the current magnification and
// its calibration, or no calibration.
wxString LiveResolutionPaneText();

// The painter the engine hands its latest frame to: `dc` is the wxDC the
// view passed to framix_draw_gdi.
void PaintFramixFrame(void* dc, const RECT* dest, const FramixFrameView* frame);

// The folders the live windows write into, made when missing: recordings
// (profile Record/Path) and the astronomy edition's time-lapse pictures
// (profile Autoastro/Path); the application's folder in Documents when the
// profile names none.
std::string LiveRecordFolder();
// The capture base folder of a profile section ("Record", "Auto", ...),
// made when missing.
std::string LiveCaptureBaseFolder(const char* section);
std::string LiveImageFolder();
// The astronomy capture folder itself, before its target and date
// subfolders: what a time-lapse is given, as the capture naming adds the
// subfolders to every name it makes.
std::string LiveImageBaseFolder();

// Registers the live windows with the main frame's factory and installs the
// painter the capture engine hands frames to.
void InstallLiveWindows();
// The profile the live windows keep their settings in: the application's,
// else (window tests) the one the main frame was made with.
AppProfile LiveWindowProfile();
// The save dialog of a raw frame (FITS or DNG), which chooseRawFile stands
// in for; empty when cancelled.
std::string AskRawStillFile(bool fits);
// Milliseconds of the monotonic clock as 32 bits (the engine's tick count).
// The live window and the side bar's trigger and dark-field runs read it.
uint32_t TickCount();
// Replaces the clock TickCount reads (null: the monotonic clock again), so
// tests can step time and wrap it at 32 bits.
void SetTickCountSource(uint32_t (*source)());
