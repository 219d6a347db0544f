#pragma once
// Inside the engine: dark-field correction of a session. A dark field is the
// average of N frames taken with the lens covered; while the correction is
// on it is subtracted (clamped at 0) from every converted frame, so the
// preview, stills taken from frames, recordings, broadcast and live stacking
// all see the corrected picture. The dark field is kept as 24-bit RGB rows
// at the frame size it was taken at; a frame of another size passes
// uncorrected. The sensor samples of raw capture are not corrected.
//
// The session's thread calls Process for every frame; the UI thread the
// rest. Everything is under one lock.
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <vector>

#include "platform/win/hresult.h"

namespace framix {

// The dark-field file is a plain Windows bitmap, so that any image program
// can show it: a 14-byte file header ("BM", file size, pixel offset 54), a
// 40-byte BITMAPINFOHEADER (24 bits, uncompressed, height positive) and the
// rows bottom-up as blue, green, red, each padded to 4 bytes. Reading also
// takes top-down rows and the longer info headers other programs write, but
// only 24 uncompressed bits and exactly the bytes the rows need.
inline constexpr size_t kDarkFileHeader = 54;

struct DarkFrame {
  int width = 0;
  int height = 0;
  uint32_t frames = 0;
  std::vector<uint8_t> rgb;  // width x height x 3
};

// The file's bytes for a dark frame.
std::vector<uint8_t> EncodeDarkFile(const DarkFrame& dark);
// Reads a dark-field file's bytes; S_OK and *out, or a negative code: the
// file is cut, damaged or no bitmap (E_FAIL), or a bitmap of another size
// than width x height or of another pixel format (E_INVALIDARG). A refused
// file leaves *out as it was.
HRESULT DecodeDarkFile(const uint8_t* data, size_t size, int width, int height, DarkFrame* out);

// What a frame did to a running dark-field capture.
struct DarkProgress {
  bool report = false;  // post (done, total)
  uint32_t done = 0;
  uint32_t total = 0;
  bool ended = false;   // then post (done, 0): the capture is over
};

class DarkField {
 public:
  // Session's thread: counts the frame into a running capture (as it came,
  // before any correction) and then, with the correction on and a dark
  // field of this size, subtracts it in place. A frame of another size than
  // the capture started with ends the capture without a dark field.
  DarkProgress Process(uint8_t* rgb, int width, int height);
  // Subtracts the dark field from bottom-up BGR rows padded to 4 bytes (an
  // SDK camera's still) when the correction is on and the sizes match.
  void CorrectDibRows(uint8_t* bgr, int width, int height);

  // UI thread.
  bool On();                 // correction on and a dark field exists
  bool HasDark();
  void Enable(bool on);
  // Starts a capture of `count` (1..99) frames: 1. When one runs, stops it
  // (nothing kept): 0. A count outside 1..99 starts nothing: 0.
  int StartOrStop(int count);
  bool Capturing();
  // Ends a running capture without a dark field (the source ended).
  DarkProgress Cancel();
  // Forgets the dark field, switches the correction off and cancels a
  // running capture; answers the progress to post for that capture.
  DarkProgress Reset();
  // Import refuses a file whose size is not width x height (the session's
  // frame size); a refused file changes nothing.
  HRESULT Import(const std::filesystem::path& path, int width, int height);
  HRESULT Export(const std::filesystem::path& path);

 private:
  DarkProgress CancelLocked();

  std::mutex mutex_;
  bool enabled_ = false;
  DarkFrame dark_;
  // Running capture.
  uint32_t total_ = 0;  // 0: none
  uint32_t done_ = 0;
  int captureWidth_ = 0, captureHeight_ = 0;
  std::vector<uint16_t> sums_;  // 99 x 255 fits
};

}  // namespace framix
