#pragma once
// BaseImpl: the model-independent core of a camera object. It answers the
// interface slots that concern the object itself, streaming, pull mode,
// stills, sizes, region and frame rate; each model fills the model hooks
// (the virtual functions after the destructor) through VexolarImpl.
//
// Threads: per streaming camera one grab thread (fills the three raw buffers
// from the device) and one delivery thread (processes and hands frames to the
// caller). Callbacks run on those threads; Stop, Close and the calls that
// restart the threads answer RPC_E_WRONG_THREAD there instead of waiting for
// themselves.
#include <atomic>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <thread>

#include "include/vexolar.h"
#include "sdk/core/event.h"
#include "sdk/core/frame_rate.h"

// Region rectangle in pixels of the current resolution, rows counted from the
// first row of the raw frame (the bottom image row): bottom < top. All zero
// means the whole frame.
struct RoiRect {
  int32_t left;
  int32_t bottom;
  int32_t right;
  int32_t top;
  bool IsZero() const { return left == 0 && bottom == 0 && right == 0 && top == 0; }
  bool operator==(const RoiRect&) const = default;
};

// One raw frame buffer.
struct RawFrameNode {
  RawFrameNode* next;
  uint8_t sample16;  // 1: 16-bit samples
  uint8_t hasRoi;    // roi and area are valid
  RoiRect roi;       // region the frame shows
  RoiRect area;      // part of the frame the buffer holds; zero = whole resolution
  uint8_t* data;     // where the frame begins in buffer
  uint8_t* buffer;
  void* gpuBuffer;
};

// Result of the model's synchronous still capture.
struct StillResult {
  int32_t code;  // > 0 captured, 0 nothing, < 0 failure
  uint8_t sample16;
};

// Sink through which the device layer and the parameter helper report events
// to the camera object. Slot order is fixed.
class VexolarImplCallback {
 public:
  virtual void OnExpoChanged() = 0;
  virtual void OnTempTintResult(int temp, int tint) = 0;
  virtual void OnWhiteBalanceGainResult(const int* gains) = 0;
  virtual void OnChromeChanged() = 0;

 protected:
  ~VexolarImplCallback() = default;
};

// C-style relays for the device layer; the context is the VexolarImplCallback.
void ExpoRelay(void* context);
void TempTintRelay(int temp, int tint, void* context);
void ChromeRelay(void* context);

// The three raw-frame buffers with their free and filled lists.
class CameraBufferImpl {
 public:
  static constexpr int kNodes = 3;

  explicit CameraBufferImpl(uint32_t size);
  ~CameraBufferImpl();
  CameraBufferImpl(const CameraBufferImpl&) = delete;
  CameraBufferImpl& operator=(const CameraBufferImpl&) = delete;

  // Free list = the nodes whose buffer exists, in index order; filled list
  // empty; node fields cleared.
  void ResetBuffers();
  RawFrameNode* PopFree();
  void PushFree(RawFrameNode* node, bool signal);
  void PushFilled(RawFrameNode* node);  // sets the filled event
  RawFrameNode* PopOldestReady();
  // Takes the newest filled node and releases all older ones (no signal).
  RawFrameNode* PopNewestReady();
  // Releases every filled node to the free list, signalling each.
  void RecycleFilled();
  RawFrameNode* Node(int i) { return &nodes_[i]; }
  uint32_t BufferSize() const { return size_; }

  VexolarEvent freeEvent{false, true};
  VexolarEvent filledEvent{false, false};

 private:
  uint32_t size_;
  std::mutex lock_;
  RawFrameNode* filled_[kNodes] = {};
  int filledCount_ = 0;
  RawFrameNode* free_[kNodes] = {};
  int freeCount_ = 0;
  RawFrameNode nodes_[kNodes] = {};
};

// IVexolar::put_Size and IDfc::put_Size have the same signature; each is
// routed to a function of its own so one object can implement both.
struct DfcSlots : IDfc {
  HRESULT put_Size(int width, int height) final { return DfcPutSize(width, height); }
  virtual HRESULT DfcPutSize(int width, int height) = 0;
};

struct VexolarImplBase : IVexolar {
  HRESULT put_Size(int width, int height) final { return PutPreviewSize(width, height); }
  virtual HRESULT PutPreviewSize(int width, int height) = 0;
};

