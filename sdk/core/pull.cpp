// Pull mode (queued images and stills with their conversions), Flush,
// take/return, real-time mode, Snap with the still capture on the delivery
// thread, and the synchronous SnapSync and PullImageSync.
#include <cstdlib>
#include <cstring>

#include "sdk/core/base_impl.h"
#include "sdk/core/core_util.h"
#include "sdk/pipeline/standalone.h"

namespace {

// Returns null for a zero size as well as for a failed allocation, so callers need one test. The
// size is checked before it is narrowed to size_t: on a 32-bit build 0x100000000 would otherwise
// become 0. Blocks come from calloc and must be released with std::free.
uint8_t* AllocZeroed(uint64_t size) {
  if (size == 0 || size > SIZE_MAX) return nullptr;
  return static_cast<uint8_t*>(std::calloc(static_cast<size_t>(size), 1));
}

}  // namespace

// A null buffer in the returned record means the pool was empty. Otherwise the caller holds the
// buffer until it goes back to the pool or into a queue.
PullRecord BaseImpl::TakeFreePullBuffer() {
  std::lock_guard<std::mutex> lock(pullLock_);
  if (freePool_.empty()) return PullRecord{};
  PullRecord rec = freePool_.front();
  freePool_.pop_front();
  return rec;
}

// Takes pullLock_, which is not recursive, so code already holding it pushes to freePool_ directly
// instead of calling this.
void BaseImpl::ReturnToPool(PullRecord record) {
  std::lock_guard<std::mutex> lock(pullLock_);
  freePool_.push_back(record);
}

void BaseImpl::RecyclePullQueues() {
  std::lock_guard<std::mutex> lock(pullLock_);
  // Preview records carry pool buffers and go back for reuse, while each still owns its own block
  // and is freed.
  for (auto& rec : imageQueue_) freePool_.push_back(rec);
  imageQueue_.clear();
  for (auto& rec : stillQueue_) std::free(rec.buffer);
  stillQueue_.clear();
}

// Frees only what sits in the three queues; a buffer that a caller has taken and not returned
// stays with that caller. Unlike ClearGpuQueue, this sets running entries to idle too.
void BaseImpl::FreePullStorage() {
  std::lock_guard<std::mutex> lock(pullLock_);
  for (auto* q : {&freePool_, &imageQueue_, &stillQueue_}) {
    for (auto& rec : *q) std::free(rec.buffer);
    q->clear();
  }
  gpuQueue_.clear();
  for (GpuState& g : gpuState_) g = GpuState::Idle;
}

void BaseImpl::ClearGpuQueue() {
  std::lock_guard<std::mutex> lock(pullLock_);
  gpuQueue_.clear();
  // A frame being processed right now finishes on its own and sets its
  // buffer idle again.
  for (GpuState& g : gpuState_)
    if (g != GpuState::Running) g = GpuState::Idle;
}

// Moves the oldest record to the caller, who then owns its buffer. In real-time mode, outside
// trigger mode, all but the newest are dropped first: with 5, 6 and 7 queued, 5 and 6 go and 7 is
// returned. On an empty queue *out is left untouched.
bool BaseImpl::TakeQueued(std::deque<PullRecord>& queue, PullRecord* out, bool isStillQueue) {
  std::lock_guard<std::mutex> lock(pullLock_);
  if (queue.empty()) return false;
  if (realTime_.load() && IsTriggerMode() == 0) {
    while (queue.size() > 1) {
      PullRecord old = queue.front();
      queue.pop_front();
      if (isStillQueue) {
        std::free(old.buffer);
      } else {
        // pullLock_ is already held here, so calling ReturnToPool would deadlock.
        freePool_.push_back(old);
      }
    }
  }
  *out = queue.front();
  queue.pop_front();
  return true;
}

