/*
 * Turns a VideoDevice into a FrameSource that lends out the driver's mapped buffers without
 * copying them. Open restores the stored control values, picks a format and starts streaming; each
 * Read returns the previous buffer, carries out a waiting size change, then dequeues the next
 * frame. SetSize only leaves its request in an atomic, so the stream restarts on the reading
 * thread and not under a frame in use.
 */
#include "platform/framix/v4l2_source.h"

#include <linux/videodev2.h>

#include <algorithm>
#include <atomic>
#include <mutex>

#include "platform/framix/video_controls.h"

namespace framix {

namespace {

// Read holds at most one buffer at a time, which leaves the others for the driver to fill.
constexpr unsigned kBuffers = 4;

// Ranks formats of equal size and doubles as the list of usable ones, 0 meaning unusable. A new
// case here makes IsConvertibleFourcc accept the format, so it also needs a PixelKind in Read and
// a row size in Apply.
int Preference(uint32_t fourcc) {
  switch (fourcc) {
    case V4L2_PIX_FMT_MJPEG: return 4;  // the full frame rate at large sizes on most cameras
    case V4L2_PIX_FMT_YUYV: return 3;
    case V4L2_PIX_FMT_BGR24: return 2;
    case V4L2_PIX_FMT_RGB24: return 2;
    case V4L2_PIX_FMT_GREY: return 1;
    default: return 0;
  }
}

class V4l2Source final : public FrameSource {
 public:
  V4l2Source(std::unique_ptr<VideoDevice> device, std::u16string deviceId)
      : device_(std::move(device)), deviceId_(std::move(deviceId)) {}
  ~V4l2Source() override { Close(); }

  HRESULT Open() override {
    if (!device_ || !device_->Open()) return kFramixErrNotFound;
    // Set before the format checks, so that Close still releases the device when one of them
    // fails.
    opened_ = true;
    controls_ = std::make_shared<DeviceControls>(device_.get());
    RestoreValues(*controls_, LoadDeviceValues(deviceId_));
    for (const auto& f : device_->Formats()) {
      if (IsConvertibleFourcc(f.fourcc) && f.width > 0 && f.height > 0) formats_.push_back(f);
    }
    if (formats_.empty()) return kFramixErrUnsupportedStream;
    // The largest size; at equal sizes the format that streams fastest.
    auto best = std::max_element(formats_.begin(), formats_.end(), [](const V4l2Format& a, const V4l2Format& b) {
      // Area decides first: YUYV at 1920x1080 (2073600 pixels) beats MJPEG at 1280x720 (921600).
      const int64_t aa = int64_t(a.width) * a.height, bb = int64_t(b.width) * b.height;
      return aa != bb ? aa < bb : Preference(a.fourcc) < Preference(b.fourcc);
    });
    return Apply(*best) ? S_OK : E_FAIL;
  }

  ReadResult Read(SourceFrame* frame, std::chrono::milliseconds timeout) override {
    // Must precede a restart: StopStreaming unmaps the lent buffer, and its index would name a
    // different buffer in the new stream.
    GiveBack();
    // Takes the request once; of several since the last Read, the latest counts. 0 can mean "none"
    // because SetSize rejects it, as formats_ holds no zero sizes. 0x01E00280 unpacks to width 640
    // (0x0280) and height 480 (0x01E0).
    const uint32_t packed = pendingSize_.exchange(0);
    if (packed) {
      const int w = int(packed & 0xFFFF), h = int(packed >> 16);
      auto it = std::find_if(formats_.begin(), formats_.end(),
                             [&](const V4l2Format& f) { return f.width == w && f.height == h && f.fourcc == current_.fourcc; });
      if (it == formats_.end()) {
        it = std::find_if(formats_.begin(), formats_.end(), [&](const V4l2Format& f) { return f.width == w && f.height == h; });
      }
      if (it != formats_.end()) {
        device_->StopStreaming();
        if (!Apply(*it)) return ReadResult::Lost;
      }
    }
    V4l2Buffer b;
    const int r = device_->Dequeue(&b, int(timeout.count()));
    if (r < 0) return ReadResult::Lost;
    if (r == 0) return ReadResult::Timeout;
    held_ = b;
    holding_ = true;
    frame->width = current_.width;
    frame->height = current_.height;
    frame->stride = bytesPerLine_;
    frame->size = b.bytesUsed;
    frame->bottomUp = false;
    frame->data = b.data;
    frame->arrivalNs = MonotonicNs();
    switch (current_.fourcc) {
      case V4L2_PIX_FMT_MJPEG: frame->kind = PixelKind::Jpeg; break;
      case V4L2_PIX_FMT_YUYV: frame->kind = PixelKind::Yuyv; break;
      case V4L2_PIX_FMT_BGR24: frame->kind = PixelKind::Bgr24; break;
      case V4L2_PIX_FMT_RGB24: frame->kind = PixelKind::Rgb24; break;
      // Only GREY gets here, since Apply refuses formats that cannot be converted.
      default: frame->kind = PixelKind::Grey8; break;
    }
    return ReadResult::Frame;
  }

