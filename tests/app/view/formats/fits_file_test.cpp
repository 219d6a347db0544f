// FITS images: round trips, the keywords of both writers, files refused by
// the reader, saving over existing files, and names CFITSIO would parse.
#include "app/view/engine/fits_file.h"

// Our Windows types already declare LONGLONG (a 64-bit integer, as
// CFITSIO's); CFITSIO must not declare it a second time.
#define LONGLONG_TYPE
#include <fitsio.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "support/test_env.h"

namespace fs = std::filesystem;

namespace {

struct Free {
  void operator()(void* p) const { std::free(p); }
};
using Dib = std::unique_ptr<PackedDib, Free>;

Dib Pattern24(int w, int h) {
  Dib d(CreateDib(w, h, 24));
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < 3 * w; ++x) DibBits(d.get())[y * DibStride(w, 24) + x] = uint8_t(x * 11 + y * 29 + 3);
  return d;
}

// Keywords of a written file (with CFITSIO itself), "" when missing.
struct Keys {
  std::vector<std::string> names;
  std::string Value(const fs::path& p, const char* key) const {
    fitsfile* f = nullptr;
    int status = 0;
    if (fits_open_diskfile(&f, p.c_str(), READONLY, &status)) return "?";
    char value[FLEN_VALUE] = "";
    fits_read_keyword(f, key, value, nullptr, &status);
    int ignore = 0;
    fits_close_file(f, &ignore);
    return status ? "" : value;
  }
};

// The keyword names of the primary header in order, without the structural ones.
std::vector<std::string> KeyNames(const fs::path& p) {
  std::vector<std::string> out;
  fitsfile* f = nullptr;
  int status = 0;
  if (fits_open_diskfile(&f, p.c_str(), READONLY, &status)) return out;
  int count = 0;
  fits_get_hdrspace(f, &count, nullptr, &status);
  for (int i = 1; i <= count; ++i) {
    char name[FLEN_KEYWORD], value[FLEN_VALUE];
    fits_read_keyn(f, i, name, value, nullptr, &status);
    const std::string n = name;
    if (n != "SIMPLE" && n != "BITPIX" && n.rfind("NAXIS", 0) != 0 && n != "EXTEND" && n != "BZERO" && n != "BSCALE" &&
        n != "COMMENT")
      out.push_back(n);
  }
  int ignore = 0;
  fits_close_file(f, &ignore);
  return out;
}

// Writes a FITS file of any shape with CFITSIO directly.
template <class T>
void MakeFits(const fs::path& p, int bitpix, std::vector<long> axes, int datatype, const std::vector<T>& data) {
  fitsfile* f = nullptr;
  int status = 0;
  fs::remove(p);
  ASSERT_EQ(fits_create_diskfile(&f, p.c_str(), &status), 0);
  fits_create_img(f, bitpix, int(axes.size()), axes.data(), &status);
  fits_write_img(f, datatype, 1, LONGLONG(data.size()), const_cast<T*>(data.data()), &status);
  fits_close_file(f, &status);
  ASSERT_EQ(status, 0);
}

// Adds a string keyword to the primary header of an existing file.
void AddKey(const fs::path& p, const char* key, const char* value) {
  fitsfile* f = nullptr;
  int status = 0;
  ASSERT_EQ(fits_open_diskfile(&f, p.c_str(), READWRITE, &status), 0);
  fits_update_key_str(f, key, value, nullptr, &status);
  fits_close_file(f, &status);
  ASSERT_EQ(status, 0);
}

// A python3 that has astropy (Debian's own first: a python3 of a
// user-installed environment earlier in the PATH may lack it), or "".
std::string PythonWithAstropy() {
  for (const char* python : {"/usr/bin/python3", "python3"}) {
    const std::string probe = std::string(python) + " -c 'import astropy.io.fits' >/dev/null 2>&1";
    if (std::system(probe.c_str()) == 0) return python;
  }
  return "";
}

