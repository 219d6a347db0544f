#include "platform/framix/sdk_source.h"

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <mutex>

namespace framix {

namespace {

// The id the camera is opened with. A bare id opens the camera without its
// settings store: its parameter groups could not be saved, and it started
// with the model's defaults every time. The '!' prefix keeps both per model
// with white balance by colour temperature and tint, the '$' prefix keeps
// them with white balance by red, green and blue gains (the two modes keep
// their groups apart). An id that already carries a prefix keeps the
// caller's choice, and an empty one stays empty (alone, the prefix would
// open the first camera).
std::u16string PersistingId(const std::u16string& id, SdkWhiteBalance whiteBalance) {
  if (id.empty() || id[0] == u'!' || id[0] == u'$' || id[0] == u'@') return id;
  return (whiteBalance == SdkWhiteBalance::RgbGains ? u'$' : u'!') + id;
}

class SdkSource final : public FrameSource {
 public:
  SdkSource(const SdkApi& api, std::u16string id, SdkWhiteBalance whiteBalance)
      : api_(api), id_(std::move(id)), whiteBalance_(whiteBalance) {}
  ~SdkSource() override { Close(); }

  HRESULT Open() override {
    if (!api_.open) return kFramixErrNotFound;
    cam_ = api_.open(PersistingId(id_, whiteBalance_).c_str());
    if (!cam_) return kFramixErrNotFound;
    void* p = nullptr;
    if (SUCCEEDED(cam_->QueryInterface(IID_IVexolarStillImage, &p))) still_ = static_cast<IVexolarStillImage*>(p);
    ReadRawFormat();
    ReadSize();
    cam_->put_RealTime(1);
    cam_->put_RawCallback(&SdkSource::OnRaw, this);
    HRESULT hr = StartCamera();
    if (FAILED(hr)) {
      Close();
      return hr == E_INVALIDARG ? E_FAIL : hr;
    }
    ReadRawFormat();
    return S_OK;
  }

  ReadResult Read(SourceFrame* frame, std::chrono::milliseconds timeout) override {
    if (const int index = pendingSize_.exchange(-1); index >= 0) {
      cam_->Stop();
      HRESULT hr = cam_->put_eSize(unsigned(index));
      ReadSize();
      {
        std::lock_guard lock(mutex_);
        images_ = 0;
      }
      if (FAILED(StartCamera()) || FAILED(hr)) return ReadResult::Lost;
      ReadRawFormat();
    }
    {
      std::unique_lock lock(mutex_);
      cv_.wait_for(lock, timeout, [&] { return images_ > 0 || lost_ || interrupted_; });
      interrupted_ = false;
      if (lost_) return ReadResult::Lost;
      if (images_ == 0) return ReadResult::Timeout;
      images_ = 0;
    }
    unsigned w = 0, h = 0;
    if (FAILED(cam_->PullImageWithRowPitch(nullptr, 24, 0, &w, &h)) || w == 0 || h == 0) return ReadResult::Timeout;
    bgr_.resize(size_t(w) * h * 3);
    if (FAILED(cam_->PullImageWithRowPitch(bgr_.data(), 24, int(w * 3), &w, &h))) return ReadResult::Timeout;
    frame->kind = PixelKind::Bgr24;
    frame->width = int(w);
    frame->height = int(h);
    frame->stride = size_t(w) * 3;
    frame->size = bgr_.size();
    frame->bottomUp = true;
    frame->data = bgr_.data();
    frame->arrivalNs = MonotonicNs();
    return ReadResult::Frame;
  }

  void Close() override {
    if (!cam_) return;
    cam_->Stop();
    cam_->put_RawCallback(nullptr, nullptr);
    if (still_) still_->Release();
    still_ = nullptr;
    cam_->Close();
    cam_ = nullptr;
  }

  void Interrupt() override {
    std::lock_guard lock(mutex_);
    interrupted_ = true;
    cv_.notify_all();
  }

  std::vector<VideoFormatCaps> Capabilities() override {
    std::vector<VideoFormatCaps> out;
    if (!cam_) return out;
    int n = int(cam_->get_ResolutionNumber());
    for (int i = 0; i < n && i < 64; ++i) {
      int w = 0, h = 0;
      if (SUCCEEDED(cam_->get_Resolution(unsigned(i), &w, &h))) out.push_back({w, h, 0, 0});
    }
    return out;
  }

  std::vector<VideoFormatCaps> StillCapabilities() override {
    std::vector<VideoFormatCaps> out;
    if (!still_) return out;
    int n = int(still_->get_StillResolutionNumber());
    for (int i = 0; i < n && i < 64; ++i) {
      int w = 0, h = 0;
      if (SUCCEEDED(still_->get_StillResolution(unsigned(i), &w, &h))) out.push_back({w, h, 0, 0});
    }
    return out;
  }

