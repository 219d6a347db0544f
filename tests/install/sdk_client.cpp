// A program of someone else's, built against the installed camera SDK only
// (its header and library found through pkg-config): it lists the cameras,
// opens the first and reads its size through the flat exports.
#include <vexolar.h>

#include <cstdio>

int main() {
  CameraEnumEntry cameras[VEXOLAR_MAX_ENUM];
  const unsigned count = Vexolar_Enum(cameras);
  if (count == 0) {
    std::fprintf(stderr, "no camera\n");
    return 1;
  }
  HVexolar camera = Vexolar_OpenByIndex(0);
  if (!camera) {
    std::fprintf(stderr, "the first camera does not open\n");
    return 1;
  }
  int width = 0, height = 0;
  const HRESULT hr = Vexolar_get_Size(camera, &width, &height);
  Vexolar_Close(camera);
  if (hr < 0 || width <= 0 || height <= 0) {
    std::fprintf(stderr, "no size\n");
    return 1;
  }
  char name[64] = {};
  for (int i = 0; i < 63 && cameras[0].displayName[i]; ++i)
    name[i] = cameras[0].displayName[i] < 128 ? static_cast<char>(cameras[0].displayName[i]) : '?';
  std::printf("%u camera(s); %s %dx%d\n", count, name, width, height);
  return 0;
}
