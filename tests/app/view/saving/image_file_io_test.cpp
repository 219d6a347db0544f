/*
 * Exercises saving and opening of image files through SaveImageCore and OpenImageForView, and the
 * save dialog's rules for filters, names and extensions. The file tests write into scratch
 * folders, then check the return code, the reopened pixels or layers, and what is left on disk.
 * Errors are collected through a callback in the save context, so a test can check both that a
 * failure was reported and that a success was silent. The dialog tests need no files: they pass
 * pattern lists to plain functions and compare the results, counting filters from 1 as those
 * functions do.
 */
#include "app/view/engine/image_file_io.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>

#include "app/view/engine/fits_file.h"
#include "app/view/engine/zvq_file.h"
#include "app/view/ser_fixture.h"
#include "support/test_env.h"

namespace fs = std::filesystem;

namespace {

// Lets unique_ptr release a PackedDib with std::free. The default deleter would use delete, which
// does not pair with the way these blocks are released.
struct Free {
  void operator()(void* p) const { std::free(p); }
};
using Dib = std::unique_ptr<PackedDib, Free>;

// A 24-bit test card: every pixel different, so row order and channel
// order mistakes show.
Dib Card(int w = 9, int h = 7) {
  Dib d(CreateDib(w, h, 24));
  uint8_t* bits = DibBits(d.get());
  // Rows are stepped by the stride and not by w * 3: DIB rows are padded to a multiple of four
  // bytes, so the 27 pixel bytes of a 9-pixel row are not a full row.
  const uint64_t stride = DibStride(w, 24);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      uint8_t* p = bits + y * stride + x * 3;
      // Pixel (2, 3) becomes 40, 90, 47. On the 16 by 12 card the products pass 255 and wrap, x =
      // 15 giving 300 - 256 = 44, but the first byte still differs for each column and the second
      // for each row, so no two pixels are equal.
      p[0] = uint8_t(x * 20);
      p[1] = uint8_t(y * 30);
      p[2] = uint8_t(x * 7 + y * 11);
    }
  return d;
}

bool SamePixels(const PackedDib* a, const PackedDib* b) {
  // Size and depth must agree before the compare below, since its length is taken from a alone.
  // Heights of opposite sign count as different, because the sign of a DIB height tells the row
  // order.
  if (a->biWidth != b->biWidth || a->biHeight != b->biHeight || a->biBitCount != b->biBitCount) return false;
  // The height may be negative, so its absolute value gives the row count. The length covers whole
  // strides, which means that row padding has to match as well as the pixels.
  const uint64_t n = DibStride(a->biWidth, a->biBitCount) * uint64_t(std::abs(a->biHeight));
  return std::memcmp(DibBits(a), DibBits(b), n) == 0;
}

// Builds an 80-byte layer block: the signature in bytes 0 to 15, zeros up to 55, then bytes 56 to
// 79 each holding its own index, so shifted or cut contents show. Sealing comes last, once the
// contents are in place.
std::vector<uint8_t> LayerBlob() {
  std::vector<uint8_t> b(80, 0);
  std::memcpy(b.data(), kLayerBlobSignatureV5, 16);
  for (size_t i = 56; i < b.size(); ++i) b[i] = uint8_t(i);
  SealLayerBlob(b);
  return b;
}

// Records the error callbacks. The two vectors grow together, so args[i] belongs to keys[i].
struct Messages {
  std::vector<std::string> keys;
  std::vector<std::vector<std::string>> args;
};

// Returns a context whose error callback appends to m. The callback holds the bare pointer, so m
// must outlive the context and any copy of it. Fields not set here keep their defaults, which
// leaves the save without shapes or a layer block.
SaveCoreContext Context(Messages* m, bool astronomy = false) {
  SaveCoreContext ctx;
  ctx.astronomy = astronomy;
  ctx.showError = [m](const char* key, const std::vector<std::string>& a) {
    m->keys.push_back(key);
    m->args.push_back(a);
  };
  return ctx;
}

// ------------------------------------------------------------------ round trips

struct RoundTrip {
  const char* name;
  // Passed to both the save and the open, since the edition takes part in choosing the reader and
  // writer.
  bool astronomy;
  // False for formats that may change pixel values; for those just the width and height are
  // compared.
  bool lossless;
  OpenedKind kind;
  // 2 for an image saved alone. The own format gives 3 even when there are no shapes to store.
  int saveResult;
};

class SaveOpenRoundTrip : public testing::TestWithParam<RoundTrip> {};

