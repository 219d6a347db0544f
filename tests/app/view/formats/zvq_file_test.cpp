// The own image-with-layers format: round trips of the three variants, the
// byte layout, damaged files refused with their texts, and the layer block.
#include "app/view/engine/zvq_file.h"

#include <bzlib.h>
#include <gtest/gtest.h>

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

// Images from CreateDib and from the readers are released with std::free, so a Dib must not be
// given memory that came from new.
struct Free {
  void operator()(void* p) const { std::free(p); }
};
using Dib = std::unique_ptr<PackedDib, Free>;

// Reads a little-endian number whatever the host's byte order is. The cast to uint8_t comes first
// because a negative char would otherwise set all the higher bits. The caller must make sure that
// at + 4 bytes exist.
uint32_t U32(const std::string& s, size_t at) {
  uint32_t v = 0;
  for (int i = 0; i < 4; ++i) v |= uint32_t(uint8_t(s[at + i])) << (8 * i);
  return v;
}
// The counterpart of U32, used to damage header fields in place. It overwrites four bytes and
// never grows the string.
void PutU32(std::string& s, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) s[at + i] = char(uint8_t(v >> (8 * i)));
}

// Counts the 40-byte header, the full colour table and the padded rows. For 13 x 9 at 8 bits that
// is 40 + 1024 + 16 x 9 = 1208. The height must be positive, since a negative one would become
// huge in the unsigned product.
uint64_t BlockSize(const PackedDib* d) {
  const uint64_t table = d->biBitCount <= 8 ? (4u << d->biBitCount) : 0;
  return 40 + table + DibStride(d->biWidth, d->biBitCount) * uint64_t(d->biHeight);
}

// An image with a recognisable pattern (and a coloured palette for indexed
// images, so that the JPEG path must expand it).
Dib MakeImage(int w, int h, int bits) {
  Dib d(CreateDib(w, h, bits));
  EXPECT_TRUE(d);
  const uint64_t stride = DibStride(w, bits);
  // The loop runs over the whole stride and so fills the padding bytes too. Their values are
  // therefore known when whole blocks are compared with memcmp.
  for (int y = 0; y < h; ++y)
    for (uint64_t x = 0; x < stride; ++x) DibBits(d.get())[y * stride + x] = uint8_t(x * 7 + y * 13);
  d->biXPelsPerMeter = 3937;  // 100 dpi
  d->biYPelsPerMeter = 3937;
  return d;
}

// A layer block of this system's newest version with no layers (56 bytes)
// plus some opaque layer bytes.
std::vector<uint8_t> MakeLayerBlob(size_t extra = 24) {
  // Past the signature the first 56 bytes start as zeros, and sealing makes the block pass its
  // check.
  std::vector<uint8_t> b(56 + extra, 0);
  std::memcpy(b.data(), kLayerBlobSignatureV5, 16);
  for (size_t i = 56; i < b.size(); ++i) b[i] = uint8_t(i * 3);
  // Sealing must come last: a byte changed afterwards makes the block count as damaged, which
  // several tests use on purpose.
  SealLayerBlob(b);
  return b;
}

class ZvqFile : public ::testing::Test {
 protected:
  fs::path dir = cxtest::MakeScratchDir("zvq");
  fs::path Path(const char* name) const { return dir / name; }
};

TEST_F(ZvqFile, PlainLayoutOfA24BitFiveByThree) {
  Dib img = MakeImage(5, 3, 24);
  const auto blob = MakeLayerBlob();
  const fs::path p = Path("a.zvq");
  std::string err;
  // The options in braces are the variant and the JPEG quality; the quality has no bearing on the
  // plain layout checked here.
  ASSERT_EQ(WriteZvqFile(blob, img.get(), p, {kZvqPlain, 75}, &err), 1) << err;
  const std::string bytes = cxtest::ReadFile(p);
  EXPECT_EQ(bytes.substr(0, 2), "BM");
  // The size field covers the bitmap only. The layer block follows it, so the whole file has 102 +
  // 80 = 182 bytes.
  EXPECT_EQ(U32(bytes, 2), 102u);  // 54 + 16 x 3
  EXPECT_EQ(U32(bytes, 6), 0u);
  EXPECT_EQ(U32(bytes, 10), 54u);
  EXPECT_EQ(bytes.size(), 102 + blob.size());
  EXPECT_EQ(std::memcmp(bytes.data() + 102, blob.data(), blob.size()), 0);
  // No temporary file is left beside it.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);
}

