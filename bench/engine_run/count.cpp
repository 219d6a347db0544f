// engine-run count [--method N] IN: counts the objects of a 24-bit image file
// with the count engine (0 watershed, 1 Otsu dark, 2 Otsu bright; the
// range and colour methods need picked ranges and are refused), filters
// off. Prints "objects: N", then one CSV row per object: number, area,
// centre x, centre y (y from the top of the picture).
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/analysis/engine/count_engine.h"
#include "engine_run.h"
#include "platform/pixstore/pixstore.h"

namespace engine_run {

int RunCount(const std::vector<std::string>& args) {
  int method = 0;
  std::string input;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--method") {
      if (i + 1 >= args.size()) return Fail("--method takes 0, 1 or 2");
      const std::string& v = args[++i];
      if (v != "0" && v != "1" && v != "2") return Fail("--method takes 0, 1 or 2 (3 to 5 need picked ranges)");
      method = v[0] - '0';
    } else if (a.size() > 1 && a[0] == '-') {
      return Fail("unknown option " + a);
    } else if (input.empty()) {
      input = a;
    } else {
      return Fail("count takes one input image");
    }
  }
  if (input.empty()) return Fail("count needs an input image");
  ImageOptions io{};
  PackedDib* image = Pixstore_Open(input.c_str(), &io);
  if (!image) return Fail("cannot read " + input + " as an image");
  if (image->biBitCount != 24) {
    Pixstore_Free(image);
    return Fail("the input must be a 24-bit colour image");
  }
  const bool bottomUp = image->biHeight > 0;
  const int32_t height = bottomUp ? image->biHeight : -image->biHeight;
  CountEngine* engine = CountCreate(image, method);
  Pixstore_Free(image);
  if (!engine) return Fail("the count engine refused the image");
  CountParams params{};
  params.outlineStyle = 2;  // nothing drawn: only the objects are wanted
  params.areaMin = params.perimeterMin = 0;
  params.areaMax = params.perimeterMax = kCountNoLimit;
  PackedDib* rendered = CountApplyOptions(engine, &params);
  if (!rendered) {
    CountDestroy(engine);
    return Fail("the count failed");
  }
  std::free(rendered);
  CountObjectRecord* rows = nullptr;
  const int32_t n = CountGetResults(&rows, engine);
  std::printf("objects: %d\n", n);
  for (int32_t i = 0; i < n; ++i) {
    const CountObjectRecord& r = rows[i];
    // Stored rows count from the bottom of a bottom-up image.
    const double y = bottomUp ? double(height - 1) - r.centerY : r.centerY;
    std::printf("%d,%.2f,%.2f,%.2f\n", r.number, r.area, double(r.centerX), y);
  }
  std::free(rows);
  CountDestroy(engine);
  return 0;
}

}  // namespace engine_run