TEST_P(SaveOpenRoundTrip, EveryRoad) {
  const RoundTrip& c = GetParam();
  const fs::path dir = cxtest::MakeScratchDir("roundtrip");
  const std::string path = (dir / c.name).string();
  Dib card = Card();
  Messages m;
  SaveOptions options;
  EXPECT_EQ(c.saveResult, SaveImageCore(path, card.get(), &options, Context(&m, c.astronomy))) << c.name;
  // The last argument of an error message is its reason, so a failing run prints why the save was
  // refused. The empty check comes first because keys[0] does not exist after a clean save.
  EXPECT_TRUE(m.keys.empty()) << (m.keys.empty() ? "" : m.keys[0] + " " + m.args[0].back());

  OpenedImage opened;
  OpenImageForView(path, c.astronomy, &opened);
  // Stops here on failure, because the checks below read through opened.image.
  ASSERT_EQ(1, opened.result) << opened.errorKey << opened.errorText;
  EXPECT_EQ(c.kind, opened.kind);
  ASSERT_NE(nullptr, opened.image);
  EXPECT_EQ(card->biWidth, opened.image->biWidth);
  EXPECT_EQ(card->biHeight, opened.image->biHeight);
  if (c.lossless) {
    EXPECT_TRUE(SamePixels(card.get(), opened.image)) << c.name;
  }
  // The flag follows the format and not the contents: a.zvq is saved here without a layer block
  // and is still expected to have noLayers false.
  EXPECT_EQ(c.kind != OpenedKind::kZvq, opened.noLayers);
}

// The last row pairs an upper-case extension with the astronomy edition: it shows that extension
// case does not matter and that this edition still sends ordinary formats to the library.
INSTANTIATE_TEST_SUITE_P(
    Table, SaveOpenRoundTrip,
    testing::Values(RoundTrip{"a.bmp", false, true, OpenedKind::kLibrary, 2},
                    RoundTrip{"a.png", false, true, OpenedKind::kLibrary, 2},
                    RoundTrip{"a.tif", false, true, OpenedKind::kLibrary, 2},
                    RoundTrip{"a.ppm", false, true, OpenedKind::kLibrary, 2},
                    RoundTrip{"a.jpg", false, false, OpenedKind::kLibrary, 2},
                    RoundTrip{"a.webp", false, false, OpenedKind::kLibrary, 2},
                    RoundTrip{"a.zvq", false, true, OpenedKind::kZvq, 3},
                    RoundTrip{"a.fits", true, true, OpenedKind::kFits, 2},
                    RoundTrip{"a.fit", true, true, OpenedKind::kFits, 2},
                    RoundTrip{"a.PNG", true, true, OpenedKind::kLibrary, 2}));

struct ZvqVariant {
  // Value for SaveOptions::ownFormatVariant. Variants 0 and 1 must return the exact pixels;
  // variant 2 may alter them.
  int32_t variant;
  bool lossless;
};
class ZvqVariants : public testing::TestWithParam<ZvqVariant> {};

TEST_P(ZvqVariants, ImageAndLayersComeBack) {
  const fs::path dir = cxtest::MakeScratchDir("zvqv");
  const std::string path = (dir / "l.zvq").string();
  Dib card = Card(16, 12);
  const std::vector<uint8_t> blob = LayerBlob();
  Messages m;
  SaveCoreContext ctx = Context(&m);
  ctx.layerBlob = blob;
  // The count and the block belong together: a count above zero with an empty block makes the save
  // fail, as ShapesWithoutTheirBlockFailAndKeepTheOldFile shows.
  ctx.shapeCount = 3;
  // ADD_FAILURE records the failure without leaving the lambda, so a choice must still be
  // returned. The 2 stands for cancel, so a wrong call also fails the result check below.
  ctx.runReminder = [] { ADD_FAILURE() << "the own format keeps layers: no reminder"; return 2; };
  SaveOptions options;
  options.ownFormatVariant = GetParam().variant;
  ASSERT_EQ(kSaveImageAndLayers, SaveImageCore(path, card.get(), &options, ctx));
  OpenedImage opened;
  OpenImageForView(path, false, &opened);
  ASSERT_EQ(1, opened.result);
  // The open call is not told the variant, so a match shows that it was recovered from the file.
  EXPECT_EQ(GetParam().variant, opened.ownFormatVariant);
  EXPECT_EQ(blob, opened.layerBlob);
  if (GetParam().lossless) {
    EXPECT_TRUE(SamePixels(card.get(), opened.image));
  }
}
INSTANTIATE_TEST_SUITE_P(Table, ZvqVariants, testing::Values(ZvqVariant{0, true}, ZvqVariant{1, true},
                                                              ZvqVariant{2, false}));

