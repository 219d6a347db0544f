/*
 * Draws a packed DIB by resampling its visible part into a wxImage, and stamps text into a DIB
 * through a black and white mask. DrawDib has MakeReader choose how pixels are decoded, NearestMap
 * work out the source columns and rows, and PixelReader fetch one pixel at a time, so the source
 * is not converted as a whole. BeginTextStamp must come before StampText, which does nothing
 * without a target in its context. The context only borrows that target, so the image has to
 * outlive the stamping.
 */
#include "app/view/ui/dib_draw.h"

#include <wx/bitmap.h>
#include <wx/clipbrd.h>
#include <wx/dataobj.h>
#include <wx/dcmemory.h>
#include <wx/image.h>
#include <wx/settings.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

constexpr uint32_t kInfoHeader = sizeof(BITMAPINFOHEADER);

// One colour channel of a masked 16- or 32-bit pixel, scaled to 8 bits.
struct MaskChannel {
  uint32_t mask = 0;
  unsigned shift = 0, width = 0;
  // The shift is the position of the lowest set bit and the width is the run of ones from there:
  // 0x03E0 gives 5 and 5. A zero mask must leave early, as the search for a set bit would not end.
  explicit MaskChannel(uint32_t m = 0) : mask(m) {
    if (!m) return;
    while (!((m >> shift) & 1)) ++shift;
    for (uint32_t v = m >> shift; v & 1; v >>= 1) ++width;
  }
  uint8_t Get(uint32_t v) const {
    if (!width) return 0;
    const uint32_t c = (v & mask) >> shift;
    // Wide channels keep their top 8 bits; narrower ones are scaled with rounding so that full
    // intensity reaches 255. With 5 bits, 31 gives 255 and 16 gives (4080 + 15) / 31 = 132.
    if (width >= 8) return uint8_t(c >> (width - 8));
    const uint32_t maxv = (1u << width) - 1;
    return uint8_t((c * 255 + maxv / 2) / maxv);
  }
};

// Reads RGB of pixel x of a row, for every bit count DrawDib accepts.
struct PixelReader {
  int bits = 0;
  const RGBQUAD* table = nullptr;
  MaskChannel r, g, b;
  bool masked = false;

  void Read(const uint8_t* row, int64_t x, uint8_t* rgb) const {
    switch (bits) {
      case 1: case 4: case 8: {
        const int perByte = 8 / bits;
        // The leftmost pixel sits in the highest bits of its byte: at 4 bits, x = 2 is the upper
        // half of byte 1 (shift 4) and x = 3 the lower half (shift 0).
        const int shift = (perByte - 1 - int(x % perByte)) * bits;
        const unsigned v = (row[x / perByte] >> shift) & ((1u << bits) - 1);
        rgb[0] = table[v].rgbRed;
        rgb[1] = table[v].rgbGreen;
        rgb[2] = table[v].rgbBlue;
        return;
      }
      case 16: {
        const uint32_t v = uint32_t(row[2 * x]) | (uint32_t(row[2 * x + 1]) << 8);
        rgb[0] = r.Get(v);
        rgb[1] = g.Get(v);
        rgb[2] = b.Get(v);
        return;
      }
      case 24:
        // DIB pixels are stored blue first, while wxImage wants red first.
        rgb[0] = row[3 * x + 2];
        rgb[1] = row[3 * x + 1];
        rgb[2] = row[3 * x];
        return;
      case 32: {
        if (masked) {
          uint32_t v;
          std::memcpy(&v, row + 4 * x, 4);
          rgb[0] = r.Get(v);
          rgb[1] = g.Get(v);
          rgb[2] = b.Get(v);
        } else {
          rgb[0] = row[4 * x + 2];
          rgb[1] = row[4 * x + 1];
          rgb[2] = row[4 * x];
        }
        return;
      }
      default: rgb[0] = rgb[1] = rgb[2] = 0;
    }
  }
};