class FitsFile : public ::testing::Test {
 protected:
  fs::path dir = cxtest::MakeScratchDir("fits");
  size_t FileCount() const { return size_t(std::distance(fs::directory_iterator(dir), fs::directory_iterator())); }
};

TEST_F(FitsFile, TwentyFourBitRoundTripIsIdenticalAndTheSameWayUp) {
  Dib img = Pattern24(7, 5);
  const fs::path p = dir / "a.fits";
  ASSERT_EQ(WriteFitsImage(p, img.get(), 0, "", 0, 0, 0), 0);
  Dib back(ReadFitsImage(p));
  ASSERT_TRUE(back);
  ASSERT_EQ(back->biWidth, 7);
  ASSERT_EQ(back->biHeight, 5);
  EXPECT_EQ(std::memcmp(DibBits(back.get()), DibBits(img.get()), DibStride(7, 24) * 5), 0);
  EXPECT_EQ(KeyNames(p), (std::vector<std::string>{"ROWORDER", "COLORTYP"}));
  // First FITS row = top of the picture, plane 1 = red.
  fitsfile* f = nullptr;
  int status = 0;
  ASSERT_EQ(fits_open_diskfile(&f, p.c_str(), READONLY, &status), 0);
  unsigned char first = 0;
  long firstPix[3] = {1, 1, 1};
  fits_read_pix(f, TBYTE, firstPix, 1, nullptr, &first, nullptr, &status);
  fits_close_file(f, &status);
  EXPECT_EQ(first, DibBits(img.get())[4 * DibStride(7, 24) + 2]);
}

TEST_F(FitsFile, FortyEightBitImagesKeepSixteenBitSamples) {
  Dib img(CreateDib(3, 2, 48));
  auto* s = reinterpret_cast<uint16_t*>(DibBits(img.get()));
  for (int i = 0; i < int(DibStride(3, 48) / 2) * 2; ++i) s[i] = uint16_t(0x1234 + i * 0x0101);
  const fs::path p = dir / "d.fits";
  ASSERT_EQ(WriteFitsImage(p, img.get(), 0, "", 0, 0, 0), 0);
  EXPECT_EQ(Keys{}.Value(p, "BITPIX"), "16");
  EXPECT_EQ(Keys{}.Value(p, "BZERO"), "32768");
  Dib back(ReadFitsImage(p));
  ASSERT_TRUE(back);
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 9; ++x) {
      uint16_t v;
      std::memcpy(&v, DibBits(img.get()) + y * DibStride(3, 48) + 2 * x, 2);
      EXPECT_EQ(DibBits(back.get())[y * DibStride(3, 24) + x], v >> 8);
    }
}

TEST_F(FitsFile, OtherDepthsAreNotImplementedAndWriteNothing) {
  for (int bits : {1, 8, 32}) {
    Dib img(CreateDib(4, 4, bits));
    EXPECT_EQ(WriteFitsImage(dir / "g.fits", img.get(), 0, "", 0, 0, 0), E_NOTIMPL) << bits;
  }
  EXPECT_EQ(FileCount(), 0u);
}

TEST_F(FitsFile, CaptureKeywordsInTheirOrder) {
  Dib img = Pattern24(4, 4);
  const fs::path p = dir / "k.fits";
  ASSERT_EQ(WriteFitsImage(p, img.get(), 0.125, "Cam \xC3\xA9 9", 2.4f, 2.4f, 2), 0);
  EXPECT_EQ(KeyNames(p), (std::vector<std::string>{"ROWORDER", "COLORTYP", "EXPOSURE", "EXPTIME", "XPIXSZ",
                                                   "YPIXSZ", "XBINNING", "YBINNING", "INSTRUME"}));
  EXPECT_EQ(Keys{}.Value(p, "COLORTYP"), "'RGB     '");
  EXPECT_EQ(std::stod(Keys{}.Value(p, "EXPTIME")), 0.125);
  EXPECT_EQ(Keys{}.Value(p, "XBINNING"), "2");
  EXPECT_EQ(Keys{}.Value(p, "YBINNING"), "2");
  EXPECT_EQ(Keys{}.Value(p, "INSTRUME"), "'Cam ?? 9'");
  // Only one pixel size given: neither is written.
  ASSERT_EQ(WriteFitsImage(p, img.get(), 0, "", 3.0f, 0, 0), 0);
  EXPECT_EQ(KeyNames(p), (std::vector<std::string>{"ROWORDER", "COLORTYP"}));
}

