// The picture handed to other programs: what it offers, that its bytes are
// the picture's, and that it encodes nothing until a program asks, under
// Xvfb through the toolkit's real clipboard.
#include "app/controls/picture_data.h"

#include <gtest/gtest.h>
#include <wx/clipbrd.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "platform/win/dib.h"
#include "support/png_encodes.h"

namespace {

using DibPtr = std::unique_ptr<PackedDib, decltype(&std::free)>;

constexpr int kW = 5, kH = 3;

// The colour of picture pixel (x, y), y from the top.
struct Rgb {
  uint8_t r, g, b;
};
Rgb Expected(int bits, int x, int y) {
  if (bits == 8) {
    const uint8_t grey = uint8_t(x * 40 + y * 9);
    return {grey, grey, grey};
  }
  return {uint8_t(x * 50), uint8_t(y * 70 + 5), 0x40};
}

// A bottom-up picture of kW x kH pixels in the given bit count with the
// colours of Expected (8 bits: a grey ramp palette).
DibPtr Picture(int bits) {
  DibPtr dib(CreateDib(kW, kH, bits), &std::free);
  if (!dib) return dib;
  const uint64_t stride = DibStride(kW, bits);
  for (int y = 0; y < kH; ++y) {
    uint8_t* row = DibBits(dib.get()) + uint64_t(kH - 1 - y) * stride;
    for (int x = 0; x < kW; ++x) {
      const Rgb c = Expected(bits, x, y);
      if (bits == 8) {
        row[x] = c.r;
      } else if (bits == 24) {
        row[3 * x] = c.b, row[3 * x + 1] = c.g, row[3 * x + 2] = c.r;
      } else {
        // 16-bit samples: the colour in the high byte, noise in the low one.
        const uint16_t s[3] = {uint16_t(c.b << 8 | 0x7F), uint16_t(c.g << 8 | 0x11), uint16_t(c.r << 8 | 0xEE)};
        std::memcpy(row + 6 * x, s, sizeof s);
      }
    }
  }
  return dib;
}

void ExpectPixels(const wxImage& image, int bits) {
  ASSERT_TRUE(image.IsOk());
  ASSERT_EQ(image.GetWidth(), kW);
  ASSERT_EQ(image.GetHeight(), kH);
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) {
      const Rgb c = Expected(bits, x, y);
      EXPECT_EQ(image.GetRed(x, y), c.r) << x << "," << y;
      EXPECT_EQ(image.GetGreen(x, y), c.g) << x << "," << y;
      EXPECT_EQ(image.GetBlue(x, y), c.b) << x << "," << y;
    }
}

// The BMP file a block becomes: its 14-byte header, then the block as it is.
void ExpectBmpFile(const std::vector<uint8_t>& file, const void* dib, uint64_t size) {
  ASSERT_EQ(file.size(), sizeof(BITMAPFILEHEADER) + size);
  BITMAPFILEHEADER fh;
  std::memcpy(&fh, file.data(), sizeof fh);
  EXPECT_EQ(fh.bfType, 0x4D42);
  EXPECT_EQ(uint32_t{fh.bfSize}, file.size());
  EXPECT_EQ(uint32_t{fh.bfOffBits}, sizeof fh + DibPixelOffset(dib));
  EXPECT_EQ(std::memcmp(file.data() + sizeof fh, dib, size_t(size)), 0);
}

// The formats as another program names them.
wxDataFormat Bmp() { return wxDataFormat("image/bmp"); }
wxDataFormat Png() { return wxDataFormat("image/png"); }

