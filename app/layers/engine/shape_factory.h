#pragma once
// Rebuilding shapes from their records: one table from persisted type to the
// maker of that class.
#include <cstdint>
#include <memory>

#include "app/layers/engine/record_io.h"
#include "app/layers/engine/shape.h"

// Makes an empty shape of one class for a persisted type (the type picks the
// variant, e.g. a curve mode), ready for Shape::Read.
using ShapeMaker = std::unique_ptr<Shape> (*)(int32_t persistedType);

// The maker of a persisted type, null when the type is unknown or its class
// is not built.
ShapeMaker FindShapeMaker(int32_t persistedType);

enum class ShapeReadStatus {
  kOk,       // a shape was rebuilt
  kRefused,  // the record is whole but was refused (unknown type, short or bad
             // data); the reader has moved to the next record
  kBroken,   // the size field does not fit the remaining bytes: stop
};

struct ShapeReadResult {
  ShapeReadStatus status = ShapeReadStatus::kBroken;
  std::unique_ptr<Shape> shape;
};

// Reads one record at the reader's position for a record version (1 to 5):
// u32 size (at least 8 and within what remains), i32 type, then the class's
// data read inside the record only. The reader always ends at the record's
// start + size, except for kBroken where it is left failed.
ShapeReadResult CreateShapeFromRecord(RecordReader& in, int32_t version);
