// BaseImpl: the object itself (interfaces, construction, persisted
// resolution indices, event relays) and the raw-frame buffers.
#include "sdk/core/base_impl.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "platform/registry/registry.h"
#include "platform/win/utf16.h"
#include "sdk/core/core_util.h"

// ---------------------------------------------------------------------------
// CameraBufferImpl

CameraBufferImpl::CameraBufferImpl(uint32_t size) : size_(size) {
  // A size of 0 still asks for one byte, because calloc may answer a zero-byte request with null,
  // which here has to mean a failed allocation.
  for (int i = 0; i < kNodes; ++i) {
    // A buffer that cannot be allocated stays null and its node never joins
    // the free list, so nothing is grabbed into it.
    nodes_[i].buffer = static_cast<uint8_t*>(std::calloc(size ? size : 1, 1));
  }
  ResetBuffers();
}

CameraBufferImpl::~CameraBufferImpl() {
  // Walks the nodes rather than the two lists, so a buffer whose node is currently handed out is
  // freed as well. No thread may still be using a node at this point.
  for (auto& n : nodes_) std::free(n.buffer);
}

// Puts each node that has a buffer back on the free list and forgets the filled ones. Call it only
// while nobody holds a popped node: that node would be listed as free while still in use, and a
// later PushFree would enter it twice.
void CameraBufferImpl::ResetBuffers() {
  std::lock_guard<std::mutex> lock(lock_);
  filledCount_ = 0;
  freeCount_ = 0;
  for (int i = 0; i < kNodes; ++i) {
    RawFrameNode& n = nodes_[i];
    n.next = nullptr;
    n.sample16 = 0;
    n.hasRoi = 0;
    n.roi = {};
    n.area = {};
    n.gpuBuffer = nullptr;
    // The data pointer goes back to the node's own buffer, whatever it was set to for the last
    // frame.
    n.data = n.buffer;
    if (n.buffer) free_[freeCount_++] = &n;
  }
}

// Takes the front node, the one PushFree returned last; null means that no buffer is free at the
// moment. The caller owns the node until it passes it to PushFree or PushFilled.
RawFrameNode* CameraBufferImpl::PopFree() {
  std::lock_guard<std::mutex> lock(lock_);
  if (freeCount_ == 0) return nullptr;
  RawFrameNode* n = free_[0];
  for (int i = 1; i < freeCount_; ++i) free_[i - 1] = free_[i];
  --freeCount_;
  return n;
}

void CameraBufferImpl::PushFree(RawFrameNode* node, bool signal) {
  {
    std::lock_guard<std::mutex> lock(lock_);
    // Shifts the list up to make room at the front: with A, B free, returning C gives C, A, B, and
    // the next PopFree hands out C again. The node must be in neither list, as duplicates are not
    // looked for.
    for (int i = freeCount_; i > 0; --i) free_[i] = free_[i - 1];
    free_[0] = node;
    ++freeCount_;
  }
  // Set after the lock is released, so that a thread woken by the event does not run straight into
  // a held lock_.
  if (signal) freeEvent.Set();
}

void CameraBufferImpl::PushFilled(RawFrameNode* node) {
  {
    std::lock_guard<std::mutex> lock(lock_);
    // Appending keeps the filled list in order of arrival, oldest at index 0, which both
    // Pop...Ready methods rely on.
    filled_[filledCount_++] = node;
  }
  filledEvent.Set();
}

RawFrameNode* CameraBufferImpl::PopOldestReady() {
  std::lock_guard<std::mutex> lock(lock_);
  if (filledCount_ == 0) return nullptr;
  RawFrameNode* n = filled_[0];
  for (int i = 1; i < filledCount_; ++i) filled_[i - 1] = filled_[i];
  --filledCount_;
  return n;
}

// Returns the latest frame and drops the older ones onto the free list in one locked step. With A,
// B, C filled and D free it returns C and leaves B, A, D free.
RawFrameNode* CameraBufferImpl::PopNewestReady() {
  std::lock_guard<std::mutex> lock(lock_);
  if (filledCount_ == 0) return nullptr;
  RawFrameNode* newest = filled_[filledCount_ - 1];
  for (int i = 0; i < filledCount_ - 1; ++i) {
    // Does the same shift as PushFree in place, because lock_ is already held and a std::mutex
    // must not be locked twice by one thread.
    for (int k = freeCount_; k > 0; --k) free_[k] = free_[k - 1];
    free_[0] = filled_[i];
    ++freeCount_;
  }
  filledCount_ = 0;
  return newest;
}

