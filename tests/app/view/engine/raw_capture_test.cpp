// Captured frames written as DNG and FITS files and read back (DNG through
// libtiff, FITS through our reader and its header cards), and network
// stills whose JPEG payload must decode to the picture the header announces.
#include <gtest/gtest.h>
#include <tiffio.h>

#include <opencv2/imgcodecs.hpp>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "app/view/engine/dng_file.h"
#include "app/view/engine/fits_file.h"
#include "app/view/engine/network_still.h"
#include "app/view/engine/raw_capture.h"
#include "support/test_env.h"

namespace fs = std::filesystem;

namespace {

// MakeRawFrame takes its block from calloc, so the deleter is free rather than delete. Pictures
// from CreateDib, ReadFitsImage and DibFromNetworkStill are put in the same pointer type and so
// must come from the malloc family too.
struct Free {
  void operator()(void* p) const { std::free(p); }
};
using DibPtr = std::unique_ptr<PackedDib, Free>;

// A raw frame as the capture engine grabs it: samples numbered by their
// stored position (row 0 = bottom row), so every sample tells where it came
// from.
DibPtr MakeRawFrame(int32_t w, int32_t h, int bits, uint32_t pattern) {
  // Raw rows are packed with no padding, and depths above 8 bits take two bytes a sample: 6 x 4 at
  // 12 bits is 48 bytes. MakeColour differs, as its rows are stepped by DibStride.
  const size_t bytes = size_t(w) * size_t(h) * (bits > 8 ? 2 : 1);
  auto* f = static_cast<PackedDib*>(std::calloc(1, sizeof(BITMAPINFOHEADER) + bytes));
  f->biSize = sizeof(BITMAPINFOHEADER);
  f->biWidth = w;
  f->biHeight = h;
  f->biPlanes = 1;
  f->biBitCount = WORD(bits);
  // The colour pattern travels in biCompression. The refusal test further down relies on this by
  // putting a code there that names no known pattern.
  f->biCompression = pattern;
  f->biSizeImage = DWORD(bytes);
  uint8_t* s = reinterpret_cast<uint8_t*>(f) + sizeof(BITMAPINFOHEADER);
  for (int32_t i = 0; i < w * h; ++i) {
    // The largest frame in these tests has 30 samples, well below the wrap at 256 or 1 << bits, so
    // no value occurs twice in a frame and a misplaced row cannot match by chance.
    const uint32_t v = uint32_t(i) % (bits > 8 ? (1u << bits) : 256u);
    if (bits > 8) {
      // Low byte first. The DNG test compares these bytes with what libtiff returns in host order,
      // so that comparison presumes a little-endian host.
      s[2 * i] = uint8_t(v);
      s[2 * i + 1] = uint8_t(v >> 8);
    } else {
      s[i] = uint8_t(v);
    }
  }
  return DibPtr(f);
}

DibPtr MakeColour(int32_t w, int32_t h) {
  DibPtr d(CreateDib(w, h, 24));
  // DIB rows are padded to multiples of four bytes: five pixels use 15 bytes of a 16-byte row.
  // Stepping by 3 * w would slant the picture.
  const uint64_t stride = DibStride(w, 24);
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x) {
      uint8_t* p = DibBits(d.get()) + uint64_t(y) * stride + 3 * uint64_t(x);
      p[0] = uint8_t(x * 7), p[1] = uint8_t(y * 11), p[2] = uint8_t(x + y);  // B, G, R
    }
  return d;
}

// Sets present to 1 because CaptureExposureSeconds ignores the exposure parts without it. The time
// is already in TIFF's DateTime form, so the DNG test expects the same text back.
CaptureInfo Info(const char* model, int32_t num, int32_t den) {
  CaptureInfo info;
  info.present = 1;
  info.exposureNumerator = num;
  info.exposureDenominator = den;
  std::strcpy(info.captureTime, "2026:12:14 01:02:03");
  std::strcpy(info.cameraModel, model);
  info.pixelSizeX = info.pixelSizeY = 2.4f;
  info.binning = 2;
  return info;
}

// Binary mode keeps line ends and zero bytes as they are, which the before-and-after comparison of
// a DNG needs. A file that cannot be opened reads as an empty string.
std::string ReadText(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

struct TiffCloser {
  void operator()(TIFF* t) const { TIFFClose(t); }
};

}  // namespace

