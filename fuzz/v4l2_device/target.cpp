// Video devices as the engine reads them, with the driver's answers from
// the input: capabilities, pixel formats and frame sizes, the format the
// driver settles on and its line length, buffers (count, lengths, which one
// comes back filled and how full), controls and menu items. Whatever the
// answers, the device layer and the frame source must stay inside the
// buffers they were given, and every frame they hand out must convert as
// the capture session converts it.
#include <errno.h>
#include <linux/videodev2.h>
#include <poll.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <vector>

#include "platform/framix/frame_convert.h"
#include "platform/framix/source.h"
#include "platform/framix/v4l2_device.h"
#include "platform/framix/v4l2_source.h"
#include "platform/framix/video_controls.h"

namespace {

// The driver: every answer takes its next bytes from the input (zeros once
// it is used up).
class FuzzIo final : public framix::V4l2Io {
 public:
  // Keeps a pointer into the input rather than a copy, so the bytes must stay alive as long as
  // this object draws from them.
  FuzzIo(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  // Mappings still held at the end are freed here without complaint; only a wrong Unmap aborts.
  ~FuzzIo() override {
    for (auto& [p, length] : maps_) delete[] p;
  }

  // Nothing real is opened: 7 is merely a non-negative descriptor that the other methods ignore.
  // Spent input reads as zero, which fails the open.
  int Open(const char*) override { return Byte() % 16 ? 7 : -1; }
  void Close(int) override {}
  bool IsCharDevice(int) override { return Byte() % 16 != 0; }
  int Poll(int, int, short* revents) override {
    // One byte decides both answers: 8 gives POLLERR with one descriptor ready, while 17 gives a
    // timeout (0) with POLLIN still set.
    const uint8_t b = Byte();
    *revents = b % 8 == 0 ? POLLERR : POLLIN;
    return b % 16 == 1 ? 0 : 1;
  }
  uint8_t* Map(int, size_t length, int64_t) override {
    if (length > (8u << 20) || Byte() % 32 == 0) return nullptr;
    // The allocation is exactly as long as the mapping, so a memory checker can notice a read past
    // its end.
    uint8_t* p = new uint8_t[length];
    // The pattern defines every byte without spending input; the loop below then replaces up to
    // 256 leading bytes, where a compressed frame has its headers.
    for (size_t i = 0; i < length; ++i) p[i] = uint8_t(i * 131 + length);
    const size_t n = std::min<size_t>(length, 256);
    for (size_t i = 0; i < n; ++i) p[i] = Byte();
    maps_[p] = length;
    return p;
  }
  void Unmap(uint8_t* data, size_t length) override {
    auto it = maps_.find(data);
    if (it == maps_.end() || it->second != length) std::abort();  // only what was mapped, as mapped
    delete[] data;
    maps_.erase(it);
  }

  int Ioctl(int, unsigned long request, void* arg) override {
    if (++calls_ > 20000) return Fail();  // a driver that keeps answering is ended here, not in the device
    switch (request) {
      case VIDIOC_QUERYCAP: {
        auto* c = static_cast<v4l2_capability*>(arg);
        const uint8_t b = Byte();
        // The low three bits choose ordinary or arbitrary capabilities, the top two vary
        // device_caps separately. For example, 0x41 reports capture and streaming in both fields,
        // with V4L2_CAP_DEVICE_CAPS set.
        c->capabilities = b % 8 ? V4L2_CAP_VIDEO_CAPTURE | V4L2_CAP_STREAMING : U32();
        if (b & 0x40) c->capabilities |= V4L2_CAP_DEVICE_CAPS;
        c->device_caps = b & 0x80 ? U32() : V4L2_CAP_VIDEO_CAPTURE | V4L2_CAP_STREAMING;
        return 0;
      }
      case VIDIOC_ENUM_FMT: {
        auto* d = static_cast<v4l2_fmtdesc*>(arg);
        if (d->index >= formats_) return Fail();
        d->pixelformat = Fourcc();
        return 0;
      }
      case VIDIOC_ENUM_FRAMESIZES: {
        auto* s = static_cast<v4l2_frmsizeenum*>(arg);
        if (s->index >= 3 || Byte() % 4 == 0) return Fail();
        if (Byte() % 4 == 0) {
          // The four sides are drawn independently, so a minimum may exceed its maximum.
          s->type = V4L2_FRMSIZE_TYPE_STEPWISE;
          s->stepwise.min_width = Side();
          s->stepwise.min_height = Side();
          s->stepwise.max_width = Side();
          s->stepwise.max_height = Side();
        } else {
          s->type = V4L2_FRMSIZE_TYPE_DISCRETE;
          s->discrete.width = Side();
          s->discrete.height = Side();
        }
        return 0;
      }
      case VIDIOC_S_FMT: {
        auto* f = static_cast<v4l2_format*>(arg);
        const uint8_t b = Byte();
        if (b % 16 == 0) return Fail();
        // Fields whose bit is clear keep what the caller asked for. The line length comes last
        // because its default follows the final width: 640 gives 1280, too short for a 24-bit
        // format.
        if (b & 0x10) f->fmt.pix.pixelformat = Fourcc();
        if (b & 0x20) f->fmt.pix.width = Side();
        if (b & 0x40) f->fmt.pix.height = Side();
        f->fmt.pix.bytesperline = b & 0x80 ? U32() % 100000 : f->fmt.pix.width * 2;
        return 0;
      }
      case VIDIOC_REQBUFS: {
        auto* r = static_cast<v4l2_requestbuffers*>(arg);
        if (r->count == 0) return 0;  // the release
        const uint8_t b = Byte();
        if (b % 16 == 0) return Fail();
        // The count ignores the request and may be 0 to 8: 9 grants no buffers, 17 grants eight.
        r->count = b % 9;
        return 0;
      }
      case VIDIOC_QUERYBUF: {
        auto* q = static_cast<v4l2_buffer*>(arg);
        if (Byte() % 32 == 0) return Fail();
        q->length = U32() % (2u << 20);
        q->m.offset = U32();
        return 0;
      }
      case VIDIOC_QBUF:
      case VIDIOC_STREAMON:
        return Byte() % 32 == 0 ? Fail() : 0;
      case VIDIOC_STREAMOFF:
        return 0;
      case VIDIOC_DQBUF: {
        auto* q = static_cast<v4l2_buffer*>(arg);
        const uint8_t b = Byte();
        // Of the failing bytes, 0x10 means no frame yet (EAGAIN) and 0x20 an I/O error; spent
        // input gives EIO.
        if (b % 16 == 0) return Fail(b & 0x10 ? EAGAIN : EIO);
        // An index up to 11 can exceed the at most eight buffers granted, and bytesused can exceed
        // the buffer's length; the device layer has to check both.
        q->index = b & 0x20 ? U32() % 12 : b % 4;
        q->bytesused = b & 0x40 ? U32() : U32() % (1u << 20);
        return 0;
      }
      case VIDIOC_QUERYCTRL: {
        auto* q = static_cast<v4l2_queryctrl*>(arg);
        // The budget covers the object's whole life, so a second enumeration gets only what the
        // first left.
        if (controls_-- <= 0) return Fail();
        // Removing the flag and adding at least 1 puts the id above the one asked for: 0x10 with a
        // byte of 4 becomes 0x15.
        q->id = (q->id & ~uint32_t(V4L2_CTRL_FLAG_NEXT_CTRL)) + 1 + Byte();
        q->type = Byte() % 8;
        q->minimum = int32_t(U32());
        q->maximum = Byte() % 4 ? q->minimum + Byte() % 16 : int32_t(U32());
        // Step and default are unrelated to the range: the step may be zero or negative, the
        // default outside the limits.
        q->step = int32_t(U32());
        q->default_value = int32_t(U32());
        q->flags = Byte() % 4 ? 0 : U32();
        // All bytes of the name come from the input, so it may lack a terminator.
        for (size_t k = 0; k < sizeof q->name; ++k) q->name[k] = Byte();
        return 0;
      }
      case VIDIOC_QUERYMENU: {
        auto* m = static_cast<v4l2_querymenu*>(arg);
        // Missing items leave gaps in a menu; once the input is spent, every item exists.
        if (Byte() % 2) return Fail();
        for (size_t k = 0; k < sizeof m->name; ++k) m->name[k] = Byte();
        return 0;
      }
      case VIDIOC_G_CTRL: {
        auto* c = static_cast<v4l2_control*>(arg);
        if (Byte() % 8 == 0) return Fail();
        c->value = int32_t(U32());
        return 0;
      }
      case VIDIOC_S_CTRL:
        return Byte() % 8 == 0 ? Fail() : 0;
      default:
        return Fail();
    }
  }

  // Must run before the first ioctl: until then both counts are zero and the format and control
  // enumerations fail at once.
  void Start() {
    formats_ = 1 + Byte() % 5;
    controls_ = Byte() % 12;
  }

 private:
  uint8_t Byte() { return at_ < size_ ? data_[at_++] : 0; }
  uint32_t U32() {
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v |= uint32_t(Byte()) << (8 * i);
    return v;
  }
  // Usually 1 to 640, otherwise any 32-bit value; spent input gives 0.
  uint32_t Side() { return Byte() % 8 == 0 ? U32() : 1 + (Byte() | (Byte() << 8)) % 640; }
  uint32_t Fourcc() {
    static const uint32_t kKnown[] = {V4L2_PIX_FMT_YUYV, V4L2_PIX_FMT_MJPEG, V4L2_PIX_FMT_BGR24, V4L2_PIX_FMT_RGB24,
                                      V4L2_PIX_FMT_GREY};
    const uint8_t b = Byte();
    // Most byte values pick a known format, so conversion is reached often: 7 gives
    // V4L2_PIX_FMT_BGR24.
    return b < 240 ? kKnown[b % 5] : U32();
  }
  int Fail(int code = EINVAL) {
    errno = code;
    return -1;
  }

  const uint8_t* data_;
  size_t size_;
  size_t at_ = 0;
  uint32_t formats_ = 0;
  int controls_ = 0;
  int calls_ = 0;
  std::map<uint8_t*, size_t> maps_;
};

// The capture session's own handling of a frame (Session::OnFrame).
void Deliver(const framix::SourceFrame& f) {
  int width = f.width, height = f.height;
  // A JPEG frame takes its size from its own data, not from the negotiated format.
  if (f.kind == framix::PixelKind::Jpeg && !framix::JpegSize(f, &width, &height)) return;
  if (width <= 0 || height <= 0 || width > 32768 || height > 32768) return;
  if (int64_t(width) * height > (4 << 20)) return;  // the fuzzer's memory, not the session's rule
  // The converter gets the same size the output buffer was computed from.
  framix::SourceFrame sized = f;
  sized.width = width;
  sized.height = height;
  std::vector<uint8_t> rgb(size_t(width) * size_t(height) * 3);
  std::vector<uint8_t> scratch;
  framix::ConvertToRgb(sized, &scratch, rgb.data());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 8192) return 0;
  auto io = std::make_shared<FuzzIo>(data, size);
  io->Start();
  auto source = framix::MakeV4l2Source(framix::OpenV4l2Device("/dev/video-fuzz", io));
  if (source->Open() == S_OK) {
    const auto caps = source->Capabilities();
    for (int i = 0; i < 6; ++i) {
      // Two reads come first, so the size changes on a running source. Width goes in the low half
      // and height in the high half: 640x480 becomes 0x01E00280.
      if (i == 2 && !caps.empty()) {
        const auto& c = caps[caps.size() - 1];
        source->SetSize(uint32_t(c.width & 0xFFFF) | (uint32_t(c.height & 0xFFFF) << 16), false);
      }
      framix::SourceFrame frame;
      const framix::ReadResult r = source->Read(&frame, std::chrono::milliseconds(0));
      // A lost device ends the reads, but the controls are still exercised.
      if (r == framix::ReadResult::Lost) break;
      if (r == framix::ReadResult::Frame) Deliver(frame);
    }
    if (auto controls = source->Controls()) {
      for (const framix::V4l2Control& c : controls->List()) {
        int32_t v = 0;
        controls->Get(c.id, &v);
        controls->Set(c.id, c.defaultValue);
        // The driver's menu range can span billions of items, so the list must be capped.
        if (c.type == V4L2_CTRL_TYPE_MENU && c.menu.size() > 64) std::abort();
      }
      controls->Query();
    }
  }
  source->Close();
  return 0;
}
