#include "app/layers/engine/shape_factory.h"

#include <new>

// Makers of the classes, each defined beside its class. A table entry names
// its maker once the class is built.
std::unique_ptr<Shape> MakePointShape(int32_t type);
std::unique_ptr<Shape> MakeAngleShape(int32_t type);
std::unique_ptr<Shape> MakeRectShape(int32_t type);
std::unique_ptr<Shape> MakePolyShape(int32_t type);
std::unique_ptr<Shape> MakeTextShape(int32_t type);
std::unique_ptr<Shape> MakeLine2Shape(int32_t type);
std::unique_ptr<Shape> MakeCircleShape(int32_t type);
std::unique_ptr<Shape> MakeScalebarShape(int32_t type);

namespace {
struct MakerEntry {
  int32_t type;
  ShapeMaker maker;
};

// Persisted type -> maker. A type listed without a maker is read as unknown.
const MakerEntry kMakers[] = {
    {kTypePoint, &MakePointShape},
    {kTypeAngle, &MakeAngleShape},
    {kTypeRect, &MakeRectShape},
    {kTypePolygon, &MakePolyShape},
    {kTypeCurveDrag, &MakePolyShape},
    {kTypeCurveClick, &MakePolyShape},
    {kTypeText, &MakeTextShape},
    {kTypeLine2, &MakeLine2Shape},
    {kTypeLine2Old, &MakeLine2Shape},
    {10, &MakeCircleShape},
    {11, &MakeCircleShape},
    {12, &MakeCircleShape},
    {13, &MakeCircleShape},
    {kTypeScalebar, &MakeScalebarShape},
};
}  // namespace

ShapeMaker FindShapeMaker(int32_t persistedType) {
  for (const MakerEntry& e : kMakers)
    if (e.type == persistedType) return e.maker;
  return nullptr;
}

ShapeReadResult CreateShapeFromRecord(RecordReader& in, int32_t version) {
  ShapeReadResult result;
  uint32_t size = 0;
  if (!in.ReadU32(size)) return result;
  // The size covers its own field and the type; beyond what remains the
  // block is broken and no later record can be found.
  if (size < 8 || size > in.Remaining() + 4) {
    in.Seek(in.Size());
    in.Skip(1);  // leave the reader failed
    return result;
  }
  RecordReader record = in.Take(size - 4);
  result.status = ShapeReadStatus::kRefused;
  int32_t type = 0;
  if (!record.ReadI32(type)) return result;
  ShapeMaker maker = FindShapeMaker(type);
  if (!maker) return result;
  std::unique_ptr<Shape> shape;
  try {
    shape = maker(type);
  } catch (const std::bad_alloc&) {
    return result;
  }
  if (!shape || !shape->Read(record, version)) return result;
  result.status = ShapeReadStatus::kOk;
  result.shape = std::move(shape);
  return result;
}