bool MakeReader(const PackedDib* dib, PixelReader& reader) {
  reader.bits = dib->biBitCount;
  const auto* base = reinterpret_cast<const uint8_t*>(dib);
  switch (reader.bits) {
    case 1: case 4: case 8:
      if (dib->biCompression != BI_RGB) return false;
      // The colour table starts right behind the header, so biSize has to be right before this
      // pointer is used.
      reader.table = reinterpret_cast<const RGBQUAD*>(base + dib->biSize);
      return true;
    case 24: return dib->biCompression == BI_RGB;
    case 16: case 32: {
      // The 5-5-5 layout holds for 16 bits unless the block brings its own masks, which stand
      // directly behind the header.
      uint32_t m[3] = {0x7C00, 0x03E0, 0x001F};
      if (reader.bits == 32) {
        m[0] = 0xFF0000;
        m[1] = 0xFF00;
        m[2] = 0xFF;
      }
      if (dib->biCompression == BI_BITFIELDS) {
        std::memcpy(m, base + dib->biSize, sizeof m);
        reader.masked = true;
      } else if (dib->biCompression != BI_RGB) {
        return false;
      }
      // Only the 32-bit case of Read looks at this flag; without it the colour bytes are taken
      // directly and the fourth is ignored.
      reader.masked = reader.masked || reader.bits == 16;
      reader.r = MaskChannel(m[0]);
      reader.g = MaskChannel(m[1]);
      reader.b = MaskChannel(m[2]);
      return true;
    }
    default: return false;
  }
}

// Nearest source index of each destination pixel: the source pixel under
// the destination pixel's centre.
std::vector<int64_t> NearestMap(int64_t destStart, int64_t visibleStart, int64_t visibleCount, int64_t destSize,
                                int64_t srcSize, bool mirror) {
  std::vector<int64_t> map(static_cast<size_t>(visibleCount));
  for (int64_t i = 0; i < visibleCount; ++i) {
    int64_t u = visibleStart + i - destStart;
    if (mirror) u = destSize - 1 - u;
    // Doubling both sides keeps the half-pixel centre in integers. Stretching 2 source pixels over
    // 4 gives 0, 0, 1, 1. As u stays below destSize, the result stays below srcSize.
    map[size_t(i)] = ((2 * u + 1) * srcSize) / (2 * destSize);
  }
  return map;
}

}  // namespace

int DrawDib(const PackedDib* image, wxDC& dc, const RECT* dest, const RECT* src) {
  if (!image || !dest || !src || !dc.IsOk()) return 0;
  if (image->biSize != kInfoHeader || image->biWidth <= 0 || image->biHeight == 0) return 0;
  const int64_t width = image->biWidth;
  const bool topDown = image->biHeight < 0;
  // Widened before negating, because the lowest 32-bit height has no positive counterpart in 32
  // bits.
  const int64_t rows = topDown ? -int64_t(image->biHeight) : image->biHeight;
  if (uint64_t(width) * uint64_t(rows) > kMaxDibPixels) return 0;
  PixelReader reader;
  if (!MakeReader(image, reader)) return 0;

  int64_t dl = dest->left, dt = dest->top;
  int64_t dw = int64_t(dest->right) - dest->left, dh = int64_t(dest->bottom) - dest->top;
  const int64_t sl = src->left, st = src->top;
  const int64_t sw = int64_t(src->right) - src->left, sh = int64_t(src->bottom) - src->top;
  if (dw == 0 || dh == 0 || sw <= 0 || sh <= 0) return 0;
  const bool mirrorX = dw < 0, mirrorY = dh < 0;
  // Turns a negative extent into a normal rectangle and leaves the flip to NearestMap: left 100
  // and right 40 become left 40, width 60.
  if (mirrorX) {
    dl += dw;
    dw = -dw;
  }
  if (mirrorY) {
    dt += dh;
    dh = -dh;
  }

  // Only what the DC can show is built.
  wxCoord cx = 0, cy = 0, cw = 0, ch = 0;
  dc.GetClippingBox(&cx, &cy, &cw, &ch);
  const int64_t vl = std::max<int64_t>(dl, cx), vt = std::max<int64_t>(dt, cy);
  const int64_t vr = std::min<int64_t>(dl + dw, int64_t(cx) + cw), vb = std::min<int64_t>(dt + dh, int64_t(cy) + ch);
  // Nothing visible is not a failure, so the result is the same as after drawing.
  if (vr <= vl || vb <= vt) return int(sh);
  const int64_t vw = vr - vl, vh = vb - vt;

  // The maps count from the full destination, not the visible part, so a partial repaint picks the
  // same source pixels as a complete one.
  const std::vector<int64_t> colMap = NearestMap(dl, vl, vw, dw, sw, mirrorX);
  const std::vector<int64_t> rowMap = NearestMap(dt, vt, vh, dh, sh, mirrorY);

  // The buffer is left uncleared; the loops below write every pixel, black where the source
  // rectangle leaves the image.
  wxImage picture(int(vw), int(vh), false);
  if (!picture.IsOk()) return 0;
  unsigned char* out = picture.GetData();
  const uint64_t stride = DibStride(width, image->biBitCount);
  const uint8_t* bits = DibBits(image);
  for (int64_t v = 0; v < vh; ++v) {
    // Row v of the source rectangle counted from its top; the rectangle's
    // y is counted from the first stored row.
    const int64_t k = rowMap[size_t(v)];
    // In a bottom-up image the rectangle's top line is its last stored row: with st = 0 and sh =
    // 100, k = 0 reads row 99.
    const int64_t storageRow = topDown ? st + k : st + sh - 1 - k;
    unsigned char* o = out + v * vw * 3;
    if (storageRow < 0 || storageRow >= rows) {
      std::memset(o, 0, size_t(vw) * 3);
      continue;
    }
    const uint8_t* row = bits + uint64_t(storageRow) * stride;
    for (int64_t u = 0; u < vw; ++u) {
      const int64_t sx = sl + colMap[size_t(u)];
      if (sx < 0 || sx >= width) {
        o[3 * u] = o[3 * u + 1] = o[3 * u + 2] = 0;
      } else {
        reader.Read(row, sx, o + 3 * u);
      }
    }
  }
  dc.DrawBitmap(wxBitmap(picture), wxCoord(vl), wxCoord(vt), false);
  return int(sh);
}

