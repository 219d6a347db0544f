#pragma once
// Simulated FX2 cameras for the model tests: one camera of each model in
// VEXOLAR_SIM, reset around every test.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "sdk/core/model_table.h"
#include "sdk/core/usb/sim/sim_camera.h"

namespace cxtest {

inline std::string SimId(uint16_t pid) {
  char id[16];
  std::snprintf(id, sizeof id, "0-%04x", pid);
  return id;
}

inline std::u16string WideId(uint16_t pid, const char* prefix = "") {
  std::string s = std::string(prefix) + SimId(pid);
  return std::u16string(s.begin(), s.end());
}

class Fx2SimTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("VEXOLAR_SIM", "6130,6310,6510", 1);
    // The coloured mosaic: a frame taken from the wrong rows or columns
    // shows in its colours, not only in the ramp.
    setenv("VEXOLAR_SIM_SCENE", "coloured", 1);
    sim::Reset();
  }
  void TearDown() override {
    sim::Reset();
    unsetenv("VEXOLAR_SIM");
    unsetenv("VEXOLAR_SIM_SCENE");
  }
  static std::shared_ptr<sim::SimCamera> Sim(uint16_t pid) { return sim::Find(SimId(pid)); }
  static const CameraModelRecord* Record(uint16_t pid) {
    ModelTableEntry* e = FindModelByProductId(pid);
    return e ? e->model : nullptr;
  }
};

}  // namespace cxtest