TEST_F(FitsFile, FramesWithAndWithoutBayerCode) {
  // A grey frame with no capture data: only the row order.
  std::vector<uint8_t> grey(40 + 6 * 4);
  auto* h = reinterpret_cast<BITMAPINFOHEADER*>(grey.data());
  h->biSize = 40;
  h->biWidth = 6;
  h->biHeight = 4;
  h->biBitCount = 8;
  h->biCompression = 0x59595959;  // YYYY
  for (int i = 0; i < 24; ++i) grey[40 + i] = uint8_t(i * 10);
  const fs::path p = dir / "f.fits";
  ASSERT_EQ(WriteFitsFrame(p, h, 0, "", 0, 0, 0), 0);
  EXPECT_EQ(KeyNames(p), (std::vector<std::string>{"ROWORDER"}));
  Dib back(ReadFitsImage(p));
  ASSERT_TRUE(back);
  // Raw frames are stored bottom row first, like the picture read back:
  // sample 0 is the bottom-left pixel, sample 18 the top-left one.
  EXPECT_EQ(DibBits(back.get())[0], 0);
  EXPECT_EQ(DibBits(back.get())[3], 10);
  EXPECT_EQ(DibBits(back.get())[3 * DibStride(6, 24) + 2], 180);
  // In the file the top row comes first.
  {
    fitsfile* f = nullptr;
    int status = 0;
    ASSERT_EQ(fits_open_diskfile(&f, p.c_str(), READONLY, &status), 0);
    unsigned char first = 0;
    long firstPix[2] = {1, 1};
    fits_read_pix(f, TBYTE, firstPix, 1, nullptr, &first, nullptr, &status);
    fits_close_file(f, &status);
    EXPECT_EQ(first, 180);
  }

  // A 12-bit Bayer frame: 16-bit samples, capture keywords, COLORTYP last.
  std::vector<uint8_t> bayer(40 + 8 * 8 * 2);
  auto* b = reinterpret_cast<BITMAPINFOHEADER*>(bayer.data());
  *b = *h;
  b->biWidth = b->biHeight = 8;
  b->biBitCount = 12;
  b->biCompression = 0x47425247;  // GRBG
  for (int i = 0; i < 64; ++i) {
    const uint16_t v = uint16_t(i * 60);
    std::memcpy(bayer.data() + 40 + 2 * i, &v, 2);
  }
  ASSERT_EQ(WriteFitsFrame(p, b, 1.5, "X", 3.75f, 3.75f, 1), 0);
  EXPECT_EQ(KeyNames(p), (std::vector<std::string>{"ROWORDER", "EXPOSURE", "EXPTIME", "XPIXSZ", "YPIXSZ",
                                                   "XBINNING", "YBINNING", "INSTRUME", "COLORTYP"}));
  // Stored rows 0, 1 are G B / R G ("GRBG" column by column); the file's
  // first row is stored row 7, an odd one: R G, then G B.
  EXPECT_EQ(Keys{}.Value(p, "COLORTYP"), "'RGGB    '");
  EXPECT_EQ(Keys{}.Value(p, "BITPIX"), "16");
  EXPECT_EQ(WriteFitsFrame(p, nullptr, 0, "", 0, 0, 0), E_INVALIDARG);
}