  HRESULT SetSize(uint32_t value, bool still) override {
    if (!cam_) return E_UNEXPECTED;
    if (still) return still_ ? still_->put_eStillSize(value) : E_NOTIMPL;
    if (int(value) >= int(cam_->get_ResolutionNumber())) return E_INVALIDARG;
    // The camera changes size only while stopped: the session's thread
    // restarts it at its next read.
    pendingSize_ = int(value);
    Interrupt();
    return S_OK;
  }

  bool StillSize(int* width, int* height) override {
    if (!still_) return false;
    unsigned index = 0;
    if (FAILED(still_->get_eStillSize(&index))) return false;
    return SUCCEEDED(still_->get_StillResolution(index, width, height));
  }

  bool RequestStill() override {
    if (!cam_ || !still_ || still_->get_StillResolutionNumber() <= 0) return false;
    unsigned index = 0;
    if (FAILED(still_->get_eStillSize(&index))) return false;
    int w = 0, h = 0;
    if (FAILED(still_->get_StillResolution(index, &w, &h))) w = h = 0;
    {
      std::lock_guard lock(mutex_);
      stillReady_ = false;
    }
    {
      // The still's sensor samples come in a copy the camera fills while it
      // takes the still (OnBuffers); a still of the live size rides on a
      // live frame and its samples are the live raw frame's.
      std::lock_guard lock(rawMutex_);
      stillRawWidth_ = w;
      stillRawHeight_ = h;
      stillRawFilled_ = false;
      stillRaw_ = RawFrame{};
    }
    return SUCCEEDED(cam_->Snap(index));
  }

  bool StillReady() override {
    std::lock_guard lock(mutex_);
    return stillReady_;
  }

  bool TakeStill(std::vector<uint8_t>* bgr, int* width, int* height) override {
    {
      std::lock_guard lock(mutex_);
      if (!stillReady_) return false;
      stillReady_ = false;
    }
    unsigned w = 0, h = 0;
    if (FAILED(cam_->PullStillImageWithRowPitch(nullptr, 24, 0, &w, &h)) || w == 0 || h == 0) return false;
    // DIB rows: padded to 4 bytes, bottom-up, as the caller's DIB wants them.
    const size_t stride = (size_t(w) * 3 + 3) & ~size_t(3);
    bgr->assign(stride * h, 0);
    if (FAILED(cam_->PullStillImageWithRowPitch(bgr->data(), 24, int(stride), &w, &h))) return false;
    *width = int(w);
    *height = int(h);
    std::lock_guard lock(rawMutex_);
    if (stillRawFilled_ && int(w) == stillRawWidth_ && int(h) == stillRawHeight_) {
      stillRaw_ = std::move(stillRawPending_);
      stillRaw_.arrivalNs = MonotonicNs();
    } else {
      stillRaw_ = RawFrame{};
    }
    stillRawFilled_ = false;
    stillRawPending_ = RawFrame{};
    return true;
  }

  bool HasRaw() override { return rawFourcc_.load() != 0; }
  void KeepRaw(bool on) override {
    std::lock_guard lock(rawMutex_);
    keepRaw_ = on;
    if (!on) {
      raw_ = RawFrame{};
      stillRaw_ = RawFrame{};
    }
  }
  bool LatestRaw(RawFrame* out) override {
    std::lock_guard lock(rawMutex_);
    if (raw_.data.empty()) return false;
    *out = raw_;
    return true;
  }
  bool StillRaw(RawFrame* out) override {
    std::lock_guard lock(rawMutex_);
    if (!keepRaw_ || stillRaw_.data.empty()) return false;
    *out = stillRaw_;
    return true;
  }

  void Pause(bool paused) override {
    if (cam_) cam_->Pause(paused ? 1 : 0);
  }

  void* CameraObject() override { return cam_; }

 private:
  HRESULT StartCamera() {
    // Pull mode; the buffer callback only adds the raw copy of stills.
    return cam_->Start(nullptr, nullptr, &SdkSource::OnBuffers, this, &SdkSource::OnEvent, this, nullptr, 0, nullptr,
                       0);
  }

  // The pattern of the camera's raw samples, asked again after every start:
  // a model whose sensor lays its mosaic out in another phase sets it when
  // the camera starts, and before that the answer is the default phase's.
  // Files named with that one showed greens for reds and blues. A camera
  // that gives no raw format at a size keeps the last one it gave.
  void ReadRawFormat() {
    uint32_t fourcc = 0, bits = 0;
    if (FAILED(cam_->get_RawFormat(&fourcc, &bits))) return;
    std::lock_guard lock(rawMutex_);
    rawFourcc_ = fourcc;
    rawBits_ = int(bits);
  }

