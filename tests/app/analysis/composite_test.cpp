/*
 * Checks the dye list from text to records and back, and the engine that adds tinted grey images
 * into one colour picture. The dye tests feed text to the parser, write a list to a scratch folder
 * and read it again. The composite tests follow the engine's order of use: offer the sources,
 * create the composite, set the fields of the sources, compose, then read pixels. Compose has to
 * run again after a change to a source or a global value before the pixels show it. Small
 * synthetic images keep the expected values easy to work out by hand.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "app/analysis/engine/composite.h"
#include "app/analysis/engine/dye_file.h"
#include "support/test_env.h"

namespace fs = std::filesystem;

namespace {

// The images are plain malloc-style blocks, so the pointer must release them with free and not
// with delete.
struct DibFree {
  void operator()(PackedDib* d) const { std::free(d); }
};
using Dib = std::unique_ptr<PackedDib, DibFree>;

// An 8-bit grey image whose pixels come from f(x, y) (y in stored rows).
template <typename F>
Dib Grey(int w, int h, F f) {
  // Rows are padded, so a pixel is found through the stride and not through the width.
  Dib d(CreateDib(w, h, 8));
  const uint64_t stride = DibStride(w, 8);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) DibBits(d.get())[y * stride + x] = uint8_t(f(x, y));
  return d;
}


// Points at the first byte of a pixel; in 24-bit images the order is blue, green, red, so index 2
// is red. It suits depths of whole bytes only.
uint8_t* Pixel(PackedDib* d, int x, int y) {
  return DibBits(d) + y * DibStride(d->biWidth, d->biBitCount) + x * (d->biBitCount / 8);
}

// ------------------------------------------------------------------ dye file

TEST(DyeFile, ReadsTheFileAsWrittenAndKnownOddities) {
  struct Case {
    const char* name;
    std::string text;
    std::vector<std::pair<std::string, COLORREF>> dyes;
    int skipped;
    bool endedEarly;
  };
  // A line holds emission, excitation, red, green, blue and name, split by tabs. The expected
  // colour has red in its lowest byte, so 0, 255, 80 reads as 0x50FF00. A line starting with -1 is
  // a normal end, while a wavelength outside the range ends the list early.
  const Case cases[] = {
      {"CR LF", "Header\r\n519\t495\t0\t255\t80\tFITC\r\n461\t358\t0\t70\t255\tDAPI\r\n-1\t-1\t-1\t-1\t-1",
       {{"FITC", 0x50FF00}, {"DAPI", 0xFF4600}}, 0, false},
      {"LF", "Header\n519\t495\t0\t255\t80\tFITC\n-1\t-1\t-1\t-1\t-1", {{"FITC", 0x50FF00}}, 0, false},
      {"256 reads as 0", "H\n500\t500\t256\t1\t2\tA\n", {{"A", 0x020100}}, 0, false},
      {"-1 as a colour ends", "H\n500\t500\t1\t2\t3\tA\n500\t500\t-1\t2\t3\tB\n500\t500\t1\t2\t3\tC\n",
       {{"A", 0x030201}}, 0, false},
      {"299 ends", "H\n500\t500\t1\t2\t3\tA\n299\t500\t1\t2\t3\tB\n500\t500\t1\t2\t3\tC\n", {{"A", 0x030201}}, 0,
       true},
      {"801 ends", "H\n500\t801\t1\t2\t3\tB\n", {}, 0, true},
      {"name on the next line", "H\n546\t647\t255\t0\t0\t\nLate name\n-1\t-1\t-1\t-1\t-1", {{"Late name", 0xFF}}, 0,
       false},
      {"leading blanks of a name go", "H\n546\t647\t255\t0\t0\t   Spaced\n", {{"Spaced", 0xFF}}, 0, false},
      // A line that is no dye is skipped and the rest still read (it used to
      // end the list, and the next save dropped every later dye).
      {"malformed line skipped", "H\n500\t500\t1\t2\t3\tA\nnot a dye line\n500\t500\t4\t5\t6\tC\n-1\t-1\t-1\t-1\t-1",
       {{"A", 0x030201}, {"C", 0x060504}}, 1, false},
      {"short number list then text", "H\n500\t500\tx\n500\t500\t4\t5\t6\tC\n", {{"C", 0x060504}}, 1, false},
      {"end record alone", "H\r\n-1\t-1\t-1\t-1\t-1", {}, 0, false},
      {"empty", "", {}, 0, false},
      {"CP1252 name", "H\n500\t500\t1\t2\t3\tCaf\xe9 \x80\n", {{"Caf\xc3\xa9 \xe2\x82\xac", 0x030201}}, 0, false},
      {"UTF-8 name kept", "H\n500\t500\t1\t2\t3\tCaf\xc3\xa9\n", {{"Caf\xc3\xa9", 0x030201}}, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const DyeList list = ParseDyeText(c.text);
    // The sizes must agree before the loop indexes both lists.
    ASSERT_EQ(list.dyes.size(), c.dyes.size());
    for (size_t i = 0; i < c.dyes.size(); ++i) {
      EXPECT_EQ(list.dyes[i].name, c.dyes[i].first);
      EXPECT_EQ(list.dyes[i].colour, c.dyes[i].second);
    }
    EXPECT_EQ(list.skippedLines, c.skipped);
    EXPECT_EQ(list.endedEarly, c.endedEarly);
  }
  const DyeList first = ParseDyeText("Head line\r\n519\t495\t0\t255\t80\tFITC\r\n");
  EXPECT_EQ(first.header, "Head line");
  EXPECT_EQ(first.dyes[0].emission, 519);
  EXPECT_EQ(first.dyes[0].excitation, 495);
  // The rejected 299 line is not counted itself, and neither is the blank line after it, which
  // leaves x and y.
  EXPECT_EQ(ParseDyeText("H\n500\t500\t1\t2\t3\tA\n299\t1\t1\t1\t1\tB\n\nx\ny\n").unreadLines, 2);
}

TEST(DyeFile, NamesAndHeaderAreBoundedAndWritesReadBack) {
  const std::string longName(300, 'n');
  const std::string longHeader(900, 'h');
  const DyeList list = ParseDyeText(longHeader + "\n500\t500\t1\t2\t3\t" + longName + "\n");
  EXPECT_EQ(list.header.size(), kDyeHeaderMaxBytes);
  ASSERT_EQ(list.dyes.size(), 1u);
  EXPECT_EQ(list.dyes[0].name.size(), kDyeNameMaxChars);
  // Multi-byte characters are counted as characters and never cut in half.
  std::string accents;
  for (int i = 0; i < 250; ++i) accents += "\xc3\xa9";
  const DyeList wide = ParseDyeText("H\n500\t500\t1\t2\t3\t" + accents + "\n");
  // Each of these characters takes two bytes, so a name cut at the character limit is twice that
  // many bytes long.
  EXPECT_EQ(wide.dyes[0].name.size(), 2 * kDyeNameMaxChars);
  EXPECT_TRUE(IsValidUtf8(wide.dyes[0].name));

  DyeList out;
  out.header = "Dyes";
  // A record holds excitation before emission, the reverse of the file, so 495, 519 is written as
  // 519, 495. The line break in the last name would split its record in two; it must come back as
  // a blank.
  out.dyes = {{495, 519, 0x50FF00, "FITC"}, {358, 461, 0xFF4600, "DAPI"}, {546, 647, 0x0000FF, "Line\nbreak"}};
  const std::string text = DyeFileText(out);
  EXPECT_EQ(text.substr(0, 29), "Dyes\r\n519\t495\t0\t255\t80\tFITC\r\n");
  // The end record is the last thing in the file, with no line end after it.
  EXPECT_EQ(text.substr(text.size() - 14), "-1\t-1\t-1\t-1\t-1");
  const fs::path dir = cxtest::MakeScratchDir("dye");
  const fs::path path = dir / "corvalux.dye";
  ASSERT_TRUE(WriteDyeFile(path, out));
  DyeList back;
  ASSERT_TRUE(ReadDyeFile(path, &back));
  ASSERT_EQ(back.dyes.size(), 3u);
  EXPECT_EQ(back.header, "Dyes");
  EXPECT_EQ(back.dyes[1].name, "DAPI");
  EXPECT_EQ(back.dyes[1].excitation, 358);
  EXPECT_EQ(back.dyes[2].name, "Line break");
  size_t files = 0;
  for (const auto& e : fs::directory_iterator(dir)) files += e.is_regular_file();
  EXPECT_EQ(files, 1u);  // no temporary file left
  EXPECT_FALSE(ReadDyeFile(dir / "missing.dye", &back));
  // Missing folders are not created; the write fails instead.
  EXPECT_FALSE(WriteDyeFile(dir / "no" / "such" / "folder.dye", out));

  // The shipped list reads whole.
  DyeList shipped;
  ASSERT_TRUE(ReadDyeFile(cxtest::SourceDir() / "app/resources/dye/corvalux.dye", &shipped));
  EXPECT_GE(shipped.dyes.size(), 10u);
  EXPECT_EQ(shipped.skippedLines, 0);
  EXPECT_FALSE(shipped.endedEarly);

  // Alpha sorts ahead of beta although it is given later, and the two spellings that differ in
  // case alone keep the order they had here.
  std::vector<DyeRecord> dyes = {{0, 0, 0, "beta"}, {0, 0, 0, "Alpha"}, {0, 0, 0, "alpha"}, {0, 0, 0, "\xc3\x89t"}};
  SortDyesByName(&dyes);
  EXPECT_EQ(dyes[0].name, "Alpha");
  EXPECT_EQ(dyes[1].name, "alpha");
  EXPECT_EQ(FoldDyeName("FITC \xc3\x89"), "fitc \xc3\xa9");
}

TEST(DyeFile, HueSpectrumAndNearestHue) {
  // The spectrum has one entry for each degree of hue, starting at the given red; the six checked
  // entries are the pure and the evenly mixed colours, 60 degrees apart.
  const std::vector<COLORREF> s = HueSpectrum(0x0000FF);
  ASSERT_EQ(s.size(), 360u);
  struct Hue {
    int index;
    COLORREF colour;
  };
  for (const Hue h : {Hue{0, 0x0000FF}, Hue{60, 0x00FFFF}, Hue{120, 0x00FF00}, Hue{180, 0xFFFF00},
                      Hue{240, 0xFF0000}, Hue{300, 0xFF00FF}})
    EXPECT_EQ(s[size_t(h.index)], h.colour) << h.index;
  EXPECT_EQ(NearestHue(s, 0x0000FF), 0);
  EXPECT_EQ(NearestHue(s, 0x00FF00), 120);
  EXPECT_EQ(NearestHue(s, 0xFF0000), 240);
  // Full red with green at 128 lies about halfway between red and yellow: 60 * 128 / 255 is 30.1,
  // so entry 30.
  EXPECT_EQ(NearestHue(s, 0x0080FF), 30);
}

// ------------------------------------------------------------------ composite

TEST(Composite, TablesWeightsAndBestFit) {
  uint8_t table[256];
  // The value 50 is neutral for all three settings, so the table must be the exact identity.
  BrightnessContrastGammaTable(50, 50, 50, table);
  for (int i = 0; i < 256; ++i) ASSERT_EQ(table[i], i) << i;
  BrightnessContrastGammaTable(50, 50, 100, table);
  EXPECT_GT(table[64], 150);  // gamma 100 brightens the mid-tones
  BrightnessContrastGammaTable(50, 50, 0, table);
  EXPECT_LT(table[128], 10);  // gamma 0 darkens them
  // Full brightness adds 128: 0 becomes 128, and 200 would reach 328 and stops at 255.
  BrightnessContrastGammaTable(100, 50, 50, table);
  EXPECT_EQ(table[0], 128);
  EXPECT_EQ(table[200], 255);

  struct Weight {
    int luma;
    double k;
  };
  // This exponent makes the curve fall from 1 at luma 10 towards 0.4 at luma 500, so 24 still gets
  // about 0.81. The pairs 9, 10 and 24, 25 sit on either side of the places where the rule
  // changes.
  const double a = std::log(0.4) / std::log(50.0);
  for (const Weight w : {Weight{0, 1.0}, Weight{9, 1.0}, Weight{10, 1.0}, Weight{24, std::pow(2.4, a)},
                         Weight{25, 0.02}, Weight{255, 0.0}})
    EXPECT_NEAR(BackgroundWeight(w.luma), w.k, 1e-12) << w.luma;
  EXPECT_NEAR(BackgroundWeight(24), 0.81, 0.01);

  // A flat image has no range to stretch, so brightness and contrast stay neutral.
  Dib flat = Grey(40, 30, [](int, int) { return 100; });
  const BestFitValues f = BestFit(flat.get());
  EXPECT_EQ(f.brightness, 50);
  EXPECT_EQ(f.contrast, 50);
  // The fit must spread this narrow ramp over nearly the full range: its dark end has to land
  // below 20 and its bright end above 235.
  Dib ramp = Grey(200, 10, [](int x, int) { return 60 + x / 2; });  // 60..159
  const BestFitValues r = BestFit(ramp.get());
  uint8_t fit[256];
  BrightnessContrastGammaTable(r.brightness, r.contrast, r.gamma, fit);
  EXPECT_LT(fit[61], 20);
  EXPECT_GT(fit[158], 235);
  EXPECT_EQ(BestFit(nullptr).brightness, 50);
}

// Column x of the first source has the value 10 * x, so a result tells which source column it came
// from; the second source is a constant 200.
TEST(Composite, SourcesAreTintedShiftedAddedAndSaturate) {
  Dib a = Grey(20, 10, [](int x, int) { return x * 10; });
  Dib b = Grey(20, 10, [](int, int) { return 200; });
  CompositeEngine e;
  ASSERT_TRUE(e.Offer(a.get(), "a"));
  ASSERT_TRUE(e.Offer(b.get(), "b"));
  ASSERT_TRUE(e.CreateComposite(1000, 2000));
  EXPECT_EQ(e.Composite()->biXPelsPerMeter, 1000);
  auto& s = e.Sources();
  s[0].inColours = 1;
  s[0].colour = 0xFFFFFF;  // white adds the grey value to every channel
  e.Compose();
  EXPECT_EQ(Pixel(e.Composite(), 7, 3)[0], 70);
  EXPECT_EQ(Pixel(e.Composite(), 7, 3)[2], 70);
  // Same colour twice saturates; no channel wraps.
  s[1].inColours = 1;
  s[1].colour = 0x0000FF;  // red
  e.Compose();
  // Red would be 100 + 200 = 300, which wrapped to a byte would read 44.
  const uint8_t* p = Pixel(e.Composite(), 10, 3);
  EXPECT_EQ(p[0], 100);  // blue from a only
  EXPECT_EQ(p[2], 255);  // 100 + 200 saturates
  // A shift of +5 leaves the five leftmost columns without the source.
  s[1].inColours = 0;
  s[0].shiftX = 5;
  e.Compose();
  EXPECT_EQ(Pixel(e.Composite(), 4, 3)[1], 0);
  EXPECT_EQ(Pixel(e.Composite(), 5, 3)[1], 0);  // source column 0 is black
  // This is the column that proves the direction: it shows source column 7. Unshifted it would be
  // 120, and shifted the other way 170.
  EXPECT_EQ(Pixel(e.Composite(), 12, 3)[1], 70);
  s[0].shiftX = 0;
  s[0].shiftY = 10;  // as large as the image: gone
  e.Compose();
  for (int y = 0; y < 10; ++y) EXPECT_EQ(Pixel(e.Composite(), 15, y)[1], 0);
  s[0].shiftY = 0;
  // Hidden sources are not added; global values adjust the whole picture.
  s[0].visible = 0;
  e.Compose();
  EXPECT_EQ(Pixel(e.Composite(), 15, 3)[1], 0);
  s[0].visible = 1;
  e.brightness = 100;
  e.Compose();
  // Column 0 is black in the source, so the 128 here comes from the brightness setting alone.
  EXPECT_EQ(Pixel(e.Composite(), 0, 3)[1], 128);
  e.brightness = 50;
  // Per-source adjustment works on a copy: the source keeps its pixels.
  s[0].brightness = 100;
  // The global brightness is back at 50, so this 128 can come only from the source's own setting.
  e.Compose();
  EXPECT_EQ(Pixel(e.Composite(), 0, 3)[1], 128);
  EXPECT_EQ(Pixel(a.get(), 0, 3)[0], 0);
}

TEST(Composite, BackgroundShowsWhereTheFluorescenceIsDark) {
  // Fluorescence of luma 9, 24, 25 and 255 in four columns, and a white
  // background channel of 100 everywhere.
  const int levels[4] = {9, 24, 25, 255};
  Dib fluo = Grey(4, 1, [&](int x, int) { return levels[x]; });
  Dib back = Grey(4, 1, [](int, int) { return 100; });
  CompositeEngine e;
  ASSERT_TRUE(e.Offer(fluo.get(), "fluo"));
  ASSERT_TRUE(e.Offer(back.get(), "back"));
  ASSERT_TRUE(e.CreateComposite(0, 0));
  auto& s = e.Sources();
  s[0].inColours = s[1].inColours = 1;
  s[0].colour = s[1].colour = 0xFFFFFF;
  s[1].background = 1;
  e.Compose();
  for (int x = 0; x < 4; ++x) {
    const double k = BackgroundWeight(levels[x]);
    // The white background adds 100 times its weight to the fluorescence, rounded at the end. Luma
    // 24 gives 81.46 + 24, stored as 105, while luma 25 drops to 2 + 25 = 27.
    const int expected = std::min(255, int(100.0 * 255.0 * k / 255.0 + levels[x] + 0.5));
    EXPECT_EQ(Pixel(e.Composite(), x, 0)[1], expected) << levels[x];
  }
  EXPECT_EQ(Pixel(e.Composite(), 0, 0)[1], 109);  // full tint at luma 9
  EXPECT_EQ(Pixel(e.Composite(), 3, 0)[1], 255);
}

// The first accepted image sets the size for the rest, which is why the one that is 9 wide is
// refused. Refused images must leave no entry behind, so two sources remain out of six offers.
TEST(Composite, OnlySourcesWithAGreyCopyOfTheSameSizeTakePart) {
  Dib colour(CreateDib(8, 6, 24));
  for (int y = 0; y < 6; ++y)
    for (int x = 0; x < 8; ++x) {
      uint8_t* p = Pixel(colour.get(), x, y);
      p[0] = 10, p[1] = 200, p[2] = 100;
    }
  Dib grey = Grey(8, 6, [](int, int) { return 7; });
  Dib other = Grey(9, 6, [](int, int) { return 7; });
  Dib deep(CreateDib(8, 6, 32));
  Dib palette = Grey(8, 6, [](int, int) { return 7; });
  // Palette entries are four bytes long and follow the header, so this changes one byte of entry
  // 3; a single wrong entry is enough for refusal.
  reinterpret_cast<uint8_t*>(palette.get())[palette->biSize + 4 * 3] = 99;  // not the grey ramp
  CompositeEngine e;
  EXPECT_TRUE(e.Offer(colour.get(), "colour"));
  EXPECT_TRUE(e.Offer(grey.get(), "grey"));
  EXPECT_FALSE(e.Offer(other.get(), "other size"));
  EXPECT_FALSE(e.Offer(deep.get(), "32-bit"));  // no grey copy: left out, never a null source
  EXPECT_FALSE(e.Offer(palette.get(), "palette"));
  EXPECT_FALSE(e.Offer(nullptr, "none"));
  ASSERT_EQ(e.Sources().size(), 2u);
  EXPECT_EQ(e.Sources()[0].ownsImage, 1);
  EXPECT_EQ(e.Sources()[1].ownsImage, 1);
  EXPECT_EQ(e.Sources()[1].id, 1);
  // The grey copy holds the luma.
  const PackedDib* copy = e.Sources()[0].image;
  EXPECT_TRUE(IsGray8Dib(copy));
  EXPECT_EQ(*Pixel(const_cast<PackedDib*>(copy), 3, 2), uint8_t(0.587 * 200 + 0.299 * 100 + 0.114 * 10 + 0.5));
  uint32_t bins[256];
  EXPECT_EQ(DibGrayHistogram(copy, bins), 1);
  // The image is one even colour, so all 8 * 6 pixels fall into the same bin.
  EXPECT_EQ(bins[148], 48u);  // 117.4 + 29.9 + 1.14, rounded
  EXPECT_EQ(DibGrayHistogram(deep.get(), bins), 0);
  EXPECT_EQ(ApplyBrightnessContrastGamma(deep.get(), 80, 50, 50), 0);
  ASSERT_TRUE(e.CreateComposite(0, 0));
  for (auto& s : e.Sources()) s.inColours = 1;
  e.Compose();
  // The colours are left at their defaults here, and both sources still add their full grey value
  // to blue: 148 + 7 = 155.
  EXPECT_EQ(Pixel(e.Composite(), 0, 0)[0], 148 + 7);
}

// The composite draws from its own copies: the window a source came from
// may replace or free its picture (crop, rotate, processing, undo) while the
// dialog is open, and the next composition still reads the picture that was
// offered. Under ASan a borrowed block shows as a read of freed memory.
TEST(Composite, SourcesAreTheEnginesOwnCopies) {
  struct Case {
    const char* name;
    int bits;
  };
  // Both depths are tried because a grey image could be used directly, while a colour one has to
  // be converted first.
  for (const Case& c : {Case{"grey", 8}, Case{"colour", 24}}) {
    SCOPED_TRACE(c.name);
    // A bare pointer, since the block is freed halfway through the test while the engine lives on.
    PackedDib* offered = CreateDib(6, 4, c.bits);
    const uint64_t stride = DibStride(6, c.bits);
    // With all bytes at 40 the luma is 40 in either depth, so one expected value serves both
    // cases.
    for (int y = 0; y < 4; ++y) std::memset(DibBits(offered) + y * stride, 40, stride);
    CompositeEngine e;
    ASSERT_TRUE(e.Offer(offered, c.name));
    ASSERT_TRUE(e.CreateComposite(0, 0));
    EXPECT_NE(e.Sources()[0].image, offered);
    // The window's picture is overwritten, then freed as ReplaceDib does.
    for (int y = 0; y < 4; ++y) std::memset(DibBits(offered) + y * stride, 200, stride);
    std::free(offered);
    e.Sources()[0].inColours = 1;
    e.Sources()[0].colour = 0x0000FF;  // red
    e.Compose();
    EXPECT_EQ(Pixel(e.Composite(), 2, 1)[2], 40);
    EXPECT_EQ(Pixel(e.Composite(), 2, 1)[0], 0);
    // Best Fit reads the same copy.
    EXPECT_EQ(BestFit(e.Sources()[0].image).gamma, 50);
  }
}

}  // namespace