TEST_F(FitsFile, EveryWriterSaysItsFirstRowIsTheTop) {
  Dib colour = Pattern24(5, 4);
  Dib deep(CreateDib(3, 2, 48));
  std::vector<uint8_t> frame(40 + 4 * 4 * 2, 0);
  auto* h = reinterpret_cast<BITMAPINFOHEADER*>(frame.data());
  h->biSize = 40;
  h->biWidth = h->biHeight = 4;
  h->biCompression = 0x47524247;  // GBRG
  const fs::path p = dir / "order.fits";
  struct Case {
    const char* what;
    std::function<HRESULT()> write;
  };
  const Case cases[] = {
      {"24-bit image", [&] { return WriteFitsImage(p, colour.get(), 0, "", 0, 0, 0); }},
      {"48-bit image", [&] { return WriteFitsImage(p, deep.get(), 0, "", 0, 0, 0); }},
      {"8-bit frame", [&] { return h->biBitCount = 8, WriteFitsFrame(p, h, 0.5, "C", 0, 0, 0); }},
      {"12-bit frame", [&] { return h->biBitCount = 12, WriteFitsFrame(p, h, 0, "", 0, 0, 0); }},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(c.write(), 0) << c.what;
    EXPECT_EQ(Keys{}.Value(p, "ROWORDER"), "'TOP-DOWN'") << c.what;
  }
  // Read back by us: the same way up as written.
  ASSERT_EQ(WriteFitsImage(p, colour.get(), 0, "", 0, 0, 0), 0);
  Dib back(ReadFitsImage(p));
  ASSERT_TRUE(back);
  EXPECT_EQ(std::memcmp(DibBits(back.get()), DibBits(colour.get()), DibStride(5, 24) * 4), 0);
}

TEST_F(FitsFile, RowOrderKeywordDecidesWhichRowIsTheTop) {
  // Three rows of two grey samples; the first FITS row holds 1 and 2.
  const fs::path p = dir / "rows.fits";
  struct Case {
    const char* rowOrder;  // null: no keyword
    bool firstRowIsBottom;
  };
  const Case cases[] = {{nullptr, false}, {"TOP-DOWN", false}, {"BOTTOM-UP", true}, {"SIDEWAYS", false}};
  for (const Case& c : cases) {
    const std::string what = c.rowOrder ? c.rowOrder : "(none)";
    MakeFits<uint8_t>(p, BYTE_IMG, {2, 3}, TBYTE, {1, 2, 3, 4, 5, 6});
    if (c.rowOrder) AddKey(p, "ROWORDER", c.rowOrder);
    Dib img(ReadFitsImage(p));
    ASSERT_TRUE(img) << what;
    // The DIB stores the bottom row first.
    const uint8_t* bottom = DibBits(img.get());
    const uint8_t* top = DibBits(img.get()) + 2 * DibStride(2, 24);
    EXPECT_EQ(top[0], c.firstRowIsBottom ? 5 : 1) << what;
    EXPECT_EQ(top[3], c.firstRowIsBottom ? 6 : 2) << what;
    EXPECT_EQ(bottom[0], c.firstRowIsBottom ? 1 : 5) << what;
    EXPECT_EQ(bottom[5], c.firstRowIsBottom ? 2 : 6) << what;
  }
}

