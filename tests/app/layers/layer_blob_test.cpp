/*
 * Writes documents into byte blocks, reads them back and checks what arrives. Intact blocks are
 * compared by writing the loaded document again, while damaged and older ones are made by changing
 * or assembling bytes by hand. A block starts with a 16 byte signature, a 16 byte MD5 digest and
 * its total size at offset 32; the digest covers everything from the size on. Handmade blocks
 * therefore need their size and digest set last, or the reader refuses them before it reaches the
 * part under test.
 */
#include "app/layers/engine/layer_blob.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "app/layers/engine/point_rect_shapes.h"
#include "app/layers/engine/text_scalebar_shapes.h"
#include "app/services/md5.h"
#include "layer_test_support.h"

namespace {

// Collects the key of each message the library raises and answers yes, so tests can count messages
// as well as compare them.
class LayerBlob : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetLayerLibrary();
    SetLayerMessageHook([this](const char* key, LayerMessageKind) {
      messages.push_back(key);
      return true;
    });
  }
  void TearDown() override { ResetLayerLibrary(); }

  // A document with two layers holding one shape of each class built here.
  std::unique_ptr<LayerDocument> FullDocument() {
    auto d = MakeTestDocument();
    CLayer* l0 = d->currentLayer;
    l0->AddShape(std::make_unique<PointShape>(POINT{10, 20}));
    for (int32_t st : {kRectRectangle, kRectEllipse, kRectLine, kRectVertical, kRectHorizontal, kRectArrow}) {
      auto r = std::make_unique<RectShape>(st, POINT{30, 40});
      r->rect.right = 130;
      // The vertical line runs from (30, 40) to (30, 140) and the horizontal one from (30, 40) to
      // (130, 40); the other types get the box {30, 40, 130, 90}.
      r->rect.bottom = st == kRectVertical ? 140 : 90;
      if (st == kRectVertical) r->rect.right = 30;
      if (st == kRectHorizontal) r->rect.bottom = 40;
      l0->AddShape(std::move(r));
    }
    auto three = std::make_unique<RectShape>(kRectThreePoint, POINT{1, 1});
    three->rect.right = 50;
    three->AddPlacementPoint({20, 30});
    l0->AddShape(std::move(three));
    CLayer* l1 = d->AddLayer(u"Zweite");
    auto t = std::make_unique<TextShape>(POINT{5, 5});
    t->text = u"Hallo";
    t->rect.right = 90;
    l1->AddShape(std::move(t));
    l1->AddShape(std::make_unique<ScalebarShape>(POINT{400, 300}, int32_t(100)));
    l1->AddShape(std::make_unique<ScalebarShape>(POINT{400, 350}, 0.001));
    d->calibration = 1234.5;
    // The current index is stored in the block, and the round trip test expects to find 0 again.
    d->SetCurrentLayer(0);
    return d;
  }

  // Makes a changed block pass the size and digest checks, so that later checks are reached. The
  // size is written first because the digest covers it. The block must hold at least 36 bytes.
  static void Seal(std::vector<uint8_t>& block) {
    const uint32_t size = uint32_t(block.size());
    std::memcpy(block.data() + 32, &size, 4);
    Md5Digest(block.data() + 32, block.size() - 32, block.data() + 16);
  }

  std::vector<std::string> messages;
};

TEST_F(LayerBlob, EmptyDocument) {
  auto d = MakeTestDocument();
  d->DeleteAllLayers();
  std::vector<uint8_t> block;
  ASSERT_TRUE(WriteLayerBlob(*d, block, 0, 0));
  // With no layers only the header is left, so 56 is also where the first layer starts in other
  // blocks.
  EXPECT_EQ(block.size(), 56u);
  EXPECT_EQ(GetLayerBlobSize(*d), 56u);
  EXPECT_EQ(std::memcmp(block.data(), kLayerBlobSignatures[4], 16), 0);
  // This document starts with a layer of its own, so a count of 0 afterwards shows that loading
  // replaces the content instead of adding to it.
  auto other = MakeTestDocument(0x2000);
  NotificationRecorder rec;
  ASSERT_TRUE(ReadLayerBlob(*other, block.data(), block.size()));
  EXPECT_EQ(other->LayerCount(), 0);
  EXPECT_EQ(other->currentIndex, -1);
  EXPECT_EQ(rec.Codes(), std::vector<int32_t>{2}) << "one code 2 per load, nothing before it";
  EXPECT_EQ(ActiveLayerDocument(), other.get());
}