TEST(SaveImageCore, MicroscopyFitGoesToTheLibraryFitsToTheFitsWriter) {
  const fs::path dir = cxtest::MakeScratchDir("fitroute");
  Dib card = Card();
  Messages m;
  SaveOptions o;
  EXPECT_EQ(kSaveImage, SaveImageCore((dir / "x.fits").string(), card.get(), &o, Context(&m)));
  // Reads with the FITS reader directly. Going through OpenImageForView could succeed by way of
  // the library and would not prove that FITS was written.
  Dib back(ReadFitsImage(dir / "x.fits"));
  EXPECT_NE(nullptr, back);
  // The library knows no ".fit": the library road fails with its reason.
  EXPECT_EQ(kSaveFailed, SaveImageCore((dir / "x.fit").string(), card.get(), &o, Context(&m)));
  // Both saves share m, so exactly one message also proves that the .fits save reported nothing.
  ASSERT_EQ(1u, m.keys.size());
  EXPECT_FALSE(fs::exists(dir / "x.fit"));
}

TEST(SaveImageCore, FitsGetsCaptureData) {
  const fs::path dir = cxtest::MakeScratchDir("fitscap");
  Dib card = Card();
  Messages m;
  SaveOptions o;
  // Marks the capture fields below as filled in; without the mark they count as absent.
  o.image.capturePresent = 1;
  o.image.exposureNumerator = 1;
  o.image.exposureDenominator = 4;
  std::strcpy(o.image.cameraModel, "VarnC");
  o.binning = 2;
  ASSERT_EQ(kSaveImage, SaveImageCore((dir / "c.fits").string(), card.get(), &o, Context(&m, true)));
  // FITS headers are plain ASCII, so the camera name and the EXPTIME keyword can be searched for
  // in the raw bytes. The exposure value itself, 1/4, is not checked.
  const std::string bytes = cxtest::ReadFile(dir / "c.fits");
  EXPECT_NE(std::string::npos, bytes.find("VarnC"));
  EXPECT_NE(std::string::npos, bytes.find("EXPTIME"));
}

TEST(SaveImageCore, EightBitGetsFullColourCount) {
  const fs::path dir = cxtest::MakeScratchDir("clr");
  Dib grey(CreateDib(8, 8, 8));
  // In a DIB header zero means the full palette for the depth, 2^8 = 256 entries here. The save is
  // expected to write that number out, and it does so in the caller's own header, which the last
  // check reads.
  grey->biClrUsed = 0;
  Messages m;
  SaveOptions o;
  ASSERT_EQ(kSaveImage, SaveImageCore((dir / "g.bmp").string(), grey.get(), &o, Context(&m)));
  EXPECT_EQ(256u, grey->biClrUsed);
}

TEST(SaveImageCore, ResolutionKeptOrDropped) {
  const fs::path dir = cxtest::MakeScratchDir("res");
  Dib card = Card();
  // 3937 pixels per metre is 100 dots per inch (3937 * 0.0254 is about 100).
  card->biXPelsPerMeter = 3937;
  card->biYPelsPerMeter = 3937;
  // With 0 the file must come back with no resolution, with 1 it must keep 3937. Dropping comes
  // first, so the second pass would also notice if that save had cleared the card's own value for
  // good.
  for (int keep : {0, 1}) {
    Messages m;
    SaveOptions o;
    o.keepResolution = keep;
    const std::string p = (dir / (std::to_string(keep) + ".bmp")).string();
    ASSERT_EQ(kSaveImage, SaveImageCore(p, card.get(), &o, Context(&m)));
    EXPECT_EQ(3937, card->biXPelsPerMeter);  // the image in memory keeps its own
    OpenedImage back;
    OpenImageForView(p, false, &back);
    ASSERT_EQ(1, back.result);
    EXPECT_EQ(keep ? 3937 : 0, back.image->biXPelsPerMeter);
  }
}

