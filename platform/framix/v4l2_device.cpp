/*
 * Drives a V4L2 capture node through mmap buffers, with the system calls kept behind V4l2Io so
 * that another implementation can answer them. Open checks the node, SetFormat belongs before
 * StartStreaming, and frames then go round a loop: Dequeue lends a mapped buffer and Requeue gives
 * it back to the driver. StopStreaming undoes the streaming flag and the mappings, so Close and a
 * failed start both go through it. The control calls use only the descriptor and the V4l2Io, which
 * lets them run beside streaming but not beside Open or Close.
 */
#include "platform/framix/v4l2_device.h"

#include <fcntl.h>
#include <linux/videodev2.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace framix {

namespace {

class SystemIo final : public V4l2Io {
 public:
  // Non-blocking mode makes VIDIOC_DQBUF answer EAGAIN when no buffer is filled, so the waiting is
  // left to Poll and its time-out.
  int Open(const char* path) override { return ::open(path, O_RDWR | O_NONBLOCK | O_CLOEXEC | O_NOCTTY); }
  void Close(int fd) override { ::close(fd); }
  bool IsCharDevice(int fd) override {
    struct stat st {};
    return ::fstat(fd, &st) == 0 && S_ISCHR(st.st_mode);
  }
  int Ioctl(int fd, unsigned long request, void* arg) override {
    int r;
    do {
      r = ::ioctl(fd, request, arg);
    } while (r < 0 && errno == EINTR);
    return r;
  }
  int Poll(int fd, int timeoutMs, short* revents) override {
    // A signal is not retried here, unlike in Ioctl, as that would begin the whole time-out again.
    // Dequeue turns the EINTR into "none yet".
    pollfd p{fd, POLLIN, 0};
    const int r = ::poll(&p, 1, timeoutMs);
    *revents = p.revents;
    return r;
  }
  uint8_t* Map(int fd, size_t length, int64_t offset) override {
    void* p = ::mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_SHARED, fd, off_t(offset));
    // mmap reports failure as MAP_FAILED, which is not null, so it is translated for callers that
    // test the pointer.
    return p == MAP_FAILED ? nullptr : static_cast<uint8_t*>(p);
  }
  void Unmap(uint8_t* data, size_t length) override { ::munmap(data, length); }
};

class V4l2Device final : public VideoDevice {
 public:
  V4l2Device(std::string path, std::shared_ptr<V4l2Io> io) : path_(std::move(path)), io_(std::move(io)) {}
  ~V4l2Device() override { Close(); }

  bool Open() override {
    if (fd_ >= 0) return true;
    fd_ = io_->Open(path_.c_str());
    if (fd_ < 0) return false;
    v4l2_capability cap{};
    if (!io_->IsCharDevice(fd_) || Ioctl(fd_, VIDIOC_QUERYCAP, &cap) != 0) {
      Close();
      return false;
    }
    // `capabilities` describes the whole physical device, `device_caps` just this node. A camera's
    // metadata node can show video capture in the first but not in the second, and is refused
    // here.
    const uint32_t caps = (cap.capabilities & V4L2_CAP_DEVICE_CAPS) ? cap.device_caps : cap.capabilities;
    if (!(caps & V4L2_CAP_VIDEO_CAPTURE) || !(caps & V4L2_CAP_STREAMING)) {
      Close();
      return false;
    }
    return true;
  }

  void Close() override {
    if (fd_ < 0) return;
    // Needs fd_ still valid, because the stream is stopped and the driver's buffers are freed
    // through it.
    StopStreaming();
    io_->Close(fd_);
    fd_ = -1;
  }

  std::vector<V4l2Format> Formats() override {
    std::vector<V4l2Format> out;
    // The bounds of 64 end both loops even if a driver never reports the end of its list.
    for (uint32_t i = 0; i < 64; ++i) {
      v4l2_fmtdesc desc{};
      desc.index = i;
      desc.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
      if (Ioctl(fd_, VIDIOC_ENUM_FMT, &desc) != 0) break;
      for (uint32_t j = 0; j < 64; ++j) {
        v4l2_frmsizeenum size{};
        size.index = j;
        size.pixel_format = desc.pixelformat;
        if (Ioctl(fd_, VIDIOC_ENUM_FRAMESIZES, &size) != 0) break;
        if (size.type == V4L2_FRMSIZE_TYPE_DISCRETE) {
          out.push_back({desc.pixelformat, int(size.discrete.width), int(size.discrete.height)});
        } else {
          // A range is reported whole at index 0, so 160x120 to 1920x1080 yields these two entries
          // and the loop stops.
          out.push_back({desc.pixelformat, int(size.stepwise.min_width), int(size.stepwise.min_height)});
          out.push_back({desc.pixelformat, int(size.stepwise.max_width), int(size.stepwise.max_height)});
          break;
        }
      }
    }
    return out;
  }