// Drops stale records just as TakeQueued does, so the size reported is that of the frame a pull
// would get next, unless a newer one arrives in between. The front record stays queued.
HRESULT BaseImpl::PeekQueued(std::deque<PullRecord>& queue, unsigned* width, unsigned* height, bool isStillQueue) {
  std::lock_guard<std::mutex> lock(pullLock_);
  if (queue.empty()) return E_FAIL;
  if (realTime_.load() && IsTriggerMode() == 0) {
    while (queue.size() > 1) {
      PullRecord old = queue.front();
      queue.pop_front();
      if (isStillQueue) {
        std::free(old.buffer);
      } else {
        freePool_.push_back(old);
      }
    }
  }
  if (width) *width = queue.front().width;
  if (height) *height = queue.front().height;
  return S_OK;
}

HRESULT BaseImpl::ConvertQueued(std::deque<PullRecord>& queue, bool isStillQueue, void* buffer, int bits,
                                int rowPitch, unsigned* width, unsigned* height) {
  const uint32_t format = static_cast<uint32_t>(GetOutputFormat());
  // The format is checked before a record is taken, so a refused depth costs no frame. In raw mode
  // the bits argument plays no part.
  if (!rawOutput_) {
    bool ok = false;
    switch (bits) {
      case 48: ok = format == VEXOLAR_FORMAT_RGB48; break;
      // 24 and 32 bits convert into each other, so either output format serves both requests.
      case 24:
      case 32: ok = format == VEXOLAR_FORMAT_RGB24 || format == VEXOLAR_FORMAT_RGB32; break;
      case 16: ok = format == VEXOLAR_FORMAT_GREY16; break;
      case 8: ok = true; break;
      default: ok = false; break;
    }
    if (!ok) return E_INVALIDARG;
  }
  PullRecord rec{};
  if (!TakeQueued(queue, &rec, isStillQueue)) return E_FAIL;
  // From here on this call owns the record, and every exit has to go through giveBack or the
  // buffer is lost to the pool or leaked.
  auto giveBack = [&] {
    if (isStillQueue) {
      std::free(rec.buffer);
    } else {
      ReturnToPool(rec);
    }
  };
  if (!rec.buffer || rec.width == 0 || rec.height == 0) {
    giveBack();
    return E_FAIL;
  }
  // The size is reported before the pitch is checked, so a caller whose pitch is refused still
  // learns the width, although that frame has been consumed.
  if (width) *width = rec.width;
  if (height) *height = rec.height;

  const uint64_t w = rec.width;
  const uint64_t h = rec.height;
  const uint8_t* src = static_cast<const uint8_t*>(rec.buffer);
  uint8_t* dst = static_cast<uint8_t*>(buffer);
  HRESULT hr = S_OK;
  if (rawOutput_) {
    // Raw source rows follow each other without padding: 12 bits at width 1920 give 2880 bytes per
    // row. A pitch of zero asks for the same layout in the destination.
    uint64_t row = GetRawBits(rec.sample16) * w / 8;
    uint64_t pitch = rowPitch == 0 ? row : static_cast<uint64_t>(rowPitch);
    // The sign needs its own test: a pitch of -1 cast to 64 unsigned bits is huge and would pass
    // the comparison with row.
    if (rowPitch < 0 || pitch < row) {
      hr = E_OUTOFMEMORY;
    } else {
      for (uint64_t y = 0; y < h; ++y) std::memcpy(dst + y * pitch, src + y * row, row);
    }
    giveBack();
    return hr;
  }
  const uint64_t srcStride = vx::DibStride(w, vx::OutputBits(format));
  // A zero pitch means no padding in the destination, which may differ from the source stride: at
  // 24 bits and width 5 a packed row has 15 bytes, while a DIB row is padded to 16.
  const uint64_t packed = static_cast<uint64_t>(bits / 8) * w;
  const uint64_t pitch = rowPitch == 0 ? packed : static_cast<uint64_t>(rowPitch);
  if (rowPitch < 0 || pitch < packed) {
    giveBack();
    return E_OUTOFMEMORY;
  }
  auto copyRows = [&](uint64_t rowBytes) {
    // With equal strides the whole image goes in one copy, padding included, so the destination
    // must hold srcStride * h bytes. Otherwise only the pixel bytes of each row are written and
    // any destination padding keeps its content.
    if (pitch == srcStride) {
      std::memcpy(dst, src, srcStride * h);
      return;
    }
    for (uint64_t y = 0; y < h; ++y) std::memcpy(dst + y * pitch, src + y * srcStride, rowBytes);
  };
  const bool mono = (model_->flags & VEXOLAR_FLAG_MONO) != 0;
  if (bits == 24 && format == VEXOLAR_FORMAT_RGB24) {
    copyRows(3 * w);
  } else if (bits == 32 && format == VEXOLAR_FORMAT_RGB32) {
    copyRows(4 * w);
  } else if (bits == 48 && format == VEXOLAR_FORMAT_RGB48) {
    copyRows(6 * w);
  } else if (bits == 16 && format == VEXOLAR_FORMAT_GREY16) {
    copyRows(2 * w);
  } else if (bits == 8 && format == VEXOLAR_FORMAT_GREY8) {
    copyRows(w);
  } else if (bits == 24 && format == VEXOLAR_FORMAT_RGB32) {
    for (uint64_t y = 0; y < h; ++y) {
      const uint8_t* s = src + y * srcStride;
      uint8_t* d = dst + y * pitch;
      for (uint64_t x = 0; x < w; ++x) std::memcpy(d + 3 * x, s + 4 * x, 3);
    }
  } else if (bits == 32 && format == VEXOLAR_FORMAT_RGB24) {
    for (uint64_t y = 0; y < h; ++y) {
      const uint8_t* s = src + y * srcStride;
      uint8_t* d = dst + y * pitch;
      for (uint64_t x = 0; x < w; ++x) {
        std::memcpy(d + 4 * x, s + 3 * x, 3);
        // The fourth byte is written as 0, so a consumer that reads it as alpha sees a fully
        // transparent image.
        d[4 * x + 3] = 0;
      }
    }
  } else if (bits == 8 && format == VEXOLAR_FORMAT_GREY16) {
    for (uint64_t y = 0; y < h; ++y) {
      const uint8_t* s = src + y * srcStride;
      uint8_t* d = dst + y * pitch;
      // Keeps the high byte of each sample, which is stored second: 0x1234 becomes 0x12.
      for (uint64_t x = 0; x < w; ++x) d[x] = s[2 * x + 1];
    }
  } else if (bits == 8 && (format == VEXOLAR_FORMAT_RGB24 || format == VEXOLAR_FORMAT_RGB32)) {
    const uint64_t step = format == VEXOLAR_FORMAT_RGB24 ? 3 : 4;
    // Colour models add the three truncated luma-table entries (each term
    // truncated on its own, as the dark-field analysis does), in 8 bits.
    const vx::LumaTables& t = vx::GetLumaTables();
    for (uint64_t y = 0; y < h; ++y) {
      const uint8_t* s = src + y * srcStride;
      uint8_t* d = dst + y * pitch;
      for (uint64_t x = 0; x < w; ++x) {
        const uint8_t* p = s + step * x;
        // A mono model takes the first byte alone. For colour, the bytes are looked up in the
        // order blue, green, red.
        d[x] = mono ? p[0] : static_cast<uint8_t>(t.blueByte[p[0]] + t.greenByte[p[1]] + t.redByte[p[2]]);
      }
    }
  }
  // bits 8 from RGB48 writes nothing.
  giveBack();
  return S_OK;
}