// Takes the lock anew for each node, so a frame filled while this runs is recycled too, and each
// return sets freeEvent.
void CameraBufferImpl::RecycleFilled() {
  while (RawFrameNode* n = PopOldestReady()) PushFree(n, true);
}

// ---------------------------------------------------------------------------
// Relays

void ExpoRelay(void* context) {
  // The context must have been a VexolarImplCallback* when it was turned into void*. The cast back
  // does not adjust the address, so a pointer to another base of the same object would call
  // through the wrong table. The same holds for the other relays.
  if (context) static_cast<VexolarImplCallback*>(context)->OnExpoChanged();
}
void TempTintRelay(int temp, int tint, void* context) {
  if (context) static_cast<VexolarImplCallback*>(context)->OnTempTintResult(temp, tint);
}
void ChromeRelay(void* context) {
  if (context) static_cast<VexolarImplCallback*>(context)->OnChromeChanged();
}

// ---------------------------------------------------------------------------
// Construction and destruction

BaseImpl::BaseImpl(uint32_t rawBufferSize, uint32_t defaultPreviewIndex, const CameraModelRecord* model,
                   const char16_t* registryBase, const char16_t* displayName, const ResolutionEntry* resolutions)
    : CameraBufferImpl(rawBufferSize), resolutions_(resolutions), model_(model), previewIndex_(defaultPreviewIndex) {
  // Without a base path nothing is loaded here or saved by the destructor, and the preview index
  // stays at the constructor's default.
  if (registryBase && registryBase[0]) {
    persist_ = true;
    registryKey_ = Utf8FromWide(registryBase) + "\\" + Utf8FromWide(displayName);
    if (auto key = reg::Key::Open(registryKey_)) {
      if (auto v = key->GetDword("PreviewSize")) {
        // A stored index may exceed the model's table, so it is clamped to the last entry: with 3
        // preview sizes a stored 7 becomes 2. A model with no preview sizes gets 0.
        uint32_t limit = model_->previewCount ? model_->previewCount - 1 : 0;
        previewIndex_ = *v > limit ? limit : *v;
      }
      if (model_->stillCount > 0) {
        if (auto v = key->GetDword("StillSize")) {
          uint32_t limit = model_->stillCount - 1;
          stillIndex_ = *v > limit ? limit : *v;
        }
      }
    }
  }
  if (model_->flags & (VEXOLAR_FLAG_TRIGGER_SOFTWARE | VEXOLAR_FLAG_TRIGGER_EXTERNAL)) {
    triggerEvent_ = new VexolarEvent(false, false);
  }
}

BaseImpl::~BaseImpl() {
  // Threads are joined by Stop, which Close runs first; a model destroyed
  // without Close still must not leave threads running on freed memory.
  if (grabThread_.joinable() || deliveryThread_.joinable()) StopThreads();
  delete triggerEvent_;
  // Saves under the key the constructor read from, with the same stillCount condition, so the
  // indices carry over to the next object with that key.
  if (persist_) {
    if (auto key = reg::Key::Create(registryKey_)) {
      key->SetDword("PreviewSize", previewIndex_);
      if (model_->stillCount > 0) key->SetDword("StillSize", stillIndex_.load());
    }
  }
  FreePullStorage();
}

// ---------------------------------------------------------------------------
// IUnknown

HRESULT BaseImpl::QueryInterface(const GUID& iid, void** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  // Each cast selects the address of that base inside the object, so the casts are not
  // interchangeable once stored in a void*. The unknown and main interface ids give the same
  // pointer. No reference is counted here; the pointers end with the object in Close.
  if (iid == IID_IVexolarUnknown || iid == IID_IVexolar) {
    *out = static_cast<IVexolar*>(this);
  } else if (iid == IID_IVexolarStillImage) {
    *out = static_cast<IVexolarStillImage*>(this);
  } else if (iid == IID_IVexolarSerialNumber) {
    *out = static_cast<IVexolarSerialNumber*>(this);
  } else if (iid == IID_IVexolarInternal) {
    *out = static_cast<IVexolarInternal*>(this);
  } else if (iid == IID_IVexolarProcessFlag) {
    *out = static_cast<IVexolarProcessFlag*>(this);
  } else if (iid == IID_IVexolarPgt) {
    *out = static_cast<IVexolarPgt*>(this);
  } else if (iid == IID_IVexolarInternalInternal) {
    *out = static_cast<IVexolarInternalInternal*>(this);
  } else if (iid == IID_IDfc) {
    *out = static_cast<IDfc*>(this);
  } else if (iid == IID_IVexolarVersion) {
    *out = static_cast<IVexolarVersion*>(this);
  } else if (iid == IID_IVexolarST4) {
    *out = static_cast<IVexolarST4*>(this);
  } else {
    return E_NOINTERFACE;
  }
  return S_OK;
}