  void Close() override {
    if (!opened_) return;
    GiveBack();
    if (controls_) {
      // Reading back needs the open device, and Detach must come before it closes: the controls
      // were given a bare device pointer, and callers of Controls may still hold the shared
      // object.
      SaveDeviceValues(deviceId_, ReadBackValues(*controls_));
      controls_->Detach();
    }
    device_->StopStreaming();
    device_->Close();
    opened_ = false;
  }

  std::shared_ptr<DeviceControls> Controls() override { return opened_ ? controls_ : nullptr; }

  std::vector<VideoFormatCaps> Capabilities() override {
    std::vector<VideoFormatCaps> out;
    for (const auto& f : formats_) {
      auto same = [&](const VideoFormatCaps& c) { return c.width == f.width && c.height == f.height; };
      // A size offered as both MJPEG and YUYV is listed once, with the fourcc that came first.
      if (std::none_of(out.begin(), out.end(), same)) out.push_back({f.width, f.height, f.fourcc, 0});
    }
    return out;
  }

  HRESULT SetSize(uint32_t value, bool still) override {
    if (still) return E_NOTIMPL;
    const int w = int(value & 0xFFFF), h = int(value >> 16);
    const bool known = std::any_of(formats_.begin(), formats_.end(), [&](const V4l2Format& f) { return f.width == w && f.height == h; });
    if (!known) return E_INVALIDARG;
    // The session's thread switches at its next read.
    pendingSize_ = value;
    return S_OK;
  }

 private:
  bool Apply(const V4l2Format& wanted) {
    V4l2Format actual;
    size_t bpl = 0;
    if (!device_->SetFormat(wanted, &actual, &bpl) || !IsConvertibleFourcc(actual.fourcc) || actual.width <= 0 ||
        actual.height <= 0) {
      return false;
    }
    // The smallest possible row: 640 pixels take 1280 bytes in YUYV, 640 in GREY and 1920 in the
    // 24-bit formats. A padded 1344 from the driver is kept for YUYV, while a 0 is replaced by
    // 1280.
    const size_t minimum = size_t(actual.width) * (actual.fourcc == V4L2_PIX_FMT_YUYV ? 2 : actual.fourcc == V4L2_PIX_FMT_GREY ? 1 : 3);
    bytesPerLine_ = (actual.fourcc == V4L2_PIX_FMT_MJPEG || bpl < minimum) ? minimum : bpl;
    current_ = actual;
    return device_->StartStreaming(kBuffers);
  }

  void GiveBack() {
    if (holding_) device_->Requeue(held_);
    holding_ = false;
  }

  std::unique_ptr<VideoDevice> device_;
  const std::u16string deviceId_;
  std::shared_ptr<DeviceControls> controls_;
  bool opened_ = false;
  std::vector<V4l2Format> formats_;
  V4l2Format current_;
  size_t bytesPerLine_ = 0;
  V4l2Buffer held_;
  bool holding_ = false;
  std::atomic<uint32_t> pendingSize_{0};
};

}  // namespace

bool IsConvertibleFourcc(uint32_t fourcc) { return Preference(fourcc) > 0; }

std::unique_ptr<FrameSource> MakeV4l2Source(std::unique_ptr<VideoDevice> device, std::u16string deviceId) {
  return std::make_unique<V4l2Source>(std::move(device), std::move(deviceId));
}

// The device node is not touched until the source's Open.
std::unique_ptr<FrameSource> MakeV4l2Source(const std::string& devicePath, std::u16string deviceId) {
  return MakeV4l2Source(OpenV4l2Device(devicePath), std::move(deviceId));
}

}  // namespace framix