TEST_F(ZvqFile, EightBitCarriesTheWholeColourTableInEveryVariant) {
  Dib img = MakeImage(7, 4, 8);
  const fs::path p = Path("g.zvq");
  ASSERT_EQ(WriteZvqFile({}, img.get(), p, {kZvqPlain, 75}), 1);
  const std::string bytes = cxtest::ReadFile(p);
  // The pixels start after 14 + 40 bytes of headers and 256 colours of 4 bytes, that is at 1078.
  EXPECT_EQ(U32(bytes, 10), 1078u);
  EXPECT_EQ(U32(bytes, 2), 1078u + 8 * 4);
  // The bzip2 variant holds the same bitmap once decompressed.
  const fs::path q = Path("g1.zvq");
  ASSERT_EQ(WriteZvqFile({}, img.get(), q, {kZvqBzip2, 75}), 1);
  std::string packed = cxtest::ReadFile(q);
  // The bitmap takes 1078 + 32 = 1110 bytes, so 4096 leaves ample room; with too little, bzip2
  // returns an error instead of BZ_OK.
  std::vector<char> plain(4096);
  unsigned len = unsigned(plain.size());
  ASSERT_EQ(BZ2_bzBuffToBuffDecompress(plain.data(), &len, packed.data(), unsigned(packed.size()), 0, 0), BZ_OK);
  // Whole files are compared, so this also shows that an empty layer block leads to the same
  // ending in both variants.
  EXPECT_EQ(std::string(plain.data(), len), bytes);
}

struct RoundTrip {
  int variant;
  int bits;
};

// Deriving from ZvqFile gives each parameter its scratch folder and Path, while the interface
// supplies GetParam.
class ZvqRoundTrip : public ZvqFile, public ::testing::WithParamInterface<RoundTrip> {};

TEST_P(ZvqRoundTrip, ImageAndLayersComeBack) {
  const RoundTrip c = GetParam();
  Dib img = MakeImage(13, 9, c.bits);
  const auto blob = MakeLayerBlob();
  const fs::path p = Path("r.zvq");
  std::string err;
  ASSERT_EQ(WriteZvqFile(blob, img.get(), p, {c.variant, 100}, &err), 1) << err;
  ZvqContents out;
  ASSERT_EQ(ReadZvqFile(p, &out, &err), 1) << err;
  EXPECT_EQ(out.variant, c.variant);
  EXPECT_EQ(out.layers, LayerBlobStatus::kValid);
  EXPECT_EQ(out.layerBlob, blob);
  ASSERT_TRUE(out.image);
  EXPECT_EQ(out.image->biWidth, 13);
  EXPECT_EQ(out.image->biHeight, 9);
  // Plain and bzip2 must return the block byte for byte, colour table and padding included. JPEG
  // loses detail and may change the depth, as a 4-bit image comes back with 8 or 24 bits, so only
  // size, depth and resolution are checked.
  if (c.variant != kZvqJpeg) {
    ASSERT_EQ(BlockSize(out.image), BlockSize(img.get()));
    EXPECT_EQ(std::memcmp(out.image, img.get(), size_t(BlockSize(img.get()))), 0);
  } else {
    EXPECT_TRUE(out.image->biBitCount == 8 || out.image->biBitCount == 24);
    EXPECT_EQ(out.image->biXPelsPerMeter, 3937);  // the resolution survives
  }
  // The thumbnail reader sees the same image.
  Dib thumb(ReadZvqImageOnly(p));
  ASSERT_TRUE(thumb);
  EXPECT_EQ(thumb->biWidth, 13);
  // The image-only reader has a result of its own, so its pixels are compared again and not taken
  // for granted from the full read.
  if (c.variant != kZvqJpeg) {
    EXPECT_EQ(std::memcmp(thumb.get(), img.get(), size_t(BlockSize(img.get()))), 0);
  }
}

