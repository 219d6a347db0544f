#pragma once
// Dark-field correction of one image pipeline: averages a number of 8-bit
// colour frames into a correction image, subtracts it from every later frame
// (saturating at 0) and repairs the pixels the correction image shows to be
// hot. The correction image travels as a 24-bit BMP file.
//
// Threads: frames arrive on the camera's delivery thread (AddFrame, Apply);
// everything else comes from the caller's threads. One lock guards the
// engine; the capture callback is called after the lock is released, with a
// copy of the image, so a callback may call back into the engine and never
// sees an image that is freed under it.
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "platform/win/hresult.h"

// Reports a running capture: after each summed frame (a = frames summed,
// b = frames wanted, image null, width and height 0) and once at its end
// (image = the new correction image, a and width = its width, b and height =
// its height). The image is valid only during the call.
using DfcCallback = void (*)(void* context, int a, int b, const void* image, int width, int height);

// The correction image file: 54-byte header, rows bottom-up in BMP terms,
// row i of the image as file row i, 24 bits a pixel, rows padded to 4 bytes.
inline constexpr size_t kDfcBmpHeader = 54;
// Frames a capture may sum: the 16-bit sums hold this many full-scale values.
inline constexpr int kDfcMaxFrames = 257;
// Largest side the engine accepts (the hot-pixel list holds 16-bit x and y).
inline constexpr int kDfcMaxSide = 65535;

// Stride of a 24-bit BMP row.
inline int64_t DfcBmpStride(int width) { return ((static_cast<int64_t>(width) * 24 + 31) / 32) * 4; }

// The whole file of a width x height correction image (rows of width * 3
// bytes without padding).
std::vector<uint8_t> EncodeDfcBmp(const uint8_t* image, int width, int height);
// Checks a file against the engine's size and reads its rows; false (and
// `image` untouched) for anything that is not a whole 24-bit uncompressed
// bottom-up BMP of exactly width x height.
bool DecodeDfcBmp(const uint8_t* data, size_t size, int width, int height, std::vector<uint8_t>* image);

// The hot pixels of a correction image, as (x, y) pairs in row order.
std::vector<uint16_t> AnalyseDfcImage(const uint8_t* image, int width, int height);

class IDfcBaseImpl {
 public:
  IDfcBaseImpl() = default;
  virtual ~IDfcBaseImpl();
  IDfcBaseImpl(const IDfcBaseImpl&) = delete;
  IDfcBaseImpl& operator=(const IDfcBaseImpl&) = delete;

  // A new size disables correction and drops the image, the sums and a
  // running capture (without a report); the same size changes nothing.
  void SetSize(int width, int height);
  // Starts a capture of 1..kDfcMaxFrames frames: true. A running capture is
  // ended at once instead (reported to the callback given now): false. No
  // valid size, or a frame count outside the range: false, nothing changes.
  bool StartCapture(int frames, DfcCallback callback, void* context);
  // A frame (bytesPerPixel 3 with rows padded to 4 bytes, or 4 without
  // padding; blue, green, red first): 0 when it went into the running
  // capture, 1 when no capture runs or its size is not the engine's.
  int AddFrame(const uint8_t* frame, int bytesPerPixel, int width, int height);
  // Corrects a frame in place while correction is on, an image exists and
  // the size matches; otherwise nothing.
  void Apply(uint8_t* frame, int bytesPerPixel, int width, int height);
  // Takes ownership of a width x height x 3 image made with malloc (freed
  // with free) and takes its size; the enable flag stays. False, and the
  // image not taken, for a null image or a side outside 1..kDfcMaxSide.
  bool SetData(uint8_t* image, int width, int height);
  // Hands the image (made with malloc) and its size to the caller; null when
  // there is none.
  uint8_t* TakeData(int* width, int* height);
  // S_OK after writing the whole file (through a temporary file renamed over
  // the target); E_UNEXPECTED without an image; E_FAIL when the file cannot
  // be written.
  HRESULT ExportBmp(const char* path);
  // S_OK when the file is a correction image of the engine's size, which
  // then replaces the current one; E_FAIL otherwise (nothing changes).
  HRESULT ImportBmp(const char* path);

  void SetEnabled(bool on);
  bool Enabled() const;
  bool HasData() const;
  bool Capturing() const;
  int Width() const;
  int Height() const;
  std::vector<uint16_t> HotPixels() const;
  // A copy of the correction image (empty without one).
  std::vector<uint8_t> Image() const;

 private:
  // A callback call decided under the lock and made after it.
  struct Report {
    DfcCallback callback = nullptr;
    void* context = nullptr;
    bool final = false;
    int a = 0, b = 0;
    std::vector<uint8_t> image;
  };
  void FinishCaptureLocked(Report* report);
  void InstallImageLocked(std::vector<uint8_t> image);
  static void Send(Report& report);

  mutable std::recursive_mutex lock_;
  bool enabled_ = false;
  uint32_t framesWanted_ = 0;
  uint16_t framesSummed_ = 0;
  std::vector<uint16_t> sums_;   // width * height * 3 while a capture runs
  std::vector<uint8_t> image_;   // width * height * 3, empty without an image
  DfcCallback callback_ = nullptr;
  void* context_ = nullptr;
  int width_ = 0;
  int height_ = 0;
  std::vector<uint16_t> hot_;
};