TEST_F(LayerBlob, EveryClassRoundTripsByteForByte) {
  auto d = FullDocument();
  std::vector<uint8_t> block;
  ASSERT_TRUE(WriteLayerBlob(*d, block, 0, 0));
  auto e = MakeTestDocument(0x2000);
  NotificationRecorder rec;
  ASSERT_TRUE(ReadLayerBlob(*e, block.data(), block.size()));
  EXPECT_EQ(rec.Codes(), std::vector<int32_t>{2});
  EXPECT_TRUE(messages.empty());
  ASSERT_EQ(e->LayerCount(), 2);
  EXPECT_EQ(e->layers[1]->Name(), u"Zweite");
  EXPECT_EQ(e->calibration, 1234.5);
  EXPECT_EQ(e->currentIndex, 0);
  EXPECT_EQ(e->GetShapeCount(), d->GetShapeCount());
  std::vector<uint8_t> again;
  ASSERT_TRUE(WriteLayerBlob(*e, again, 0, 0));
  // Comparing the bytes also covers the fields that have no check of their own above.
  EXPECT_EQ(again, block);
}

// The offsets are subtracted from every position: the point at (10, 20) lands on (0, 0), and the
// third point (20, 30) becomes (10, 10).
TEST_F(LayerBlob, CapturesShiftShapes) {
  auto d = FullDocument();
  std::vector<uint8_t> block;
  ASSERT_TRUE(WriteLayerBlob(*d, block, 10, 20));
  auto e = MakeTestDocument(0x2000);
  ASSERT_TRUE(ReadLayerBlob(*e, block.data(), block.size()));
  EXPECT_EQ(e->layers[0]->shapes[0]->rect, (RECT{0, 0, 0, 0}));
  // Index 7 is the three point shape: the point takes index 0 and the six plain rectangle types
  // take 1 to 6.
  auto* three = static_cast<RectShape*>(e->layers[0]->shapes[7].get());
  EXPECT_EQ(three->third, (POINT{10, 10}));
}

TEST_F(LayerBlob, DamagedBlocksLeaveTheDocumentAlone) {
  auto d = FullDocument();
  std::vector<uint8_t> good;
  ASSERT_TRUE(WriteLayerBlob(*d, good, 0, 0));
  // Cases that do not call Seal fail at the signature, size or digest. The resealed ones get past
  // the digest and test the values themselves: a size of 50 is below the 56 byte header, the bytes
  // FE FF FF FF are -2 as a current index, and offset 56 + 136 is the size field of the first
  // record.
  struct Case {
    const char* what;
    std::function<void(std::vector<uint8_t>&)> damage;
    size_t cut;  // bytes given to the reader less than the block
    const char* message;
  } cases[] = {
      {"signature", [](std::vector<uint8_t>& b) { b[3] ^= 1; }, 0, kLayerErrorFile},
      {"a byte after the digest", [](std::vector<uint8_t>& b) { b[100] ^= 1; }, 0, kLayerErrorData},
      {"the digest", [](std::vector<uint8_t>& b) { b[20] ^= 1; }, 0, kLayerErrorData},
      {"size beyond the bytes given", [](std::vector<uint8_t>&) {}, 1, kLayerErrorData},
      {"size below the header", [this](std::vector<uint8_t>& b) { b.resize(50); Seal(b); }, 0, kLayerErrorData},
      {"too short for a size", [](std::vector<uint8_t>& b) { b.resize(30); }, 0, kLayerErrorData},
      {"current index below -1", [this](std::vector<uint8_t>& b) { b[40] = 0xFE; b[41] = b[42] = b[43] = 0xFF; Seal(b); },
       0, kLayerErrorData},
      {"a record reaching past the block",
       [this](std::vector<uint8_t>& b) { b[56 + 136] = 0xFF; b[56 + 137] = 0xFF; Seal(b); }, 0, kLayerErrorData},
      {"a shape count beyond the records", [this](std::vector<uint8_t>& b) { b[56] = 200; Seal(b); }, 0,
       kLayerErrorData},
  };
  for (const auto& c : cases) {
    // A filled document is used as the target, so that a load which had already begun to replace
    // things would show in the comparison.
    auto e = FullDocument();
    std::vector<uint8_t> before;
    WriteLayerBlob(*e, before, 0, 0);
    std::vector<uint8_t> bad = good;
    c.damage(bad);
    messages.clear();
    NotificationRecorder rec;
    // The length passed in can be shorter than the block, which lets one case claim a byte more
    // than the reader is given.
    EXPECT_FALSE(ReadLayerBlob(*e, bad.data(), bad.size() - c.cut)) << c.what;
    ASSERT_EQ(messages.size(), 1u) << c.what;
    EXPECT_EQ(messages[0], c.message) << c.what;
    EXPECT_TRUE(rec.received.empty()) << c.what;
    std::vector<uint8_t> after;
    WriteLayerBlob(*e, after, 0, 0);
    EXPECT_EQ(after, before) << c.what << ": the document is unchanged";
  }
}