INSTANTIATE_TEST_SUITE_P(Variants, ZvqRoundTrip,
                         ::testing::Values(RoundTrip{kZvqPlain, 1}, RoundTrip{kZvqPlain, 4}, RoundTrip{kZvqPlain, 8},
                                           RoundTrip{kZvqPlain, 24}, RoundTrip{kZvqBzip2, 1},
                                           RoundTrip{kZvqBzip2, 8}, RoundTrip{kZvqBzip2, 24},
                                           RoundTrip{kZvqJpeg, 4}, RoundTrip{kZvqJpeg, 8},
                                           RoundTrip{kZvqJpeg, 24}),
                         [](const auto& info) {
                           // gtest needs a distinct name of letters and digits for each parameter:
                           // variant 1 with 8 bits becomes "Bzip28".
                           return std::string(info.param.variant == 0   ? "Plain"
                                              : info.param.variant == 1 ? "Bzip2"
                                                                        : "Jpeg") +
                                  std::to_string(info.param.bits);
                         });

TEST_F(ZvqFile, JpegPayloadStaysCloseToTheImageAndNeedsNoTemporaryFile) {
  // A smooth 24-bit image at quality 100 comes back within a few levels.
  Dib img(CreateDib(32, 16, 24));
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 32; ++x) {
      // Blue runs from 40 to 102 and green from 90 to 135, so no value wraps around. A wrap would
      // make a sharp edge, which JPEG reproduces less closely.
      uint8_t* p = DibBits(img.get()) + y * DibStride(32, 24) + 3 * x;
      p[0] = uint8_t(40 + x * 2);
      p[1] = uint8_t(90 + y * 3);
      p[2] = 160;
    }
  const fs::path p = Path("j.zvq");
  // Point the temporary folder somewhere unwritable: the save must not need it.
  const char* old = std::getenv("TMPDIR");
  // The value is copied because the pointer from getenv may no longer be valid once setenv has
  // changed the variable.
  const std::string saved = old ? old : "";
  setenv("TMPDIR", "/nonexistent-folder", 1);
  const auto blob = MakeLayerBlob();
  // The results are only stored here and checked after TMPDIR is restored. An ASSERT in between
  // would leave the test at once, and later tests would run with the unusable folder.
  const int ok = WriteZvqFile(blob, img.get(), p, {kZvqJpeg, 100});
  ZvqContents out;
  std::string err;
  const int read = ReadZvqFile(p, &out, &err);
  if (old) setenv("TMPDIR", saved.c_str(), 1); else unsetenv("TMPDIR");
  ASSERT_EQ(ok, 1);
  ASSERT_EQ(read, 1) << err;
  EXPECT_EQ(out.layers, LayerBlobStatus::kValid);
  ASSERT_EQ(out.image->biBitCount, 24);
  int worst = 0;
  // A row is 32 x 3 = 96 bytes, already a multiple of 4, so the loop compares 16 x 96 = 1536
  // colour bytes and no padding.
  for (int i = 0; i < 16 * int(DibStride(32, 24)); ++i)
    worst = std::max(worst, std::abs(int(DibBits(out.image)[i]) - int(DibBits(img.get())[i])));
  EXPECT_LE(worst, 6);
  const std::string bytes = cxtest::ReadFile(p);
  EXPECT_EQ(bytes.substr(0, 10), "pjpjpjpjpj");
  // Ten marker bytes and the 4-byte length come before the JPEG data and the layer block follows
  // it; what remains is the length.
  EXPECT_EQ(U32(bytes, 10), bytes.size() - 14 - blob.size());
  // FF D8 is the start-of-image marker of a JPEG stream.
  EXPECT_EQ(uint8_t(bytes[14]), 0xFF);
  EXPECT_EQ(uint8_t(bytes[15]), 0xD8);
}