TEST_F(FitsFile, BottomUpFilesWrittenByAstropyOpenRightSideUp) {
  const std::string python = PythonWithAstropy();
  if (python.empty()) GTEST_SKIP() << "python3 with astropy (Debian package python3-astropy) is not installed";
  // A picture W x H whose pixel at column x, row y from the top has the
  // value 1 + 40 * plane + 10 * y + x (colour, 8 bits) or that value * 256
  // (grey, 16 bits), stored the way astropy-based tools store it: the first
  // row is the bottom, and the header says so.
  constexpr int kW = 4, kH = 3;
  const fs::path script = dir / "write.py";
  cxtest::WriteFile(script, R"py(import sys
import numpy as np
from astropy.io import fits
W, H = 4, 3
def value(plane, y, x):
    return 1 + 40 * plane + 10 * y + x
colour = np.zeros((3, H, W), dtype=np.uint8)
grey = np.zeros((H, W), dtype=np.uint16)
for row in range(H):
    y = H - 1 - row
    for x in range(W):
        grey[row, x] = value(0, y, x) * 256
        for plane in range(3):
            colour[plane, row, x] = value(plane, y, x)
for data, name in ((colour, 'colour.fits'), (grey, 'grey.fits')):
    hdu = fits.PrimaryHDU(data)
    hdu.header['ROWORDER'] = 'BOTTOM-UP'
    hdu.writeto(sys.argv[1] + '/' + name, overwrite=True)
)py");
  const std::string command = python + " '" + script.string() + "' '" + dir.string() + "'";
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
  for (const char* name : {"colour.fits", "grey.fits"}) {
    const bool grey = std::strcmp(name, "grey.fits") == 0;
    EXPECT_EQ(Keys{}.Value(dir / name, "ROWORDER"), "'BOTTOM-UP'") << name;
    Dib img(ReadFitsImage(dir / name));
    ASSERT_TRUE(img) << name;
    ASSERT_EQ(img->biWidth, kW);
    ASSERT_EQ(img->biHeight, kH);
    for (int y = 0; y < kH; ++y) {
      // Row y from the top is stored row kH - 1 - y of the bottom-up DIB.
      const uint8_t* row = DibBits(img.get()) + size_t(kH - 1 - y) * DibStride(kW, 24);
      for (int x = 0; x < kW; ++x) {
        // Blue, green, red in the DIB; red is plane 0.
        EXPECT_EQ(row[3 * x + 2], 1 + 10 * y + x) << name << " x " << x << " y " << y;
        EXPECT_EQ(row[3 * x + 1], grey ? 1 + 10 * y + x : 41 + 10 * y + x) << name << " x " << x << " y " << y;
        EXPECT_EQ(row[3 * x + 0], grey ? 1 + 10 * y + x : 81 + 10 * y + x) << name << " x " << x << " y " << y;
      }
    }
  }
}

TEST_F(FitsFile, ReaderAcceptsAndRefuses) {
  const fs::path p = dir / "r.fits";
  // Two axes, 8 bits: grey.
  MakeFits<uint8_t>(p, BYTE_IMG, {2, 2}, TBYTE, {1, 2, 3, 4});
  Dib grey(ReadFitsImage(p));
  ASSERT_TRUE(grey);
  EXPECT_EQ(DibBits(grey.get())[DibStride(2, 24) + 0], 1);  // top-left
  EXPECT_EQ(DibBits(grey.get())[DibStride(2, 24) + 2], 1);
  // 32-bit unsigned samples keep their high byte.
  MakeFits<unsigned int>(p, ULONG_IMG, {2, 1}, TUINT, {0xAB000000u, 0x12345678u});
  Dib deep(ReadFitsImage(p));
  ASSERT_TRUE(deep);
  EXPECT_EQ(DibBits(deep.get())[0], 0xAB);
  EXPECT_EQ(DibBits(deep.get())[3], 0x12);
  // Refused: four planes, floating point, one axis, signed values below 0.
  MakeFits<uint8_t>(p, BYTE_IMG, {2, 2, 4}, TBYTE, std::vector<uint8_t>(16, 7));
  EXPECT_EQ(ReadFitsImage(p), nullptr);
  MakeFits<float>(p, FLOAT_IMG, {2, 2}, TFLOAT, {1, 2, 3, 4});
  EXPECT_EQ(ReadFitsImage(p), nullptr);
  MakeFits<uint8_t>(p, BYTE_IMG, {4}, TBYTE, {1, 2, 3, 4});
  EXPECT_EQ(ReadFitsImage(p), nullptr);
  MakeFits<short>(p, SHORT_IMG, {2, 1}, TSHORT, {-5, 5});
  EXPECT_EQ(ReadFitsImage(p), nullptr);
  EXPECT_EQ(ReadFitsImage(dir / "none.fits"), nullptr);
}