TEST_F(LayerBlob, ARefusedRecordIsSkippedWithOneMessage) {
  auto d = MakeTestDocument();
  d->currentLayer->AddShape(std::make_unique<PointShape>(POINT{1, 1}));
  d->currentLayer->AddShape(std::make_unique<PointShape>(POINT{2, 2}));
  d->currentLayer->AddShape(std::make_unique<PointShape>(POINT{3, 3}));
  std::vector<uint8_t> block;
  WriteLayerBlob(*d, block, 0, 0);
  // The first two records get an unknown type and a short size for their class.
  const size_t first = 56 + 136, second = first + 201;
  // The type follows the 4 byte size at the start of a record.
  block[first + 4] = 99;
  block[second] = 197;  // a point without its marker size...
  // The four bytes are really removed, so the third record starts where the shortened size of the
  // second says it does.
  block.erase(block.begin() + second + 197, block.begin() + second + 201);
  Seal(block);
  auto e = MakeTestDocument(0x2000);
  ASSERT_TRUE(ReadLayerBlob(*e, block.data(), block.size()));
  // Two records are refused but the message comes once for the whole load, and the third point
  // still arrives.
  EXPECT_EQ(messages, std::vector<std::string>{kLayerErrorFile});
  ASSERT_EQ(e->GetShapeCount(), 1);
  EXPECT_EQ(e->layers[0]->shapes[0]->rect.left, 3);
}

// Builds a block of an older version by hand.
std::vector<uint8_t> OldBlock(int version, const std::vector<uint8_t>& layerPart, int32_t layers, int32_t current) {
  std::vector<uint8_t> b;
  RecordWriter w(b);
  w.Bytes(kLayerBlobSignatures[version - 1], 16);
  // Leaves 16 zero bytes for the digest, which can only be computed once everything after it is in
  // place.
  b.resize(32, 0);
  // Holds the place of the total size. With the three numbers that follow, the older header is 48
  // bytes long, 8 less than the current one.
  w.U32(0);
  w.I32(layers);
  w.I32(current);
  w.I32(77);  // reserved
  w.Bytes(layerPart.data(), layerPart.size());
  const uint32_t size = uint32_t(b.size());
  std::memcpy(b.data() + 32, &size, 4);
  Md5Digest(b.data() + 32, b.size() - 32, b.data() + 16);
  return b;
}

