#pragma once
// One live-stacking run of the camera side bar: the stacking engine on the
// running camera, fed by the capture engine's frame callback, its results
// handed back to the capture engine for the preview, and the counters and
// status the panel shows. No wx: the panel drives it on the UI thread, the
// capture engine's thread calls the frame callback and the stacking worker
// the status callback.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

#include "platform/framix/framix.h"

class ipex_livestack;

// The status key of an engine report: codes 1..3 and code 0 with an image;
// null for what changes nothing (code 0 without an image, other codes).
const char* LiveStackStatusKey(int code, bool withImage);
// The frame-number text of the panel: a whole number in 1..99 (blanks
// around it allowed); false for anything else.
bool ParseLiveStackNumber(const char* text, int* number);

class LiveStackRun {
 public:
  // How the capture engine is reached (framix_livestack, or a stand-in).
  using RegisterFn = HRESULT (*)(FramixHandle, FramixLiveStackCallback, void*, LiveStackSink*);
  // `statusChanged` runs on the stacking worker whenever the status key
  // changes; it may only post.
  LiveStackRun(RegisterFn registerFn, std::function<void()> statusChanged);
  // Stops a run: no callback reaches this object once it is gone.
  ~LiveStackRun();
  LiveStackRun(const LiveStackRun&) = delete;
  LiveStackRun& operator=(const LiveStackRun&) = delete;

  // Starts stacking on the capture session `handle`: mode 1 additive or 2
  // average, type 1 planet or 2 deep sky. The counters start from 0. False
  // (and nothing running) when the engine cannot be made; a worker that
  // cannot start leaves the engine registered but idle.
  bool Start(FramixHandle handle, int mode, int type, bool align, int number);
  // Unregisters from the session it started on, joins the worker (so no
  // status callback and no sink call is in flight), then forgets the sink
  // and the engine and resets the counters and the status.
  void Stop();
  bool Running() const;

  // Options a running engine takes at once.
  void SetAlign(bool align);
  void SetNumber(int number);

  uint32_t Input() const { return input_.load(); }
  uint32_t Output() const { return output_.load(); }
  const char* StatusKey() const { return status_.load(); }
  void ResetCounters();

  // The callbacks, as the capture engine and the stacking engine call them.
  static void FrameCallback(void* context, const void* pixels, int width, int height, int bits);
  static void StatusCallback(void* user, int width, int height, int type, int code, const uint8_t* pixels);
  void OnStackStatus(int width, int height, int type, int code, const uint8_t* pixels);

 private:
  std::shared_ptr<ipex_livestack> Engine() const;

  const RegisterFn register_;
  const std::function<void()> statusChanged_;
  // The engine reference: the frame callback copies it under the lock, so
  // an engine dropped by the UI thread lives until the push in hand ends.
  mutable std::mutex engineMutex_;
  std::shared_ptr<ipex_livestack> engine_;
  FramixHandle registered_ = 0;  // UI thread
  // Filled by the capture engine before it calls the frame callback, read
  // by the worker, cleared only after the worker was joined.
  LiveStackSink sink_{nullptr, nullptr};
  std::atomic<uint32_t> input_{0};
  std::atomic<uint32_t> output_{0};
  std::atomic<const char*> status_{nullptr};
};
