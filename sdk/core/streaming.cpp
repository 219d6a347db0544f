// Streaming: Start in every mode, opening the stream, the grab and delivery
// threads, per-frame delivery with region crops and raw callbacks, pause, the
// hold handshake of still captures, and Stop.
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <system_error>

#include "sdk/core/base_impl.h"
#include "sdk/core/core_util.h"
#include "sdk/core/cpu_spinner.h"

namespace {

// Shared by all instances and atomic, because a streaming thread may load it while
// SetMessagePoster replaces it. Null means that no message is posted.
std::atomic<VexolarMessagePoster> g_poster{nullptr};

void SleepMs(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// Returns null for a size of 0, for one beyond the address range and when memory runs out. The
// block must be released with std::free.
uint8_t* AllocZeroed(uint64_t size) {
  if (size == 0 || size > SIZE_MAX) return nullptr;
  return static_cast<uint8_t*>(std::calloc(static_cast<size_t>(size), 1));
}

}  // namespace

void BaseImpl::SetMessagePoster(VexolarMessagePoster poster) { g_poster.store(poster); }

// Has the shape of an event callback: Start installs it with the object as context when a window
// is given, so PostEvent needs no separate path for window messages.
void BaseImpl::PostEventMessage(uint32_t code, void* object) {
  auto* self = static_cast<BaseImpl*>(object);
  VexolarMessagePoster poster = g_poster.load();
  if (poster && self) poster(self->notifyWindow_, self->notifyMessage_, code, 0);
}

void BaseImpl::PostEvent(uint32_t code) {
  if (eventCallback_) eventCallback_(code, eventContext_);
}

// Gives the number of bytes that one delivered image may need. For raw output the larger of the
// two sample modes counts, rounded up to whole bytes: 12 bits at 3 x 1 pixels give (36 + 7) / 8 =
// 5. The 64-bit type of bits keeps the product from overflowing 32 bits.
uint64_t BaseImpl::OutputBufferSize(uint32_t width, uint32_t height, uint32_t format) {
  uint64_t size = vx::DibSize(width, height, vx::OutputBits(format));
  if (rawOutput_) {
    // Raw frames may come with 16-bit samples whatever the output format says.
    uint64_t bits = GetRawBits(1);
    if (bits < GetRawBits(0)) bits = GetRawBits(0);
    uint64_t raw = (bits * width * height + 7) / 8;
    if (raw > size) size = raw;
  }
  return size;
}

// Acts on the calling thread only, since the id comes from gettid. That is why both loops call it
// themselves whenever threadPriority_ differs from the level they last applied.
void BaseImpl::ApplyThreadPriority() {
  // Nice values stand in for the thread priorities; raising a priority needs
  // privileges that a normal process lacks, and then the level stays as it is.
  int level = threadPriority_.load();
  int nice = level == 2 ? -10 : level == 1 ? -5 : 0;
  pid_t tid = static_cast<pid_t>(syscall(SYS_gettid));
  setpriority(PRIO_PROCESS, static_cast<id_t>(tid), nice);
}

// ---------------------------------------------------------------------------
// Start and OpenCamera

HRESULT BaseImpl::Start(VexolarDataCallback dataCallback, VexolarExtDataCallback extDataCallback,
                        VexolarBufferCallback bufferCallback, void* callbackContext,
                        VexolarEventCallback eventCallback, void* eventContext, void* window, uint32_t message,
                        const SharedTextureRecord* sharedTexture, int startPaused) {
  // Checked before anything is changed, so a refused call leaves a running stream untouched.
  if (OnOwnThread()) return RPC_E_WRONG_THREAD;
  if (started_.load()) return E_UNEXPECTED;
  if (!(model_->flags & VEXOLAR_FLAG_NO_CPU_SPINNER)) UseCpuSpinner(true);
  CFrameRate::Reset();
  started_.store(true);
  // The callbacks are plain fields that the streaming threads read without a lock, so they must be
  // in place before OpenCamera creates those threads.
  dataCallback_ = dataCallback;
  extDataCallback_ = extDataCallback;
  bufferCallback_ = bufferCallback;
  callbackContext_ = callbackContext;
  // pauseWord_ is 1 while paused and 2 while running; 0 is a resume request that the grab loop
  // turns into 2.
  pauseWord_.store(startPaused ? 1 : 2);
  tempTintCallback_.Set(nullptr, nullptr);
  wbGainCallback_.Set(nullptr, nullptr);

  // An event callback takes precedence over a window. With neither, eventCallback_ stays null and
  // PostEvent does nothing.
  if (eventCallback) {
    eventCallback_ = eventCallback;
    eventContext_ = eventContext;
    notifyWindow_ = nullptr;
    notifyMessage_ = 0;
  } else if (window) {
    notifyWindow_ = window;
    notifyMessage_ = message;
    eventCallback_ = &BaseImpl::PostEventMessage;
    eventContext_ = this;
  } else {
    eventCallback_ = nullptr;
    eventContext_ = nullptr;
  }

  // Events without a data callback mean pull mode: images are queued in buffers from this pool and
  // the event announces them. The buffers are sized for the current preview entry and output
  // format.
  if (eventCallback_ && !dataCallback_ && !extDataCallback_) {
    expoCallback_.Set(nullptr, nullptr);
    chromeCallback_.Set(nullptr, nullptr);
    const ResolutionEntry& r = resolutions_[previewIndex_];
    uint64_t size = OutputBufferSize(r.width, r.height, static_cast<uint32_t>(GetOutputFormat()));
    std::lock_guard<std::mutex> lock(pullLock_);
    for (int i = 0; i < 3; ++i) {
      PullRecord rec{};
      rec.buffer = AllocZeroed(size);
      freePool_.push_back(rec);
    }
  }

  InstallEventRelays();
  SetSharedTexture(sharedTexture);
  if (SUCCEEDED(OpenCamera(true, false))) return S_OK;
  // OpenCamera may fail after the grab thread has started, so the failure path runs the full Stop,
  // which joins the threads, frees the buffers and clears started_.
  stateWord_.store(0);
  Stop();
  return E_FAIL;
}

// Prepares the shared state and then starts the threads. Start calls it with openDevice set; the
// restart in put_Roi leaves the device open and passes keepRoi, so the region is not marked as
// pending again.
HRESULT BaseImpl::OpenCamera(bool openDevice, bool keepRoi) {
  {
    std::lock_guard<std::mutex> lock(snapLock_);
    snapQueue_.clear();
  }
  snapPending_.store(false);
  lastPollTick_.store(0);
  lastFrameTick_.store(0);
  streamState_.store(0);

  ResetBuffers();
  // No streaming thread runs yet, so signals left from an earlier run can be cleared without
  // losing a wake-up.
  freeEvent.Set();
  filledEvent.Reset();
  if (triggerEvent_) triggerEvent_->Reset();
  interruptEvent_.Reset();

  if (openDevice) {
    bool ok = OpenDevice(previewIndex_) != 0;
    vx::DebugLog("OpenCamera, %s\n", ok ? "ok" : "failed");
    if (!ok) return E_FAIL;
  }
  // Ties one GPU buffer to each node. UploadForGpu skips nodes whose gpuBuffer is null.
  if (get_OclActive() & 0xFF) {
    for (int i = 0; i < kNodes; ++i) Node(i)->gpuBuffer = GetGpuBuffer(i);
  }
  if (keepRoi) {
    if (model_->flags & VEXOLAR_FLAG_ISP) SendIspRects();
  } else {
    RoiRect r{};
    GetRoiRect(&r);
    if (!r.IsZero()) {
      SetRoiPending(1);
      if (model_->flags & VEXOLAR_FLAG_ISP) SendIspRects();
      DfcPutSize(r.right - r.left, r.top - r.bottom);
    }
  }

  // stateWord_ holds 3 while running, 1 when a hold is requested, 2 when it is granted and 0 to
  // stop. Both words must be set before the threads start: the loops end at once on state 0, and
  // the delivery loop also ends on a negative errorWord_.
  stateWord_.store(3);
  errorWord_.store(1);

  // Set before the thread exists, so that HoldGrabbing cannot take a loop that is about to start
  // for one that has ended.
  grabLoopRunning_.store(true);
  try {
    grabThread_ = std::thread([this] {
      grabThreadId_.store(std::this_thread::get_id());
      GrabThreadBody();
      grabLoopRunning_.store(false);
    });
  } catch (const std::system_error&) {
    grabLoopRunning_.store(false);
    return E_FAIL;
  }
  // Without a data or event callback nobody would receive the frames, so no delivery thread is
  // created.
  if (dataCallback_ || eventCallback_ || extDataCallback_) {
    try {
      deliveryThread_ = std::thread([this] {
        deliveryThreadId_.store(std::this_thread::get_id());
        DeliveryLoop();
      });
      // The new thread stores the same id itself. Doing it on both sides makes the id known
      // whichever thread runs first.
      deliveryThreadId_.store(deliveryThread_.get_id());
    } catch (const std::system_error&) {
      return E_FAIL;
    }
  }
  return S_OK;
}

// ---------------------------------------------------------------------------
// Grab thread

int BaseImpl::GrabFrameChecked(RawFrameNode* node, VexolarEvent* event) {
  uint32_t now = vx::TickCount();
  int r = GrabOneFrame(node, event);
  if (r == -1) {
    streamState_.store(2);
  } else if (r == -3) {
    streamState_.store(3);
  } else if (r == 1) {
    lastPollTick_.store(now);
    lastFrameTick_.store(now);
    streamState_.store(0);
  } else if (r == 0) {
    lastPollTick_.store(now);
    // The first poll without a frame starts the clock, since there is no earlier frame to measure
    // from.
    if (lastFrameTick_.load() == 0) lastFrameTick_.store(now);
    // In trigger mode long gaps between frames are normal, so the watch is left out.
    if (noFrameWatch_.load() && IsTriggerMode() == 0) {
      const uint32_t* range = GetExposureRange();
      uint32_t longest = range ? range[1] : 0;
      // Allows for twice the longest exposure plus a margin, but at least 10000. A range end of
      // 1000000 gives 2000 + 2000 = 4000, raised to 10000; 30000000 gives 62000. Without a range
      // the minimum applies.
      uint32_t timeout = (2u * longest) / 1000u + 2000u;
      if (timeout < 10000u) timeout = 10000u;
      if (lastPollTick_.load() - lastFrameTick_.load() > timeout) {
        streamState_.store(1);
        return -5;
      }
    }
  }
  return r;
}

// Moves nodes from the free list through the device to the filled list. Each node popped here is
// pushed back to one of the two lists before the next round or the exit; otherwise the pool would
// run dry.
void BaseImpl::GrabLoop() {
  int appliedPriority = -1;
  while (stateWord_.load() != 0) {
    if (appliedPriority != threadPriority_.load()) {
      appliedPriority = threadPriority_.load();
      ApplyThreadPriority();
    }
    // Grants a hold requested by HoldGrabbing. At this point the loop owns no node and no grab is
    // under way, so the requester can use the device once it sees state 2.
    int32_t expected = 1;
    if (stateWord_.compare_exchange_strong(expected, 2)) {
      SleepMs(100);
      continue;
    }
    // A resume clears both ticks, so that the time spent paused does not count towards the
    // no-frame timeout.
    expected = 0;
    if (pauseWord_.compare_exchange_strong(expected, 2)) {
      lastPollTick_.store(0);
      lastFrameTick_.store(0);
      continue;
    }
    if (pauseWord_.load() == 1 || stateWord_.load() == 2) {
      SleepMs(100);
      continue;
    }
    RawFrameNode* node = PopFree();
    if (!node) {
      // The time limit lets the loop notice a stop, hold or pause even if no node is released.
      freeEvent.Wait(100);
      continue;
    }
    // The node may carry values from its last use: its data pointer, sample size and region flag
    // have to start neutral.
    node->data = node->buffer;
    node->sample16 = 0;
    node->hasRoi = 0;
    int r = GrabFrameChecked(node, &interruptEvent_);
    // -4 is reported through the error callback but does not end the stream.
    if (r == -4) {
      PushFree(node, false);
      errorCallback_.CallContextFirst(-4);
      continue;
    }
    // The 0 stored here is not negative, so the delivery loop keeps running and no error is
    // reported.
    if (r == -2) {
      errorWord_.store(0);
      PushFree(node, false);
      continue;
    }
    // Any other negative code is final. It is stored before filledEvent is set, so that the woken
    // delivery thread finds it and reports the failure.
    if (r < 0) {
      errorWord_.store(r);
      PushFree(node, false);
      filledEvent.Set();
      break;
    }
    if (r > 0) {
      PushFilled(node);
    } else {
      PushFree(node, false);
    }
  }
  // Also reached after a final error, where HoldGrabbing depends on it to stop waiting.
  grabLoopRunning_.store(false);
}

// ---------------------------------------------------------------------------
// Delivery thread

void BaseImpl::DeliveryLoop() {
  ApplyThreadPriority();
  int appliedPriority = threadPriority_.load();
  const bool gpu = (get_OclActive() & 0xFF) != 0;
  while (stateWord_.load() != 0) {
    if (errorWord_.load() < 0) break;
    if (appliedPriority != threadPriority_.load()) {
      appliedPriority = threadPriority_.load();
      ApplyThreadPriority();
    }
    bool sameStill = false;
    bool otherStill = false;
    uint32_t stillIdx = 0;
    if (snapPending_.load()) {
      std::lock_guard<std::mutex> lock(snapLock_);
      if (!snapQueue_.empty()) {
        stillIdx = snapQueue_.front();
        snapQueue_.pop_front();
        if (stillIdx == previewIndex_) {
          sameStill = true;
        } else {
          otherStill = true;
        }
      }
      // Recomputed under the lock, so that a request queued at the same moment is not lost. The
      // flag spares the lock in rounds without requests.
      snapPending_.store(!snapQueue_.empty());
    }

    bool stillServed = false;
    if (pauseWord_.load() == 1 || otherStill) {
      // Frames that are already filled are given back, so that old images do not appear after a
      // pause or a still at another size.
      RecycleFilled();
      if (otherStill) CaptureStillAtIndex(stillIdx);
    } else {
      // Real-time mode prefers the newest frame and may skip older ones. In trigger mode the
      // oldest goes first, so triggered frames keep their order.
      RawFrameNode* node = (realTime_.load() && IsTriggerMode() == 0) ? PopNewestReady() : PopOldestReady();
      if (node) {
        bool pushFailed = false;
        if (!ShouldDeliver()) {
          PassRawOnly(node);
        } else {
          void* image = nullptr;
          void* rawCopy = nullptr;
          void* extra = nullptr;
          PullRecord pull{};
          bool havePull = false;
          // A buffer callback may supply only some buffers (a raw copy, say);
          // the image then goes where it would without one, as a still's does.
          if (bufferCallback_) bufferCallback_(0, &image, &rawCopy, &extra, callbackContext_);
          // Pull mode: stills get a block of their own and previews a pool buffer. If neither is
          // available, image stays null and the frame is not delivered, but its node is still
          // recycled.
          if (!image && !dataCallback_ && !extDataCallback_) {
            pull = sameStill ? NewStillBlock() : TakeFreePullBuffer();
            image = pull.buffer;
            havePull = image != nullptr;
          } else if (!image) {
            const ResolutionEntry& r = resolutions_[previewIndex_];
            uint64_t size = OutputBufferSize(r.width, r.height, static_cast<uint32_t>(GetOutputFormat()));
            // The push buffer is reused between frames and only grows. It belongs to this thread
            // until StopCore frees it after the join.
            if (!pushBuffer_ || pushBufferSize_ < size) {
              std::free(pushBuffer_);
              pushBuffer_ = AllocZeroed(size);
              pushBufferSize_ = pushBuffer_ ? size : 0;
            }
            // Without a buffer no image can be delivered, so this counts as a final stream error.
            // The loop breaks only after the node has been returned.
            if (!pushBuffer_) {
              errorWord_.store(-1);
              pushFailed = true;
            }
            image = pushBuffer_;
          }
          if (!pushFailed) {
            if (gpu) UploadForGpu(node, rawCopy);
            if (image) {
              ProcessAndDeliver(node, havePull ? &pull : nullptr, image, extra, rawCopy, sameStill);
              stillServed = true;
            }
          }
        }
        PushFree(node, true);
        if (pushFailed) break;
        // A still request that found no frame to ride on waits for the next.
        if (sameStill && !stillServed) {
          std::lock_guard<std::mutex> lock(snapLock_);
          snapQueue_.push_front(stillIdx);
          snapPending_.store(true);
        }
        continue;
      }
    }
    // Reached when no frame was ready or the stream is paused. Putting the request at the front
    // keeps the order in which stills were asked for.
    if (sameStill) {
      std::lock_guard<std::mutex> lock(snapLock_);
      snapQueue_.push_front(stillIdx);
      snapPending_.store(true);
    }
    // Woken by a new frame, an interrupt or, at the latest, after a second, when the still queue
    // and the state are looked at again.
    VexolarEvent* waits[2] = {&filledEvent, &interruptEvent_};
    VexolarEvent::WaitAny(waits, 2, 1000);
  }

  int32_t err = errorWord_.load();
  // A state of 0 means a requested stop, which must not look like a failure. Otherwise data
  // callbacks get a null image and the event tells a disconnect (-3), a frame timeout (-5) and
  // other errors apart.
  if (err < 0 && stateWord_.load() != 0) {
    if (dataCallback_) dataCallback_(nullptr, nullptr, 0, callbackContext_);
    if (extDataCallback_) extDataCallback_(nullptr, nullptr, 0, nullptr, nullptr, 0, 0, callbackContext_);
    uint32_t code = err == -3 ? VEXOLAR_EVENT_DISCONNECTED
                    : err == -5 ? VEXOLAR_EVENT_NOFRAMETIMEOUT
                                : VEXOLAR_EVENT_ERROR;
    PostEvent(code);
  }
}

// Preprocesses a frame, crops it to its region if it has one and then hands it to the raw
// callback. Regions count rows from the bottom and rect from the top: with H = 480, bottom 80 and
// top 320 become rect.bottom 400 and rect.top 160, still 240 rows. width and height receive the
// size of what the buffer then holds.
void BaseImpl::PrepareRegion(RawFrameNode* node, RECT* rect, bool* haveRect, int* width, int* height,
                             bool rawCallback) {
  const ResolutionEntry& res = resolutions_[previewIndex_];
  const int H = static_cast<int>(res.height);
  *haveRect = false;
  if (node->hasRoi) {
    // An all-zero area means that the node holds the full frame. It is written out because the
    // crop offsets are measured from it.
    if (node->area.IsZero()) node->area = {0, 0, static_cast<int32_t>(res.width), H};
    RoiRect& roi = node->roi;
    RoiRect& area = node->area;
    *width = roi.right - roi.left;
    *height = roi.top - roi.bottom;
    PreprocessRaw(node->data, *width, *height, node->sample16);
    if (!(roi == area)) {
      CropRoiInPlace(node->data, static_cast<uint32_t>(area.right - area.left),
                     static_cast<uint32_t>(area.top - area.bottom), static_cast<uint32_t>(*width),
                     static_cast<uint32_t>(*height), static_cast<uint32_t>(roi.left - area.left),
                     static_cast<uint32_t>(roi.bottom - area.bottom), node->sample16 != 0,
                     (model_->flags & VEXOLAR_FLAG_ISP) != 0);
      // The buffer now holds exactly the region; a second pass over the same
      // node (OpenCL upload, then processing) must not crop it again.
      area = roi;
    }
    *rect = {roi.left, H - roi.top, roi.right, H - roi.bottom};
    *haveRect = true;
  } else {
    *width = static_cast<int>(res.width);
    *height = H;
    PreprocessRaw(node->data, *width, *height, node->sample16);
  }
  // Called after the crop, so that the callback sees the same pixels as later processing; a null
  // rectangle tells it that the frame is whole.
  if (!rawCallback) return;
  rawCallback_.Call(static_cast<const void*>(node->data), static_cast<const RECT*>(*haveRect ? rect : nullptr),
                    static_cast<int>(node->sample16));
}

// Fills image from the node, either as raw samples or processed, describes it in a bitmap header
// and hands it to the push callbacks or the pull queues. pull is non-null only when the image lies
// in a buffer taken from the pull storage.
void BaseImpl::ProcessAndDeliver(RawFrameNode* node, PullRecord* pull, void* image, void* extra, void* rawCopy,
                                 bool isStill) {
  BITMAPINFOHEADER hdr{};
  hdr.biSize = 40;
  hdr.biPlanes = 1;
  int width = 0;
  int height = 0;
  uint32_t fourcc = GetRawFourCC(node->hasRoi ? node->roi.left : 0, node->hasRoi ? node->roi.bottom : 0);
  if (rawOutput_) {
    const ResolutionEntry& res = resolutions_[previewIndex_];
    uint32_t bits = GetRawBits(node->sample16);
    if (node->hasRoi) {
      if (node->area.IsZero()) node->area = {0, 0, static_cast<int32_t>(res.width), static_cast<int32_t>(res.height)};
      width = node->roi.right - node->roi.left;
      height = node->roi.top - node->roi.bottom;
    } else {
      width = static_cast<int>(res.width);
      height = static_cast<int>(res.height);
    }
    PreprocessRaw(node->data, width, height, node->sample16);
    hdr.biBitCount = static_cast<WORD>(bits);
    hdr.biCompression = fourcc;
    // Computed in 64 bits before the division: 12 bits at 320 x 240 give 921600 bits, or 115200
    // bytes.
    int64_t size = static_cast<int64_t>(bits) * height * width / 8;
    hdr.biSizeImage = static_cast<DWORD>(size);
    // node->data may lie beyond the start of the buffer, so only the bytes from there to the end
    // count. A size that exceeds them leaves image unfilled.
    uint64_t available = BufferSize() - static_cast<uint64_t>(node->data - node->buffer);
    if (size > 0 && static_cast<uint64_t>(size) <= available) {
      // If the buffer already holds exactly the region, as after the crop in UploadForGpu, one
      // block copy is enough. Otherwise CopyRoi picks out the rows and leaves the node as it is.
      if (!node->hasRoi || node->roi == node->area) {
        std::memcpy(image, node->data, static_cast<size_t>(size));
      } else {
        CopyRoi(node->data, static_cast<uint8_t*>(image), static_cast<uint32_t>(node->area.right - node->area.left),
                static_cast<uint32_t>(width), static_cast<uint32_t>(height),
                static_cast<uint32_t>(node->roi.left - node->area.left),
                static_cast<uint32_t>(node->roi.bottom - node->area.bottom), node->sample16 != 0);
      }
    }
  } else {
    RECT rect{};
    bool haveRect = false;
    PrepareRegion(node, &rect, &haveRect, &width, &height);
    uint32_t bits = vx::OutputBits(static_cast<uint32_t>(GetOutputFormat()));
    hdr.biBitCount = static_cast<WORD>(bits);
    hdr.biSizeImage = static_cast<DWORD>(vx::DibSize(static_cast<uint32_t>(width), static_cast<uint32_t>(height), bits));
    // Runs after PrepareRegion, so the raw copy holds the cropped frame: 320 x 240 takes 76800
    // bytes with 8-bit samples and 153600 with 16-bit ones.
    if (rawCopy) {
      std::memcpy(rawCopy, node->data, static_cast<size_t>(width) * height * (node->sample16 ? 2 : 1));
    }
    ProcessRawFrame(node->data, node->sample16, image, haveRect ? &rect : nullptr);
  }
  hdr.biWidth = width;
  hdr.biHeight = height;

  if (dataCallback_) dataCallback_(image, &hdr, isStill ? 1 : 0, callbackContext_);
  if (extDataCallback_) {
    extDataCallback_(image, &hdr, isStill ? 1 : 0, rawCopy, extra, node->sample16, fourcc, callbackContext_);
  } else if (pull) {
    if (isStill) {
      QueueStillBlock(*pull, static_cast<uint32_t>(width), static_cast<uint32_t>(height), node->sample16);
      PostEvent(VEXOLAR_EVENT_STILLIMAGE);
    } else {
      // The record carries the size actually delivered, which is smaller than the buffer when a
      // region is set.
      PullRecord rec = *pull;
      rec.width = static_cast<uint32_t>(width);
      rec.height = static_cast<uint32_t>(height);
      rec.sample16 = node->sample16;
      {
        std::lock_guard<std::mutex> lock(pullLock_);
        imageQueue_.push_back(rec);
      }
      // Posted after the lock is released, so that an event handler which pulls the image at once
      // does not block on pullLock_.
      PostEvent(VEXOLAR_EVENT_IMAGE);
    }
  }
}

// Uploads a node to its GPU buffer and queues it for ProcessPendingGpuFrame. Each buffer goes from
// Idle through Uploading, Queued and Running back to Idle, under pullLock_. A buffer that is still
// Running is not overwritten; that frame is simply not uploaded.
void BaseImpl::UploadForGpu(RawFrameNode* node, void* rawCopy) {
  RECT rect{};
  bool haveRect = false;
  int width = 0;
  int height = 0;
  PrepareRegion(node, &rect, &haveRect, &width, &height);
  if (rawCopy) std::memcpy(rawCopy, node->data, static_cast<size_t>(width) * height * (node->sample16 ? 2 : 1));
  int index = -1;
  for (int i = 0; i < kNodes; ++i)
    if (Node(i) == node) index = i;
  bool upload = false;
  if (index >= 0 && node->gpuBuffer) {
    std::lock_guard<std::mutex> lock(pullLock_);
    if (gpuState_[index] == GpuState::Queued) {
      // The older frame of this buffer was never processed: the new one
      // takes its place.
      std::erase_if(gpuQueue_, [&](const GpuEntry& e) { return e.gpuBuffer == node->gpuBuffer; });
      gpuState_[index] = GpuState::Idle;
    }
    if (gpuState_[index] == GpuState::Idle) {
      gpuState_[index] = GpuState::Uploading;
      upload = true;
    }
  }
  // Done without the lock, which would hold up the pull calls. The Uploading state keeps the
  // buffer reserved meanwhile.
  if (upload) UploadRawFrame(node->data, node->gpuBuffer, width, height);
  if (extDataCallback_) {
    BITMAPINFOHEADER hdr{};
    hdr.biSize = 40;
    hdr.biWidth = width;
    hdr.biHeight = height;
    hdr.biPlanes = 1;
    uint32_t fourcc = GetRawFourCC(node->hasRoi ? node->roi.left : 0, node->hasRoi ? node->roi.bottom : 0);
    // The image pointer is the bare value 1, a marker and not memory to read. The raw copy is
    // already filled here; the processed image follows from ProcessAndDeliver.
    extDataCallback_(reinterpret_cast<void*>(1), &hdr, 0, rawCopy, nullptr, node->sample16, fourcc,
                     callbackContext_);
  }
  if (!upload) return;
  RoiRect r = node->hasRoi ? node->roi : RoiRect{};
  if (r.IsZero()) {
    const ResolutionEntry& res = resolutions_[previewIndex_];
    r = {0, 0, static_cast<int32_t>(res.width), static_cast<int32_t>(res.height)};
  }
  std::lock_guard<std::mutex> lock(pullLock_);
  // Queued only once the upload is complete, so the processing side cannot pick up a half-written
  // buffer.
  gpuState_[index] = GpuState::Queued;
  gpuQueue_.push_back(GpuEntry{node->gpuBuffer, r});
}

// Called for its side effects: a frame that is not delivered is still preprocessed, cropped and
// shown to the raw callback. The results in the local variables are dropped.
void BaseImpl::PassRawOnly(RawFrameNode* node) {
  RECT rect{};
  bool haveRect = false;
  int width = 0;
  int height = 0;
  PrepareRegion(node, &rect, &haveRect, &width, &height);
}

// Returns 0 when nothing is queued, otherwise the result of ProcessGpuFrame. The oldest entry is
// taken under the lock and marked Running, and then processed without it so that delivery can go
// on.
uint8_t BaseImpl::ProcessPendingGpuFrame() {
  GpuEntry entry{};
  int index = -1;
  {
    std::lock_guard<std::mutex> lock(pullLock_);
    if (gpuQueue_.empty()) return 0;
    entry = gpuQueue_.front();
    gpuQueue_.pop_front();
    for (int i = 0; i < kNodes; ++i)
      if (Node(i)->gpuBuffer == entry.gpuBuffer) index = i;
    if (index >= 0) gpuState_[index] = GpuState::Running;
  }
  const uint8_t done = ProcessGpuFrame(entry.gpuBuffer, &entry.rect);
  std::lock_guard<std::mutex> lock(pullLock_);
  // Only a state that is still Running goes back to Idle; one changed in the meantime is left
  // alone.
  if (index >= 0 && gpuState_[index] == GpuState::Running) gpuState_[index] = GpuState::Idle;
  return done;
}

// ---------------------------------------------------------------------------
// Pause, hold, stop

HRESULT BaseImpl::Pause(int pause) {
  pauseWord_.store(pause ? 1 : 0);
  return S_OK;
}

// Asks the grab loop to stand still and waits until it does. True means that the hold is granted
// and must be ended with ReleaseHold. False means that the stream was not in state 3, was stopped
// during the wait or had lost its grab loop.
bool BaseImpl::HoldGrabbing() {
  int32_t expected = 3;
  if (!stateWord_.compare_exchange_strong(expected, 1)) return false;
  // Wakes a grab loop that is waiting for a free node, so that it sees the request sooner.
  freeEvent.Set();
  while (stateWord_.load() == 1) {
    if (!grabLoopRunning_.load()) {
      // The grab loop has ended (stream error): nobody will grant the hold.
      expected = 1;
      // Withdraws the request only if it is still pending, so that a stop which has just stored 0
      // is not undone.
      stateWord_.compare_exchange_strong(expected, 3);
      return false;
    }
    SleepMs(10);
  }
  return stateWord_.load() == 2;
}

// Changes 2 to 3 and nothing else: a plain store could bring a stream back that was stopped during
// the hold.
void BaseImpl::ReleaseHold() {
  int32_t expected = 2;
  stateWord_.compare_exchange_strong(expected, 3);
}

// The state goes to 0 first and the events follow, so that each woken thread finds the stop. The
// joins come before the buffers and queues are reset, because both threads use them until they
// end. It must not run on a streaming thread, which would join itself.
void BaseImpl::StopThreads() {
  stateWord_.store(0);
  freeEvent.Set();
  filledEvent.Set();
  if (triggerEvent_) triggerEvent_->Set();
  interruptEvent_.Set();
  if (grabThread_.joinable()) grabThread_.join();
  if (deliveryThread_.joinable()) deliveryThread_.join();
  deliveryThreadId_.store(std::thread::id());
  grabThreadId_.store(std::thread::id());
  ResetBuffers();
  ClearGpuQueue();
  RecyclePullQueues();
}

HRESULT BaseImpl::Stop() {
  if (OnOwnThread()) return RPC_E_WRONG_THREAD;
  StopThreads();
  StopCore();
  return S_OK;
}

// Runs after the threads are joined, since the delivery thread writes to the buffers freed here.
// The spinner is switched off only if started_ is set, matching the call in Start, so started_ is
// cleared last. A repeated Stop finds null pointers and does no harm.
void BaseImpl::StopCore() {
  if (started_.load() && !(model_->flags & VEXOLAR_FLAG_NO_CPU_SPINNER)) UseCpuSpinner(false);
  std::free(pushBuffer_);
  pushBuffer_ = nullptr;
  pushBufferSize_ = 0;
  std::free(stillBuffer_);
  stillBuffer_ = nullptr;
  stillBufferSize_ = 0;
  FreePullStorage();
  {
    std::lock_guard<std::mutex> lock(snapLock_);
    snapQueue_.clear();
  }
  snapPending_.store(false);
  started_.store(false);
}

// ---------------------------------------------------------------------------
// Region copies

void CropRoiInPlace(uint8_t* frame, uint32_t areaWidth, uint32_t areaHeight, uint32_t roiWidth, uint32_t roiHeight,
                    uint32_t leftOffset, uint32_t bottomOffset, bool sample16, bool trailer) {
  const size_t b = sample16 ? 2 : 1;
  for (uint32_t r = 0; r < roiHeight; ++r) {
    std::memmove(frame + static_cast<size_t>(r) * roiWidth * b,
                 frame + ((static_cast<size_t>(bottomOffset) + r) * areaWidth + leftOffset) * b, roiWidth * b);
  }
  // The 48 bytes behind the area follow the pixels to their new end, in the example with 480 area
  // rows from 307200 to 76800. This has to wait for the rows, because the target may still hold
  // unmoved pixels.
  if (trailer) {
    std::memmove(frame + static_cast<size_t>(roiWidth) * roiHeight * b,
                 frame + static_cast<size_t>(areaWidth) * areaHeight * b, 48);
  }
}

// Uses the same offsets as CropRoiInPlace but writes to a separate buffer, which must not overlap
// the frame because memcpy is used. The trailer is not copied.
void CopyRoi(const uint8_t* frame, uint8_t* target, uint32_t areaWidth, uint32_t roiWidth, uint32_t roiHeight,
             uint32_t leftOffset, uint32_t bottomOffset, bool sample16) {
  const size_t b = sample16 ? 2 : 1;
  for (uint32_t r = 0; r < roiHeight; ++r) {
    std::memcpy(target + static_cast<size_t>(r) * roiWidth * b,
                frame + ((static_cast<size_t>(bottomOffset) + r) * areaWidth + leftOffset) * b, roiWidth * b);
  }
}