// Every kind of picture the program hands over, also from an address that
// is not aligned (an undo state, a BMP file's block): BMP as it is, PNG with
// its colours, and no PNG made before it is asked for, then made once.
TEST(PictureDataTest, OffersEachPictureAsBmpAndPngWrittenWhenAsked) {
  cxtest::PngEncodeCounter encodes;
  const struct {
    int bits;
    size_t offset;
  } cases[] = {{24, 0}, {24, 1}, {48, 0}, {48, 3}, {8, 0}, {8, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.bits << " bits at +" << c.offset);
    DibPtr dib = Picture(c.bits);
    ASSERT_NE(dib, nullptr);
    const uint64_t size = DibBlockSize(dib.get());
    std::vector<uint8_t> storage(size + c.offset);
    uint8_t* at = storage.data() + c.offset;
    std::memcpy(at, dib.get(), size);
    const int before = encodes.Count();
    std::unique_ptr<PictureDataObject> data = PictureDataObject::Copy(at, size);
    ASSERT_NE(data, nullptr);
    // The caller's block is its own again at once: the object keeps a copy.
    std::memset(at, 0, size);
    ASSERT_EQ(data->GetFormatCount(), 2u);
    EXPECT_TRUE(data->IsSupported(Bmp()));
    EXPECT_TRUE(data->IsSupported(Png()));
    EXPECT_TRUE(data->IsSupported(wxDataFormat(wxDF_BITMAP))) << "the toolkit's bitmaps are PNG here";
    EXPECT_FALSE(data->IsSupported(wxDataFormat(wxDF_UNICODETEXT)));
    EXPECT_EQ(data->GetDataSize(wxDataFormat(wxDF_UNICODETEXT)), 0u);
    ExpectBmpFile(cxtest::DataObjectBytes(*data, Bmp()), dib.get(), size);
    EXPECT_EQ(encodes.Count(), before) << "nothing encoded before a program asked for PNG";
    ExpectPixels(cxtest::DecodePng(cxtest::DataObjectBytes(*data, Png())), c.bits);
    EXPECT_EQ(encodes.Count(), before + 1);
    ExpectPixels(cxtest::DecodePng(cxtest::DataObjectBytes(*data, Png())), c.bits);
    EXPECT_EQ(encodes.Count(), before + 1) << "the PNG is kept once made";
  }
}

TEST(PictureDataTest, RefusesBlocksThatAreNotPictures) {
  DibPtr dib = Picture(24);
  const uint64_t size = DibBlockSize(dib.get());
  EXPECT_EQ(PictureDataObject::Copy(dib.get(), size - 1), nullptr) << "rows cut short";
  EXPECT_EQ(PictureDataObject::Copy(nullptr, size), nullptr);
  EXPECT_EQ(PictureDataObject::Copy(dib.get(), 0), nullptr);
  EXPECT_EQ(PictureDataObject::Adopt(nullptr), nullptr);
  PackedDib* bad = CreateDib(4, 4, 24);
  bad->biSize = 7;
  EXPECT_EQ(PictureDataObject::Adopt(bad), nullptr);  // and freed (the leak check would tell)
  EXPECT_NE(PictureDataObject::Adopt(dib.release()), nullptr);
}

// Through the real clipboard, asked for as another program asks: the copy
// encodes nothing, the PNG and the BMP arrive with the picture's pixels.
TEST(PictureDataTest, ClipboardGivesThePictureWhenAsked) {
  cxtest::PngEncodeCounter encodes;
  DibPtr dib = Picture(24);
  const uint64_t size = DibBlockSize(dib.get());
  const std::vector<uint8_t> block(reinterpret_cast<const uint8_t*>(dib.get()),
                                   reinterpret_cast<const uint8_t*>(dib.get()) + size);
  {
    wxClipboardLocker lock;
    ASSERT_TRUE(!!lock);
    ASSERT_TRUE(wxTheClipboard->SetData(PictureDataObject::Adopt(dib.release()).release()));
  }
  EXPECT_EQ(encodes.Count(), 0);
  ExpectBmpFile(cxtest::ClipboardBytes(Bmp()), block.data(), size);
  EXPECT_EQ(encodes.Count(), 0);
  ExpectPixels(cxtest::DecodePng(cxtest::ClipboardBytes(Png())), 24);
  EXPECT_EQ(encodes.Count(), 1);
  // The toolkit's own bitmap reader takes it as well.
  {
    wxClipboardLocker lock;
    wxBitmapDataObject bitmap;
    ASSERT_TRUE(wxTheClipboard->GetData(bitmap));
    ExpectPixels(bitmap.GetBitmap().ConvertToImage(), 24);
  }
  EXPECT_EQ(encodes.Count(), 1);
  wxClipboardLocker lock;
  wxTheClipboard->Clear();
}

}  // namespace
