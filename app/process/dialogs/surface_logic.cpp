/*
 * Turns a picture into a field of grey heights and then into coloured triangle arrays for drawing.
 * BuildSurface has to succeed first, since it sets the size, ramp and heights that the mesh and
 * colour lookups read. Scale and offset are baked into the mesh positions and the ramp into its
 * colours, so changing these calls for a new mesh. The turning angles stay out of the mesh.
 */
#include "app/process/dialogs/surface_logic.h"

#include <algorithm>

#include "app/process/engine/dib_access.h"
#include "app/process/engine/pseudo_colour.h"

namespace {

int Grey(int r, int g, int b) { return int((0.3 * r + 0.59 * g) + 0.11 * b); }

}  // namespace

void BuildSurfaceRamp(SurfaceModel* m) {
  m->ramp = PseudoColorRamp(m->low, m->high, size_t(m->levels));
}

bool BuildSurface(const PackedDib* image, SurfaceModel* m) {
  cx::process::DibAccess a;
  // Nothing in the model has been touched yet, so a failed open leaves its previous contents in
  // place.
  if (!cx::process::OpenDib(image, &a, cx::process::kDepthAny)) return false;
  m->width = int(a.width);
  m->height = int(a.height);
  const int n = int(a.paletteEntries);
  m->levels = n > 0 ? n : 256;
  BuildSurfaceRamp(m);
  m->heights.assign(size_t(m->width) * size_t(m->height), 0);
  auto entryGrey = [&](size_t i) {
    // Without this check n - 1 would wrap to a huge index limit.
    if (n == 0) return 0;
    i = std::min(i, size_t(n - 1));
    const uint8_t* e = a.palette + i * a.entrySize;
    return Grey(e[2], e[1], e[0]);
  };
  for (int y = 0; y < m->height; ++y) {
    const uint8_t* row = a.bits + uint64_t(y) * a.stride;
    uint8_t* out = m->heights.data() + size_t(y) * size_t(m->width);
    for (int x = 0; x < m->width; ++x) {
      switch (a.bitCount) {
        case 24: out[x] = uint8_t(Grey(row[x * 3 + 2], row[x * 3 + 1], row[x * 3])); break;
        case 8: out[x] = uint8_t(entryGrey(row[x])); break;
        case 4:
        case 1: {
          const int perByte = 8 / a.bitCount;
          // The leftmost pixel sits in the highest bits: at 4 bits, x = 0 shifts by 4 and x = 1 by
          // 0.
          const int shift = (perByte - 1 - x % perByte) * a.bitCount;
          const int index = (row[x / perByte] >> shift) & ((1 << a.bitCount) - 1);
          // With 16 entries, grey 128 becomes 128 * 15 / 255 = 7.
          out[x] = uint8_t(entryGrey(size_t(index)) * (std::max(n, 1) - 1) / 255);
          break;
        }
        default: break;
      }
    }
  }
  return true;
}

RGBQUAD SurfaceColour(const SurfaceModel& m, int height) {
  if (m.ramp.empty()) return RGBQUAD{0, 0, 0, 0};
  return m.ramp[size_t(std::clamp(height, 0, int(m.ramp.size()) - 1))];
}

void TurnSurface(SurfaceModel* m, int x0, int y0, int x, int y) {
  // Angles accumulate, so repeated calls during one drag need the previous point, not the starting
  // one.
  m->angleY += (x0 - x) / 5.0;
  m->angleX += (y0 - y) / 5.0;
}

void SetSurfaceScale(SurfaceModel* m, float scale) {
  m->scale = scale;
  m->offset = -(scale * 0.5f);
}

SurfaceMesh BuildSurfaceMesh(const SurfaceModel& m, int maxSide) {
  SurfaceMesh mesh;
  const int w = 2 * (m.width / 2), h = 2 * (m.height / 2);
  if (w < 2 || h < 2 || maxSide < 2) return mesh;
  // Rounded up to respect maxSide: 1000 pixels with a limit of 300 give step 4 and 250 columns.
  mesh.step = std::max(1, (std::max(w, h) + maxSide - 1) / maxSide);
  mesh.columns = (w + mesh.step - 1) / mesh.step;
  mesh.rows = (h + mesh.step - 1) / mesh.step;
  mesh.positions.reserve(size_t(mesh.columns) * size_t(mesh.rows) * 3);
  mesh.colours.reserve(mesh.positions.capacity());
  const float levels = float(std::max(1, m.levels));
  for (int r = 0; r < mesh.rows; ++r) {
    const int y = r * mesh.step;
    for (int c = 0; c < mesh.columns; ++c) {
      const int x = c * mesh.step;
      const int v = m.heights[size_t(y) * size_t(m.width) + size_t(x)];
      mesh.positions.push_back(float(x - m.width / 2) / float(m.width));
      mesh.positions.push_back(float(v) * m.scale / levels + m.offset);
      mesh.positions.push_back(float(y - m.height / 2) / float(m.height));
      const RGBQUAD q = SurfaceColour(m, v);
      mesh.colours.push_back(q.rgbRed / 255.0f);
      mesh.colours.push_back(q.rgbGreen / 255.0f);
      mesh.colours.push_back(q.rgbBlue / 255.0f);
    }
  }
  // Row pairs from the far end towards the near one, as the plot stacks
  // them; triangles are what the renderer draws without converting.
  mesh.indices.reserve(size_t(mesh.rows - 1) * size_t(std::max(0, mesh.columns - 1)) * 6);
  // A single row starts at -1 and yields no triangles.
  for (int r = mesh.rows - 2; r >= 0; --r)
    for (int c = 0; c + 1 < mesh.columns; ++c) {
      // With three columns, the first quad has a = 0 and b = 3, giving triangles 0, 3, 1 and 1, 3,
      // 4.
      const uint32_t a = uint32_t(r * mesh.columns + c), b = a + uint32_t(mesh.columns);
      for (uint32_t i : {a, b, a + 1, a + 1, b, b + 1}) mesh.indices.push_back(i);
    }
  return mesh;
}
