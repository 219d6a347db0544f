/*
 * Moves pictures between PackedDib memory and the window system's bitmaps, with wxImage in
 * between, whose pixels are packed red, green, blue bytes without row padding. Capturing a window
 * turns its client area into a screen rectangle, copies that part of the screen into a bitmap and
 * converts the bitmap into a new image. Failure travels as a bitmap that is not IsOk() or as a
 * null pointer, and a later step passes on the failure of the one before.
 */
#include "app/process/ui/dib_screen.h"

#include <wx/dcmemory.h>
#include <wx/dcscreen.h>
#include <wx/display.h>
#include <wx/image.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "app/process/engine/dib_access.h"

using cx::process::DibAccess;
using cx::process::GetIndex;
using cx::process::OpenDib;
using cx::process::SetIndex;

namespace {

// The twenty colours of the stock default palette (red, green, blue).
constexpr uint32_t kDefaultPalette[20] = {
    0x000000, 0x800000, 0x008000, 0x808000, 0x000080, 0x800080, 0x008080, 0xC0C0C0, 0xC0DCC0, 0xA6CAF0,
    0xFFFBF0, 0xA0A0A4, 0x808080, 0xFF0000, 0x00FF00, 0xFFFF00, 0x0000FF, 0xFF00FF, 0x00FFFF, 0xFFFFFF};

DibPalette DefaultPalette() {
  std::vector<RGBQUAD> entries;
  // RGBQUAD begins with blue, so the low byte goes first: 0xA6CAF0 becomes blue F0, green CA, red
  // A6.
  for (uint32_t c : kDefaultPalette) entries.push_back(RGBQUAD{uint8_t(c), uint8_t(c >> 8), uint8_t(c >> 16), 0});
  return DibPalette(std::move(entries));
}

}  // namespace

wxBitmap DibCreateSection(const PackedDib* dib) {
  DibAccess a;
  if (!OpenDib(dib, &a) || a.core) return wxBitmap();
  // wxImage takes int sizes, so a larger side must be refused before the casts below.
  if (a.width > size_t(INT32_MAX) || a.height > size_t(INT32_MAX)) return wxBitmap();
  wxImage image(int(a.width), int(a.height), false);
  if (!image.IsOk()) return wxBitmap();
  unsigned char* out = image.GetData();
  for (size_t y = 0; y < a.height; ++y) {
    const uint8_t* row = a.PictureRow(y);
    for (size_t x = 0; x < a.width; ++x, out += 3) {
      if (a.bitCount == 24) {
        // The picture stores blue first and wxImage wants red first, hence the crossed indices.
        out[0] = row[x * 3 + 2];
        out[1] = row[x * 3 + 1];
        out[2] = row[x * 3];
      } else {
        const RGBQUAD q = a.Colour(GetIndex(row, x, a.bitCount));
        out[0] = q.rgbRed;
        out[1] = q.rgbGreen;
        out[2] = q.rgbBlue;
      }
    }
  }
  return wxBitmap(image, 24);
}

wxBitmap CaptureScreenRect(const wxRect& rect) {
  if (rect.IsEmpty()) return wxBitmap();
  wxScreenDC screen;
  const wxSize size = screen.GetSize();
  const int left = std::max(0, rect.GetLeft()), top = std::max(0, rect.GetTop());
  // The right edge comes from the uncut rectangle: x -10 with width 100 gives left 0 and width 90,
  // not 100.
  const int width = std::min(size.x, rect.GetLeft() + rect.GetWidth()) - left;
  const int height = std::min(size.y, rect.GetTop() + rect.GetHeight()) - top;
  if (width <= 0 || height <= 0) return wxBitmap();
  wxBitmap bitmap(width, height, 24);
  if (!bitmap.IsOk()) return wxBitmap();
  wxMemoryDC memory(bitmap);
  memory.Blit(0, 0, width, height, &screen, left, top);
  // Taking the bitmap out of the memory DC ends the drawing, so the caller gets a bitmap no DC
  // still holds.
  memory.SelectObject(wxNullBitmap);
  return bitmap;
}

std::unique_ptr<DibPalette> CreateScreenPalette() {
  // A depth of 8 gives 256 entries, 24 runs into the cap of 256, and 32 wraps to 0 and gives a
  // single entry.
  const int bits = wxDisplayDepth() % 32;
  const size_t entries = std::min<size_t>(size_t(1) << bits, 256);
  return std::make_unique<DibPalette>(std::vector<RGBQUAD>(entries, RGBQUAD{}));
}

PackedDib* CaptureWindowToDib(wxWindow* window) {
  if (!window) return nullptr;
  const wxSize client = window->GetClientSize();
  const wxPoint origin = window->ClientToScreen(wxPoint(0, 0));
  const wxBitmap bitmap = CaptureScreenRect(wxRect(origin, client));
  if (!bitmap.IsOk()) return nullptr;
  const auto palette = CreateScreenPalette();
  return DibFromBitmap(bitmap, palette.get());
}

PackedDib* DibFromBitmap(const wxBitmap& bitmap, const DibPalette* palette) {
  if (!bitmap.IsOk()) return nullptr;
  const wxImage image = bitmap.ConvertToImage();
  if (!image.IsOk()) return nullptr;
  const int depth = bitmap.GetDepth();
  // In-between depths round up to the next indexed format, and whatever is deeper than 8 becomes
  // 24.
  const int bits = depth <= 1 ? 1 : depth <= 4 ? 4 : depth <= 8 ? 8 : 24;
  PackedDib* dib = CreateDib(image.GetWidth(), image.GetHeight(), bits);
  if (!dib) return nullptr;
  DibAccess a;
  OpenDib(dib, &a);
  const DibPalette fallback = DefaultPalette();
  const DibPalette& colours = palette ? *palette : fallback;
  // A palette shorter than the colour table leaves black in the remaining slots; entries beyond
  // the table are dropped.
  for (size_t i = 0; i < a.paletteEntries; ++i) {
    const RGBQUAD q = i < colours.size() ? colours[i] : RGBQUAD{};
    a.SetColour(i, q.rgbBlue, q.rgbGreen, q.rgbRed);
  }
  // Indices past the palette's length would name black entries: the nearest
  // colour is looked up among the entries the table really holds.
  const unsigned char* in = image.GetData();
  for (size_t y = 0; y < a.height; ++y) {
    uint8_t* row = a.PictureRow(y);
    for (size_t x = 0; x < a.width; ++x, in += 3) {
      if (bits == 24) {
        row[x * 3] = in[2];
        row[x * 3 + 1] = in[1];
        row[x * 3 + 2] = in[0];
      } else {
        uint32_t index = colours.NearestIndex(in[0], in[1], in[2]);
        if (index >= a.paletteEntries) index = 0;
        SetIndex(row, x, bits, index);
      }
    }
  }
  dib->biSizeImage = uint32_t(a.PixelBytes());
  return dib;
}
