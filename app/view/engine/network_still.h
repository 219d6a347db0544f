#pragma once
// A network camera's still as its SDK hands it over: the pixel bytes and the
// bitmap header that came with them. No wx here.
#include <cstdint>

#include "platform/win/dib.h"

// The heap block posted with WM_CAPTURED_FRAME: copies of the bytes and the
// header, all three freed by the receiver (FreeCapturedFrame).
struct CapturedFrameBlock {
  void* bytes = nullptr;
  uint64_t size = 0;
  BITMAPINFOHEADER* header = nullptr;
};

// Copies what the network camera's callback got into a new block; null when
// memory runs out. Any thread.
CapturedFrameBlock* MakeCapturedFrame(const void* bytes, uint64_t size, const BITMAPINFOHEADER* header);
void FreeCapturedFrame(CapturedFrameBlock* block);

// An uncompressed still as an application image: the header followed by
// the bytes, accepted only when the bytes hold every row the header
// announces (stride x height, and the colour table of indexed pictures).
// Null for a compressed still or a short or malformed one.
PackedDib* DibFromUncompressedStill(const BITMAPINFOHEADER& header, const void* bytes, uint64_t size);

// The four characters a network camera puts in biCompression for a JPEG
// payload (first letter in the lowest byte).
inline constexpr uint32_t kStillJpeg = 0x4745504Au;  // "JPEG"

// A network camera's still as an application image, by the header's
// compression: none -> DibFromUncompressedStill; "JPEG" -> the payload
// decoded, accepted only when the picture has the width and height the
// header announces (when it announces any) and the payload holds the bytes
// the header counts; anything else -> null (the still is dropped).
PackedDib* DibFromNetworkStill(const BITMAPINFOHEADER& header, const void* bytes, uint64_t size);