struct ReminderCase {
  // Answer given by the reminder that a format cannot hold the shapes: 1 saves anyway, 2 cancels,
  // 3 returns to choosing a name. Nothing is written for 2 or 3.
  int choice;
  int result;
  bool written;
};
class Reminder : public testing::TestWithParam<ReminderCase> {};
TEST_P(Reminder, ChoiceDecides) {
  const fs::path dir = cxtest::MakeScratchDir("remind");
  Dib card = Card();
  Messages m;
  SaveCoreContext ctx = Context(&m);
  int asked = 0;
  ctx.shapeCount = 1;
  ctx.runReminder = [&] { ++asked; return GetParam().choice; };
  SaveOptions o;
  EXPECT_EQ(GetParam().result, SaveImageCore((dir / "r.png").string(), card.get(), &o, ctx));
  EXPECT_EQ(1, asked);
  EXPECT_EQ(GetParam().written, fs::exists(dir / "r.png"));
  // With the reminder switched off the save goes ahead unasked, even in the rows whose answer
  // would have stopped it. The callback stays in place, so the zero count shows it was skipped and
  // not missing.
  ctx.remindNotOwnFormat = false;
  asked = 0;
  EXPECT_EQ(kSaveImage, SaveImageCore((dir / "s.png").string(), card.get(), &o, ctx));
  EXPECT_EQ(0, asked);
}
INSTANTIATE_TEST_SUITE_P(Table, Reminder,
                         testing::Values(ReminderCase{1, kSaveImage, true}, ReminderCase{2, kSaveCancelled, false},
                                         ReminderCase{3, kSaveReselect, false}));

// A save that cannot write names the file and the reason, the own format as
// the library's formats: a folder that is not there, and one that is a
// regular file (no write bit stops root; this stops anyone).
TEST(SaveImageCore, FailureNamesPathAndReason) {
  const fs::path dir = cxtest::MakeScratchDir("fail");
  cxtest::WriteFile(dir / "notes.txt", "notes");
  Dib card = Card();
  const struct {
    fs::path folder;
    int reason;
  } places[] = {{dir / "nofolder", ENOENT}, {dir / "notes.txt", ENOTDIR}};
  for (const auto& place : places) {
    // One name for the library and one for the own format, so both writers must report failure in
    // the same form.
    for (const char* name : {"x.png", "x.zvq"}) {
      const std::string target = (place.folder / name).string();
      SCOPED_TRACE(target);
      Messages m;
      SaveOptions o;
      EXPECT_EQ(kSaveFailed, SaveImageCore(target, card.get(), &o, Context(&m)));
      ASSERT_EQ(1u, m.keys.size());
      EXPECT_EQ("ids_corvalux_savefilefail1", m.keys[0]);
      ASSERT_EQ(2u, m.args[0].size());
      EXPECT_EQ(target, m.args[0][0]);
      // The system's text for the errno value has to appear somewhere in the reason; a search and
      // not an equality check leaves room for added words.
      EXPECT_NE(std::string::npos, m.args[0][1].find(std::strerror(place.reason))) << m.args[0][1];
    }
  }
  EXPECT_EQ("notes", cxtest::ReadFile(dir / "notes.txt"));
  // A single entry means that notes.txt is alone: no partial file is left behind and "nofolder"
  // was not created.
  EXPECT_EQ(1, std::distance(fs::directory_iterator(dir), fs::directory_iterator()));
  // A picture the own format cannot hold says so too.
  Dib deep(CreateDib(4, 4, 32));
  Messages m;
  SaveOptions o;
  EXPECT_EQ(kSaveFailed, SaveImageCore((dir / "deep.zvq").string(), deep.get(), &o, Context(&m)));
  ASSERT_EQ(1u, m.keys.size());
  EXPECT_EQ("ids_corvalux_savefilefail1", m.keys[0]);
  EXPECT_FALSE(fs::exists(dir / "deep.zvq"));
}

// Shapes whose layer block could not be built are not saved as a file
// without them (which would then count as saved with its layers): the save
// fails, says why, and the file there stays as it was.
TEST(SaveImageCore, ShapesWithoutTheirBlockFailAndKeepTheOldFile) {
  const fs::path dir = cxtest::MakeScratchDir("noblock");
  const fs::path target = dir / "shapes.zvq";
  cxtest::WriteFile(target, "old");
  Dib card = Card();
  Messages m;
  SaveOptions o;
  SaveCoreContext ctx = Context(&m);
  // Shapes are announced but ctx.layerBlob stays empty, which is the state under test.
  ctx.shapeCount = 3;
  EXPECT_EQ(kSaveFailed, SaveImageCore(target.string(), card.get(), &o, ctx));
  ASSERT_EQ(1u, m.keys.size());
  EXPECT_EQ("ids_corvalux_savefilefail1", m.keys[0]);
  ASSERT_EQ(2u, m.args[0].size());
  EXPECT_EQ(target.string(), m.args[0][0]);
  EXPECT_FALSE(m.args[0][1].empty());
  EXPECT_EQ("old", cxtest::ReadFile(target));
  // Counts the folder's entries, so a temporary file left beside the target would show.
  EXPECT_EQ(1, std::distance(fs::directory_iterator(dir), fs::directory_iterator()));
}

