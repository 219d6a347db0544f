/*
 * Turns the SDK's push callback into a source that a reader polls. OnFrame runs on the SDK's
 * thread, copies each accepted image into latest_ and signals; Read waits for that, swaps the
 * buffers and lends out the taken one. An image that arrives before the last one was read replaces
 * it, so a slow reader gets the newest and not a queue. The mutex guards the buffers, sizes and
 * flags that both sides use.
 */
#include "platform/framix/net_source.h"

#include <condition_variable>
#include <cstring>
#include <mutex>
#include <vector>

#include "platform/win/dib.h"

namespace framix {

namespace {

class NetSource final : public FrameSource {
 public:
  NetSource(const NetApi& api, std::u16string id) : api_(api), id_(std::move(id)) {}
  ~NetSource() override { Close(); }

  HRESULT Open() override {
    if (!api_.open || !api_.startPush || !api_.stop) return kFramixErrNotFound;
    cam_ = api_.open(id_.c_str());
    if (!cam_) return kFramixErrNotFound;
    if (FAILED(api_.startPush(cam_, &NetSource::OnFrame, nullptr, this))) {
      Close();
      return E_FAIL;
    }
    return S_OK;
  }

  ReadResult Read(SourceFrame* frame, std::chrono::milliseconds timeout) override {
    std::unique_lock lock(mutex_);
    cv_.wait_for(lock, timeout, [&] { return fresh_ || ended_ || interrupted_; });
    interrupted_ = false;
    // A frame that came in before the end is still handed out; Lost follows at a later read. An
    // interrupt without a frame comes back as Timeout.
    if (!fresh_) return ended_ ? ReadResult::Lost : ReadResult::Timeout;
    fresh_ = false;
    // Hand out a copy the SDK's thread cannot overwrite while it is converted.
    taken_.swap(latest_);
    frame->kind = PixelKind::Bgr24;
    frame->width = width_;
    frame->height = height_;
    frame->stride = DibStride(width_, 24);
    frame->size = taken_.size();
    frame->bottomUp = true;
    // The pointer holds until the next Read that takes a frame, since the swap then gives this
    // buffer back to OnFrame.
    frame->data = taken_.data();
    frame->arrivalNs = arrivalNs_;
    return ReadResult::Frame;
  }

  void Close() override {
    if (!cam_) return;
    api_.stop(cam_);  // no callback runs after it returns
    cam_ = nullptr;
  }

  void Interrupt() override {
    std::lock_guard lock(mutex_);
    interrupted_ = true;
    cv_.notify_all();
  }

  void* CameraObject() override { return cam_; }

 private:
  static void OnFrame(const void* rows, const BITMAPINFOHEADER* header, void* context) {
    auto* self = static_cast<NetSource*>(context);
    std::lock_guard lock(self->mutex_);
    // A call without rows or header marks the end. ended_ is not reset, so later reads with no
    // fresh frame return Lost without waiting.
    if (!rows || !header) {
      self->ended_ = true;
    } else if (header->biBitCount == 24 && header->biWidth > 0 && header->biHeight > 0 &&
               header->biWidth <= 32768 && header->biHeight <= 32768) {
      // Computed in size_t: at the limit of 32768 x 32768 the image takes over 3 billion bytes,
      // more than an int holds.
      const size_t bytes = size_t(DibStride(header->biWidth, 24)) * size_t(header->biHeight);
      self->latest_.resize(bytes);
      std::memcpy(self->latest_.data(), rows, bytes);
      self->width_ = header->biWidth;
      self->height_ = header->biHeight;
      self->arrivalNs_ = MonotonicNs();
      self->fresh_ = true;
    } else {
      // Other depths and top-down images (negative height) are dropped without waking the reader,
      // which is why Read can state Bgr24 and bottomUp as constants.
      return;
    }
    self->cv_.notify_all();
  }

  NetApi api_;
  std::u16string id_;
  HJorvane cam_ = nullptr;
  std::mutex mutex_;
  std::condition_variable cv_;
  std::vector<uint8_t> latest_, taken_;
  int width_ = 0, height_ = 0;
  int64_t arrivalNs_ = 0;
  bool fresh_ = false;
  bool ended_ = false;
  bool interrupted_ = false;
};

}  // namespace

std::unique_ptr<FrameSource> MakeNetSource(const NetApi& api, std::u16string id) {
  return std::make_unique<NetSource>(api, std::move(id));
}

}  // namespace framix
