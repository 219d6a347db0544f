#pragma once
// Pictures on the clipboard: the device-independent bitmap format ("image/bmp",
// a BMP file or a bare DIB block) beside the toolkit's own bitmaps, and the
// DIB block of an image. UI thread only.
#include <wx/image.h>

#include <cstdint>
#include <vector>

inline constexpr const char* kClipboardDibFormat = "image/bmp";

// Whether the clipboard holds a picture of either kind.
bool ClipboardHasPicture();

// A 24-bit bottom-up DIB block of an image (transparency is dropped); empty
// for an image without pixels.
std::vector<uint8_t> DibBlockFromImage(const wxImage& image);