TEST_F(ZvqFile, WriterRefusesWhatCannotBeReadBack) {
  std::string err;
  // 32 and 48 bits.
  for (int bits : {32, 48}) {
    Dib img = MakeImage(4, 4, bits);
    EXPECT_EQ(WriteZvqFile({}, img.get(), Path("x.zvq"), {kZvqPlain, 75}, &err), 0) << bits;
  }
  // Run-length compressed rows would be written but never read back.
  for (int variant : {kZvqPlain, kZvqBzip2, kZvqJpeg}) {
    Dib img = MakeImage(4, 4, 8);
    // The header now claims run-length rows although the pixels are unchanged; the claim alone
    // must be enough for a refusal in each variant.
    img->biCompression = BI_RLE8;
    img->biSizeImage = 16;
    EXPECT_EQ(WriteZvqFile({}, img.get(), Path("x.zvq"), {variant, 75}, &err), 0) << variant;
  }
  // A layer block that fails its own check.
  Dib img = MakeImage(4, 4, 24);
  auto blob = MakeLayerBlob();
  // Flips a bit of the last layer byte after sealing, so the signature and size still fit and only
  // the digest does not.
  blob.back() ^= 1;
  EXPECT_EQ(WriteZvqFile(blob, img.get(), Path("x.zvq"), {kZvqPlain, 75}, &err), 0);
  EXPECT_EQ(WriteZvqFile({}, nullptr, Path("x.zvq"), {kZvqPlain, 75}, &err), 0);
  EXPECT_FALSE(fs::exists(Path("x.zvq")));
  // The whole folder is checked, so a temporary file under another name would fail the test too.
  EXPECT_TRUE(fs::is_empty(dir));
}

TEST_F(ZvqFile, SavingOverAnExistingFileReplacesItAndAFailedSaveKeepsIt) {
  Dib a = MakeImage(6, 6, 24), b = MakeImage(3, 2, 8);
  const fs::path p = Path("over.zvq");
  for (int variant : {kZvqPlain, kZvqBzip2, kZvqJpeg}) {
    ASSERT_EQ(WriteZvqFile({}, a.get(), p, {variant, 90}), 1);
    // The second image has another size and depth, so the width of 3 read below can only come from
    // the newer save.
    ASSERT_EQ(WriteZvqFile({}, b.get(), p, {variant, 90}), 1);
    ZvqContents out;
    std::string err;
    ASSERT_EQ(ReadZvqFile(p, &out, &err), 1) << err;
    EXPECT_EQ(out.image->biWidth, 3);
  }
  // At this point the file is the JPEG one from the last turn of the loop. The refused 48-bit save
  // must leave it unchanged to the byte.
  const std::string before = cxtest::ReadFile(p);
  Dib deep = MakeImage(3, 3, 48);
  EXPECT_EQ(WriteZvqFile({}, deep.get(), p, {kZvqPlain, 90}), 0);
  EXPECT_EQ(cxtest::ReadFile(p), before);
  // A target in a folder that does not exist fails cleanly.
  std::string err;
  EXPECT_EQ(WriteZvqFile({}, a.get(), dir / "missing" / "x.zvq", {kZvqBzip2, 90}, &err), 0);
  EXPECT_FALSE(err.empty());
}

// A plain file of a 24-bit 5 x 3 image, to be damaged by the cases below.
std::string PlainBytes(const fs::path& dir) {
  // The result has 182 bytes: 14 and 40 of headers, 48 of rows and a layer block of 80. The base
  // file is removed, so only the returned string is left to damage.
  Dib img = MakeImage(5, 3, 24);
  const fs::path p = dir / "base.zvq";
  EXPECT_EQ(WriteZvqFile(MakeLayerBlob(), img.get(), p, {kZvqPlain, 75}), 1);
  std::string s = cxtest::ReadFile(p);
  fs::remove(p);
  return s;
}

// One way to spoil the file from PlainBytes, with the exact text the full reader must give for it.
struct Damage {
  const char* name;
  void (*change)(std::string&);
  const char* text;
  bool thumbnail;  // the image-only reader still shows it
};