// ---------------------------------------------------------------------------
// Small slots

HRESULT BaseImpl::put_ExpoCallback(VexolarExpoCallback fn, void* ctx) {
  expoCallback_.Set(fn, ctx);
  return S_OK;
}

HRESULT BaseImpl::put_ChromeCallback(VexolarChromeCallback fn, void* ctx) {
  chromeCallback_.Set(fn, ctx);
  return S_OK;
}

// The number itself travels in the return value, as in get_MaxBitDepth and get_StreamState;
// callers read it as a value, not as a status.
HRESULT BaseImpl::get_MaxSpeed() { return static_cast<HRESULT>(model_->maxSpeed); }

HRESULT BaseImpl::get_MaxBitDepth() {
  uint32_t f = model_->flags;
  // The first flag found decides, tested from 10 bits upward; a model with none of them has 8
  // bits.
  if (f & VEXOLAR_FLAG_BITDEPTH10) return 10;
  if (f & VEXOLAR_FLAG_BITDEPTH12) return 12;
  if (f & VEXOLAR_FLAG_BITDEPTH14) return 14;
  if (f & VEXOLAR_FLAG_BITDEPTH16) return 16;
  return 8;
}

// The answer is S_OK for mono and S_FALSE for colour. SUCCEEDED accepts both, so compare with
// S_OK.
HRESULT BaseImpl::get_MonoMode() { return (model_->flags & VEXOLAR_FLAG_MONO) ? S_OK : S_FALSE; }

namespace {
constexpr double kPi = 3.141592653589793;
}

// Converts the amount as if from degrees to radians, then scales by 0.6: 100 becomes about 1.047.
HRESULT BaseImpl::put_VignetAmountInt(int amount) { return put_VignetAmount(amount * kPi / 180.0 * 0.6); }

HRESULT BaseImpl::get_VignetAmountInt(int* amount) {
  double v = 0;
  HRESULT hr = get_VignetAmount(&v);
  // Applies the inverse factor of the setter. A failed read leaves *amount untouched, and a null
  // pointer still gets the status.
  if (SUCCEEDED(hr) && amount) *amount = static_cast<int>(v * 180.0 / (0.6 * kPi));
  return hr;
}

// Maps 0 to 100 onto 0 to 0.25, so 40 becomes 0.1; the getter multiplies by 100 and 4 to come
// back.
HRESULT BaseImpl::put_VignetMidPointInt(int mid) { return put_VignetMidPoint(mid / 100.0 * 0.25); }

HRESULT BaseImpl::get_VignetMidPointInt(int* mid) {
  double v = 0;
  HRESULT hr = get_VignetMidPoint(&v);
  if (SUCCEEDED(hr) && mid) *mid = static_cast<int>(v * 100.0 * 4.0);
  return hr;
}

HRESULT BaseImpl::put_HighBitDepth(int high) { return put_Option(VEXOLAR_OPTION_BITDEPTH, high != 0); }

HRESULT BaseImpl::Close() {
  // Close destroys the object whose thread is running this callback: refuse
  // rather than wait for ourselves or free the stack we run on.
  if (OnOwnThread()) return RPC_E_WRONG_THREAD;
  // Stop has to come first, since the threads work on this object. After Destroy no member may be
  // touched, hence the constant result.
  Stop();
  Destroy();
  return S_OK;
}

HRESULT BaseImpl::put_RoiMode(int, int, int) { return E_NOTIMPL; }
HRESULT BaseImpl::get_RoiMode(int*, int*, int*) { return E_NOTIMPL; }

void BaseImpl::put_RawCallback(VexolarRawCallback fn, void* ctx) {
  rawCallback_.Set(fn, ctx);
}

// Hands out the pointer given to the constructor, not a copy, so the record has to outlive the
// object and its callers' use of it.
HRESULT BaseImpl::get_ModelRecord(const CameraModelRecord** record) {
  if (!record) return E_POINTER;
  *record = model_;
  return S_OK;
}

