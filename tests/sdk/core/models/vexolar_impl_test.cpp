// The per-model camera template over a fake device class and the simulated
// camera's transport.
#include <gtest/gtest.h>

#include "sdk/core/usb/sim/sim_camera.h"
#include "tests/sdk/core/models/fake_device.h"

namespace {

using cxtest::CFakeDevice;
using cxtest::ImplFake;

TEST(VexolarImplBuild, Instantiates) {
  CameraModelRecord rec = cxtest::MakeFakeRecord(VEXOLAR_FLAG_HZ);
  IVexolar* cam = VexolarCreate<ImplFake>(u"0-6130", nullptr, 0, &rec);
  ASSERT_NE(cam, nullptr);
  cam->Close();
}

}  // namespace