// ------------------------------------------------------------------ open failures

TEST(OpenImageForView, SerFirstFrameAndItsFailures) {
  const fs::path dir = cxtest::MakeScratchDir("ser");
  cxtest::WriteFile(dir / "good.ser", cxtest::GreySerBytes(3, 0));
  cxtest::WriteFile(dir / "colour.ser", cxtest::GreySerBytes(1, 100));
  cxtest::WriteFile(dir / "short.ser", cxtest::GreySerBytes(3, 0, true));
  {
    OpenedImage o;
    OpenImageForView((dir / "good.ser").string(), true, &o);
    ASSERT_EQ(1, o.result);
    EXPECT_EQ(OpenedKind::kSer, o.kind);
    EXPECT_EQ(3, int32_t{o.ser.header.frameCount});
    // A successful open leaves the SER file's descriptor in the result, next to the header and the
    // first frame.
    EXPECT_GE(o.ser.file, 0);
    EXPECT_EQ(10, DibBits(o.image)[0]);
  }
  // Each failure has its own message key: an unsupported colour layout, a file with too little
  // data, and a file that cannot be opened.
  struct {
    const char* name;
    const char* key;
  } cases[] = {{"colour.ser", "ids_unsupport_format"},
               {"short.ser", "ids_layerdll_errorfile"},
               {"missing.ser", "ids_layerdll_openfail"}};
  for (auto& c : cases) {
    OpenedImage o;
    OpenImageForView((dir / c.name).string(), true, &o);
    EXPECT_EQ(0, o.result) << c.name;
    EXPECT_EQ(c.key, o.errorKey) << c.name;
    EXPECT_EQ(nullptr, o.image);
  }
  // The microscopy edition has no SER road: the library refuses the file.
  OpenedImage m;
  OpenImageForView((dir / "good.ser").string(), false, &m);
  EXPECT_EQ(0, m.result);
  EXPECT_EQ(OpenedKind::kLibrary, m.kind);
}

TEST(OpenImageForView, FitsRefusedGoesOnToTheLibrary) {
  const fs::path dir = cxtest::MakeScratchDir("fitsfall");
  Dib card = Card();
  ImageOptions o{};
  o.formatId = kPixstorePng;
  // Writes PNG data under a .fits name. Pixstore_Save takes the format from formatId and not from
  // the extension, and returns nonzero on success.
  ASSERT_NE(0, Pixstore_Save((dir / "png.fits").string().c_str(), card.get(), &o));
  OpenedImage opened;
  OpenImageForView((dir / "png.fits").string(), true, &opened);
  ASSERT_EQ(1, opened.result);
  EXPECT_EQ(OpenedKind::kLibrary, opened.kind);
  // The reported format comes from the contents: the FITS reader refuses the file, then the
  // library recognises PNG despite the name.
  EXPECT_EQ(kPixstorePng, opened.captureInfo.image.formatId);
}

TEST(OpenImageForView, ReadersReportTheirTexts) {
  const fs::path dir = cxtest::MakeScratchDir("badopen");
  cxtest::WriteFile(dir / "bad.zvq", "BMxx");
  cxtest::WriteFile(dir / "bad.png", "not a png");
  OpenedImage z;
  OpenImageForView((dir / "bad.zvq").string(), false, &z);
  EXPECT_EQ(0, z.result);
  EXPECT_FALSE(z.errorText.empty());
  OpenedImage p;
  OpenImageForView((dir / "bad.png").string(), false, &p);
  EXPECT_EQ(0, p.result);
  EXPECT_FALSE(p.errorText.empty());
  // An empty path must fail as an ordinary result; no error text is demanded for it.
  OpenedImage e;
  OpenImageForView("", false, &e);
  EXPECT_EQ(0, e.result);
}