// A callback the camera's threads call while the caller may replace it at
// any time. The function and its context change as one pair, and a call in
// progress ends before Set returns, so a caller that clears its callback
// can free the context at once. Recursive: a callback may set a slot.
template <class Fn>
class CallbackSlot {
 public:
  void Set(Fn fn, void* ctx) {
    std::lock_guard<std::recursive_mutex> lock(m_);
    fn_ = fn;
    ctx_ = ctx;
  }
  // Calls the function, if any, with the arguments and then its context.
  template <class... Args>
  void Call(Args... args) {
    std::lock_guard<std::recursive_mutex> lock(m_);
    if (fn_) fn_(args..., ctx_);
  }
  // The same for a function that takes its context first.
  template <class... Args>
  void CallContextFirst(Args... args) {
    std::lock_guard<std::recursive_mutex> lock(m_);
    if (fn_) fn_(ctx_, args...);
  }
  // A one-shot answer: disarms the slot, then calls what it held. The
  // function may arm the slot again; that arming stays.
  template <class... Args>
  void CallOnce(Args... args) {
    std::lock_guard<std::recursive_mutex> lock(m_);
    Fn fn = fn_;
    void* ctx = ctx_;
    fn_ = nullptr;
    ctx_ = nullptr;
    if (fn) fn(args..., ctx);
  }

 private:
  std::recursive_mutex m_;
  Fn fn_ = nullptr;
  void* ctx_ = nullptr;
};

