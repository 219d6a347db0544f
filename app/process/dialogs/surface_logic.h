#pragma once
// The surface plot without a window: the height of every pixel (its grey
// value), the colour ramp between the low and the high colour, the turning
// by mouse drags, and the mesh the plot draws, built once in arrays and
// thinned to what the plot can show.
#include <cstdint>
#include <vector>

#include "platform/win/dib.h"
#include "platform/win/win_types.h"

struct SurfaceModel {
  int width = 0, height = 0;
  int levels = 256;              // N: colours of the ramp and the height range
  std::vector<uint8_t> heights;  // row y (bottom-up), column x: heights[y * width + x]
  std::vector<RGBQUAD> ramp;     // N entries
  float scale = 1.0f;
  float offset = -0.5f;
  double angleX = -66.8, angleY = -303.3;  // degrees
  COLORREF background = 0xAF4110;          // RGB(16, 65, 175)
  COLORREF low = 0x0000FF;                 // RGB(255, 0, 0)
  COLORREF high = 0x4080FF;                // RGB(255, 128, 64)
};

// Heights (trunc((0.3 R + 0.59 G) + 0.11 B)) and the ramp of a picture:
// 24 bits from the pixel, 8 bits from its colour-table entry (an index
// beyond a short table reads the last entry), 1 and 4 bits scaled to
// 0..n - 1 of the n table entries; other depths are flat. False when the
// header cannot be read.
bool BuildSurface(const PackedDib* image, SurfaceModel* model);
// The ramp between the model's low and high colours, N entries.
void BuildSurfaceRamp(SurfaceModel* model);
// The colour of a height; heights beyond a short ramp take its last colour.
RGBQUAD SurfaceColour(const SurfaceModel& model, int height);
// A drag from (x0, y0) to (x, y): y angle += (x0 - x) / 5, x angle +=
// (y0 - y) / 5, in degrees.
void TurnSurface(SurfaceModel* model, int x0, int y0, int x, int y);
// The scale edit changed: the offset follows as -(scale / 2).
void SetSurfaceScale(SurfaceModel* model, float scale);

// The mesh: one vertex (x, y, z) and colour (r, g, b in 0..1) per kept
// pixel, and the quads between them as two triangles each, row pairs from
// the far end to the near one (the order the plot stacks them in). Every
// `step`-th row and column is kept so that no more than `maxSide` vertices
// stand along either side; an odd last row or column is left out.
struct SurfaceMesh {
  int columns = 0, rows = 0, step = 1;
  std::vector<float> positions;  // 3 per vertex
  std::vector<float> colours;    // 3 per vertex
  std::vector<uint32_t> indices; // 6 per quad: (rows - 1) x (columns - 1) quads
};
SurfaceMesh BuildSurfaceMesh(const SurfaceModel& model, int maxSide);
