// Records with arbitrary field values (as a damaged or hostile file holds
// them) read into the polygon, angle, circle and two-line shapes: whatever
// is accepted can be drawn, labelled, measured, hit, moved, edited and
// written without undefined behaviour (run under the sanitizers).
#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <random>

#include "app/layers/engine/angle_shape.h"
#include "app/layers/engine/circle_shape.h"
#include "app/layers/engine/line2_shape.h"
#include "app/layers/engine/pair_rows.h"
#include "app/layers/engine/poly_shape.h"
#include "app/layers/engine/recording_canvas.h"
#include "app/layers/engine/shape_factory.h"
#include "layer_test_support.h"

namespace {

// A coordinate drawn from the values that break arithmetic most often.
int32_t Nasty(std::mt19937& rng) {
  // The extremes overflow on one addition or negation: max + 1 and -min do not fit in 32 bits. 1
  // << 30 gets past a first step and overflows when doubled.
  static const int32_t kValues[] = {0, 1, -1, 2, 1000, -1000, 30000, 65535, 1 << 30, -(1 << 30),
                                    std::numeric_limits<int32_t>::max(), std::numeric_limits<int32_t>::min(),
                                    std::numeric_limits<int32_t>::max() - 1, std::numeric_limits<int32_t>::min() + 1};
  // One draw in three lies between -500 and 1499, so extreme values mix with ordinary coordinates
  // inside one record.
  if (rng() % 3 == 0) return int32_t(rng() % 2000) - 500;
  return kValues[rng() % (sizeof kValues / sizeof kValues[0])];
}

// Builds a record of exactly the given size. Size and type go in first, the body is filled with
// nasty values, and a few fields are then overwritten with small ones. Those later writes must
// come last, or the fill would wipe them out.
std::vector<uint8_t> RandomRecord(std::mt19937& rng, int32_t type, uint32_t size) {
  std::vector<uint8_t> b(size, 0);
  auto put = [&](size_t at, int32_t v) {
    // A field that would pass the end is dropped. The copy goes through memcpy because offsets
    // such as 197 are not multiples of four.
    if (at + 4 <= b.size()) std::memcpy(&b[at], &v, 4);
  };
  put(0, int32_t(size));
  put(4, type);
  for (size_t at = 8; at + 4 <= size; at += 4) put(at, Nasty(rng));
  // Small counts and subtypes now and then, so that records get accepted.
  if (size > 205 && rng() % 2) put(197, int32_t(rng() % 8) - 1);
  if (size > 205 && rng() % 2) put(201, int32_t(rng() % 10) - 1);
  if (size > 229 && rng() % 2) put(225, int32_t(rng() % 8) - 1);
  // Byte 221 exists from a size of 222 on, so a 221-byte record skips this write.
  if (size > 221 && rng() % 2) b[221] = uint8_t(rng() % 3);
  if (size > 60) b[60] = uint8_t(rng() % 14);
  return b;
}

// Calls the shape's interface and ignores nearly all results, as a getter may refuse and the
// sanitizers are the judge. Reading calls come first, so that they meet the values as loaded,
// before edits and moves can change them.
void Exercise(Shape& s, LayerDocument& doc) {
  RecordingCanvas dc;
  s.DrawGdi(dc);
  s.DrawHandlesGdi(dc);
  s.LayoutLabelGdi(dc);
  ShapeGeometry g;
  s.GetGeometry(g);
  PropertyRows rows;
  rows.request = kRowsStyle | kRowsGeometry | kRowsCalc;
  s.FillPropertyRows(rows);
  double v[4];
  s.GetArea(v);
  s.GetLength(v);
  s.GetAngle(v);
  s.GetCenter(v);
  s.GetRadii(v);
  s.GetDistance(v);
  std::vector<DPoint> pts;
  s.GetDefiningPoints(pts);
  // The last point makes a plain 32-bit difference with a negative coordinate overflow.
  for (POINT p : {POINT{0, 0}, POINT{500, 400}, POINT{std::numeric_limits<int32_t>::max(), -7}}) {
    s.HitTest(p);
    s.HitTestPart(p);
    int32_t part;
    s.HitTestLabel(p, part);
    s.HandleFromPoint(p, true);
  }
  // Handles count from 1, so 0 and count + 1 probe just outside both ends of the range.
  for (int32_t i = 0; i <= s.GetHandleCount() + 1 && i < 20; ++i) {
    double x, y;
    s.GetHandlePos(i, x, y);
    s.GetHandleCursor(i);
  }
  if (!rows.geometry.empty()) {
    GeometryRow edit = rows.geometry[0];
    // A point row gets a new value; a row of another kind goes back as it was filled.
    if (edit.kind == kGeometryRowPoint) edit.point = {123, 45};
    s.ApplyGeometryRow(0, edit, kCoordX);
  }
  s.Move({17, -9});
  s.MovePart(0, {3, 3});
  s.MovePart(1, {-3, 3});
  s.MoveLabel({5, 5}, 1);
  s.BeginHandleDrag(1, kKeyControl);
  s.MoveHandle(1, {300, 300}, kKeyControl);
  s.MoveHandle(s.GetHandleCount(), {-20, 5000});
  std::unique_ptr<Shape> copy = s.Clone();
  // Adding the smallest int32 overflows for a negative coordinate. The copy takes this offset, so
  // the shape itself goes on to Write without it.
  copy->Offset(std::numeric_limits<int32_t>::min(), 99);
  PropertyRows pair;
  ComputePairMeasurements(pair, s, *copy);
  std::vector<uint8_t> out;
  RecordWriter w(out);
  if (s.Write(w, 1000, -1000)) {
    EXPECT_EQ(out.size(), s.GetRecordSize());
  }
  (void)doc;
}

TEST(HostileShapeRecords, AcceptedRecordsAreSafeToUse) {
  ResetLayerLibrary();
  auto doc = MakeTestDocument();
  // The fixed seed gives the same records on each run, so a failure can be repeated.
  std::mt19937 rng(20261214);
  struct Kind {
    int32_t type;
    std::vector<uint32_t> sizes;
  } kinds[] = {{kTypeAngle, {221, 230, 84, 93}},
               {kTypePolygon, {201, 209, 217, 225, 233}},
               {kTypeCurveDrag, {201, 217}},
               {kTypeCurveClick, {209, 225}},
               {kTypeLine2, {297, 152, 100}},
               {kTypeLine2Old, {297}},
               {10, {269, 92, 116}},
               {11, {269}},
               {12, {269}},
               {13, {269, 116}}};
  int accepted = 0;
  for (int round = 0; round < 1000; ++round) {
    for (const Kind& k : kinds) {
      for (uint32_t size : k.sizes) {
        // Sizes from 197 up are read as version 4 or 5, smaller ones as version 1 to 3.
        const int32_t version = size >= 197 ? 4 + int32_t(rng() % 2) : 1 + int32_t(rng() % 3);
        const std::vector<uint8_t> bytes = RandomRecord(rng, k.type, size);
        RecordReader r(bytes.data(), bytes.size());
        ShapeReadResult res = CreateShapeFromRecord(r, version);
        // Checked before the status, so a refused record must be consumed to its end too.
        ASSERT_EQ(r.Position(), bytes.size()) << "a record is always left at its end";
        if (res.status != ShapeReadStatus::kOk) continue;
        ++accepted;
        Shape* s = doc->currentLayer->AddShape(std::move(res.shape));
        Exercise(*s, *doc);
        // The shape is taken out again so that shapes do not pile up over the rounds; s must not
        // be used after this.
        doc->currentLayer->RemoveShape(s);
      }
    }
  }
  // The table lists 24 sizes, so 1000 rounds make 24000 attempts. The floor keeps the test from
  // passing with Exercise hardly ever reached.
  EXPECT_GT(accepted, 3000) << "most random records are sound enough to load";
  doc.reset();
  ResetLayerLibrary();
}

}  // namespace