class BaseImpl : public VexolarImplBase,
                 public IVexolarStillImage,
                 public IVexolarSerialNumber,
                 public IVexolarInternal,
                 public IVexolarProcessFlag,
                 public IVexolarPgt,
                 public IVexolarInternalInternal,
                 public VexolarImplCallback,
                 public DfcSlots,
                 public IVexolarVersion,
                 public IVexolarST4,
                 public CFrameRate,
                 public CameraBufferImpl {
 public:
  struct ResolutionEntry {
    uint32_t width;
    uint32_t height;
    uint32_t ratioNumerator;
    uint32_t ratioDenominator;
  };

  // registryBase null or empty: the object keeps no settings. displayName is
  // the model's display name (UTF-16).
  BaseImpl(uint32_t rawBufferSize, uint32_t defaultPreviewIndex, const CameraModelRecord* model,
           const char16_t* registryBase, const char16_t* displayName, const ResolutionEntry* resolutions);

  // ---- IUnknown (all interfaces) ----
  HRESULT QueryInterface(const GUID& iid, void** out) override;
  ULONG AddRef() override { return 2; }
  ULONG Release() override { return 2; }

  // ---- IVexolar slots answered by the core ----
  // put_Size on the object means IVexolar's (slot 3); IDfc's is DfcPutSize.
  using VexolarImplBase::put_Size;
  HRESULT PutPreviewSize(int width, int height) override;
  HRESULT get_Size(int* width, int* height) override;
  HRESULT put_eSize(unsigned index) override;
  HRESULT get_eSize(unsigned* index) override;
  HRESULT put_ExpoCallback(VexolarExpoCallback fn, void* ctx) override;
  HRESULT get_MaxSpeed() override;
  HRESULT put_ChromeCallback(VexolarChromeCallback fn, void* ctx) override;
  HRESULT get_ResolutionNumber() override;
  HRESULT get_Resolution(unsigned index, int* width, int* height) override;
  HRESULT put_VignetAmountInt(int amount) override;
  HRESULT get_VignetAmountInt(int* amount) override;
  HRESULT put_VignetMidPointInt(int mid) override;
  HRESULT get_VignetMidPointInt(int* mid) override;
  HRESULT get_MonoMode() override;
  HRESULT get_MaxBitDepth() override;
  HRESULT put_HighBitDepth(int high) override;
  HRESULT put_Roi(unsigned x, unsigned y, unsigned width, unsigned height) override;
  HRESULT get_Roi(unsigned* x, unsigned* y, unsigned* width, unsigned* height) override;
  HRESULT get_ResolutionRatio(unsigned index, int* numerator, int* denominator) override;
  HRESULT get_FrameRate(unsigned* frames, unsigned* milliseconds, unsigned* total) override;
  HRESULT put_Option(uint32_t option, int value) override;  // codes 1, 2, 4, 5, 17
  HRESULT get_Option(uint32_t option, int* value) override;
  HRESULT Start(VexolarDataCallback dataCallback, VexolarExtDataCallback extDataCallback,
                VexolarBufferCallback bufferCallback, void* callbackContext, VexolarEventCallback eventCallback,
                void* eventContext, void* window, uint32_t message, const SharedTextureRecord* sharedTexture,
                int startPaused) override;
  HRESULT Stop() override;
  HRESULT Close() override;
  HRESULT Snap(uint32_t stillIndex) override;
  HRESULT Pause(int pause) override;
  HRESULT Flush() override;
  HRESULT PullImageWithRowPitch(void* buffer, int bits, int rowPitch, unsigned* width, unsigned* height) override;
  HRESULT PullStillImageWithRowPitch(void* buffer, int bits, int rowPitch, unsigned* width,
                                     unsigned* height) override;
  HRESULT PullImageSync(void* buffer, int32_t size, VexolarEvent* event) override;
  HRESULT SnapSync(void* buffer, int reserved, VexolarEvent* event) override;
  HRESULT TakeImage(PullRecord* record) override;
  HRESULT TakeStillImage(PullRecord* record) override;
  HRESULT ReturnImage(PullRecord* record) override;
  HRESULT FreeStillImage(PullRecord* record) override;
  HRESULT put_RealTime(int realTime) override;
  HRESULT get_RealTime(int* realTime) override;
  HRESULT put_RoiMode(int mode, int x, int y) override;
  HRESULT get_RoiMode(int* mode, int* x, int* y) override;
  void put_RawCallback(VexolarRawCallback fn, void* ctx) override;
  void put_NoFrameRateLimit(uint32_t noLimit) override;
  uint8_t ProcessPendingGpuFrame() override;

  // ---- IVexolarStillImage ----
  HRESULT put_StillSize(int width, int height) override;
  HRESULT get_StillSize(int* width, int* height) override;
  HRESULT put_eStillSize(unsigned index) override;
  HRESULT get_eStillSize(unsigned* index) override;
  HRESULT get_StillResolutionNumber() override;
  HRESULT get_StillResolution(unsigned index, int* width, int* height) override;

  // ---- IVexolarInternal / IVexolarInternalInternal (core parts) ----
  HRESULT get_StreamState() override;
  HRESULT put_ErrorCallback(VexolarErrorCallback fn, void* ctx) override;
  HRESULT get_ModelRecord(const CameraModelRecord** record) override;

  // ---- VexolarImplCallback ----
  void OnExpoChanged() override;
  void OnTempTintResult(int temp, int tint) override;
  void OnWhiteBalanceGainResult(const int* gains) override;
  void OnChromeChanged() override;

  // ---- slot 135 and the model hooks (136..159) ----
  virtual ~BaseImpl();
  // Must send the model's start-streaming request while the state word is 3,
  // then run GrabLoop until it returns.
  virtual void GrabThreadBody() = 0;
  // Shortest, longest and default exposure time in microseconds.
  virtual const uint32_t* GetExposureRange() = 0;
  virtual void InstallEventRelays() = 0;
  virtual int IsTriggerMode() = 0;
  virtual int GetOutputFormat() = 0;
  virtual uint16_t GetRawBits(int sample16) = 0;
  virtual uint32_t GetRawFourCC(int x, int y) = 0;
  // Fills node->data (1 frame, 0 none this time, -2 interrupted, -3 device
  // removed, -4 recoverable transfer error, other negative failure). The
  // transport must not return while a transfer into the node's buffer is
  // still in flight: the caller reuses or frees the buffer right after.
  virtual int GrabOneFrame(RawFrameNode* node, VexolarEvent* interrupt) = 0;
  virtual void PreprocessRaw(void* data, int width, int height, int sample16) = 0;
  virtual void ProcessRawFrame(void* data, int sample16, void* output, const RECT* region) = 0;
  virtual void GetRoiRect(RoiRect* out) = 0;
  virtual int SetRoiRect(const RoiRect& rect) = 0;
  virtual int IsRoiPending() = 0;
  virtual void SetRoiPending(int pending) = 0;
  virtual void SendIspRects() = 0;
  virtual void ApplyRoi() = 0;
  virtual void RestoreAfterStill() = 0;
  virtual int OpenDevice(unsigned previewIndex) = 0;
  virtual void SwitchResolution(unsigned index, int forStill) = 0;
  virtual void SetSharedTexture(const SharedTextureRecord* record) = 0;
  virtual void UploadRawFrame(const void* data, void* gpuBuffer, int width, int height) = 0;
  virtual void* GetGpuBuffer(int index) = 0;
  virtual uint8_t ProcessGpuFrame(void* gpuBuffer, const RoiRect* rect) = 0;
  virtual StillResult CaptureStill(void* image, void* rawCopy, int rawOutput, VexolarEvent* event, int width,
                                   int height, int width2, int height2, unsigned index) = 0;

  // ---- helpers for the model template ----
  // The grab loop of the grab thread (run by GrabThreadBody).
  void GrabLoop();
  HRESULT OpenCamera(bool openDevice, bool keepRoi);
  void StopThreads();
  // The core's share of Stop, after the model has shut its device down.
  void StopCore();
  bool HoldGrabbing();
  void ReleaseHold();
  // True on this camera's grab or delivery thread.
  bool OnOwnThread() const;
  bool OnDeliveryThread() const;
  bool OnGrabThread() const;
  bool IsStarted() const { return started_.load(); }
  bool HasThreads() const { return grabThread_.joinable() || deliveryThread_.joinable(); }
  void MarkStarted() { started_.store(true); }
  int32_t StateWord() const { return stateWord_.load(); }
  int32_t ErrorWord() const { return errorWord_.load(); }
  bool Persist() const { return persist_; }
  const std::string& RegistryKey() const { return registryKey_; }
  const CameraModelRecord* Model() const { return model_; }
  const ResolutionEntry* Resolutions() const { return resolutions_; }
  unsigned PreviewIndex() const { return previewIndex_; }
  unsigned StillIndex() const { return stillIndex_; }
  void SetPreviewIndex(unsigned index) { previewIndex_ = index; }
  bool RawOutput() const { return rawOutput_; }
  bool HistogramMode() const { return histogramMode_; }
  VexolarEvent* InterruptEvent() { return &interruptEvent_; }
  VexolarEvent* TriggerEvent() { return triggerEvent_; }
  int FindResolution(int width, int height) const;
  // Bytes an output image of width x height needs in the current output
  // format, or as a raw frame when raw output is on (at the widest sample).
  uint64_t OutputBufferSize(uint32_t width, uint32_t height, uint32_t format);
  void PostEvent(uint32_t code);
  void ClearTempTintCallback() { tempTintCallback_.Set(nullptr, nullptr); }
  void SetTempTintCallback(VexolarTempTintCallback fn, void* ctx) { tempTintCallback_.Set(fn, ctx); }
  void SetWbGainCallback(VexolarWhiteBalanceCallback fn, void* ctx) { wbGainCallback_.Set(fn, ctx); }

  // Installs the window-message poster (process-wide).
  static void SetMessagePoster(VexolarMessagePoster poster);

 protected:
  // Deletes the object: Close's last step.
  virtual void Destroy() { delete this; }

 private:
  struct PullQueue;
  void DeliveryLoop();
  int GrabFrameChecked(RawFrameNode* node, VexolarEvent* event);
  void ProcessAndDeliver(RawFrameNode* node, PullRecord* pull, void* image, void* extra, void* rawCopy, bool isStill);
  void UploadForGpu(RawFrameNode* node, void* rawCopy);
  void ClearGpuQueue();
  void PassRawOnly(RawFrameNode* node);
  // Region crop and (with rawCallback) the raw callback of a processed
  // frame; fills the top-down rectangle the model's ProcessRawFrame expects
  // and the frame size.
  void PrepareRegion(RawFrameNode* node, RECT* rect, bool* haveRect, int* width, int* height,
                     bool rawCallback = true);
  void CaptureStillAtIndex(unsigned index);
  void QueueStill(const void* image, uint32_t width, uint32_t height, uint8_t sample16);
  // Pull mode: a block of the preview output size for a still at that size,
  // and the hand-over of such a block to the still queue once it is filled.
  PullRecord NewStillBlock();
  void QueueStillBlock(PullRecord block, uint32_t width, uint32_t height, uint8_t sample16);
  PullRecord TakeFreePullBuffer();
  void RecyclePullQueues();
  void FreePullStorage();
  bool TakeQueued(std::deque<PullRecord>& queue, PullRecord* out, bool isStillQueue);
  HRESULT PeekQueued(std::deque<PullRecord>& queue, unsigned* width, unsigned* height, bool isStillQueue);
  HRESULT ConvertQueued(std::deque<PullRecord>& queue, bool isStillQueue, void* buffer, int bits, int rowPitch,
                        unsigned* width, unsigned* height);
  void ReturnToPool(PullRecord record);
  void ApplyThreadPriority();
  void DropSnapsLocked();
  static void PostEventMessage(uint32_t code, void* object);

  const ResolutionEntry* resolutions_;
  const CameraModelRecord* model_;
  bool persist_ = false;
  std::string registryKey_;  // UTF-8 key path below HKEY_CURRENT_USER
  std::atomic<int32_t> stateWord_{0};
  std::atomic<int32_t> pauseWord_{2};
  std::atomic<bool> started_{false};
  std::atomic<bool> realTime_{false};
  std::atomic<bool> noFrameWatch_{true};
  std::atomic<int32_t> errorWord_{1};
  unsigned previewIndex_ = 0;
  std::atomic<unsigned> stillIndex_{0};
  std::atomic<int32_t> threadPriority_{0};
  void* notifyWindow_ = nullptr;
  uint32_t notifyMessage_ = 0;
  std::atomic<std::thread::id> deliveryThreadId_{};
  std::atomic<std::thread::id> grabThreadId_{};
  std::thread grabThread_;
  std::thread deliveryThread_;
  std::atomic<bool> grabLoopRunning_{false};
  VexolarEvent interruptEvent_{true, false};
  VexolarEvent* triggerEvent_ = nullptr;
  std::atomic<bool> histogramMode_{false};
  bool rawOutput_ = false;
  uint8_t* pushBuffer_ = nullptr;
  uint64_t pushBufferSize_ = 0;
  uint8_t* stillBuffer_ = nullptr;
  uint64_t stillBufferSize_ = 0;
  std::deque<uint32_t> snapQueue_;
  std::atomic<bool> snapPending_{false};
  std::mutex snapLock_;
  VexolarDataCallback dataCallback_ = nullptr;
  VexolarBufferCallback bufferCallback_ = nullptr;
  VexolarExtDataCallback extDataCallback_ = nullptr;
  void* callbackContext_ = nullptr;
  CallbackSlot<VexolarRawCallback> rawCallback_;
  std::deque<PullRecord> freePool_;
  std::deque<PullRecord> imageQueue_;
  std::deque<PullRecord> stillQueue_;
  // Frames waiting for ProcessPendingGpuFrame: the device buffer and the
  // region as they were at the upload (the node itself is refilled by then).
  // A buffer is in at most one state at a time, under the pull lock: an
  // upload never overwrites a buffer that is queued (the older entry goes)
  // or being processed (the new frame skips the OpenCL path).
  struct GpuEntry {
    void* gpuBuffer;
    RoiRect rect;
  };
  enum class GpuState : uint8_t { Idle, Uploading, Queued, Running };
  std::deque<GpuEntry> gpuQueue_;
  GpuState gpuState_[kNodes] = {};
  std::mutex pullLock_;
  VexolarEventCallback eventCallback_ = nullptr;
  void* eventContext_ = nullptr;
  CallbackSlot<VexolarExpoCallback> expoCallback_;
  CallbackSlot<VexolarTempTintCallback> tempTintCallback_;
  CallbackSlot<VexolarChromeCallback> chromeCallback_;
  CallbackSlot<VexolarWhiteBalanceCallback> wbGainCallback_;
  CallbackSlot<VexolarErrorCallback> errorCallback_;
  std::atomic<uint32_t> streamState_{0};
  std::atomic<uint32_t> lastPollTick_{0};
  std::atomic<uint32_t> lastFrameTick_{0};
};

// Region copies of a raw frame (rows from the start of the buffer, which is the
// bottom row; b = 2 bytes a sample with sample16, else 1).
void CropRoiInPlace(uint8_t* frame, uint32_t areaWidth, uint32_t areaHeight, uint32_t roiWidth, uint32_t roiHeight,
                    uint32_t leftOffset, uint32_t bottomOffset, bool sample16, bool trailer);
void CopyRoi(const uint8_t* frame, uint8_t* target, uint32_t areaWidth, uint32_t roiWidth, uint32_t roiHeight,
             uint32_t leftOffset, uint32_t bottomOffset, bool sample16);