TEST(DngFile, RawFramesReadBackTopRowFirstWithThePatternOfTheTopRow) {
  const fs::path dir = cxtest::MakeScratchDir("dng");
  // The pattern is named from the bottom row; the file starts at the top,
  // which is one pattern row further on when the height is even.
  const struct {
    int32_t w, h;
    int bits;
    uint32_t pattern;
    // Two rows of two colours from the file's top, with 0 red, 1 green, 2 blue. RGGB at height 4:
    // the top is stored row 3, an odd row, so G B, then row 2, R G, which gives 1 2 0 1. At height
    // 5 the top is stored row 4, so the pattern stays 0 1 1 2.
    uint8_t topColours[4];
    uint16_t photometric;
    // Depths of 10 and 12 bits are stored in 16-bit samples, so this can differ from bits.
    uint16_t samplesBits;
    // Largest value of the original depth, 2^bits - 1: 4095 for 12 bits although the file's
    // samples hold 16. A reader needs it to scale brightness correctly.
    uint32_t white;
  } cases[] = {
      {6, 4, 8, kRawRggb, {1, 2, 0, 1}, 32803, 8, 255},
      {6, 5, 8, kRawRggb, {0, 1, 1, 2}, 32803, 8, 255},
      // Stored rows G R / B G: the top row (stored row 3) is B G.
      {5, 4, 12, kRawGbrg, {2, 1, 1, 0}, 32803, 16, 4095},
      {5, 3, 8, kRawGbrg, {1, 0, 2, 1}, 32803, 8, 255},
      {4, 6, 8, kRawGrbg, {0, 1, 1, 2}, 32803, 8, 255},
      {4, 3, 16, kRawBggr, {2, 1, 1, 0}, 32803, 16, 65535},
      {4, 2, 10, kRawGrey, {}, 34892, 16, 1023},
  };
  for (const auto& c : cases) {
    // The ASSERT lines below carry no text of their own, so this trace is what names the failing
    // case. A failed ASSERT leaves the whole test and the remaining cases do not run.
    SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " " << c.bits << " bits");
    DibPtr frame = MakeRawFrame(c.w, c.h, c.bits, c.pattern);
    const CaptureInfo info = Info("VarnC", 1, 250);
    const fs::path path = dir / "frame.dng";
    ASSERT_TRUE(WriteCapturedDng(path.string(), frame.get(), &info));

    std::unique_ptr<TIFF, TiffCloser> t(TIFFOpen(path.string().c_str(), "r"));
    ASSERT_TRUE(t);
    // TIFFGetField is variadic and writes through the pointer in the tag's own type. Width and
    // length need 32 bits, the next three fields 16; the compiler does not check a mismatch.
    uint32_t w = 0, h = 0, white = 0;
    uint16_t bps = 0, photometric = 0, spp = 0;
    ASSERT_TRUE(TIFFGetField(t.get(), TIFFTAG_IMAGEWIDTH, &w));
    ASSERT_TRUE(TIFFGetField(t.get(), TIFFTAG_IMAGELENGTH, &h));
    ASSERT_TRUE(TIFFGetField(t.get(), TIFFTAG_BITSPERSAMPLE, &bps));
    ASSERT_TRUE(TIFFGetField(t.get(), TIFFTAG_PHOTOMETRIC, &photometric));
    ASSERT_TRUE(TIFFGetField(t.get(), TIFFTAG_SAMPLESPERPIXEL, &spp));
    EXPECT_EQ(w, uint32_t(c.w));
    EXPECT_EQ(h, uint32_t(c.h));
    EXPECT_EQ(bps, c.samplesBits);
    EXPECT_EQ(photometric, c.photometric);
    EXPECT_EQ(spp, 1);
    uint16_t count = 0;
    // For array and text tags libtiff hands out pointers into memory owned by the handle. This
    // one, and model, version, when and pattern below, must not be freed or used after t closes.
    uint32_t* whiteLevels = nullptr;
    ASSERT_TRUE(TIFFGetField(t.get(), TIFFTAG_WHITELEVEL, &count, &whiteLevels));
    white = whiteLevels[0];
    EXPECT_EQ(white, c.white);
    char* model = nullptr;
    ASSERT_TRUE(TIFFGetField(t.get(), TIFFTAG_UNIQUECAMERAMODEL, &model));
    EXPECT_STREQ(model, "VarnC");
    uint8_t* version = nullptr;
    ASSERT_TRUE(TIFFGetField(t.get(), TIFFTAG_DNGVERSION, &version));
    EXPECT_EQ(version[0], 1);
    char* when = nullptr;
    ASSERT_TRUE(TIFFGetField(t.get(), TIFFTAG_DATETIME, &when));
    EXPECT_STREQ(when, "2026:12:14 01:02:03");
    // The grey case has no colour pattern, so its topColours stays empty and the tag is not asked
    // for.
    if (c.photometric == 32803) {
      uint8_t* pattern = nullptr;
      ASSERT_TRUE(TIFFGetField(t.get(), TIFFTAG_CFAPATTERN, &count, &pattern));
      ASSERT_EQ(count, 4);
      EXPECT_EQ(std::vector<uint8_t>(pattern, pattern + 4), std::vector<uint8_t>(c.topColours, c.topColours + 4));
    }

    // Every sample where it belongs: file row y is stored row h-1-y.
    const size_t sample = c.bits > 8 ? 2 : 1;
    std::vector<uint8_t> strip(size_t(TIFFStripSize(t.get())));
    // The return value is the decoded byte count, or -1 on failure, so one comparison covers both
    // a read error and a short strip. The next check then shows that strip 0 holds the whole
    // picture.
    ASSERT_EQ(TIFFReadEncodedStrip(t.get(), 0, strip.data(), tsize_t(strip.size())), tsize_t(strip.size()));
    ASSERT_EQ(strip.size(), size_t(c.w) * size_t(c.h) * sample);
    const uint8_t* stored = reinterpret_cast<const uint8_t*>(frame.get()) + sizeof(BITMAPINFOHEADER);
    // Neither side pads its rows, so one length serves both: five samples of 12 bits are 10 bytes.
    const size_t row = size_t(c.w) * sample;
    for (int32_t y = 0; y < c.h; ++y)
      EXPECT_EQ(std::memcmp(strip.data() + size_t(y) * row, stored + size_t(c.h - 1 - y) * row, row), 0) << y;
  }
}

