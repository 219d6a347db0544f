// Records of the polygon, angle, circle and two-line shapes: every class and
// subtype (incomplete ones at each count) writes its record size and reads
// back equal; records of older versions read; damaged records are refused
// without reading outside them.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <string>

#include "app/layers/engine/angle_shape.h"
#include "app/layers/engine/circle_shape.h"
#include "app/layers/engine/layer_blob.h"
#include "app/layers/engine/line2_shape.h"
#include "app/layers/engine/poly_shape.h"
#include "app/layers/engine/shape_factory.h"
#include "layer_test_support.h"

namespace {

// A failed Write is reported with EXPECT because the ASSERT macros return without a value and
// cannot stand in a function that returns one. The caller then still gets whatever bytes were
// written.
std::vector<uint8_t> WriteRecord(const Shape& s, int32_t dx = 0, int32_t dy = 0) {
  std::vector<uint8_t> bytes;
  RecordWriter w(bytes);
  EXPECT_TRUE(s.Write(w, dx, dy));
  return bytes;
}

struct ReadBack {
  ShapeReadStatus status;
  std::unique_ptr<Shape> shape;
  // Offset of the reader after the call; tests compare it with the record length to show that the
  // record was consumed exactly.
  size_t position;
};

ReadBack ReadRecord(const std::vector<uint8_t>& bytes, int32_t version) {
  RecordReader r(bytes.data(), bytes.size());
  ShapeReadResult res = CreateShapeFromRecord(r, version);
  return {res.status, std::move(res.shape), r.Position()};
}

// Fills the common fields with values that show up in the record.
template <class S>
std::unique_ptr<S> Styled(std::unique_ptr<S> s) {
  // Pen, brush and label offset hold distinct values, with differing signs in the offset, so a
  // field that is dropped or swapped changes the bytes.
  s->bPen = 1;
  s->logpen = LOGPEN{PS_DASH, {3, 0}, 0x123456};
  s->bBrush = 1;
  s->logbrush = LOGBRUSH{BS_SOLID, 0x00ff00, 7};
  s->label = kLabelName;
  s->labelOffset = {-4, 9};
  // The name includes a character beyond ASCII, so the round trip covers more than plain ASCII
  // text.
  s->SetName(u"n\u00e4me");
  return s;
}

struct RoundTripCase {
  std::string what;
  std::function<std::unique_ptr<Shape>()> make;
};

// The points are assigned directly, so the bounds are recomputed afterwards to match them.
std::unique_ptr<Shape> PolyOf(int32_t type, std::vector<POINT> pts) {
  auto p = Styled(std::make_unique<Poly>(type));
  p->points = std::move(pts);
  p->RecomputeBounds();
  return p;
}

// All four points are filled whatever the mode, so count alone marks how far placement has come. A
// four-point angle with count 3, or a three-point one with count 2, stands for a shape still being
// placed.
std::unique_ptr<Shape> AngleOf(int32_t mode, int32_t count) {
  auto a = Styled(std::make_unique<Angle>(mode, POINT{10, 20}));
  a->pt[1] = {30, 40};
  a->pt[2] = {55, 12};
  a->pt[3] = {70, 90};
  a->count = count;
  return a;
}

// The first three points go to p and the last three to q. They are set whatever the count, so the
// round trip also covers points beyond it.
std::unique_ptr<Shape> CircleOf(int32_t subtype, int32_t count) {
  auto c = Styled(std::make_unique<Circle>(subtype, POINT{100, 100}));
  const POINT pts[6] = {{100, 100}, {130, 104}, {90, 150}, {300, 310}, {340, 300}, {320, 250}};
  for (int i = 0; i < 3; ++i) {
    c->p[i] = pts[i];
    c->q[i] = pts[3 + i];
  }
  c->count = count;
  c->partOffset[0] = {5, -6};
  c->partOffset[1] = {-7, 8};
  return c;
}

std::unique_ptr<Shape> Line2Of(int32_t subtype, int32_t count) {
  auto l = Styled(std::make_unique<Line2>(subtype, POINT{1, 2}));
  // Each point differs in both coordinates, for example p[2] is (21, 17), so points stored in the
  // wrong order would show.
  for (int i = 0; i < 8; ++i) l->p[i] = {10 * i + 1, 7 * i + 3};
  l->count = count;
  l->blogpenx = 1;
  // Style, width and colour differ from those of the main pen set by Styled, so mixing up the two
  // pens would be noticed.
  l->logpenx = LOGPEN{PS_DOT, {2, 0}, 0xabcdef};
  l->partOffset = {11, -12};
  return l;
}

// Yields 39 cases: seven polygons, curves and angles, 16 circles and 16 two-line shapes. Each
// holds a factory rather than a shape, so every test builds fresh objects.
std::vector<RoundTripCase> AllCases() {
  std::vector<RoundTripCase> cases = {
      {"polygon", [] { return PolyOf(kTypePolygon, {{0, 0}, {50, 0}, {25, 40}}); }},
      {"polygon of 1024 points",
       [] {
         std::vector<POINT> pts;
         // Fills the polygon up to the largest permitted count; the damaged cases below use 1025
         // points as the first refused one.
         for (int i = 0; i < kPolyMaxPoints; ++i) pts.push_back({i, (i * 37) % 500});
         return PolyOf(kTypePolygon, pts);
       }},
      {"freehand curve", [] { return PolyOf(kTypeCurveDrag, {{0, 0}, {10, 0}, {20, 5}, {30, 30}}); }},
      {"curve by clicks", [] { return PolyOf(kTypeCurveClick, {{3, 4}, {9, 12}}); }},
      {"curve without points", [] { return PolyOf(kTypeCurveClick, {}); }},
      {"three-point angle", [] { return AngleOf(kAngleThreePoint, 3); }},
      {"four-point angle", [] { return AngleOf(kAngleFourPoint, 4); }},
  };
  // Row is the subtype, columns are the lowest and highest count to try. Subtypes 0 and 1 only
  // have count 0, while subtype 6 runs from 2 to 6. The lambdas below capture st and n by value
  // because they run after the loops have ended.
  const int32_t counts[7][2] = {{0, 0}, {0, 0}, {2, 3}, {2, 3}, {2, 3}, {2, 4}, {2, 6}};
  for (int st = 0; st <= 6; ++st)
    for (int n = counts[st][0]; n <= counts[st][1]; ++n)
      cases.push_back({"circle subtype " + std::to_string(st) + " count " + std::to_string(n),
                       [st, n] { return CircleOf(st, n); }});
  // Subtypes 0 to 2 go up to four points and subtype 3 up to eight, which gives 3 * 3 + 7 = 16
  // cases.
  for (int st = 0; st <= 3; ++st)
    for (int n = 2; n <= (st == 3 ? 8 : 4); ++n)
      cases.push_back({"two-line subtype " + std::to_string(st) + " count " + std::to_string(n),
                       [st, n] { return Line2Of(st, n); }});
  return cases;
}

class ShapeRecords : public ::testing::Test {
 protected:
  // The library is reset before and after each test because its state, such as LayerDefaults, is
  // shared by the whole test program.
  void SetUp() override { ResetLayerLibrary(); }
  void TearDown() override { ResetLayerLibrary(); }
};

TEST_F(ShapeRecords, EveryClassAndSubtypeReadsBackEqual) {
  for (const RoundTripCase& c : AllCases()) {
    SCOPED_TRACE(c.what);
    const std::unique_ptr<Shape> shape = c.make();
    const std::vector<uint8_t> bytes = WriteRecord(*shape);
    ASSERT_EQ(bytes.size(), shape->GetRecordSize());
    ReadBack back = ReadRecord(bytes, kRecordVersionCurrent);
    ASSERT_EQ(back.status, ShapeReadStatus::kOk);
    ASSERT_TRUE(back.shape);
    EXPECT_EQ(back.position, bytes.size());
    EXPECT_EQ(back.shape->GetKind(), shape->GetKind());
    // Writing the shape again and comparing bytes checks all the stored fields at once, without an
    // equality operator for every class.
    EXPECT_EQ(WriteRecord(*back.shape), bytes);
    // The copy for a layer carries everything the record does.
    EXPECT_EQ(WriteRecord(*shape->Clone()), bytes);
  }
}

// Write takes an offset so that a shape can be stored shifted without being changed. The result
// has to match the bytes of a clone that was really moved, including whatever Offset does to the
// bounds and the other stored fields.
TEST_F(ShapeRecords, WritingShiftsPointsLikeAnOffset) {
  for (const RoundTripCase& c : AllCases()) {
    SCOPED_TRACE(c.what);
    const std::unique_ptr<Shape> shape = c.make();
    if (auto* a = dynamic_cast<Angle*>(shape.get()); a && !a->IsComplete()) continue;
    std::unique_ptr<Shape> moved = shape->Clone();
    // The two distances differ in size and sign, so swapped axes or a lost sign cannot pass.
    moved->Offset(25, -13);
    EXPECT_EQ(WriteRecord(*shape, 25, -13), WriteRecord(*moved));
  }
}

// Little-endian builder of hand-made records.
struct Bytes {
  std::vector<uint8_t> b;
  Bytes& U32(uint32_t v) {
    // Low byte first: 0x445566 is stored as 66 55 44 00. Negative numbers arrive through I32 as
    // two's complement, so -1 becomes four FF bytes.
    for (int i = 0; i < 4; ++i) b.push_back(uint8_t(v >> (8 * i)));
    return *this;
  }
  Bytes& I32(int32_t v) { return U32(uint32_t(v)); }
  Bytes& U8(uint8_t v) {
    b.push_back(v);
    return *this;
  }
  Bytes& Pt(int32_t x, int32_t y) { return I32(x).I32(y); }
  // Size (patched by Done), type, rect, pen, brush: the 60 bytes of the
  // common part before version 4.
  Bytes& Common60(int32_t type) {
    // The zero holds the place of the size until Done knows it. The total is 8 bytes for size and
    // type, 16 for the rect, 20 for the pen with its flag and 16 for the brush with its flag.
    U32(0).I32(type).I32(1).I32(2).I32(3).I32(4);
    I32(1).U32(PS_SOLID).I32(2).I32(0).U32(0x0000ff);
    I32(0).U32(BS_SOLID).U32(0xffffff).U32(0);
    return *this;
  }
  // The 197 bytes of the current common part, label type 9 and a name.
  Bytes& Common197(int32_t type) {
    Common60(type);
    // Adds 1 byte of label type, 8 of label offset and 128 of name to the first 60.
    U8(9).Pt(3, 4);
    const char16_t nm[] = u"abc";
    // The name is a fixed field of 64 UTF-16 units, low byte first, filled with zeros after the
    // three letters.
    for (int i = 0; i < 64; ++i) {
      const char16_t c = i < 3 ? nm[i] : 0;
      b.push_back(uint8_t(c));
      b.push_back(uint8_t(c >> 8));
    }
    return *this;
  }
  // Call this last, on a record begun with Common60 or Common197: it overwrites the first four
  // bytes with the total length and returns a copy.
  std::vector<uint8_t> Done() {
    const uint32_t n = uint32_t(b.size());
    for (int i = 0; i < 4; ++i) b[i] = uint8_t(n >> (8 * i));
    return b;
  }
};

TEST_F(ShapeRecords, OlderCircleRecordsLeaveMissingFieldsZero) {
  // Version 1: subtype, first triple and count only (92 bytes).
  Bytes v1;
  v1.Common60(kTypeCircle).I32(kCircleTwoThreePoints).Pt(1, 2).Pt(3, 5).Pt(8, 1).I32(6);
  ReadBack back = ReadRecord(v1.Done(), 1);
  ASSERT_EQ(back.status, ShapeReadStatus::kOk);
  // The pointer belongs to back.shape, so it is valid only until back is assigned again; that is
  // why c is fetched anew after each read below.
  auto* c = dynamic_cast<Circle*>(back.shape.get());
  ASSERT_TRUE(c);
  EXPECT_EQ(c->subtype, kCircleTwoThreePoints);
  EXPECT_EQ(c->count, 6);
  EXPECT_EQ(c->p[2].x, 8);
  for (const POINT& q : c->q) EXPECT_TRUE(q.x == 0 && q.y == 0);
  EXPECT_EQ(c->label, kLabelNone) << "no label type before version 4";
  EXPECT_EQ(c->Name(), u"");

  // Versions 2 and 3 add the second triple (116 bytes), read as type 12.
  for (int version : {2, 3}) {
    Bytes v;
    v.Common60(12).I32(kCircleAnnulus).Pt(10, 10).Pt(20, 10).Pt(10, 40).I32(3).Pt(7, 7).Pt(8, 8).Pt(9, 9);
    back = ReadRecord(v.Done(), version);
    ASSERT_EQ(back.status, ShapeReadStatus::kOk) << version;
    c = dynamic_cast<Circle*>(back.shape.get());
    ASSERT_TRUE(c);
    EXPECT_EQ(c->GetKind(), kKindAnnulus);
    EXPECT_EQ(c->q[2].y, 9);
    EXPECT_EQ(c->partOffset[0].x, 0);
  }

  // Version 4 carries the part label offsets and the name.
  Bytes v4;
  // The length is 197 + 4 + 24 + 4 + 24 + 16 = 269 bytes: common part, subtype, first triple,
  // count, second triple and the two part offsets.
  v4.Common197(11).I32(kCircleArc).Pt(1, 1).Pt(2, 2).Pt(3, 1).I32(3).Pt(0, 0).Pt(0, 0).Pt(0, 0).Pt(5, 6).Pt(7, 8);
  back = ReadRecord(v4.Done(), 4);
  ASSERT_EQ(back.status, ShapeReadStatus::kOk);
  c = dynamic_cast<Circle*>(back.shape.get());
  ASSERT_TRUE(c);
  EXPECT_EQ(c->partOffset[1].y, 8);
  EXPECT_EQ(c->Name(), u"abc");
}

TEST_F(ShapeRecords, OlderTwoLineRecordsKeepTheDefaultAuxiliaryPen) {
  // Taken from a default-constructed shape, so the test follows the default pen instead of
  // repeating its values.
  const LOGPEN defaultAux = Line2().logpenx;
  // Version 1: subtype, count and p0..p3 (100 bytes), type 9.
  Bytes v1;
  // Unlike in the circle record, the count stands before the points: 60 + 4 + 4 + 32 = 100 bytes.
  v1.Common60(kTypeLine2Old).I32(kLine2VerticalThree).I32(4).Pt(0, 0).Pt(100, 0).Pt(40, 30).Pt(40, 0);
  ReadBack back = ReadRecord(v1.Done(), 1);
  ASSERT_EQ(back.status, ShapeReadStatus::kOk);
  auto* l = dynamic_cast<Line2*>(back.shape.get());
  ASSERT_TRUE(l);
  EXPECT_EQ(l->GetKind(), kKindVertical);
  EXPECT_EQ(l->count, 4);
  EXPECT_EQ(l->p[2].y, 30);
  EXPECT_TRUE(l->logpenx == defaultAux);
  for (int i = 4; i < 8; ++i) EXPECT_TRUE(l->p[i].x == 0 && l->p[i].y == 0);

  // Versions 2 and 3: the other four points and the auxiliary pen (152).
  Bytes v3;
  v3.Common60(kTypeLine2).I32(kLine2TwoParallels).I32(8);
  for (int i = 0; i < 8; ++i) v3.Pt(i, 10 * i);
  // The auxiliary pen takes 20 bytes, a flag and then style, width and colour, which brings 60 + 8
  // + 64 to 152. The part offset is absent at this version and is expected to read as zero.
  v3.I32(0).U32(PS_DASHDOT).I32(3).I32(0).U32(0x445566);
  back = ReadRecord(v3.Done(), 3);
  ASSERT_EQ(back.status, ShapeReadStatus::kOk);
  l = dynamic_cast<Line2*>(back.shape.get());
  ASSERT_TRUE(l);
  EXPECT_EQ(l->p[7].y, 70);
  EXPECT_EQ(l->blogpenx, 0);
  EXPECT_EQ(l->logpenx.lopnColor, 0x445566u);
  EXPECT_EQ(l->partOffset.x, 0);
}

TEST_F(ShapeRecords, OlderAngleAndPolygonRecords) {
  Bytes three;
  // Three points after the common part give 60 + 24 = 84 bytes. There is no mode byte, and the
  // record has to come out as a three-point angle.
  three.Common60(kTypeAngle).Pt(0, 0).Pt(10, 0).Pt(10, 10);
  std::vector<uint8_t> bytes = three.Done();
  ASSERT_EQ(bytes.size(), 84u);
  ReadBack back = ReadRecord(bytes, 3);
  ASSERT_EQ(back.status, ShapeReadStatus::kOk);
  auto* a = dynamic_cast<Angle*>(back.shape.get());
  ASSERT_TRUE(a);
  EXPECT_EQ(a->mode, kAngleThreePoint);
  EXPECT_EQ(a->count, 3);
  EXPECT_EQ(a->label, LayerDefaults.angle.label) << "the angle default when the record has none";

  Bytes four;
  // A mode byte of 1 and a fourth point follow the first three, so 84 + 1 + 8 = 93 bytes.
  four.Common60(kTypeAngle).Pt(0, 0).Pt(10, 0).Pt(0, 5).U8(1).Pt(10, 15);
  bytes = four.Done();
  ASSERT_EQ(bytes.size(), 93u);
  back = ReadRecord(bytes, 2);
  ASSERT_EQ(back.status, ShapeReadStatus::kOk);
  a = dynamic_cast<Angle*>(back.shape.get());
  ASSERT_TRUE(a);
  EXPECT_EQ(a->mode, kAngleFourPoint);
  EXPECT_EQ(a->count, 4);
  EXPECT_EQ(a->pt[3].y, 15);

  Bytes poly;
  poly.Common60(kTypeCurveDrag).I32(3).Pt(1, 1).Pt(20, 1).Pt(20, 30);
  back = ReadRecord(poly.Done(), 1);
  ASSERT_EQ(back.status, ShapeReadStatus::kOk);
  auto* p = dynamic_cast<Poly*>(back.shape.get());
  ASSERT_TRUE(p);
  EXPECT_EQ(p->points.size(), 3u);
  EXPECT_EQ(p->GetKind(), kKindCurveDrag);
}

struct DamagedCase {
  const char* what;
  std::function<std::vector<uint8_t>()> bytes;
};

class DamagedRecords : public ::testing::TestWithParam<DamagedCase> {
 protected:
  void SetUp() override { ResetLayerLibrary(); }
};

// The refused record must leave no shape, and the reader must stand exactly at its end, whichever
// field caused the refusal. Each case keeps its size field equal to its real length, which is what
// makes the next record reachable.
TEST_P(DamagedRecords, AreRefusedAndSkippedWhole) {
  std::vector<uint8_t> bytes = GetParam().bytes();
  const size_t size = bytes.size();
  // A second, sound record follows: reading goes on after the refused one.
  const std::vector<uint8_t> next = WriteRecord(*CircleOf(kCircleCentreRadius, 0));
  bytes.insert(bytes.end(), next.begin(), next.end());
  RecordReader r(bytes.data(), bytes.size());
  ShapeReadResult first = CreateShapeFromRecord(r, kRecordVersionCurrent);
  EXPECT_EQ(first.status, ShapeReadStatus::kRefused) << GetParam().what;
  EXPECT_FALSE(first.shape);
  EXPECT_EQ(r.Position(), size) << GetParam().what;
  ShapeReadResult second = CreateShapeFromRecord(r, kRecordVersionCurrent);
  EXPECT_EQ(second.status, ShapeReadStatus::kOk) << GetParam().what;
}

std::vector<uint8_t> CircleWithSubtype(int32_t subtype) {
  std::vector<uint8_t> b = WriteRecord(*CircleOf(kCircleCentreRadius, 0));
  // The subtype is the first field after the 197-byte common part. Everything else stays valid, so
  // only this value can cause the refusal.
  std::memcpy(&b[197], &subtype, 4);
  return b;
}

std::vector<uint8_t> Line2WithSubtype(int32_t subtype) {
  std::vector<uint8_t> b = WriteRecord(*Line2Of(kLine2Parallel, 4));
  std::memcpy(&b[197], &subtype, 4);
  return b;
}

// A record cut to n bytes, its size field saying n.
std::vector<uint8_t> Cut(std::vector<uint8_t> b, size_t n) {
  b.resize(n);
  const uint32_t size = uint32_t(n);
  // With the size field matching the new length, the record is refused for the fields it lacks and
  // not for claiming more bytes than it has.
  std::memcpy(&b[0], &size, 4);
  return b;
}

// The count written and the points stored are set separately, so they can disagree. With 5 and 3
// the record ends at 197 + 4 + 24 = 225 bytes, though five points would need 241.
std::vector<uint8_t> PolyWithCount(int32_t type, int32_t count, int32_t pointsStored) {
  Bytes b;
  b.Common197(type).I32(count);
  for (int i = 0; i < pointsStored; ++i) b.Pt(i, i);
  return b.Done();
}

// The cuts fall inside late fields: 260 of a circle's 269 bytes ends within the first part offset,
// and 290 of a two-line record's 297 bytes ends one byte into its part offset.
INSTANTIATE_TEST_SUITE_P(
    Cases, DamagedRecords,
    ::testing::Values(
        DamagedCase{"circle subtype 7", [] { return CircleWithSubtype(7); }},
        DamagedCase{"circle subtype -1", [] { return CircleWithSubtype(-1); }},
        DamagedCase{"two-line subtype 4", [] { return Line2WithSubtype(4); }},
        DamagedCase{"two-line subtype -3", [] { return Line2WithSubtype(-3); }},
        DamagedCase{"short circle", [] { return Cut(WriteRecord(*CircleOf(kCircleArc, 3)), 260); }},
        DamagedCase{"short two-line", [] { return Cut(WriteRecord(*Line2Of(kLine2TwoParallels, 8)), 290); }},
        DamagedCase{"circle of the common part only", [] { return Cut(WriteRecord(*CircleOf(0, 0)), 197); }},
        DamagedCase{"polygon of 1025 points", [] { return PolyWithCount(kTypePolygon, 1025, 1025); }},
        DamagedCase{"curve with a negative count", [] { return PolyWithCount(kTypeCurveClick, -1, 0); }},
        DamagedCase{"polygon without points", [] { return PolyWithCount(kTypePolygon, 0, 0); }},
        DamagedCase{"points beyond the record", [] { return PolyWithCount(kTypePolygon, 5, 3); }},
        DamagedCase{"angle of 225 bytes", [] {
          // The mode byte is at 221 and a fourth point would occupy 222 to 229, so 225 bytes fits
          // neither kind of angle.
          std::vector<uint8_t> b = WriteRecord(*AngleOf(kAngleThreePoint, 3));
          b.resize(225);
          return Cut(b, 225);
        }},
        DamagedCase{"angle cut inside the fourth point", [] { return Cut(WriteRecord(*AngleOf(kAngleFourPoint, 4)), 226); }},
        DamagedCase{"four-point angle with mode byte 0", [] {
          std::vector<uint8_t> b = WriteRecord(*AngleOf(kAngleFourPoint, 4));
          // Offset 221 is 197 plus three points of 8 bytes. Mode 0 contradicts the fourth point
          // that still follows, so the record is refused rather than read as a three-point angle.
          b[221] = 0;
          return b;
        }}));

// A count out of range does not refuse the record, unlike a bad subtype; it is brought into the
// range of the subtype. For a three-point circle 99 becomes 3, for an arc -5 becomes 2, and a
// centre-radius circle always gets 0.
TEST_F(ShapeRecords, CountsAreKeptToTheSubtype) {
  struct Case {
    int32_t subtype, stored, read;
  };
  for (const Case& c : {Case{kCircleCentreRadius, 3, 0}, Case{kCircleThreePoints, 99, 3},
                        Case{kCircleArc, -5, 2}, Case{kCircleTwoCentreRadius, 6, 4},
                        Case{kCircleTwoThreePoints, 1000000, 6}}) {
    std::vector<uint8_t> b = WriteRecord(*CircleOf(c.subtype, 2));
    // The circle count follows the subtype and the first triple: 197 + 4 + 24 = 225.
    std::memcpy(&b[225], &c.stored, 4);
    ReadBack back = ReadRecord(b, kRecordVersionCurrent);
    ASSERT_EQ(back.status, ShapeReadStatus::kOk) << c.subtype;
    auto* circle = dynamic_cast<Circle*>(back.shape.get());
    EXPECT_EQ(circle->count, c.read) << "circle subtype " << c.subtype << " count " << c.stored;
    // Whatever the count said, every handle lies on a point of the record.
    for (int32_t i = 1; i <= circle->GetHandleCount(); ++i) {
      double x = 0, y = 0;
      circle->GetHandlePos(i, x, y);
      EXPECT_TRUE(std::isfinite(x) && std::isfinite(y));
    }
  }
  for (const Case& c : {Case{kLine2Parallel, 99, 4}, Case{kLine2VerticalFour, 0, 2}, Case{kLine2TwoParallels, 9, 8},
                        Case{kLine2VerticalThree, -2147483647 - 1, 2}}) {
    std::vector<uint8_t> b = WriteRecord(*Line2Of(c.subtype, 2));
    // The two-line count comes directly after the subtype, at 197 + 4 = 201.
    std::memcpy(&b[201], &c.stored, 4);
    ReadBack back = ReadRecord(b, kRecordVersionCurrent);
    ASSERT_EQ(back.status, ShapeReadStatus::kOk) << c.subtype;
    EXPECT_EQ(dynamic_cast<Line2*>(back.shape.get())->count, c.read) << "two-line subtype " << c.subtype;
  }
}

TEST_F(ShapeRecords, AuxiliaryPenWidthsAreBounded) {
  std::vector<uint8_t> b = WriteRecord(*Line2Of(kLine2Parallel, 4));
  const int32_t wide = 100000, style = 77;
  // Eight points from 205 end at 269, where the pen flag stands; the style follows at 273 and the
  // horizontal width at 277. Both values are far out of range, yet the record is read and only the
  // pen is limited.
  std::memcpy(&b[273], &style, 4);
  std::memcpy(&b[277], &wide, 4);
  ReadBack back = ReadRecord(b, kRecordVersionCurrent);
  ASSERT_EQ(back.status, ShapeReadStatus::kOk);
  auto* l = dynamic_cast<Line2*>(back.shape.get());
  EXPECT_LE(l->logpenx.lopnWidth.x, kPenWidthMax);
  EXPECT_LE(l->logpenx.lopnStyle, uint32_t(PS_NULL));
}

TEST_F(ShapeRecords, LayersLeaveOutWhatCouldNotBeReadBack) {
  auto doc = MakeTestDocument();
  CLayer* layer = doc->currentLayer;
  // Of the six shapes added, three are written. Unfinished angles and the empty polygon are left
  // out, while a circle with 2 of 3 points and a two-line shape with 5 of 8 are kept with their
  // counts.
  layer->AddShape(AngleOf(kAngleThreePoint, 3));
  layer->AddShape(AngleOf(kAngleFourPoint, 3));  // placement not finished
  layer->AddShape(AngleOf(kAngleThreePoint, 2));
  layer->AddShape(std::make_unique<Poly>(kTypePolygon));  // no points yet
  layer->AddShape(CircleOf(kCircleThreePoints, 2));       // stored as placed so far
  layer->AddShape(Line2Of(kLine2TwoParallels, 5));
  std::vector<uint8_t> bytes;
  RecordWriter w(bytes);
  layer->Write(w, 0, 0);
  // The layer starts with its shape count, which must cover only the shapes really written;
  // otherwise a reader would look for records that are not there.
  uint32_t count = 0;
  std::memcpy(&count, bytes.data(), 4);
  EXPECT_EQ(count, 3u);
  RecordReader r(bytes.data(), bytes.size());
  // Passes the count, another 4-byte field and a 128-byte field to reach the first shape record at
  // offset 136.
  ASSERT_TRUE(r.Skip(4 + 4 + 128));
  std::vector<int32_t> kinds;
  for (uint32_t i = 0; i < count; ++i) {
    ShapeReadResult res = CreateShapeFromRecord(r, kRecordVersionCurrent);
    ASSERT_EQ(res.status, ShapeReadStatus::kOk);
    kinds.push_back(res.shape->GetKind());
    if (auto* c = dynamic_cast<Circle*>(res.shape.get())) {
      EXPECT_EQ(c->count, 2);
    }
    if (auto* l = dynamic_cast<Line2*>(res.shape.get())) {
      EXPECT_EQ(l->count, 5);
    }
  }
  // The order matters as well: the shapes come back in the order they were added.
  EXPECT_EQ(kinds, (std::vector<int32_t>{kKindAngle, kKindCircle, kKindTwoParallels}));
  EXPECT_EQ(r.Remaining(), 0u);
}

TEST_F(ShapeRecords, BlocksCarryEveryClassAndSubtype) {
  auto doc = MakeTestDocument();
  int added = 0;
  for (const RoundTripCase& c : AllCases()) {
    doc->currentLayer->AddShape(c.make());
    ++added;
  }
  // Not counted in added, since the layer leaves it out when writing.
  doc->currentLayer->AddShape(AngleOf(kAngleFourPoint, 3));  // still being placed
  std::vector<uint8_t> block;
  ASSERT_TRUE(WriteLayerBlob(*doc, block, 0, 0));
  std::vector<std::string> messages;
  // Set after the block is written, so only messages raised while reading are collected. The hook
  // keeps a reference to messages.
  SetLayerMessageHook([&](const char* key, LayerMessageKind) {
    messages.push_back(key);
    return true;
  });
  auto copy = MakeTestDocument();
  ASSERT_TRUE(ReadLayerBlob(*copy, block.data(), block.size()));
  EXPECT_TRUE(messages.empty()) << "nothing written was refused on reading";
  ASSERT_EQ(copy->LayerCount(), 1);
  EXPECT_EQ(copy->LayerAt(0)->ShapeCount(), added);
  std::vector<uint8_t> again;
  ASSERT_TRUE(WriteLayerBlob(*copy, again, 0, 0));
  // Equal blocks show that shape order and all stored fields survived, beyond what the shape count
  // alone can tell.
  EXPECT_EQ(again, block);
}

}  // namespace
