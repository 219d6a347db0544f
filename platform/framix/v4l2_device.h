#pragma once
// Inside the engine: the small V4L2 layer. VideoDevice is what a capture
// session needs of a video device (formats and frame sizes, controls,
// streaming through mmap buffers); OpenV4l2Device gives the real one over
// ioctl, tests put a fake behind the same interface.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace framix {

struct V4l2Format {
  uint32_t fourcc = 0;  // V4L2 pixel format
  int width = 0;
  int height = 0;
  bool operator==(const V4l2Format&) const = default;
};

struct V4l2Control {
  uint32_t id = 0;
  std::string name;
  int32_t minimum = 0, maximum = 0, step = 1, defaultValue = 0;
  uint32_t flags = 0;  // V4L2_CTRL_FLAG_*
  uint32_t type = 1;   // V4L2_CTRL_TYPE_* (1 integer, 2 boolean, 3 menu, 4 button)
  // The items of a menu control: value and name.
  std::vector<std::pair<int32_t, std::string>> menu;
};

// One filled buffer, valid until it is requeued.
struct V4l2Buffer {
  const uint8_t* data = nullptr;
  size_t bytesUsed = 0;
  uint32_t index = 0;
};

class VideoDevice {
 public:
  virtual ~VideoDevice() = default;
  virtual bool Open() = 0;
  virtual void Close() = 0;
  // Every pixel format with each of its discrete frame sizes (stepwise
  // ranges give their smallest and largest size).
  virtual std::vector<V4l2Format> Formats() = 0;
  // Sets the format; `actual` gets what the driver chose.
  virtual bool SetFormat(const V4l2Format& wanted, V4l2Format* actual, size_t* bytesPerLine) = 0;
  virtual bool StartStreaming(unsigned buffers) = 0;
  virtual void StopStreaming() = 0;
  // Waits up to `timeoutMs` for a filled buffer: 1 got one, 0 none yet, -1
  // the device failed or went away.
  virtual int Dequeue(V4l2Buffer* buffer, int timeoutMs) = 0;
  virtual bool Requeue(const V4l2Buffer& buffer) = 0;
  // The control calls may come from another thread than the streaming
  // calls, while the device streams (never during Open or Close).
  virtual std::vector<V4l2Control> Controls() = 0;
  virtual bool GetControl(uint32_t id, int32_t* value) = 0;
  virtual bool SetControl(uint32_t id, int32_t value) = 0;
};

// The system calls beneath a device: the real ones (SystemV4l2Io), or a
// fuzzer's or test's answers in the driver's place.
class V4l2Io {
 public:
  virtual ~V4l2Io() = default;
  virtual int Open(const char* path) = 0;  // a descriptor, or -1
  virtual void Close(int fd) = 0;
  virtual bool IsCharDevice(int fd) = 0;
  // 0, or -1 with errno set, as ioctl(2) (EINTR already retried).
  virtual int Ioctl(int fd, unsigned long request, void* arg) = 0;
  // As poll(2) on the one descriptor for input; `revents` gets its events.
  virtual int Poll(int fd, int timeoutMs, short* revents) = 0;
  // A buffer of the device mapped for reading and writing; null on failure.
  virtual uint8_t* Map(int fd, size_t length, int64_t offset) = 0;
  virtual void Unmap(uint8_t* data, size_t length) = 0;
};
std::shared_ptr<V4l2Io> SystemV4l2Io();

// The device at `path` (a /dev/video node), not opened yet.
std::unique_ptr<VideoDevice> OpenV4l2Device(std::string path);
std::unique_ptr<VideoDevice> OpenV4l2Device(std::string path, std::shared_ptr<V4l2Io> io);

}  // namespace framix