TEST(CopyCaptureInfo, CopiesOnlyWhenPresent) {
  CaptureInfo info;
  // Set while info.present is still unset, so the first copy must leave the options at 0.
  info.exposureNumerator = 3;
  SaveOptions o;
  CopyCaptureInfo(&o, &info);
  EXPECT_EQ(0, o.image.exposureNumerator);
  info.present = 1;
  info.exposureDenominator = 1000;
  info.binning = 2;
  // X and Y sizes differ so that a swap between them would show in the check of pixelSizeY.
  info.pixelSizeX = 2.4f;
  info.pixelSizeY = 2.5f;
  std::strcpy(info.captureTime, "2024:01:02 03:04:05");
  std::strcpy(info.cameraModel, "VarnB");
  CopyCaptureInfo(&o, &info);
  EXPECT_EQ(1, o.image.capturePresent);
  EXPECT_EQ(3, o.image.exposureNumerator);
  EXPECT_EQ(1000, o.image.exposureDenominator);
  EXPECT_STREQ("2024:01:02 03:04:05", o.image.captureTime);
  EXPECT_STREQ("VarnB", o.image.cameraModel);
  EXPECT_EQ(2, o.binning);
  EXPECT_FLOAT_EQ(2.5f, o.pixelSizeY);
}

TEST(CopyCaptureRecord, TakesThePresentRecordAndKeepsTheRestOfTheOptions) {
  SaveOptions target;
  // These three settings get values different from the record's (format 5 against 9, resolution
  // 1234.5 against 99), so copying the whole structure would be caught at the end.
  target.ownFormatVariant = 2;
  target.resolution = 1234.5;
  target.image.formatId = 5;
  SaveOptions record;
  record.image.exposureNumerator = 7;
  record.binning = 3;
  // A record not marked present changes nothing.
  CopyCaptureRecord(&target, &record);
  EXPECT_EQ(0, target.image.exposureNumerator);
  EXPECT_EQ(0, target.binning);
  record.image.capturePresent = 1;
  record.image.exposureDenominator = 1000000;
  record.pixelSizeX = 2.2f;
  record.pixelSizeY = 2.3f;
  record.image.formatId = 9;
  record.resolution = 99.0;
  std::strcpy(record.image.captureTime, "2026:12:16 13:04:05");
  std::strcpy(record.image.cameraModel, "VarnC");
  CopyCaptureRecord(&target, &record);
  EXPECT_EQ(1, target.image.capturePresent);
  EXPECT_EQ(7, target.image.exposureNumerator);
  EXPECT_EQ(1000000, target.image.exposureDenominator);
  EXPECT_STREQ("2026:12:16 13:04:05", target.image.captureTime);
  EXPECT_STREQ("VarnC", target.image.cameraModel);
  EXPECT_EQ(3, target.binning);
  EXPECT_FLOAT_EQ(2.2f, target.pixelSizeX);
  EXPECT_FLOAT_EQ(2.3f, target.pixelSizeY);
  // Only the capture data: the save settings stay.
  EXPECT_EQ(2, target.ownFormatVariant);
  EXPECT_EQ(5, target.image.formatId);
  EXPECT_DOUBLE_EQ(1234.5, target.resolution);
  // Null on either side must be accepted. No check follows, because returning without a crash is
  // the whole test.
  CopyCaptureRecord(&target, nullptr);
  CopyCaptureRecord(nullptr, &record);
}

// ------------------------------------------------------------------ dialog rules

struct ExtCase {
  const char* ext;
  const char* patterns;
  // Expected return value: 1 when the extension is covered by the patterns, else 0.
  int in;
};
class ExtensionInFilterTable : public testing::TestWithParam<ExtCase> {};
TEST_P(ExtensionInFilterTable, Table) {
  EXPECT_EQ(GetParam().in, ExtensionInFilter(GetParam().ext, GetParam().patterns));
}
// Matching ignores case. An empty pattern, alone or between two semicolons, accepts any extension,
// which is why "X" matches "*.A;;*.B". An empty extension does not match a real pattern, and a
// pattern may lack its "*." prefix.
INSTANTIATE_TEST_SUITE_P(Table, ExtensionInFilterTable,
                         testing::Values(ExtCase{"JPG", "*.JPG;*.JPEG", 1}, ExtCase{"jpeg", "*.JPG;*.JPEG", 1},
                                         ExtCase{"PNG", "*.JPG;*.JPEG", 0}, ExtCase{"TIF", "*.TIF;*.TIFF", 1},
                                         ExtCase{"X", "", 1}, ExtCase{"X", "*.A;;*.B", 1},
                                         ExtCase{"", "*.JPG", 0}, ExtCase{"zvq", "ZVQ", 1}));

// The filters are numbered 1 to 5 in the tests below. The fifth repeats the other four, so a
// search for an extension must stop at the first match to name a single format.
std::vector<std::string> Patterns() { return {"*.BMP", "*.JPG;*.JPEG", "*.PNG", "*.ZVQ", "*.BMP;*.JPG;*.JPEG;*.PNG;*.ZVQ"}; }