// The offsets are those of a bitmap file: size at 2, info header size at 14, width at 18, height
// at 22, planes at 26, bit count at 28, compression at 30. Cutting at 30 ends inside the info
// header, and cutting at 80 leaves 26 of the 48 row bytes. With 103 in the size field the rows are
// still whole, so only the full reader refuses.
const Damage kDamages[] = {
    {"Short", [](std::string& s) { s.resize(10); }, kZvqReadFailed, false},
    {"NoInfoHeader", [](std::string& s) { s.resize(30); }, kZvqReadFailed, false},
    {"HeaderSize", [](std::string& s) { PutU32(s, 14, 12); }, kZvqBadHeader, false},
    {"Planes", [](std::string& s) { s[26] = 2; }, kZvqBadHeader, false},
    {"Compression", [](std::string& s) { PutU32(s, 30, BI_RLE8); }, kZvqBadHeader, false},
    {"BitCount", [](std::string& s) { s[28] = 16; }, kZvqBitCount, false},
    {"FileSizeOneMore", [](std::string& s) { PutU32(s, 2, 103); }, kZvqFileSize, true},
    {"ZeroWidth", [](std::string& s) { PutU32(s, 18, 0); }, kZvqBadHeader, false},
    {"TopDown", [](std::string& s) { PutU32(s, 22, uint32_t(-3)); }, kZvqBadHeader, false},
    {"HugeClaim",
     [](std::string& s) {
       // The three fields agree with each other: 60000 x 20000 + 54 = 1,200,000,054 still fits in
       // 32 bits. So the header is plausible, and the refusal has to come from the pixels not
       // being there.
       PutU32(s, 18, 20000);
       PutU32(s, 22, 20000);
       PutU32(s, 2, uint32_t(54 + DibStride(20000, 24) * 20000));
     },
     kZvqReadFailed, false},
    {"RowsCut", [](std::string& s) { s.resize(80); }, kZvqReadFailed, false},
    {"ReservedSetIsNoBzip2", [](std::string& s) { s[6] = 1; }, kZvqReadFailed, false},
    {"NotBmAtAll", [](std::string& s) { s[0] = 'X'; }, kZvqReadFailed, false},
};

class ZvqDamaged : public ZvqFile, public ::testing::WithParamInterface<Damage> {};

TEST_P(ZvqDamaged, RefusedWithItsText) {
  std::string bytes = PlainBytes(dir);
  GetParam().change(bytes);
  const fs::path p = Path("d.zvq");
  cxtest::WriteFile(p, bytes);
  ZvqContents out;
  std::string err;
  EXPECT_EQ(ReadZvqFile(p, &out, &err), 0);
  EXPECT_EQ(err, GetParam().text);
  // A refusal must hand out no image, not even one partly filled before the fault was found.
  EXPECT_EQ(out.image, nullptr);
  Dib thumb(ReadZvqImageOnly(p));
  EXPECT_EQ(bool(thumb), GetParam().thumbnail);
}

INSTANTIATE_TEST_SUITE_P(Cases, ZvqDamaged, ::testing::ValuesIn(kDamages),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ZvqFile, MissingFileGivesTheSystemErrorCode) {
  ZvqContents out;
  std::string err;
  EXPECT_EQ(ReadZvqFile(Path("none.zvq"), &out, &err), 0);
  // 2 is ENOENT, the system's code for a file that does not exist.
  EXPECT_EQ(err, "Error code: 2");
  EXPECT_EQ(ReadZvqImageOnly(Path("none.zvq")), nullptr);
}