TEST(DngFile, ColourPicturesAreLinearRgbAndOtherImagesAreRefusedWithoutAFile) {
  const fs::path dir = cxtest::MakeScratchDir("dngcolour");
  DibPtr colour = MakeColour(5, 3);
  const fs::path path = dir / "colour.dng";
  ASSERT_EQ(WriteDngFile(path, colour.get(), DngCaptureData{}), S_OK);
  std::unique_ptr<TIFF, TiffCloser> t(TIFFOpen(path.string().c_str(), "r"));
  ASSERT_TRUE(t);
  uint16_t spp = 0, photometric = 0;
  ASSERT_TRUE(TIFFGetField(t.get(), TIFFTAG_SAMPLESPERPIXEL, &spp));
  ASSERT_TRUE(TIFFGetField(t.get(), TIFFTAG_PHOTOMETRIC, &photometric));
  EXPECT_EQ(spp, 3);
  EXPECT_EQ(photometric, 34892);
  std::vector<uint8_t> strip(size_t(TIFFStripSize(t.get())));
  ASSERT_EQ(TIFFReadEncodedStrip(t.get(), 0, strip.data(), tsize_t(strip.size())), tsize_t(strip.size()));
  // The top-left pixel of the file is the last stored row's first pixel, as R, G, B.
  const uint8_t* top = DibBits(colour.get()) + 2 * DibStride(5, 24);
  // The DIB holds B, G, R and the file R, G, B. For x = 0, y = 2 MakeColour stored 0, 22, 2, so
  // the strip must begin 2, 22, 0; the three values differ, so a missed swap shows.
  EXPECT_EQ(strip[0], top[2]);
  EXPECT_EQ(strip[1], top[1]);
  EXPECT_EQ(strip[2], top[0]);

  // An indexed picture or a frame with an unknown pattern is no DNG; the old
  // file stays as it was.
  const std::string before = ReadText(path);
  DibPtr indexed(CreateDib(4, 4, 8));
  // E_NOTIMPL stands for a picture the format cannot take, null included; E_FAIL further down is
  // for a file that cannot be written.
  EXPECT_EQ(WriteDngFile(path, indexed.get(), DngCaptureData{}), E_NOTIMPL);
  DibPtr odd = MakeRawFrame(4, 4, 8, FourCc('C', 'M', 'Y', 'K'));
  EXPECT_EQ(WriteDngFile(path, odd.get(), DngCaptureData{}), E_NOTIMPL);
  EXPECT_EQ(WriteDngFile(path, nullptr, DngCaptureData{}), E_NOTIMPL);
  EXPECT_EQ(ReadText(path), before);
  // A folder that is not there: a failure, and nothing left behind.
  EXPECT_EQ(WriteDngFile(dir / "missing" / "x.dng", colour.get(), DngCaptureData{}), E_FAIL);
  EXPECT_FALSE(fs::exists(dir / "missing"));
}