void CopyTextToClipboard(const wxString& text, wxWindow* owner) {
  (void)owner;  // wx's clipboard has no owner window
  wxClipboardLocker lock;
  if (!lock) return;
  // The clipboard takes ownership of the data object, so it is not deleted here.
  wxTheClipboard->SetData(new wxTextDataObject(text));
}

TextStampContext* BeginTextStamp(TextStampContext* context, PackedDib* target) {
  if (!context) return nullptr;
  *context = TextStampContext{};
  context->target = target;
  context->font = wxSystemSettings::GetFont(wxSYS_DEFAULT_GUI_FONT);
  return context;
}

void StampText(TextStampContext* context, const wxString& text, int x, int y, COLORREF colour, int invert) {
  if (!context || !context->target || text.empty()) return;
  // One line, no mnemonic processing.
  wxString line = text;
  line.Replace("\r", " ");
  line.Replace("\n", " ");

  // Measuring needs a DC with a bitmap selected; one pixel is enough, since the canvas size is not
  // known until the text is measured.
  wxBitmap probe(1, 1, 24);
  wxMemoryDC dc(probe);
  if (context->font.IsOk()) dc.SetFont(context->font);
  wxCoord w = 0, h = 0;
  dc.GetTextExtent(line, &w, &h);
  dc.SelectObject(wxNullBitmap);
  if (w <= 0 || h <= 0) return;

  // White text on black. The toolkit smooths glyph edges and offers no
  // per-context switch to turn that off, so the rendering is cut at half
  // intensity: what results is the hard-edged text a non-antialiased font
  // would give, and only those pixels reach full white (ink).
  wxBitmap canvas(w, h, 24);
  if (!canvas.IsOk()) return;
  dc.SelectObject(canvas);
  dc.SetBackground(*wxBLACK_BRUSH);
  dc.Clear();
  if (context->font.IsOk()) dc.SetFont(context->font);
  dc.SetTextForeground(*wxWHITE);
  dc.SetBackgroundMode(wxBRUSHSTYLE_TRANSPARENT);
  dc.DrawText(line, 0, 0);
  // The canvas is released from the DC before its pixels are read.
  dc.SelectObject(wxNullBitmap);

  // To a mask laid out like a bottom-up 24-bit DIB.
  const wxImage img = canvas.ConvertToImage();
  const uint64_t stride = DibStride(w, 24);
  std::vector<uint8_t> mask(size_t(stride * uint64_t(h)), 0);
  const unsigned char* rgb = img.GetData();
  for (int r = 0; r < h; ++r) {
    const unsigned char* s = rgb + size_t(h - 1 - r) * size_t(w) * 3;
    uint8_t* d = mask.data() + size_t(r) * stride;
    for (int c = 0; c < w; ++c) {
      // The brightest of the three channels decides, so tinted edge pixels count too: 128 becomes
      // ink, 127 does not.
      const unsigned char level = std::max({s[3 * c], s[3 * c + 1], s[3 * c + 2]});
      const uint8_t v = level >= 128 ? 255 : 0;
      d[3 * c] = d[3 * c + 1] = d[3 * c + 2] = v;
    }
  }
  BlendTextMask(context->target, mask.data(), w, h, x, y, colour, invert);
}