// The three strings are tried in order: file name, then the second, then the third, and filter 1
// if none decides. A name that is present but has no known extension ends the search at 1 without
// looking at the third. Spaces around the name are ignored.
TEST(SaveDialogRules, DefaultFilter) {
  const auto p = Patterns();
  EXPECT_EQ(2, SelectDefaultFilter(p, "photo.JPG", "", ""));
  EXPECT_EQ(2, SelectDefaultFilter(p, "  photo.jpeg  ", "", "png"));
  EXPECT_EQ(1, SelectDefaultFilter(p, "photo", "", "png"));  // a name without extension keeps the first
  EXPECT_EQ(1, SelectDefaultFilter(p, ".png", "", ""));      // a leading dot is no extension
  EXPECT_EQ(3, SelectDefaultFilter(p, "", "", "png"));
  EXPECT_EQ(4, SelectDefaultFilter(p, "", "zvq", "png"));
  EXPECT_EQ(1, SelectDefaultFilter(p, "", "", ""));
  EXPECT_EQ(1, SelectDefaultFilter(p, "x.gif", "", ""));
}

// An extension the type already holds is kept as typed, including its case; otherwise it is
// replaced by the type's first extension in lower case. Any folder is dropped from the result.
TEST(SaveDialogRules, FileNameFollowsTheType) {
  const auto p = Patterns();
  EXPECT_EQ("photo.JPG", FileNameForType("photo.JPG", p, 2));
  EXPECT_EQ("photo.png", FileNameForType("photo.JPG", p, 3));
  EXPECT_EQ("photo.jpg", FileNameForType("photo.png", p, 2));
  EXPECT_EQ("photo.jpg", FileNameForType("/tmp/dir/photo.png", p, 2));
  EXPECT_EQ("photo.zvq", FileNameForType("photo", p, 4));
  EXPECT_EQ("photo.png", FileNameForType("photo.png", p, 5));  // all supported holds it
  EXPECT_EQ("photo.png", FileNameForType("photo.png", p, 9));  // out of range
  EXPECT_EQ("", FileNameForType("", p, 2));
  std::vector<std::string> any = {"*.*"};
  EXPECT_EQ("photo.png", FileNameForType("photo.png", any, 1));  // no wildcard appended
}

// The typed extension decides the type when a format holds it, else the
// name gets the chosen type's extension: content and name always agree.
TEST(SaveDialogRules, ConfirmedNameAndTypeAgree) {
  const auto p = Patterns();  // 1 BMP, 2 JPEG, 3 PNG, 4 ZVQ, 5 all supported
  // Unlike FileNameForType, this keeps the folder and appends to an extension that no filter
  // offers: "v1.2" with PNG chosen becomes "v1.2.png". A trailing dot is not doubled, and a path
  // with no file name is left alone. For "/d/shot" under filter 5 the name gets .bmp while the
  // index stays 5, which agrees with SelectedFormatOfFilter giving BMP for that filter.
  const struct {
    const char* typed;
    int filter;
    const char* path;
    int chosen;
  } cases[] = {
      {"/d/b_single.tif", 1, "/d/b_single.tif.bmp", 1},  // TIFF is not offered here: the filter's extension
      {"/d/b_single.png", 1, "/d/b_single.png", 3},      // a known extension turns the type
      {"/d/b_single.PNG", 2, "/d/b_single.PNG", 3},
      {"/d/shot.jpeg", 2, "/d/shot.jpeg", 2},
      {"/d/shot.jpeg", 5, "/d/shot.jpeg", 2},  // the list of all names one format
      {"/d/shot.zvq", 3, "/d/shot.zvq", 4},
      {"/d/shot", 3, "/d/shot.png", 3},
      {"/d/shot.", 3, "/d/shot.png", 3},
      {"/d.x/shot", 2, "/d.x/shot.jpg", 2},  // a dot in the folder is no extension
      {"/d/.hidden", 3, "/d/.hidden.png", 3},
      {"/d/v1.2", 3, "/d/v1.2.png", 3},
      {"/d/shot", 5, "/d/shot.bmp", 5},
      {"/d/shot", 9, "/d/shot", 9},  // all files: left alone
      {"/d/m.fits", 2, "/d/m.fits", 2},  // written as FITS by its name, though not listed here
      {"/d/", 3, "/d/", 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.typed) + " filter " + std::to_string(c.filter));
    const SaveNameChoice r = ReconcileSaveName(c.typed, p, c.filter);
    EXPECT_EQ(c.path, r.path);
    EXPECT_EQ(c.chosen, r.filterIndex);
  }
  // TIFF is offered in this list, so the name that gained .bmp above now turns the filter from 1
  // to 3. An index has meaning just for the list it came from, so the same list goes to both calls
  // below.
  const std::vector<std::string> astro = {"*.BMP", "*.PNG", "*.TIF;*.TIFF", "*.FIT;*.FITS"};
  EXPECT_EQ(3, ReconcileSaveName("/d/b_single.tif", astro, 1).filterIndex);
  EXPECT_EQ(kPixstoreTiff, SelectedFormatOfFilter(astro, ReconcileSaveName("/d/b_single.tif", astro, 1).filterIndex));
  EXPECT_EQ(2, ReconcileSaveName("/d/b_single2.png", astro, 3).filterIndex);
  EXPECT_EQ(4, ReconcileSaveName("/d/m.fits", astro, 2).filterIndex);
}