HRESULT BaseImpl::PullImageWithRowPitch(void* buffer, int bits, int rowPitch, unsigned* width, unsigned* height) {
  if (!buffer) {
    // A null buffer makes this a size query, which needs both pointers; with a buffer, either may
    // be null.
    if (!width || !height) return E_INVALIDARG;
    return PeekQueued(imageQueue_, width, height, false);
  }
  return ConvertQueued(imageQueue_, false, buffer, bits, rowPitch, width, height);
}

HRESULT BaseImpl::PullStillImageWithRowPitch(void* buffer, int bits, int rowPitch, unsigned* width,
                                             unsigned* height) {
  if (!buffer) {
    if (!width || !height) return E_INVALIDARG;
    return PeekQueued(stillQueue_, width, height, true);
  }
  return ConvertQueued(stillQueue_, true, buffer, bits, rowPitch, width, height);
}

void BaseImpl::QueueStill(const void* image, uint32_t width, uint32_t height, uint8_t sample16) {
  // Must match the layout of the image passed in, since exactly this many bytes are read from it.
  uint64_t size = rawOutput_ ? static_cast<uint64_t>(GetRawBits(sample16)) * width * height / 8
                             : vx::DibSize(width, height, vx::OutputBits(static_cast<uint32_t>(GetOutputFormat())));
  uint8_t* block = AllocZeroed(size);
  // On a failed allocation the still is dropped without a report to the caller.
  if (!block) return;
  std::memcpy(block, image, static_cast<size_t>(size));
  // The lock is taken only after the copy, so a large still does not hold up pulls or the pool.
  std::lock_guard<std::mutex> lock(pullLock_);
  stillQueue_.push_back(PullRecord{block, width, height, sample16});
}