TEST_F(LayerBlob, OlderVersions) {
  // Version 2: a code page 1252 layer name and a line record without the
  // label fields of later versions.
  std::vector<uint8_t> part;
  RecordWriter w(part);
  w.I32(1);
  w.I32(0);
  // In code page 1252, 0xFC is u with diaeresis and 0x80 is the euro sign. The second one tells it
  // apart from Latin-1, where 0x80 is a control character. The rest of the array is zero and ends
  // the name.
  uint8_t name[64] = {'M', 0xFC, 'n', 'z', 0x80};
  w.Bytes(name, 64);
  const size_t start = part.size();
  // The record size is not known yet. It is patched in below and counts these four bytes too.
  w.U32(0);
  w.I32(kTypeRect);
  w.Rect({1, 2, 3, 4});
  for (int i = 0; i < 9; ++i) w.I32(0);
  w.I32(kRectLine);
  w.I32(0);
  w.I32(0);
  w.I32(7);  // start arrow: clamped to 5
  w.I32(1);
  w.PatchU32(start, uint32_t(part.size() - start));
  auto block = OldBlock(2, part, 1, 0);
  auto d = MakeTestDocument();
  // A value set beforehand shows whether loading an older block touches the calibration.
  d->calibration = 555;
  ASSERT_TRUE(ReadLayerBlob(*d, block.data(), block.size()));
  ASSERT_EQ(d->LayerCount(), 1);
  EXPECT_EQ(d->layers[0]->Name(), u"M\u00fcnz\u20ac");
  EXPECT_EQ(d->layers[0]->visible, 0);
  EXPECT_EQ(d->calibration, 555) << "blocks before version 5 keep the calibration";
  EXPECT_EQ(d->reserved, 77);
  auto* r = static_cast<RectShape*>(d->layers[0]->shapes[0].get());
  EXPECT_EQ(r->startArrow, 5);
  EXPECT_EQ(r->label, 0) << "a rectangle record before version 4 has no label";

  // Version 1 adds 212 unused bytes after the name; a current index of 7
  // with one layer loads with no current layer.
  std::vector<uint8_t> p1;
  RecordWriter w1(p1);
  w1.I32(0);
  w1.I32(1);
  uint8_t n1[64] = {0};
  w1.Bytes(n1, 64);
  // The filler is not zero, so it would be noticed if these bytes were taken for layer or shape
  // data.
  p1.resize(p1.size() + 212, 0xAA);
  auto b1 = OldBlock(1, p1, 1, 7);
  ASSERT_TRUE(ReadLayerBlob(*d, b1.data(), b1.size()));
  EXPECT_EQ(d->LayerCount(), 1);
  EXPECT_EQ(d->currentIndex, -1);
  EXPECT_EQ(d->layers[0]->Name(), u"");
}

// Label 6 does not suit a rectangle and comes back as 9. Label 0 on the second shape is valid and
// must not be replaced in the same way.
TEST_F(LayerBlob, LabelTypesAreFixedOnLoad) {
  auto d = MakeTestDocument();
  RectShape* r = static_cast<RectShape*>(d->currentLayer->AddShape(std::make_unique<RectShape>(kRectRectangle, POINT{1, 1})));
  RectShape* z = static_cast<RectShape*>(d->currentLayer->AddShape(std::make_unique<RectShape>(kRectRectangle, POINT{1, 1})));
  std::vector<uint8_t> block;
  r->label = 6;  // radius: not for rectangles
  z->label = 0;
  WriteLayerBlob(*d, block, 0, 0);
  auto e = MakeTestDocument(0x2000);
  ASSERT_TRUE(ReadLayerBlob(*e, block.data(), block.size()));
  EXPECT_EQ(e->layers[0]->shapes[0]->label, 9);
  EXPECT_EQ(e->layers[0]->shapes[1]->label, 0);
}

// The block sits between three bytes in front and four behind. Reading has to start at the current
// position and stop right after the block, so that whatever follows in the file can still be read.
TEST_F(LayerBlob, StreamReaderReadsOnlyTheBlock) {
  auto d = FullDocument();
  std::vector<uint8_t> block;
  WriteLayerBlob(*d, block, 0, 0);
  FILE* f = std::tmpfile();
  ASSERT_TRUE(f);
  std::fwrite("abc", 1, 3, f);
  ASSERT_TRUE(WriteLayerBlobToStream(*d, f));
  std::fwrite("tail", 1, 4, f);
  // C requires a repositioning between writing to a stream and reading from it; this one also
  // skips the three leading bytes.
  std::fseek(f, 3, SEEK_SET);
  auto e = MakeTestDocument(0x2000);
  EXPECT_TRUE(ReadLayerBlobFromStream(*e, f));
  EXPECT_EQ(std::ftell(f), long(3 + block.size()));
  // A block cut short by the end of the file.
  std::rewind(f);
  std::fseek(f, 3, SEEK_SET);
  FILE* g = std::tmpfile();
  // Only the last 10 bytes are missing, so the header with its size can still be read and the
  // shortage shows up in the data after it.
  std::fwrite(block.data(), 1, block.size() - 10, g);
  std::rewind(g);
  messages.clear();
  EXPECT_FALSE(ReadLayerBlobFromStream(*e, g));
  EXPECT_EQ(messages, std::vector<std::string>{kLayerErrorData});
  std::fclose(f);
  std::fclose(g);
}

}  // namespace