// Packs bytes as the writer does (block size 9, work factor 30).
std::string Bzip2(const std::string& plain) {
  // Incompressible input grows a little when packed. bzip2 asks for 1% plus 600 bytes of extra
  // room, and this gives 1% plus 1024.
  std::vector<char> packed(plain.size() + plain.size() / 100 + 1024);
  // Holds the room available before the call and the packed size after it.
  unsigned len = unsigned(packed.size());
  EXPECT_EQ(BZ2_bzBuffToBuffCompress(packed.data(), &len, const_cast<char*>(plain.data()), unsigned(plain.size()), 9,
                                     0, 30),
            BZ_OK);
  return std::string(packed.data(), len);
}
// The room must be large enough for the whole result, since the buffer does not grow and bzip2
// reports a full one as an error.
std::string Unbzip2(const std::string& packed, size_t room) {
  std::vector<char> plain(room);
  unsigned len = unsigned(room);
  EXPECT_EQ(BZ2_bzBuffToBuffDecompress(plain.data(), &len, const_cast<char*>(packed.data()), unsigned(packed.size()),
                                       0, 0),
            BZ_OK);
  return std::string(plain.data(), len);
}

// The bzip2 variant tells a layer part it cannot read (changed bytes, an
// unknown version, cut off inside the stream) from a file
// without one: the picture opens either way, but only a file without layers
// may be written over as if it had none.
TEST_F(ZvqFile, BzipLayerPartThatCannotBeReadIsDamagedNotAbsent) {
  Dib img = MakeImage(5, 3, 24);
  const auto blob = MakeLayerBlob();
  const fs::path p = Path("bl.zvq");
  ASSERT_EQ(WriteZvqFile(blob, img.get(), p, {kZvqBzip2, 75}), 1);
  const std::string plain = Unbzip2(cxtest::ReadFile(p), 1 << 16);
  // Unpacked, the stream is bitmap, u32 length, layer block: 102 + 4 + 80 = 186 bytes, so the
  // length stands at 102.
  const size_t bitmap = plain.size() - blob.size() - 4;  // where the u32 length stands
  struct Case {
    const char* what;
    // Builds the file only when its case runs. Each case packs its changed bytes afresh, so
    // bzip2's own checksums match and only the layer check can object.
    std::function<std::string()> file;
    LayerBlobStatus expected;
  } cases[] = {
      {"intact", [&] { return Bzip2(plain); }, LayerBlobStatus::kValid},
      {"no layer part", [&] { return Bzip2(plain.substr(0, bitmap)); }, LayerBlobStatus::kAbsent},
      {"length 0", [&] { return Bzip2(plain.substr(0, bitmap) + std::string(4, '\0')); }, LayerBlobStatus::kAbsent},
      {"four bytes changed",
       [&] {
         std::string q = plain;
         // Skips the 4 length bytes and lands on bytes 60 to 63 of the block, past its 56-byte
         // header, where only the digest can notice a change.
         for (size_t i = 0; i < 4; ++i) q[bitmap + 4 + 60 + i] ^= 0x5A;
         return Bzip2(q);
       },
       LayerBlobStatus::kDamaged},
      {"unknown version",
       [&] {
         std::string q = plain;
         // Byte 2 of the block lies inside its 16-byte signature.
         q[bitmap + 4 + 2] ^= 0x11;
         return Bzip2(q);
       },
       LayerBlobStatus::kUnknownSignature},
      {"layer part cut off", [&] { return Bzip2(plain.substr(0, plain.size() - 10)); }, LayerBlobStatus::kDamaged},
      {"length cut off", [&] { return Bzip2(plain.substr(0, bitmap + 2)); }, LayerBlobStatus::kDamaged},
  };
  // The last two cases cut the plain bytes before packing: one keeps 70 of the 80 bytes that the
  // length promises, the other only 2 bytes of the length itself.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    cxtest::WriteFile(p, c.file());
    ZvqContents out;
    std::string err;
    ASSERT_EQ(ReadZvqFile(p, &out, &err), 1) << err;
    ASSERT_TRUE(out.image);
    EXPECT_EQ(out.variant, kZvqBzip2);
    EXPECT_EQ(out.layers, c.expected);
    // The block is handed out only when it is valid; otherwise the status alone tells what became
    // of the layers.
    EXPECT_EQ(out.layerBlob.empty(), c.expected != LayerBlobStatus::kValid);
  }
}