// A still at the preview size is processed straight into a block of its own
// rather than into a pull buffer: with all pull buffers queued and nobody
// pulling preview images, the still would otherwise wait for ever.
PullRecord BaseImpl::NewStillBlock() {
  const ResolutionEntry& r = resolutions_[previewIndex_];
  PullRecord rec{};
  // The buffer may be null and must be tested before use. Width and height stay 0 until
  // QueueStillBlock fills them in.
  rec.buffer = AllocZeroed(OutputBufferSize(r.width, r.height, static_cast<uint32_t>(GetOutputFormat())));
  return rec;
}

// Hands the block over without a copy: the queue owns it from here and the caller must not free
// it.
void BaseImpl::QueueStillBlock(PullRecord block, uint32_t width, uint32_t height, uint8_t sample16) {
  block.width = width;
  block.height = height;
  block.sample16 = sample16;
  std::lock_guard<std::mutex> lock(pullLock_);
  stillQueue_.push_back(block);
}

HRESULT BaseImpl::TakeImage(PullRecord* record) {
  if (!record) return E_POINTER;
  *record = PullRecord{};
  // An empty queue also yields S_OK, and the null buffer in the record tells the caller so. A
  // record taken here goes back through ReturnImage.
  TakeQueued(imageQueue_, record, false);
  return S_OK;
}

HRESULT BaseImpl::TakeStillImage(PullRecord* record) {
  if (!record) return E_POINTER;
  *record = PullRecord{};
  // As with TakeImage, a null buffer means nothing was queued. The block belongs to the caller,
  // who ends it with FreeStillImage.
  TakeQueued(stillQueue_, record, true);
  return S_OK;
}

HRESULT BaseImpl::ReturnImage(PullRecord* record) {
  if (!record) return E_POINTER;
  // Only for preview records, since the buffer joins the pool. The record is cleared afterwards,
  // so returning it a second time does nothing instead of pooling the same buffer twice.
  if (record->buffer) {
    std::lock_guard<std::mutex> lock(pullLock_);
    freePool_.push_back(*record);
  }
  *record = PullRecord{};
  return S_OK;
}

HRESULT BaseImpl::FreeStillImage(PullRecord* record) {
  if (!record) return E_POINTER;
  // Only for stills, whose blocks are not part of the pool. An empty record is fine, as free
  // ignores null.
  std::free(record->buffer);
  *record = PullRecord{};
  return S_OK;
}

HRESULT BaseImpl::Flush() {
  // Runs before pullLock_ is taken. Queued stills survive a flush, unlike in RecyclePullQueues.
  RecycleFilled();
  std::lock_guard<std::mutex> lock(pullLock_);
  for (auto& rec : imageQueue_) freePool_.push_back(rec);
  imageQueue_.clear();
  return S_OK;
}

HRESULT BaseImpl::put_RealTime(int realTime) {
  // Nothing is dropped here; the new mode shows at the next take or peek.
  realTime_.store(realTime != 0);
  return S_OK;
}