HRESULT BaseImpl::put_ErrorCallback(VexolarErrorCallback fn, void* ctx) {
  errorCallback_.Set(fn, ctx);
  return S_OK;
}

HRESULT BaseImpl::get_StreamState() { return static_cast<HRESULT>(streamState_.load()); }

// ---------------------------------------------------------------------------
// Options answered by the core

HRESULT BaseImpl::put_Option(uint32_t option, int value) {
  switch (option) {
    case VEXOLAR_OPTION_NOFRAME_TIMEOUT:
      noFrameWatch_.store(value != 0);
      return S_OK;
    case VEXOLAR_OPTION_THREAD_PRIORITY: {
      if (value < 0 || value > 2) return E_INVALIDARG;
      // The exchange stores and compares in one atomic step, so of two callers setting the same
      // new level just one gets S_OK and the other S_FALSE.
      if (threadPriority_.exchange(value) == value) return S_FALSE;
      // The threads pick the new level up themselves at their next pass.
      return S_OK;
    }
    case VEXOLAR_OPTION_RAW:
      // The output kind is fixed for a whole run: the switch is refused once started_ is set,
      // while the watch, priority, histogram and frame-rate options can change during one.
      if (started_.load()) return E_UNEXPECTED;
      rawOutput_ = value != 0;
      return S_OK;
    case VEXOLAR_OPTION_HISTOGRAM:
      histogramMode_.store(value != 0);
      return S_OK;
    case VEXOLAR_OPTION_FRAMERATE:
      if (value < 0 || value > 63) return E_INVALIDARG;
      SetLimit(static_cast<uint32_t>(value));
      return S_OK;
    default:
      return E_INVALIDARG;
  }
}

// Flags come back as 0 or 1 whatever non-zero value was put. An unknown option leaves *value as it
// was.
HRESULT BaseImpl::get_Option(uint32_t option, int* value) {
  if (!value) return E_POINTER;
  switch (option) {
    case VEXOLAR_OPTION_NOFRAME_TIMEOUT: *value = noFrameWatch_.load() ? 1 : 0; return S_OK;
    case VEXOLAR_OPTION_THREAD_PRIORITY: *value = threadPriority_.load(); return S_OK;
    case VEXOLAR_OPTION_RAW: *value = rawOutput_ ? 1 : 0; return S_OK;
    case VEXOLAR_OPTION_HISTOGRAM: *value = histogramMode_.load() ? 1 : 0; return S_OK;
    case VEXOLAR_OPTION_FRAMERATE: *value = static_cast<int>(Limit()); return S_OK;
    default: return E_INVALIDARG;
  }
}

// ---------------------------------------------------------------------------
// VexolarImplCallback

void BaseImpl::OnExpoChanged() {
  // The general event goes out before the specific callback and carries only a code; the values,
  // where there are any, go to the specific one. The three handlers below keep this order.
  if (eventCallback_) eventCallback_(VEXOLAR_EVENT_EXPOSURE, eventContext_);
  expoCallback_.Call();
}

void BaseImpl::OnTempTintResult(int temp, int tint) {
  if (eventCallback_) eventCallback_(VEXOLAR_EVENT_TEMPTINT, eventContext_);
  tempTintCallback_.Call(temp, tint);
}

void BaseImpl::OnWhiteBalanceGainResult(const int* gains) {
  if (eventCallback_) eventCallback_(VEXOLAR_EVENT_WBGAIN, eventContext_);
  wbGainCallback_.Call(gains);
}

void BaseImpl::OnChromeChanged() {
  if (eventCallback_) eventCallback_(VEXOLAR_EVENT_CHROME, eventContext_);
  chromeCallback_.Call();
}

// Compares with stored thread ids, which are atomic so that any thread may ask. A
// default-constructed id matches no running thread. Close depends on this answer to avoid joining
// the thread it runs on.
bool BaseImpl::OnOwnThread() const {
  std::thread::id self = std::this_thread::get_id();
  return self == deliveryThreadId_.load() || self == grabThreadId_.load();
}

bool BaseImpl::OnDeliveryThread() const { return std::this_thread::get_id() == deliveryThreadId_.load(); }
bool BaseImpl::OnGrabThread() const { return std::this_thread::get_id() == grabThreadId_.load(); }
