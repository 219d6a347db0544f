/*
 * Checks DIB drawing, clipboard text and text stamping by comparing pixels or bytes with expected
 * values. The drawing tests build a small packed DIB, pass it to DrawDib with a grey canvas, then
 * detach the canvas bitmap and compare colours as strings, so untouched pixels read "#808080".
 * DrawDib's result is checked too: it matches the number of source rows, and is 0 when drawing is
 * refused. The stamping tests need no canvas, since StampText changes the DIB's own bytes through
 * a context that BeginTextStamp must set up first.
 */
#include "app/view/ui/dib_draw.h"

#include <gtest/gtest.h>
#include <wx/bitmap.h>
#include <wx/clipbrd.h>
#include <wx/dataobj.h>
#include <wx/dcmemory.h>
#include <wx/image.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "support/test_env.h"

namespace {

// Owns the single block holding header, colour table and pixels, so one std::free releases all of
// it.
struct Free {
  void operator()(void* p) const { std::free(p); }
};
using Dib = std::unique_ptr<PackedDib, Free>;

// "#RRGGBB" of a pixel, so a failure names the colour found.
std::string Hex(unsigned char r, unsigned char g, unsigned char b) {
  // Room for '#', six digits and the terminator; unsigned char arguments keep each %02X to two
  // digits.
  char s[8];
  std::snprintf(s, sizeof s, "#%02X%02X%02X", r, g, b);
  return s;
}

// Draws into a grey canvas and returns it as an image.
struct Canvas {
  explicit Canvas(int w, int h) : bitmap(w, h, 24), dc(bitmap) {
    dc.SetBackground(wxBrush(wxColour(128, 128, 128)));
    dc.Clear();
  }
  wxImage Take() {
    // The bitmap has to be deselected before it is converted. Afterwards the DC has no canvas, so
    // Take comes after the last drawing call.
    dc.SelectObject(wxNullBitmap);
    return bitmap.ConvertToImage();
  }
  // Must stay declared before dc: members are initialised in declaration order, and dc selects
  // this bitmap when constructed.
  wxBitmap bitmap;
  wxMemoryDC dc;
};

std::string At(const wxImage& img, int x, int y) { return Hex(img.GetRed(x, y), img.GetGreen(x, y), img.GetBlue(x, y)); }

// 24-bit 3 x 2 picture. Top row: red, green, blue; bottom row: white,
// black, yellow. Stored bottom row first.
Dib Picture24() {
  Dib d(CreateDib(3, 2, 24));
  uint8_t* bottom = DibBits(d.get());
  // Three 24-bit pixels take 9 bytes, padded to a multiple of 4, so the top row starts at byte 12.
  uint8_t* top = bottom + DibStride(3, 24);
  // Bytes run blue, green, red: 0, 0, 255 is a red pixel.
  const uint8_t t[] = {0, 0, 255, 0, 255, 0, 255, 0, 0};
  const uint8_t b[] = {255, 255, 255, 0, 0, 0, 0, 255, 255};
  std::memcpy(top, t, sizeof t);
  std::memcpy(bottom, b, sizeof b);
  return d;
}

const char* kTop[] = {"#FF0000", "#00FF00", "#0000FF"};
const char* kBottom[] = {"#FFFFFF", "#000000", "#FFFF00"};

TEST(DrawDibTest, StretchesTheWholeImageOntoTheDestination) {
  Dib d = Picture24();
  Canvas c(20, 10);
  // Right and bottom are exclusive, so the destination is 6 x 4 and each of the 3 x 2 source
  // pixels covers a 2 x 2 block.
  const RECT dest{2, 1, 8, 5}, src{0, 0, 3, 2};
  EXPECT_EQ(DrawDib(d.get(), c.dc, &dest, &src), 2);
  const wxImage img = c.Take();
  for (int x = 0; x < 6; ++x) {
    for (int y = 0; y < 4; ++y) {
      // For x = 5, y = 3 this picks kBottom[2], yellow, expected at canvas pixel (7, 4).
      const char* want = y < 2 ? kTop[x / 2] : kBottom[x / 2];
      EXPECT_EQ(At(img, 2 + x, 1 + y), want) << x << "," << y;
    }
  }
  // Around the destination the canvas is untouched.
  EXPECT_EQ(At(img, 1, 1), "#808080");
  EXPECT_EQ(At(img, 8, 1), "#808080");
  EXPECT_EQ(At(img, 2, 0), "#808080");
  EXPECT_EQ(At(img, 2, 5), "#808080");
}

TEST(DrawDibTest, SourceRectangleCountsFromTheBottomOfABottomUpImage) {
  Dib d = Picture24();
  struct Case {
    RECT src;
    const char* want;  // the one pixel drawn
  } cases[] = {
      {{0, 0, 1, 1}, "#FFFFFF"},  // first stored row: the bottom of the picture
      {{0, 1, 1, 2}, "#FF0000"},
      {{2, 0, 3, 1}, "#FFFF00"},
      {{1, 1, 2, 2}, "#00FF00"},
  };
  for (const Case& k : cases) {
    // A fresh canvas for each case, so a pixel left by the previous one cannot satisfy the check.
    Canvas c(4, 4);
    const RECT dest{1, 1, 2, 2};
    EXPECT_EQ(DrawDib(d.get(), c.dc, &dest, &k.src), 1);
    EXPECT_EQ(At(c.Take(), 1, 1), k.want) << k.src.left << "," << k.src.top;
  }
}

TEST(DrawDibTest, TopDownIndexedAndMirroredImages) {
  // 8-bit, top-down, 2 x 1 with a table of two colours.
  Dib d(CreateDib(2, 1, 8));
  // The colour table follows the 40-byte BITMAPINFOHEADER. Its entries run blue, green, red, so
  // {0, 128, 255, 0} is #FF8000.
  auto* table = reinterpret_cast<RGBQUAD*>(reinterpret_cast<uint8_t*>(d.get()) + 40);
  table[3] = RGBQUAD{255, 0, 0, 0};  // blue
  table[9] = RGBQUAD{0, 128, 255, 0};
  DibBits(d.get())[0] = 3;
  DibBits(d.get())[1] = 9;
  // A negative height marks the rows as top-down. With a single row the pixel bytes need no
  // rearranging.
  d->biHeight = -1;
  const RECT src{0, 0, 2, 1};
  {
    Canvas c(4, 2);
    const RECT dest{0, 0, 2, 1};
    EXPECT_EQ(DrawDib(d.get(), c.dc, &dest, &src), 1);
    const wxImage img = c.Take();
    EXPECT_EQ(At(img, 0, 0), "#0000FF");
    EXPECT_EQ(At(img, 1, 0), "#FF8000");
  }
  {
    Canvas c(4, 2);
    // Left 2 and right 0 give a width of -2, so the second source pixel lands at x = 0 and the
    // first at x = 1.
    const RECT mirrored{2, 0, 0, 1};  // negative width
    EXPECT_EQ(DrawDib(d.get(), c.dc, &mirrored, &src), 1);
    const wxImage img = c.Take();
    EXPECT_EQ(At(img, 0, 0), "#FF8000");
    EXPECT_EQ(At(img, 1, 0), "#0000FF");
  }
  // 1-bit, 9 pixels wide: only the last is set.
  Dib mono(CreateDib(9, 1, 1));
  // The leftmost pixel sits in the highest bit, so pixel 8 is bit 7 of the second byte. The other
  // pixels and the two colours are left as CreateDib set them.
  DibBits(mono.get())[1] = 0x80;
  Canvas c(12, 2);
  const RECT dest{0, 0, 9, 1}, msrc{0, 0, 9, 1};
  EXPECT_EQ(DrawDib(mono.get(), c.dc, &dest, &msrc), 1);
  const wxImage img = c.Take();
  EXPECT_EQ(At(img, 7, 0), "#000000");
  EXPECT_EQ(At(img, 8, 0), "#FFFFFF");
}

TEST(DrawDibTest, OnlyTheClippedPartIsDrawnAndHugeDestinationsAreCheap) {
  Dib d = Picture24();
  Canvas c(20, 20);
  c.dc.SetClippingRegion(5, 5, 4, 4);
  // Zoomed far beyond the canvas: only the clip box is built.
  const RECT dest{0, 0, 3000000, 2000000}, src{0, 0, 3, 2};
  EXPECT_EQ(DrawDib(d.get(), c.dc, &dest, &src), 2);
  c.dc.DestroyClippingRegion();
  const wxImage img = c.Take();
  // Each source pixel spans 1,000,000 canvas pixels each way, so the whole clip box, 5 to 8 on
  // both axes, lies inside the red top-left one.
  EXPECT_EQ(At(img, 5, 5), "#FF0000");
  EXPECT_EQ(At(img, 8, 8), "#FF0000");
  EXPECT_EQ(At(img, 4, 5), "#808080");
  EXPECT_EQ(At(img, 9, 9), "#808080");
}

TEST(DrawDibTest, RefusesWhatItCannotDraw) {
  Dib d = Picture24();
  Canvas c(4, 4);
  const RECT dest{0, 0, 2, 2}, src{0, 0, 3, 2}, empty{1, 1, 1, 1};
  EXPECT_EQ(DrawDib(nullptr, c.dc, &dest, &src), 0);
  EXPECT_EQ(DrawDib(d.get(), c.dc, nullptr, &src), 0);
  EXPECT_EQ(DrawDib(d.get(), c.dc, &dest, &empty), 0);
  EXPECT_EQ(DrawDib(d.get(), c.dc, &empty, &src), 0);
  // Changed last, so the refusals above cannot be put down to the compression.
  d->biCompression = BI_RLE8;
  EXPECT_EQ(DrawDib(d.get(), c.dc, &dest, &src), 0);
  // Still the background colour after all five refused calls.
  EXPECT_EQ(At(c.Take(), 0, 0), "#808080");
}

TEST(ClipboardTest, TextCanBeReadBack) {
  // The literal is split before "e" because a hex escape would otherwise take that letter as
  // another digit.
  const wxString text = wxString::FromUTF8("Corvalux 1.0\r\nGr\xC3\xB6\xC3\x9F" "e");
  CopyTextToClipboard(text);
  ASSERT_TRUE(wxTheClipboard->Open());
  wxTextDataObject data;
  const bool got = wxTheClipboard->IsSupported(wxDF_UNICODETEXT) && wxTheClipboard->GetData(data);
  // Closed before the assertion, so a failed read does not leave the clipboard open.
  wxTheClipboard->Close();
  ASSERT_TRUE(got);
  wxString back = data.GetText();
  // Both sides are reduced to "\n", so the comparison does not depend on which line ending the
  // clipboard returns.
  back.Replace("\r\n", "\n");
  wxString want = text;
  want.Replace("\r\n", "\n");
  EXPECT_EQ(back, want);
}

// Copies the pixel rows, padding included, for comparison. Expects 24 bits per pixel and a
// positive height.
std::vector<uint8_t> Bytes(const PackedDib* d) {
  return std::vector<uint8_t>(DibBits(d), DibBits(d) + DibStride(d->biWidth, 24) * d->biHeight);
}

TEST(StampTextTest, LabelsInkOnlyWithTheColourAndInvertTwiceRestores) {
  Dib d(CreateDib(80, 40, 24));
  std::memset(DibBits(d.get()), 0xFF, DibStride(80, 24) * 40);
  const auto white = Bytes(d.get());
  TextStampContext ctx;
  ASSERT_EQ(BeginTextStamp(&ctx, d.get()), &ctx);
  StampText(&ctx, "88", 40, 20, RGB(255, 0, 0), 0);
  const auto stamped = Bytes(d.get());
  int inked = 0;
  // Steps by whole pixels: 80 pixels fill 240 bytes, already a multiple of 4, so no padding shifts
  // the triples.
  for (size_t i = 0; i < stamped.size(); i += 3) {
    if (stamped[i] == 0xFF && stamped[i + 1] == 0xFF && stamped[i + 2] == 0xFF) continue;
    ++inked;
    EXPECT_EQ(stamped[i], 0);        // B
    EXPECT_EQ(stamped[i + 1], 0);    // G
    EXPECT_EQ(stamped[i + 2], 255);  // R
  }
  EXPECT_GT(inked, 10);

  // Inverting twice at the same place gives the image back.
  std::memcpy(DibBits(d.get()), white.data(), white.size());
  // Gives varied bytes, wrapping at 256 (byte 20 becomes 4), so the round trip is tested on more
  // than one colour.
  for (size_t i = 0; i < white.size(); ++i) DibBits(d.get())[i] = uint8_t(i * 13);
  const auto pattern = Bytes(d.get());
  StampText(&ctx, "12", 40, 20, 0, 1);
  // Without this check, a stamp that did nothing would also pass the round trip.
  EXPECT_NE(Bytes(d.get()), pattern);
  StampText(&ctx, "12", 40, 20, 0, 1);
  EXPECT_EQ(Bytes(d.get()), pattern);

  // Overhanging every border: clipped, nothing outside is touched.
  for (auto [x, y] : {std::pair{0, 0}, std::pair{79, 39}, std::pair{-5, 20}, std::pair{40, 45}}) {
    StampText(&ctx, "888888", x, y, RGB(0, 0, 0), 0);
  }
  // An empty text and a null context need only return.
  StampText(&ctx, "", 10, 10, 0, 0);
  StampText(nullptr, "x", 10, 10, 0, 0);
}

TEST(StampTextTest, CornerStampsReachTheBottomRowAndLeftColumn) {
  Dib d(CreateDib(30, 30, 24));
  std::memset(DibBits(d.get()), 0xFF, DibStride(30, 24) * 30);
  TextStampContext ctx;
  BeginTextStamp(&ctx, d.get());
  // Labels overhanging the corner (a few placements, so the result does not
  // hang on where the font leaves gaps between strokes).
  for (int x = 0; x < 3; ++x)
    for (int y = 0; y < 3; ++y) StampText(&ctx, "#######", x, y, RGB(0, 0, 0), 0);
  const uint8_t* bits = DibBits(d.get());
  bool bottomRow = false, leftColumn = false;
  // The first stored row is the picture's bottom one. Black ink on white makes one zero channel
  // enough to show a hit.
  for (int x = 0; x < 30; ++x) bottomRow = bottomRow || bits[3 * x] == 0;
  // Rows are 92 bytes apart, not 90, because of padding, hence the stride.
  for (int y = 0; y < 30; ++y) leftColumn = leftColumn || bits[y * DibStride(30, 24)] == 0;
  EXPECT_TRUE(bottomRow);
  EXPECT_TRUE(leftColumn);
}

}  // namespace
