#pragma once
// Inside the engine: what a capture session reads frames from. A source is
// opened on the UI thread (framix_start) and then read on the session's own
// thread only; the calls marked "any thread" are the exceptions.
#include <chrono>
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/framix/framix.h"
#include "platform/framix/messages.h"

namespace framix {

class DeviceControls;

enum class PixelKind {
  Bgr24,   // 3 bytes a pixel, blue first
  Rgb24,   // 3 bytes a pixel, red first
  Grey8,
  Yuyv,    // 4:2:2, Y0 U Y1 V
  Jpeg,    // one compressed picture of `size` bytes
};

// One frame as a source hands it out; the bytes stay valid until the next
// Read or Close.
struct SourceFrame {
  PixelKind kind = PixelKind::Bgr24;
  int width = 0;
  int height = 0;
  size_t stride = 0;      // bytes a row (ignored for Jpeg)
  size_t size = 0;        // bytes in `data`
  bool bottomUp = false;  // rows stored last row first
  const uint8_t* data = nullptr;
  int64_t arrivalNs = 0;  // CLOCK_MONOTONIC
};

// The sensor samples of a frame (raw capture), packed rows, top row first.
struct RawFrame {
  int width = 0;
  int height = 0;
  int bits = 8;              // significant bits a sample; above 8 two bytes a sample
  uint32_t fourcc = 0;       // Bayer pattern or 'YYYY'
  std::vector<uint8_t> data;
  int64_t arrivalNs = 0;
};

enum class ReadResult {
  Frame,    // `frame` holds a new frame
  Timeout,  // nothing within the time-out
  Ended,    // end of file or stream
  Lost,     // the device went away or failed for good
};

class FrameSource {
 public:
  virtual ~FrameSource() = default;

  // Opens the device, file or stream and starts it delivering. S_OK or the
  // code framix_start answers.
  virtual HRESULT Open() = 0;
  // Waits up to `timeout` for the next frame.
  virtual ReadResult Read(SourceFrame* frame, std::chrono::milliseconds timeout) = 0;
  // Stops delivering and releases the device. Idempotent.
  virtual void Close() = 0;
  // Wakes a Read that waits (any thread).
  virtual void Interrupt() {}

  // Sizes offered (UI thread, after Open).
  virtual std::vector<VideoFormatCaps> Capabilities() { return {}; }
  virtual std::vector<VideoFormatCaps> StillCapabilities() { return {}; }
  virtual HRESULT SetSize(uint32_t /*value*/, bool /*still*/) { return E_NOTIMPL; }
  virtual bool StillSize(int* /*width*/, int* /*height*/) { return false; }

  // Stills of their own (SDK cameras): ask for one; when it arrived,
  // TakeStill hands it over once (any thread).
  virtual bool RequestStill() { return false; }
  virtual bool StillReady() { return false; }
  virtual bool TakeStill(std::vector<uint8_t>* bgrBottomUp, int* width, int* height) {
    (void)bgrBottomUp, (void)width, (void)height;
    return false;
  }

  // Raw sensor frames (SDK cameras): switch keeping the latest one on or
  // off, and copy it out (any thread).
  virtual bool HasRaw() { return false; }
  virtual void KeepRaw(bool /*on*/) {}
  virtual bool LatestRaw(RawFrame* /*out*/) { return false; }
  // The sensor samples of the last still TakeStill handed over, while raw
  // frames are kept (any thread).
  virtual bool StillRaw(RawFrame* /*out*/) { return false; }

  // Pause and resume the delivery (cameras pause the device; files the
  // clock). Called on the session's thread.
  virtual void Pause(bool /*paused*/) {}

  // Seekable files: duration and position in 100 ns units; Seek runs on
  // the session's thread.
  virtual bool Seekable() { return false; }
  virtual int64_t Duration() { return 0; }
  virtual int64_t Position() { return 0; }
  virtual bool Seek(int64_t /*position*/) { return false; }
  // An ended file starts again from its beginning (session's thread).
  virtual bool Rewind() { return Seek(0); }

  // Nominal frames per second (0 unknown).
  virtual double FrameRate() { return 0; }
  // The camera object framix_get_interface hands out (any thread).
  virtual void* CameraObject() { return nullptr; }
  // The controls of a video device while it is open (UI thread); null for
  // other sources.
  virtual std::shared_ptr<DeviceControls> Controls() { return nullptr; }
};



}  // namespace framix