TEST_F(ZvqFile, BzipStreamThatIsNoBitmapIsBadSyntax) {
  // The stream itself unpacks without error, so the fault lies in its content, which does not
  // begin with "BM". That gives another text than a stream that is cut off.
  const std::string inner = "XMxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx";
  std::vector<char> packed(1024);
  unsigned len = unsigned(packed.size());
  ASSERT_EQ(BZ2_bzBuffToBuffCompress(packed.data(), &len, const_cast<char*>(inner.data()), unsigned(inner.size()), 9,
                                     0, 30),
            BZ_OK);
  const fs::path p = Path("b.zvq");
  cxtest::WriteFile(p, std::string(packed.data(), len));
  ZvqContents out;
  std::string err;
  EXPECT_EQ(ReadZvqFile(p, &out, &err), 0);
  EXPECT_EQ(err, kZvqBadSyntax);
}

TEST_F(ZvqFile, TruncatedBzipFileIsRefused) {
  Dib img = MakeImage(64, 64, 24);
  const fs::path p = Path("t.zvq");
  ASSERT_EQ(WriteZvqFile({}, img.get(), p, {kZvqBzip2, 75}), 1);
  std::string bytes = cxtest::ReadFile(p);
  // The image of 54 + 192 x 64 = 12342 bytes fits in a single bzip2 block, and a block can only be
  // unpacked once it is complete. Half the file therefore yields no picture, unlike a layer part
  // cut off inside a whole stream.
  cxtest::WriteFile(p, bytes.substr(0, bytes.size() / 2));
  ZvqContents out;
  std::string err;
  EXPECT_EQ(ReadZvqFile(p, &out, &err), 0);
  EXPECT_EQ(err, kZvqReadFailed);
  EXPECT_EQ(ReadZvqImageOnly(p), nullptr);
}

TEST_F(ZvqFile, JpegVariantWithoutPayloadOrWithADamagedOne) {
  const fs::path p = Path("j.zvq");
  ZvqContents out;
  // Starts with some text, so that the empty string expected below proves that the reader cleared
  // it.
  std::string err = "x";
  // Payload length 0: no image and nothing to say.
  cxtest::WriteFile(p, std::string("pjpjpjpjpj") + std::string(4, '\0'));
  EXPECT_EQ(ReadZvqFile(p, &out, &err), 0);
  EXPECT_EQ(err, "");
  EXPECT_EQ(ReadZvqImageOnly(p), nullptr);
  // A length beyond the end of the file.
  std::string big = std::string("pjpjpjpjpj") + std::string(4, '\0') + "abc";
  // The length claims 2,147,483,647 bytes where only 3 follow, so the claim must be held against
  // what the file really has.
  PutU32(big, 10, 0x7FFFFFFF);
  cxtest::WriteFile(p, big);
  EXPECT_EQ(ReadZvqFile(p, &out, &err), 0);
  EXPECT_EQ(err, kZvqReadFailed);
  // Bytes that are no JPEG.
  std::string junk = std::string("pjpjpjpjpj") + std::string(4, '\0') + std::string(100, 'z');
  // Here the length fits the 100 bytes exactly, which leaves the decoding as the only step that
  // can fail.
  PutU32(junk, 10, 100);
  cxtest::WriteFile(p, junk);
  EXPECT_EQ(ReadZvqFile(p, &out, &err), 0);
  EXPECT_EQ(err, kZvqBadSyntax);
  EXPECT_EQ(ReadZvqJpegImage(p), nullptr);
}