TEST(RawCapture, FitsKeepsTheSamplesAndNamesThePatternOfRawFramesOnly) {
  const fs::path dir = cxtest::MakeScratchDir("rawfits");
  const CaptureInfo info = Info("VarnC", 1, 4);
  DibPtr raw = MakeRawFrame(6, 4, 12, kRawGbrg);
  ASSERT_TRUE(WriteCapturedFits((dir / "raw.fit").string(), raw.get(), &info));
  const std::string rawText = ReadText(dir / "raw.fit");
  // FITS cards have fixed columns with numbers set flush right, so the blanks are part of the
  // match. The 12-bit samples are written as 16-bit values.
  EXPECT_NE(rawText.find("BITPIX  =                   16"), std::string::npos);
  // Named from the top row, the file's first (stored row 3: B G).
  EXPECT_NE(rawText.find("COLORTYP= 'BGGR"), std::string::npos);
  // The closing quote is left out of these searches because FITS pads short text values with
  // blanks before it: BGGR is followed by four.
  EXPECT_NE(rawText.find("ROWORDER= 'TOP-DOWN"), std::string::npos);
  EXPECT_NE(rawText.find("EXPTIME =                 0.25"), std::string::npos);
  DibPtr back(ReadFitsImage(dir / "raw.fit"));
  ASSERT_TRUE(back);
  EXPECT_EQ(back->biWidth, 6);
  EXPECT_EQ(back->biHeight, 4);

  DibPtr colour = MakeColour(5, 3);
  ASSERT_TRUE(WriteCapturedFits((dir / "colour.fit").string(), colour.get(), &info));
  EXPECT_NE(ReadText(dir / "colour.fit").find("COLORTYP= 'RGB"), std::string::npos);
  DibPtr again(ReadFitsImage(dir / "colour.fit"));
  ASSERT_TRUE(again);
  // Compares whole rows, 3 x 16 bytes, so the padding byte counts as well. MakeColour leaves that
  // byte as CreateDib set it.
  EXPECT_EQ(std::memcmp(DibBits(again.get()), DibBits(colour.get()), DibStride(5, 24) * 3), 0);
  EXPECT_FALSE(WriteCapturedFits((dir / "none.fit").string(), nullptr, &info));
}

TEST(RawCapture, ExposureSecondsNeedBothPartsAtLeastOne) {
  const struct {
    // With 0 here the result is 0 even for a valid 1/8. With 1, a zero or negative numerator or
    // denominator gives 0 too, so 5/0 never reaches a division.
    uint8_t present;
    int32_t num, den;
    double seconds;
  } cases[] = {{1, 1, 8, 0.125}, {1, 4, 1, 4.0}, {1, 0, 1000, 0}, {1, 5, 0, 0}, {1, -3, 1, 0}, {0, 1, 8, 0}};
  for (const auto& c : cases) {
    CaptureInfo info;
    info.present = c.present;
    info.exposureNumerator = c.num;
    info.exposureDenominator = c.den;
    EXPECT_DOUBLE_EQ(CaptureExposureSeconds(&info), c.seconds) << c.num << "/" << c.den;
  }
  EXPECT_EQ(CaptureExposureSeconds(nullptr), 0);
}

