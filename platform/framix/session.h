#pragma once
// Inside the engine: one capture session, its thread and what it hands out.
// The UI thread calls the public members; the session's thread reads the
// source, converts each frame into the display buffer, records, broadcasts
// and posts the notices. Members say where they run.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/framix/dark_field.h"
#include "platform/framix/display_buffer.h"
#include "platform/framix/fbs_layer.h"
#include "platform/framix/frame_writer.h"
#include "platform/framix/overlay.h"
#include "platform/framix/source.h"

namespace framix {

class MjpegServer;

struct RecordStatus {
  bool active = false;
  uint32_t startTick = 0;
  uint32_t timeLimit = 0;
  uint32_t frameLimit = 0;
  uint32_t frames = 0;
  uint64_t bytes = 0;
  std::filesystem::path path;
};

class Session {
 public:
  Session(uintptr_t frameWindow, uintptr_t viewWindow, int kind, std::u16string id,
          std::unique_ptr<FrameSource> source);
  ~Session();

  int Kind() const { return kind_; }
  const std::u16string& Id() const { return id_; }
  FrameSource* Source() { return source_.get(); }

  // UI thread.
  HRESULT Start(uintptr_t frameWindow, UINT msgStill);
  void Stop();
  bool Started() const { return started_; }
  int State() const { return state_.load(); }
  HRESULT SetState(int state);
  bool VideoSize(int* width, int* height) const;

  DisplayBuffer& Display() { return display_; }
  Overlay& Overlays() { return overlay_; }
  DarkField& Dark() { return dark_; }
  // Posts WM_DFC_PROGRESS to the frame for what a dark-field step reported
  // (any thread).
  void PostDarkProgress(const DarkProgress& progress);

  // Stills and grabs (UI thread).
  bool CanGrab(int mode);
  bool RequestStill();
  bool Grab(BITMAPINFOHEADER* dib, int mode, bool still, int left, int top, int right, int bottom);
  void SetCaptureFormat(int format);
  int CaptureFormat() const { return captureFormat_.load(); }

  // Recording (UI thread; the session's thread ends it at a limit or failure).
  HRESULT StartRecording(const std::filesystem::path& path, uint32_t timeLimit, uint32_t frameLimit);
  void StopRecording();
  RecordStatus Recording();

  // Broadcast (UI thread).
  HRESULT StartBroadcast(const std::string& address, uint16_t port);
  void StopBroadcast();
  bool Broadcasting();
  uint16_t BroadcastPort();

  // Playback (UI thread).
  int64_t Duration();
  int64_t Position();
  HRESULT Seek(int64_t position);

  // Engine-side switches (any thread).
  std::atomic<int> flipBits{0};
  std::atomic<bool> grey{false};
  std::atomic<bool> negative{false};
  std::atomic<uint32_t> frameRateLimit{0};
  // The fbs layer's own values (UI thread).
  FbsValues fbs;

  // Unregistering (null callback) also forgets the stacked image.
  void SetLiveStack(FramixLiveStackCallback callback, void* context);
  // A stacked image (BGR, OpenCV type 16 or 18, rows without gaps) to show
  // in place of the camera's frames of its size; ignored unless stacking is
  // registered (any thread).
  void ShowStacked(int width, int height, int type, const void* pixels);
  void SetGreyMeasure(const RECT* rect, uintptr_t window, UINT message);
  double MeasuredFrameRate() const { return frameRate_.load(); }
  uint64_t FramesShown() const { return framesShown_.load(); }

 private:
  void Run();
  void OnFrame(const SourceFrame& frame);
  void WriteRecording(const uint8_t* rgb, int width, int height, int64_t arrivalNs);
  void CheckTimeLimit();
  // Ends the recording under recMutex_; posts WM_ENGINE_STATE with `reason`.
  void EndRecordingLocked(uintptr_t reason, HRESULT detail);
  void EndOfSource(ReadResult result);
  void TakeReadyStill();
  void MeasureGrey(const uint8_t* rgb, int width, int height);
  void PostState(uintptr_t wParam, intptr_t lParam);

  const int kind_;
  const std::u16string id_;
  std::unique_ptr<FrameSource> source_;
  uintptr_t frameWindow_;
  uintptr_t viewWindow_;
  UINT msgStill_ = 0;
  bool started_ = false;

  std::thread thread_;
  std::atomic<bool> stopping_{false};
  std::atomic<int> state_{0};
  std::mutex controlMutex_;
  std::condition_variable controlCv_;
  int wantedState_ = 1;     // under controlMutex_
  int64_t seekTo_ = -1;     // under controlMutex_
  bool resume_ = false;     // under controlMutex_: run asked for (restarts an ended file)
  bool ended_ = false;      // session's thread

  DisplayBuffer display_;
  std::atomic<int> videoWidth_{0}, videoHeight_{0};
  std::vector<uint8_t> scratch_;
  int64_t lastShownNs_ = 0;
  std::atomic<double> frameRate_{0};
  std::atomic<uint64_t> framesShown_{0};
  int64_t rateWindowStart_ = 0;
  uint64_t rateWindowFrames_ = 0;

  Overlay overlay_;
  DarkField dark_;
  // The frame as converted, before overlays, for grabs (only kept while an
  // overlay is drawn into the display buffer).
  std::mutex cleanMutex_;
  std::vector<uint8_t> clean_;
  int cleanWidth_ = 0, cleanHeight_ = 0;
  bool cleanValid_ = false;

  std::atomic<int> captureFormat_{0};
  std::mutex stillMutex_;
  bool stillFromNextFrame_ = false;
  bool stillAsked_ = false;
  std::vector<uint8_t> stillDib_;  // bottom-up BGR rows padded to 4 bytes
  int stillWidth_ = 0, stillHeight_ = 0;

  std::mutex recMutex_;
  std::unique_ptr<FrameWriter> writer_;
  RecordStatus rec_;
  int64_t recStartNs_ = 0;
  int64_t lastRawNs_ = 0;
  RawFrame raw_;

  std::mutex broadcastMutex_;
  std::unique_ptr<MjpegServer> server_;

  std::mutex hookMutex_;
  FramixLiveStackCallback liveStack_ = nullptr;
  void* liveStackContext_ = nullptr;
  std::vector<uint8_t> liveStackBgr_;
  // The latest stacked image as RGB, under stackMutex_ (taken alone, never
  // inside hookMutex_, so a stacking thread that waits for it never waits
  // for the frame callback).
  std::mutex stackMutex_;
  bool stackRegistered_ = false;
  std::vector<uint8_t> stackRgb_;
  int stackWidth_ = 0, stackHeight_ = 0;
  RECT greyRect_{};
  uintptr_t greyWindow_ = 0;
  UINT greyMessage_ = 0;
  int64_t lastGreyNs_ = 0;
};

}  // namespace framix
