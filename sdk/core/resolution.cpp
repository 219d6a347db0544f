// Preview and still sizes, the region of interest and the frame counter slots.
#include <chrono>

#include "sdk/core/base_impl.h"

// Zero in one argument is a wildcard: (0, 1080) gives the first table entry with height 1080,
// whatever its width. Zero in both would match everything and is refused. The first match wins, so
// the table order decides between entries that share a dimension; -1 means no match.
int BaseImpl::FindResolution(int width, int height) const {
  if (width == 0 && height == 0) return -1;
  for (uint32_t i = 0; i < model_->previewCount; ++i) {
    const ResolutionEntry& r = resolutions_[i];
    bool wOk = width == 0 || r.width == static_cast<uint32_t>(width);
    bool hOk = height == 0 || r.height == static_cast<uint32_t>(height);
    if (wOk && hOk) return static_cast<int>(i);
  }
  return -1;
}

HRESULT BaseImpl::PutPreviewSize(int width, int height) {
  int index = FindResolution(width, height);
  if (index < 0) return E_INVALIDARG;
  return put_eSize(static_cast<unsigned>(index));
}

HRESULT BaseImpl::get_Size(int* width, int* height) {
  const ResolutionEntry& r = resolutions_[previewIndex_];
  if (width) *width = static_cast<int>(r.width);
  if (height) *height = static_cast<int>(r.height);
  return S_OK;
}

// Refused while started or while threads exist, because the delivery thread reads previewIndex_
// without a lock and the pull buffers that Start allocates are sized for this entry.
HRESULT BaseImpl::put_eSize(unsigned index) {
  if (index >= model_->previewCount) return E_INVALIDARG;
  if (started_.load() || HasThreads()) return E_UNEXPECTED;
  previewIndex_ = index;
  return S_OK;
}

HRESULT BaseImpl::get_eSize(unsigned* index) {
  if (!index) return E_POINTER;
  *index = previewIndex_;
  return S_OK;
}

// The count travels as a non-negative HRESULT, so callers read it as a number and not only as a
// success code.
HRESULT BaseImpl::get_ResolutionNumber() { return static_cast<HRESULT>(model_->previewCount); }

HRESULT BaseImpl::get_Resolution(unsigned index, int* width, int* height) {
  if (index >= model_->previewCount) return E_INVALIDARG;
  if (width) *width = static_cast<int>(resolutions_[index].width);
  if (height) *height = static_cast<int>(resolutions_[index].height);
  return S_OK;
}

HRESULT BaseImpl::get_ResolutionRatio(unsigned index, int* numerator, int* denominator) {
  if (index >= model_->previewCount) return E_INVALIDARG;
  if (numerator) *numerator = static_cast<int>(resolutions_[index].ratioNumerator);
  if (denominator) *denominator = static_cast<int>(resolutions_[index].ratioDenominator);
  return S_OK;
}

HRESULT BaseImpl::put_StillSize(int width, int height) {
  int index = FindResolution(width, height);
  if (index < 0) return E_INVALIDARG;
  return put_eStillSize(static_cast<unsigned>(index));
}

// Going through get_eStillSize makes a model without still sizes fail with E_INVALIDARG before the
// table is read.
HRESULT BaseImpl::get_StillSize(int* width, int* height) {
  unsigned index = 0;
  HRESULT hr = get_eStillSize(&index);
  if (FAILED(hr)) return hr;
  return get_StillResolution(index, width, height);
}

// Still sizes index the same resolutions_ table as preview sizes but are bounded by stillCount.
// The index is atomic, so unlike the preview index it may change while streaming.
HRESULT BaseImpl::put_eStillSize(unsigned index) {
  if (index >= model_->stillCount) return E_INVALIDARG;
  stillIndex_.store(index);
  return S_OK;
}

HRESULT BaseImpl::get_eStillSize(unsigned* index) {
  if (model_->stillCount == 0) return E_INVALIDARG;
  if (!index) return E_POINTER;
  *index = stillIndex_.load();
  return S_OK;
}

HRESULT BaseImpl::get_StillResolutionNumber() { return static_cast<HRESULT>(model_->stillCount); }

HRESULT BaseImpl::get_StillResolution(unsigned index, int* width, int* height) {
  if (index >= model_->stillCount) return E_INVALIDARG;
  if (width) *width = static_cast<int>(resolutions_[index].width);
  if (height) *height = static_cast<int>(resolutions_[index].height);
  return S_OK;
}