TEST(SaveDialogRules, FormatOfFilter) {
  const auto p = Patterns();
  EXPECT_EQ(kPixstoreBmp, SelectedFormatOfFilter(p, 1));
  EXPECT_EQ(kPixstoreJpeg, SelectedFormatOfFilter(p, 2));
  EXPECT_EQ(kOwnFormatId, SelectedFormatOfFilter(p, 4));
  // A filter with several formats stands for its first one, BMP here.
  EXPECT_EQ(kPixstoreBmp, SelectedFormatOfFilter(p, 5));
  // Filters count from 1 and there are five, so 0 and 6 lie just outside at either end and give 0,
  // no format.
  EXPECT_EQ(0, SelectedFormatOfFilter(p, 0));
  EXPECT_EQ(0, SelectedFormatOfFilter(p, 6));
  EXPECT_EQ("jpg", FirstExtensionOfFilter(p, 2));
  EXPECT_EQ("", FirstExtensionOfFilter(p, 7));
}

// The result is lower case without the dot. It is empty when the last path part has no extension,
// so neither the dot in "b.d" nor the leading dot of ".hidden" counts.
TEST(SaveDialogRules, RememberedExtension) {
  EXPECT_EQ("png", SaveExtensionToRemember("/a/b/c.PNG"));
  EXPECT_EQ("", SaveExtensionToRemember("/a/b.d/c"));
  EXPECT_EQ("", SaveExtensionToRemember("/a/.hidden"));
  EXPECT_EQ("zvq", SaveExtensionToRemember("x.zvq"));
}

TEST(SaveDialogRules, FilterListOfAColourImage) {
  Dib card = Card();
  const SaveFilterList list = BuildSaveFilterList(card.get(), false, "All supported files", "All files");
  ASSERT_GE(list.filters.size(), 4u);
  // The closing "All files" entry is not included in count, so the vector holds one more.
  EXPECT_EQ(list.count + 1, int32_t(list.filters.size()));
  // The counted part ends with the own format and then the combined entry, at zero-based positions
  // count - 2 and count - 1.
  EXPECT_EQ("ZVQ (*.zvq)", list.filters[size_t(list.count - 2)].description);
  const SaveFilter& all = list.filters[size_t(list.count - 1)];
  EXPECT_EQ("All supported files", all.description);
  EXPECT_NE(std::string::npos, all.patterns.find("*.jpg"));
  EXPECT_NE(std::string::npos, all.patterns.find("*.zvq"));
  EXPECT_EQ("*.*", list.filters.back().patterns);
  EXPECT_NE(std::string::npos, list.filters[0].description.find(" (*."));
  const std::vector<std::string> pats = PrepareFilterPatterns(list);
  EXPECT_EQ(size_t(list.count), pats.size());
  // The same own-format entry is count - 1 here because this function counts from 1. If count were
  // 8, it would be filters[6] and filter number 7.
  EXPECT_EQ(kOwnFormatId, SelectedFormatOfFilter(pats, list.count - 1));
  const SaveFilterList astro = BuildSaveFilterList(card.get(), true, "All", "Any");
  // In the astronomy edition FITS takes the place that the own format has in the other list.
  EXPECT_EQ("FITS (*.fit;*.fits)", astro.filters[size_t(astro.count - 2)].description);
  // Wildcard joins descriptions and patterns in turn with bars, so an entry's description is
  // followed directly by its own pattern.
  EXPECT_NE(std::string::npos, list.Wildcard().find("ZVQ (*.zvq)|*.zvq|"));
}

}  // namespace