  bool SetFormat(const V4l2Format& wanted, V4l2Format* actual, size_t* bytesPerLine) override {
    v4l2_format fmt{};
    fmt.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    fmt.fmt.pix.width = uint32_t(wanted.width);
    fmt.fmt.pix.height = uint32_t(wanted.height);
    fmt.fmt.pix.pixelformat = wanted.fourcc;
    fmt.fmt.pix.field = V4L2_FIELD_NONE;
    if (Ioctl(fd_, VIDIOC_S_FMT, &fmt) != 0) return false;
    *actual = {fmt.fmt.pix.pixelformat, int(fmt.fmt.pix.width), int(fmt.fmt.pix.height)};
    *bytesPerLine = fmt.fmt.pix.bytesperline;
    return true;
  }

  bool StartStreaming(unsigned count) override {
    v4l2_requestbuffers req{};
    req.count = count;
    req.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    req.memory = V4L2_MEMORY_MMAP;
    if (Ioctl(fd_, VIDIOC_REQBUFS, &req) != 0 || req.count == 0) return false;
    // The driver may grant more or fewer buffers than asked, so req.count is what counts from
    // here. Buffer i lands at maps_[i], which Dequeue relies on when it looks up data by index.
    for (uint32_t i = 0; i < req.count; ++i) {
      v4l2_buffer b{};
      b.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
      b.memory = V4L2_MEMORY_MMAP;
      b.index = i;
      if (Ioctl(fd_, VIDIOC_QUERYBUF, &b) != 0) return Fail();
      uint8_t* p = b.length ? io_->Map(fd_, b.length, b.m.offset) : nullptr;
      if (!p) return Fail();
      // Recorded before queueing, so that Fail unmaps this buffer too if VIDIOC_QBUF refuses it.
      maps_.push_back({p, b.length});
      if (Ioctl(fd_, VIDIOC_QBUF, &b) != 0) return Fail();
    }
    int type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    if (Ioctl(fd_, VIDIOC_STREAMON, &type) != 0) return Fail();
    streaming_ = true;
    return true;
  }

  // The order matters: streaming ends before the memory goes, and the mappings go before the
  // zero-count VIDIOC_REQBUFS, as a driver may refuse to free buffers still mapped. Freeing them
  // also clears the way for SetFormat, since drivers commonly answer EBUSY while buffers exist. It
  // copes with a half-finished start and with being called twice; pointers lent by Dequeue are
  // invalid afterwards.
  void StopStreaming() override {
    if (streaming_) {
      int type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
      Ioctl(fd_, VIDIOC_STREAMOFF, &type);
      streaming_ = false;
    }
    for (auto& m : maps_) io_->Unmap(m.data, m.length);
    maps_.clear();
    if (fd_ >= 0) {
      v4l2_requestbuffers req{};
      req.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
      req.memory = V4L2_MEMORY_MMAP;
      Ioctl(fd_, VIDIOC_REQBUFS, &req);
    }
  }

  int Dequeue(V4l2Buffer* out, int timeoutMs) override {
    short revents = 0;
    int r = io_->Poll(fd_, timeoutMs, &revents);
    if (r < 0) return errno == EINTR ? 0 : -1;
    if (r == 0) return 0;
    if (revents & (POLLERR | POLLHUP | POLLNVAL)) return -1;
    v4l2_buffer b{};
    b.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    b.memory = V4L2_MEMORY_MMAP;
    if (Ioctl(fd_, VIDIOC_DQBUF, &b) != 0) return errno == EAGAIN ? 0 : -1;
    // An index without a mapping, or a byte count beyond the mapped length, would lead the reader
    // past the memory. Such a buffer goes straight back to the driver and counts as no frame.
    if (b.index >= maps_.size() || b.bytesused > maps_[b.index].length) {
      Ioctl(fd_, VIDIOC_QBUF, &b);
      return 0;
    }
    *out = {maps_[b.index].data, b.bytesused, b.index};
    return 1;
  }