TEST_F(FitsFile, FirstImageWithDataIsFoundBehindAnEmptyPrimary) {
  const fs::path p = dir / "e.fits";
  fitsfile* f = nullptr;
  int status = 0;
  ASSERT_EQ(fits_create_diskfile(&f, p.c_str(), &status), 0);
  fits_create_img(f, BYTE_IMG, 0, nullptr, &status);
  long axes[2] = {3, 2};
  fits_create_img(f, BYTE_IMG, 2, axes, &status);
  std::vector<uint8_t> data = {9, 9, 9, 9, 9, 9};
  fits_write_img(f, TBYTE, 1, 6, data.data(), &status);
  fits_close_file(f, &status);
  ASSERT_EQ(status, 0);
  Dib img(ReadFitsImage(p));
  ASSERT_TRUE(img);
  EXPECT_EQ(img->biWidth, 3);
}

TEST_F(FitsFile, DamagedFilesAreRefusedWithoutHugeAllocations) {
  Dib img = Pattern24(16, 16);
  const fs::path p = dir / "t.fits";
  ASSERT_EQ(WriteFitsImage(p, img.get(), 0, "", 0, 0, 0), 0);
  std::string bytes = cxtest::ReadFile(p);
  // Cut into the data.
  cxtest::WriteFile(p, bytes.substr(0, 2880 + 100));
  EXPECT_EQ(ReadFitsImage(p), nullptr);
  // A header that claims 40000 x 40000 x 3 samples in a tiny file.
  std::string huge = bytes.substr(0, 2880);
  for (const char* key : {"NAXIS1  =", "NAXIS2  ="}) {
    const size_t at = huge.find(key);
    ASSERT_NE(at, std::string::npos);
    huge.replace(at + 10, 20, "               40000");
  }
  cxtest::WriteFile(p, huge + std::string(2880, '\0'));
  EXPECT_EQ(ReadFitsImage(p), nullptr);
  cxtest::WriteFile(p, "SIMPLE  = T");
  EXPECT_EQ(ReadFitsImage(p), nullptr);
}

TEST_F(FitsFile, SavingOverAnExistingFileReplacesIt) {
  const fs::path p = dir / "over.fits";
  Dib a = Pattern24(5, 5), b = Pattern24(2, 3);
  ASSERT_EQ(WriteFitsImage(p, a.get(), 0, "", 0, 0, 0), 0);
  ASSERT_EQ(WriteFitsImage(p, b.get(), 0, "", 0, 0, 0), 0);
  Dib back(ReadFitsImage(p));
  ASSERT_TRUE(back);
  EXPECT_EQ(back->biWidth, 2);
  EXPECT_EQ(FileCount(), 1u);
}

TEST_F(FitsFile, FailedSavesLeaveNoFileAndTheOldOneUntouched) {
  Dib a = Pattern24(5, 5);
  const fs::path p = dir / "keep.fits";
  ASSERT_EQ(WriteFitsImage(p, a.get(), 0, "", 0, 0, 0), 0);
  const std::string before = cxtest::ReadFile(p);
  Dib grey(CreateDib(5, 5, 8));
  EXPECT_EQ(WriteFitsImage(p, grey.get(), 0, "", 0, 0, 0), E_NOTIMPL);
  std::vector<uint8_t> bad(40, 0);
  EXPECT_NE(WriteFitsFrame(p, reinterpret_cast<BITMAPINFOHEADER*>(bad.data()), 0, "", 0, 0, 0), 0);
  EXPECT_EQ(cxtest::ReadFile(p), before);
  EXPECT_NE(WriteFitsImage(dir / "missing" / "x.fits", a.get(), 0, "", 0, 0, 0), 0);
  EXPECT_EQ(FileCount(), 1u);
}

TEST_F(FitsFile, NamesAreNeverParsedAsExtendedSyntax) {
  Dib a = Pattern24(4, 3);
  for (const char* name : {"x[1].fits", "!bang.fits", "y.fits+1", "mem:z.fits", "- .fits"}) {
    const fs::path p = dir / name;
    ASSERT_EQ(WriteFitsImage(p, a.get(), 0, "", 0, 0, 0), 0) << name;
    EXPECT_TRUE(fs::exists(p)) << name;
    Dib back(ReadFitsImage(p));
    EXPECT_TRUE(back) << name;
  }
  EXPECT_EQ(FileCount(), 5u);
}

}  // namespace