  void ReadSize() {
    int w = 0, h = 0;
    if (SUCCEEDED(cam_->get_Size(&w, &h))) {
      std::lock_guard lock(rawMutex_);
      sizeW_ = w;
      sizeH_ = h;
    }
  }

  static void OnEvent(uint32_t event, void* ctx) {
    auto* self = static_cast<SdkSource*>(ctx);
    std::lock_guard lock(self->mutex_);
    switch (event) {
      case VEXOLAR_EVENT_IMAGE: ++self->images_; break;
      case VEXOLAR_EVENT_STILLIMAGE: self->stillReady_ = true; break;
      case VEXOLAR_EVENT_DISCONNECTED:
      case VEXOLAR_EVENT_ERROR: self->lost_ = true; break;
      default: return;
    }
    self->cv_.notify_all();
  }

  // On the camera's delivery thread, before it takes a still of its own
  // size: while raw frames are kept, a buffer for the still's sensor samples
  // at the depth the camera reads them now (a depth switch restarts the
  // camera, so it cannot change during the still).
  static void OnBuffers(int isStill, void** /*image*/, void** rawCopy, void** /*extra*/, void* ctx) {
    auto* self = static_cast<SdkSource*>(ctx);
    if (!isStill || !rawCopy) return;
    int deep = 0;
    if (FAILED(self->cam_->get_Option(VEXOLAR_OPTION_BITDEPTH, &deep))) deep = 0;
    std::lock_guard lock(self->rawMutex_);
    const int w = self->stillRawWidth_, h = self->stillRawHeight_;
    if (!self->keepRaw_ || !self->rawFourcc_.load() || w <= 0 || h <= 0) return;
    RawFrame& r = self->stillRawPending_;
    r.width = w;
    r.height = h;
    r.bits = deep ? (self->rawBits_.load() > 8 ? self->rawBits_.load() : 16) : 8;
    r.fourcc = self->rawFourcc_.load();
    r.data.assign(size_t(w) * size_t(h) * (deep ? 2 : 1), 0);
    *rawCopy = r.data.data();
    self->stillRawFilled_ = true;
  }

  static void OnRaw(const void* data, const RECT* rect, int sample16, void* ctx) {
    auto* self = static_cast<SdkSource*>(ctx);
    std::lock_guard lock(self->rawMutex_);
    if (!self->keepRaw_ || !data) return;
    int w = self->sizeW_, h = self->sizeH_;
    if (rect) {
      w = rect->right - rect->left;
      h = rect->bottom - rect->top;
    }
    if (w <= 0 || h <= 0) return;
    const size_t bytes = size_t(w) * size_t(h) * (sample16 ? 2 : 1);
    RawFrame& r = self->raw_;
    r.width = w;
    r.height = h;
    r.bits = sample16 ? (self->rawBits_.load() > 8 ? self->rawBits_.load() : 16) : 8;
    r.fourcc = self->rawFourcc_.load();
    r.data.resize(bytes);
    std::memcpy(r.data.data(), data, bytes);
    r.arrivalNs = MonotonicNs();
  }

  SdkApi api_;
  std::u16string id_;
  SdkWhiteBalance whiteBalance_;
  IVexolar* cam_ = nullptr;
  IVexolarStillImage* still_ = nullptr;
  std::vector<uint8_t> bgr_;

  std::mutex mutex_;
  std::condition_variable cv_;
  unsigned images_ = 0;
  bool lost_ = false;
  bool interrupted_ = false;
  bool stillReady_ = false;
  std::atomic<int> pendingSize_{-1};

  std::mutex rawMutex_;
  bool keepRaw_ = false;
  RawFrame raw_;
  int sizeW_ = 0, sizeH_ = 0;
  // The still being taken (its size when asked for, the copy the camera
  // fills) and the last one handed over.
  int stillRawWidth_ = 0, stillRawHeight_ = 0;
  bool stillRawFilled_ = false;
  RawFrame stillRawPending_;
  RawFrame stillRaw_;
  // Written under rawMutex_; HasRaw reads the pattern without it.
  std::atomic<uint32_t> rawFourcc_{0};
  std::atomic<int> rawBits_{8};
};

}  // namespace

std::unique_ptr<FrameSource> MakeSdkSource(const SdkApi& api, std::u16string id, SdkWhiteBalance whiteBalance) {
  return std::make_unique<SdkSource>(api, std::move(id), whiteBalance);
}

}  // namespace framix
