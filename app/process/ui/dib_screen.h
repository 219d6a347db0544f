#pragma once
// The image operations that need the screen or bitmaps of the window system:
// a bitmap holding an image, a copy of a rectangle of the screen, the capture
// of a window's client area as a new image, and the conversion of a bitmap
// back to a PackedDib. UI thread only.
#include <wx/bitmap.h>
#include <wx/gdicmn.h>
#include <wx/window.h>

#include <memory>

#include "app/process/engine/dib_basic.h"
#include "platform/win/dib.h"

// A bitmap showing the image (info header, 1, 4, 8 or 24 bits; indexed
// pixels through their colour table). Not IsOk() when the image cannot be
// read or the bitmap cannot be made.
wxBitmap DibCreateSection(const PackedDib* dib);

// The window's client area as it stands on the screen, as a new 24-bit image
// (malloc'd; the caller frees it). Only the part on the screen is taken; null
// for a null window, an empty client area or a window off the screen.
PackedDib* CaptureWindowToDib(wxWindow* window);

// A copy of the screen rectangle (screen coordinates; right and bottom
// exclusive), cut to the screen. Not IsOk() when nothing of it is on the
// screen.
wxBitmap CaptureScreenRect(const wxRect& rect);

// The screen's system palette: 2^(bits per pixel mod 32) entries, at most
// 256 (a true-colour screen has no palette to copy; its entries are black).
std::unique_ptr<DibPalette> CreateScreenPalette();

// A new image (40-byte info header, bottom-up rows) of the bitmap: 24 bits
// for a bitmap deeper than 8 bits, else 1, 4 or 8 bits with the palette's
// colours (null palette: the stock default palette) and each pixel the index
// of its nearest colour. Null for a bitmap that is not IsOk() or no memory.
PackedDib* DibFromBitmap(const wxBitmap& bitmap, const DibPalette* palette);