// The plain and JPEG kinds always end with a layer block (a picture without
// layers has one too): a block cut short, or gone altogether so that the file
// ends with the picture, is damaged, never a file without layers.
TEST_F(ZvqFile, DamagedLayerBlockStillOpensTheImage) {
  Dib img = MakeImage(5, 3, 24);
  const auto blob = MakeLayerBlob();
  // Two values at the very top of size_t, which can never be offsets in the 80-byte block.
  constexpr size_t kCutShort = std::string::npos, kCutOff = std::string::npos - 1;
  struct Case {
    int variant;
    // Offset 3 falls in the signature, 40 in the rest of the 56-byte header, and 60 in the layer
    // bytes after it.
    size_t offset;  // byte of the block to change; kCutShort: its last 5 bytes gone; kCutOff: all of it
    LayerBlobStatus expected;
  } cases[] = {
      {kZvqPlain, 3, LayerBlobStatus::kUnknownSignature},
      {kZvqPlain, 40, LayerBlobStatus::kDamaged},
      {kZvqPlain, kCutShort, LayerBlobStatus::kDamaged},
      {kZvqPlain, kCutOff, LayerBlobStatus::kDamaged},
      {kZvqJpeg, 60, LayerBlobStatus::kDamaged},
      {kZvqJpeg, kCutShort, LayerBlobStatus::kDamaged},
      {kZvqJpeg, kCutOff, LayerBlobStatus::kDamaged},
  };
  for (const Case& c : cases) {
    const fs::path p = Path("l.zvq");
    ASSERT_EQ(WriteZvqFile(blob, img.get(), p, {c.variant, 75}), 1);
    std::string bytes = cxtest::ReadFile(p);
    // In both variants the layer block comes last, so its start is found by counting back from the
    // end of the file.
    const size_t start = bytes.size() - blob.size();
    if (c.offset == kCutShort) {
      bytes.resize(bytes.size() - 5);
    } else if (c.offset == kCutOff) {
      bytes.resize(start);
    } else {
      bytes[start + c.offset] ^= 0x40;
    }
    cxtest::WriteFile(p, bytes);
    ZvqContents out;
    std::string err;
    ASSERT_EQ(ReadZvqFile(p, &out, &err), 1) << err;
    EXPECT_TRUE(out.image);
    EXPECT_EQ(out.layers, c.expected) << c.variant << " " << c.offset;
    // Layers that failed the check are not passed on, though the call succeeds; a caller has to
    // look at the status to learn that there were some.
    EXPECT_TRUE(out.layerBlob.empty());
  }
}

TEST(LayerBlob, CheckedBySignatureSizeAndDigest) {
  auto blob = MakeLayerBlob(0);
  EXPECT_EQ(blob.size(), 56u);
  EXPECT_EQ(CheckLayerBlob(blob.data(), blob.size()), LayerBlobStatus::kValid);
  // A length of 0 means that there is no block at all, while 20 bytes are enough for the signature
  // but not for the 56-byte header, so that is damage.
  EXPECT_EQ(CheckLayerBlob(blob.data(), 0), LayerBlobStatus::kAbsent);
  EXPECT_EQ(CheckLayerBlob(blob.data(), 20), LayerBlobStatus::kDamaged);
  EXPECT_EQ(CheckLayerBlob(blob.data(), 55), LayerBlobStatus::kDamaged);  // size field says 56
  // Starts after the signature. A flipped bit in any later byte, be it size, digest or another
  // field, must be noticed.
  for (size_t i = 16; i < blob.size(); ++i) {
    auto bad = blob;
    bad[i] ^= 1;
    EXPECT_EQ(CheckLayerBlob(bad.data(), bad.size()), LayerBlobStatus::kDamaged) << i;
  }
  auto wrong = blob;
  // A changed signature is reported as an unknown version and not as damage, so a caller can tell
  // the two apart.
  wrong[0] ^= 1;
  EXPECT_EQ(CheckLayerBlob(wrong.data(), wrong.size()), LayerBlobStatus::kUnknownSignature);
  // An older version's signature is accepted (version 1).
  const uint8_t v1[16] = {0x90, 0x53, 0xa2, 0xa5, 0x9a, 0xc8, 0x56, 0x47,
                          0xa9, 0xce, 0x03, 0xa8, 0xf4, 0x2b, 0x2e, 0x6a};
  auto old = blob;
  // The block is not sealed again after the signature is swapped and must still be valid, so the
  // digest cannot cover the first 16 bytes.
  std::memcpy(old.data(), v1, 16);
  EXPECT_EQ(CheckLayerBlob(old.data(), old.size()), LayerBlobStatus::kValid);
}

}  // namespace
