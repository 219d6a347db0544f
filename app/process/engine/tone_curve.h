#pragma once
// Tone curves: the parameter block the Curve dialog edits, the 256-entry
// tables built from its control points, and their application to an image.
#include <cstdint>
#include <functional>

#include "app/process/engine/curve_tracer.h"
#include "platform/win/dib.h"

// Table order of both table sets and of the point arrays.
enum CurveChannel : int32_t { kCurveMaster = 0, kCurveRed = 1, kCurveGreen = 2, kCurveBlue = 3 };

// Caller-owned block of one Curve command. Entry x of a table is the output
// value (0..255) for input level x; only its low byte is ever applied.
struct CurveParams {
  PackedDib* image = nullptr;  // the caller's live image, kept current by the callbacks; the dialog never reads it
  int32_t grayImage = 0;       // nonzero: grey colour table, master curve only
  int32_t showGrid = 0;
  int32_t mode = 0;     // 0 point mode, 1 freehand mode
  int32_t channel = 0;  // CurveChannel being shown and edited
  int32_t freehandTables[4][256] = {};
  CurvePoint* points[4] = {};   // malloc'd, sorted by x
  int32_t pointCount[4] = {};   // at least 2 while the arrays exist
  int32_t curveTables[4][256] = {};
  std::function<void(CurveParams*)> onChange;  // after every edit; may be empty
  std::function<void(CurveParams*)> onApply;   // Apply button; empty hides it
};

// Resets the block: no image, grid, mode and channel 0, every channel with
// the two points (0, 0) and (255, 255), both table sets the identity, no
// callbacks. 0 when the point arrays could not be allocated (none is then
// left allocated).
int InitCurveParams(CurveParams& params);

// Frees the four point arrays and nulls them (the dialog does this when it
// is destroyed).
void ReleaseCurvePoints(CurveParams& params);

// Builds the table of one channel from its control points (value y for
// input level x, sorted by x): the curve is traced through the points and
// each column takes the mean of its trace samples, rounded up; columns left
// and right of the curve take the end values. 1 done, 0 when the curve could
// not be traced (the table is then untouched).
int BuildCurveTable(const CurvePoint* points, int count, int32_t table[256]);

// Maps an image in place through a master table and the red, green and blue
// tables (`tables` in CurveChannel order): 1- and 4-bit images through the
// master table on their colour table, 8-bit images with a full 256-entry
// table on that table (grey tables through the master alone), 24-bit pixels
// through the master and then their own channel. Other images are left
// unchanged (result 1). 0 for a null image or tables or an unreadable header.
int DibApplyCurve(PackedDib* image, const int32_t tables[4][256]);