HRESULT BaseImpl::get_RealTime(int* realTime) {
  if (!realTime) return E_POINTER;
  *realTime = realTime_.load() ? 1 : 0;
  return S_OK;
}

// ---------------------------------------------------------------------------
// Stills

HRESULT BaseImpl::Snap(uint32_t index) {
  if (IsTriggerMode()) return E_UNEXPECTED;
  if (!started_.load()) return E_UNEXPECTED;
  // 0xFFFFFFFF stands for the currently selected still resolution.
  if (index == 0xFFFFFFFFu) index = stillIndex_.load();
  // The preview resolution is accepted even on a model without still resolutions. Any other index
  // must be below stillCount: with 3 of them, 0 to 2.
  if (index != previewIndex_) {
    if (model_->stillCount == 0) return E_NOTIMPL;
    if (index >= model_->stillCount) return E_INVALIDARG;
  }
  std::lock_guard<std::mutex> lock(snapLock_);
  snapQueue_.push_back(index);
  // Set after the push and under the same lock, so a thread that sees the flag and then takes the
  // lock finds the index queued.
  snapPending_.store(true);
  return S_OK;
}

void BaseImpl::CaptureStillAtIndex(unsigned index) {
  const ResolutionEntry& res = resolutions_[index];
  const int width = static_cast<int>(res.width);
  const int height = static_cast<int>(res.height);
  // Grabbing is held before the resolution changes and released only once the preview resolution
  // is back, so preview frames are not grabbed at the still's size.
  if (!HoldGrabbing()) return;

  void* image = nullptr;
  void* rawCopy = nullptr;
  void* extra = nullptr;
  // The application may supply its own buffers. If it leaves image null, the internal buffer below
  // is used, with whatever rawCopy and extra it set.
  if (bufferCallback_) bufferCallback_(1, &image, &rawCopy, &extra, callbackContext_);
  if (!image) {
    // Sized for the largest resolution, and for raw stills at the widest
    // sample the sensor may send.
    uint64_t size = OutputBufferSize(resolutions_[0].width, resolutions_[0].height,
                                     static_cast<uint32_t>(GetOutputFormat()));
    // The buffer is kept between stills and replaced only when too small, for example after a
    // change to a larger output format. A failed allocation records size 0, so the next still
    // tries again.
    if (!stillBuffer_ || stillBufferSize_ < size) {
      std::free(stillBuffer_);
      stillBuffer_ = AllocZeroed(size);
      stillBufferSize_ = stillBuffer_ ? size : 0;
    }
    image = stillBuffer_;
  }
  if (!image) {
    // Without a buffer the still is dropped; grabbing goes on.
    ReleaseHold();
    return;
  }
  SwitchResolution(index, 1);
  StillResult r = CaptureStill(image, rawCopy, rawOutput_ ? 1 : 0, InterruptEvent(), width, height, width, height,
                               index);
  if (r.code < 0) {
    stateWord_.store(0);
    errorWord_.store(r.code);
  } else {
    SwitchResolution(previewIndex_, 0);
    if (model_->flags & VEXOLAR_FLAG_RESTORE_AFTER_STILL) RestoreAfterStill();
    ReleaseHold();
  }
  // A code of 0 is no failure but brings no image either: grabbing has resumed and nothing is
  // delivered.
  if (r.code <= 0) return;

  BITMAPINFOHEADER hdr{};
  hdr.biSize = 40;
  hdr.biWidth = width;
  hdr.biHeight = height;
  hdr.biPlanes = 1;
  if (rawOutput_) {
    uint32_t bits = GetRawBits(r.sample16);
    hdr.biBitCount = static_cast<WORD>(bits);
    hdr.biCompression = GetRawFourCC(0, 0);
    // Multiplied in 64 bits because the bit count can pass the int range before the division: 16 *
    // 12000 * 12000 is 2,304,000,000, though the result is only 288,000,000 bytes.
    hdr.biSizeImage = static_cast<DWORD>(static_cast<int64_t>(bits) * height * width / 8);
  } else {
    uint32_t bits = vx::OutputBits(static_cast<uint32_t>(GetOutputFormat()));
    hdr.biBitCount = static_cast<WORD>(bits);
    hdr.biSizeImage = static_cast<DWORD>(vx::DibSize(res.width, res.height, bits));
  }
  // The first callback set, in this order, gets the still. The internal buffer is reused by the
  // next still, so a callback must copy what it wants to keep; the event path queues a copy for a
  // later pull.
  if (dataCallback_) {
    dataCallback_(image, &hdr, 1, callbackContext_);
  } else if (extDataCallback_) {
    extDataCallback_(image, &hdr, 1, rawCopy, extra, r.sample16, GetRawFourCC(0, 0), callbackContext_);
  } else if (eventCallback_) {
    QueueStill(image, res.width, res.height, r.sample16);
    PostEvent(VEXOLAR_EVENT_STILLIMAGE);
  }
}