  bool Requeue(const V4l2Buffer& buffer) override {
    v4l2_buffer b{};
    b.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    b.memory = V4L2_MEMORY_MMAP;
    b.index = buffer.index;
    return Ioctl(fd_, VIDIOC_QBUF, &b) == 0;
  }

  std::vector<V4l2Control> Controls() override {
    std::vector<V4l2Control> out;
    v4l2_queryctrl q{};
    q.id = V4L2_CTRL_FLAG_NEXT_CTRL;
    // The flag asks for the next control above q.id; the driver writes the id it found into q, and
    // the flag is set again below. The call that fails past the last control ends the loop. The
    // bound of 256 counts controls kept, not disabled ones or class headings.
    while (Ioctl(fd_, VIDIOC_QUERYCTRL, &q) == 0 && out.size() < 256) {
      if (!(q.flags & V4L2_CTRL_FLAG_DISABLED) && q.type != V4L2_CTRL_TYPE_CTRL_CLASS) {
        V4l2Control c;
        c.id = q.id;
        c.name.assign(reinterpret_cast<const char*>(q.name), strnlen(reinterpret_cast<const char*>(q.name), sizeof q.name));
        c.minimum = q.minimum;
        c.maximum = q.maximum;
        c.step = q.step;
        c.defaultValue = q.default_value;
        c.flags = q.flags;
        c.type = q.type;
        if (q.type == V4L2_CTRL_TYPE_MENU) {
          // The driver's range bounds the questions, not the answers: a
          // range of millions with few items (or one ending at INT32_MAX)
          // must not keep the open busy.
          const int64_t last = std::min<int64_t>(q.maximum, int64_t(q.minimum) + 1023);
          for (int64_t i = q.minimum; i <= last && c.menu.size() < 64; ++i) {
            v4l2_querymenu m{};
            m.id = q.id;
            m.index = uint32_t(i);
            // Menus may have gaps, so an index the driver rejects is skipped and the later ones
            // are still asked.
            if (Ioctl(fd_, VIDIOC_QUERYMENU, &m) != 0) continue;
            const auto* n = reinterpret_cast<const char*>(m.name);
            c.menu.emplace_back(int32_t(i), std::string(n, strnlen(n, sizeof m.name)));
          }
        }
        out.push_back(std::move(c));
      }
      q.id |= V4L2_CTRL_FLAG_NEXT_CTRL;
    }
    return out;
  }

  bool GetControl(uint32_t id, int32_t* value) override {
    v4l2_control c{id, 0};
    if (Ioctl(fd_, VIDIOC_G_CTRL, &c) != 0) return false;
    *value = c.value;
    return true;
  }

  bool SetControl(uint32_t id, int32_t value) override {
    v4l2_control c{id, value};
    return Ioctl(fd_, VIDIOC_S_CTRL, &c) == 0;
  }

 private:
  bool Fail() {
    StopStreaming();
    return false;
  }

  // Has no destructor that unmaps; StopStreaming does that, so entries must not leave maps_ by
  // another way.
  struct Map {
    uint8_t* data;
    size_t length;
  };
  int Ioctl(int fd, unsigned long request, void* arg) { return io_->Ioctl(fd, request, arg); }

  std::string path_;
  std::shared_ptr<V4l2Io> io_;
  int fd_ = -1;
  bool streaming_ = false;
  std::vector<Map> maps_;
};

}  // namespace

// One stateless SystemIo serves all callers, and the language makes the first initialisation
// thread-safe.
std::shared_ptr<V4l2Io> SystemV4l2Io() {
  static const std::shared_ptr<V4l2Io> io = std::make_shared<SystemIo>();
  return io;
}

std::unique_ptr<VideoDevice> OpenV4l2Device(std::string path) { return OpenV4l2Device(std::move(path), SystemV4l2Io()); }

std::unique_ptr<VideoDevice> OpenV4l2Device(std::string path, std::shared_ptr<V4l2Io> io) {
  return std::make_unique<V4l2Device>(std::move(path), std::move(io));
}

}  // namespace framix