TEST(NetworkStill, JpegPayloadOpensOnlyAtTheAnnouncedSize) {
  // cv::Mat takes rows before columns, so this is 40 wide and 30 high, and the scalar is in B, G,
  // R order.
  cv::Mat picture(30, 40, CV_8UC3, cv::Scalar(20, 140, 220));
  std::vector<uint8_t> jpeg;
  ASSERT_TRUE(cv::imencode(".jpg", picture, jpeg));
  BITMAPINFOHEADER h{};
  h.biSize = sizeof h;
  h.biWidth = 40;
  h.biHeight = 30;
  h.biPlanes = 1;
  h.biBitCount = 24;
  h.biCompression = kStillJpeg;
  h.biSizeImage = DWORD(jpeg.size());

  DibPtr image(DibFromNetworkStill(h, jpeg.data(), jpeg.size()));
  ASSERT_TRUE(image);
  EXPECT_EQ(image->biWidth, 40);
  EXPECT_EQ(image->biHeight, 30);
  EXPECT_EQ(image->biBitCount, 24);
  const uint8_t* px = DibBits(image.get());
  // JPEG is lossy, hence the tolerance of 4. Blue 20 and red 220 lie far enough apart that swapped
  // channels would still fail.
  EXPECT_NEAR(px[0], 20, 4);
  EXPECT_NEAR(px[2], 220, 4);

  // Works on a copy of h, so a refused case differs from the accepted header in one field and h
  // stays good for the cases after it.
  const auto with = [&](auto change) {
    BITMAPINFOHEADER c = h;
    change(c);
    return c;
  };
  // As long as the real payload, so the size in the header still agrees and the content alone is
  // wrong.
  std::vector<uint8_t> garbage(jpeg.size(), 0x5A);
  const struct {
    const char* what;
    BITMAPINFOHEADER header;
    const std::vector<uint8_t>* bytes;
    size_t size;
  } refused[] = {
      {"wider than announced", with([](BITMAPINFOHEADER& c) { c.biWidth = 39; }), &jpeg, jpeg.size()},
      {"taller than announced", with([](BITMAPINFOHEADER& c) { c.biHeight = 31; }), &jpeg, jpeg.size()},
      {"payload cut short", h, &jpeg, jpeg.size() / 2},
      {"not a JPEG", h, &garbage, garbage.size()},
      {"other compression", with([](BITMAPINFOHEADER& c) { c.biCompression = FourCc('H', '2', '6', '4'); }), &jpeg,
       jpeg.size()},
  };
  for (const auto& c : refused)
    EXPECT_EQ(DibFromNetworkStill(c.header, c.bytes->data(), c.size), nullptr) << c.what;

  // A header that announces no size takes the picture as it decodes.
  DibPtr unsized(DibFromNetworkStill(with([](BITMAPINFOHEADER& c) { c.biWidth = c.biHeight = 0; c.biSizeImage = 0; }),
                                     jpeg.data(), jpeg.size()));
  ASSERT_TRUE(unsized);
  EXPECT_EQ(unsized->biWidth, 40);
}

TEST(RawCapture, AutomaticNamesEndInTheWrittenFormatAndCountOn) {
  const fs::path dir = cxtest::MakeScratchDir("rawnames");
  CaptureNamingSettings& naming = TheCaptureNaming();
  // naming refers to settings shared beyond this test, so they are saved here and put back on the
  // last line. The checks between are EXPECT, which carries on after a failure; an ASSERT would
  // skip the restore.
  const CaptureNamingSettings saved = naming;
  naming.astronomy = false;
  naming.filenameFormat = 4;
  naming.quickSaveTitle.clear();
  // The number is raised before it is used: 6 gives 0007 for the first name and 0008 for the
  // second. Both formats draw on the one counter.
  naming.runningNumber = 6;
  const std::string fits = MakeRawCaptureFileName(dir.string(), true);
  const std::string dng = MakeRawCaptureFileName(dir.string(), false);
  EXPECT_EQ(fs::path(fits).filename(), "0007.fit");
  EXPECT_EQ(fs::path(dng).filename(), "0008.dng");
  EXPECT_EQ(naming.runningNumber, 8u);
  EXPECT_FALSE(naming.astronomy);
  EXPECT_EQ(MakeRawCaptureFileName(std::string(), false), "");
  naming = saved;
}

TEST(RawCapture, VideoDeviceExposureIsAPowerOfTwoSeconds) {
  const struct {
    int32_t n;
    bool ok;
    int32_t num, den;
  } cases[] = {{-3, true, 1, 8}, {2, true, 4, 1}, {0, true, 1, 1}, {-30, true, 1, 1 << 30},
               {30, true, 1 << 30, 1}, {31, false, 7, 7}, {-31, false, 7, 7}, {INT32_MIN, false, 7, 7}};
  for (const auto& c : cases) {
    // 7 marks an untouched output: on refusal both values must stay as they were. Otherwise n >= 0
    // gives 2^n / 1 and n < 0 gives 1 / 2^-n, so -3 is 1/8. The range ends at 30 since 1 << 31
    // does not fit int32_t, and INT32_MIN cannot even be negated.
    int32_t num = 7, den = 7;
    EXPECT_EQ(ExposureFromPowerOfTwo(c.n, &num, &den), c.ok) << c.n;
    EXPECT_EQ(num, c.num) << c.n;
    EXPECT_EQ(den, c.den) << c.n;
  }
}