HRESULT BaseImpl::SnapSync(void* buffer, int, VexolarEvent* event) {
  // A triggered camera sends frames only when triggered: a synchronous
  // capture would wait for one forever, as Snap refuses it too.
  if (IsTriggerMode()) return E_UNEXPECTED;
  if (!HoldGrabbing()) return E_FAIL;
  // Read once, so the switch, the size and the capture agree even if the selection changes
  // meanwhile.
  const unsigned still = stillIndex_.load();
  // Also at the preview size: a model streaming a region window reads the
  // still as a whole frame and needs its window for that; the model decides
  // whether anything changes.
  SwitchResolution(still, 1);
  const ResolutionEntry& res = resolutions_[still];
  StillResult r = CaptureStill(buffer, nullptr, rawOutput_ ? 1 : 0, event, static_cast<int>(res.width),
                               static_cast<int>(res.height), static_cast<int>(res.width),
                               static_cast<int>(res.height), still);
  if (r.code < 0) {
    errorWord_.store(r.code);
    stateWord_.store(0);
    return S_FALSE;
  }
  SwitchResolution(previewIndex_, 0);
  ReleaseHold();
  return S_OK;
}

HRESULT BaseImpl::PullImageSync(void* buffer, int32_t size, VexolarEvent* event) {
  if (errorWord_.load() < 0) return stateWord_.load() != 0 ? E_FAIL : S_FALSE;
  const ResolutionEntry& res = resolutions_[previewIndex_];
  uint64_t need24 = vx::DibSize(res.width, res.height, 24);
  uint64_t needFmt = OutputBufferSize(res.width, res.height, static_cast<uint32_t>(GetOutputFormat()));
  // The larger of the two sizes is required whatever the output format: at 640 x 480 even 8-bit
  // output needs the 921,600 bytes of a 24-bit image.
  uint64_t need = need24 > needFmt ? need24 : needFmt;
  // A negative size is refused before the cast, which would turn it into a huge value that passes.
  if (!buffer || size < 0 || static_cast<uint64_t>(size) < need) return E_FAIL;
  RawFrameNode* node = PopOldestReady();
  if (!node) {
    // Nothing streams: no frame can arrive, so waiting would never end.
    if (stateWord_.load() == 0) return S_FALSE;
    // Waits without a time limit for a filled frame, an interrupt or the caller's own event.
    // Whichever wakes it, the result is S_FALSE and no image, so the caller calls again to fetch
    // the frame.
    VexolarEvent* waits[3] = {&filledEvent, &interruptEvent_, event};
    VexolarEvent::WaitAny(waits, 3, -1);
    return S_FALSE;
  }
  // A region frame is prepared as the delivery thread prepares it: the
  // region moved to the start of the buffer and handed on as the top-down
  // rectangle the model's processing converts back. The raw callback stays
  // the delivery thread's.
  RECT rect{};
  bool haveRect = false;
  int width = 0;
  int height = 0;
  PrepareRegion(node, &rect, &haveRect, &width, &height, false);
  ProcessRawFrame(node->data, node->sample16, buffer, haveRect ? &rect : nullptr);
  // The node goes back only after processing, which still reads its data.
  PushFree(node, true);
  return S_OK;
}