// Takes a region with a top-left origin and stores it with a bottom-left one. With H = 1080, y =
// 100 and height = 200, bottom becomes 780 and top 980, and get_Roi turns them back into 100 and
// 200. All four zeros select the whole frame.
HRESULT BaseImpl::put_Roi(unsigned x, unsigned y, unsigned width, unsigned height) {
  // The OR has its lowest bit set as soon as one of the four values is odd.
  if ((x | y | width | height) & 1u) return E_INVALIDARG;
  const uint32_t W = resolutions_[previewIndex_].width;
  const uint32_t H = resolutions_[previewIndex_].height;
  if (x || y || width) {
    // Each comparison is unsigned and the sums are checked without
    // overflowing, so no value from outside slips through by wrapping.
    if (width < 16 || height < 16 || x >= W || y >= H || width > W || height > H || width > W - x ||
        height > H - y) {
      return E_INVALIDARG;
    }
  } else if (height != 0) {
    return E_INVALIDARG;
  }
  // An all-zero rectangle stands for the whole frame, whether the caller passed zeros or the full
  // size; get_Roi expands it again.
  RoiRect rect{};
  bool whole = (x == 0 && y == 0 && width == W && height == H) || (x == 0 && y == 0 && width == 0 && height == 0);
  if (!whole) {
    rect = {static_cast<int32_t>(x), static_cast<int32_t>(H - y - height), static_cast<int32_t>(x + width),
            static_cast<int32_t>(H - y)};
  }
  // Without the settings store the region takes effect by a restart, which
  // joins the streaming threads: on one of them it would wait for itself.
  // With it the grab thread takes the region over by itself: only the grab
  // thread, which in trigger mode would wait for its own hand-over, is
  // refused.
  if (persist_ ? OnGrabThread() : OnOwnThread()) return RPC_E_WRONG_THREAD;
  if (!SetRoiRect(rect)) return S_OK;
  ApplyRoi();
  DfcPutSize(whole ? static_cast<int>(W) : rect.right - rect.left, whole ? static_cast<int>(H) : rect.top - rect.bottom);
  if (persist_) {
    // In trigger mode the grab thread may be waiting for a frame, so the event wakes it to take
    // the region. The wait ends after at most 500 rounds of 10 ms, about five seconds.
    if (started_.load() && stateWord_.load() != 0 && IsTriggerMode()) {
      interruptEvent_.Set();
      // Bounded: a grab loop that has ended never takes the pending region.
      for (int i = 0; i < 500 && stateWord_.load() != 0 && IsRoiPending(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
      // Once the state is 0 a stop is under way and relies on this event staying set to wake the
      // threads.
      if (stateWord_.load() != 0) interruptEvent_.Reset();
    }
    if (model_->flags & VEXOLAR_FLAG_ISP) SendIspRects();
  } else if (started_.load()) {
    StopThreads();
    started_.store(true);
    // The device stays open and the region just applied is kept; only the threads and buffers
    // start afresh.
    OpenCamera(false, true);
  }
  return S_OK;
}

HRESULT BaseImpl::get_Roi(unsigned* x, unsigned* y, unsigned* width, unsigned* height) {
  const int32_t W = static_cast<int32_t>(resolutions_[previewIndex_].width);
  const int32_t H = static_cast<int32_t>(resolutions_[previewIndex_].height);
  RoiRect r{};
  GetRoiRect(&r);
  if (r.IsZero()) r = {0, 0, W, H};
  if (x) *x = static_cast<unsigned>(r.left);
  if (y) *y = static_cast<unsigned>(H - r.top);
  if (width) *width = static_cast<unsigned>(r.right - r.left);
  if (height) *height = static_cast<unsigned>(r.top - r.bottom);
  return S_OK;
}

HRESULT BaseImpl::get_FrameRate(unsigned* frames, unsigned* milliseconds, unsigned* total) {
  if (!frames && !milliseconds && !total) return E_POINTER;
  Report(frames, milliseconds, total);
  return S_OK;
}

void BaseImpl::put_NoFrameRateLimit(uint32_t noLimit) { SetNoLimit(static_cast<uint8_t>(noLimit & 0xFF)); }
