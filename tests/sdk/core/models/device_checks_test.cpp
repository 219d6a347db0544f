// The order of the checks of the device operations, pinned on a test-only
// model that has everything the registered models lack: a readable and a
// settable temperature, a fan and a controllable cooler. Its device class
// journals every request that reaches it. Checks come as model flag
// (E_NOTIMPL), pointer (E_POINTER), range (E_INVALIDARG), device ready
// (E_UNEXPECTED); the fan and cooler setters act before the readiness test.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "sdk/core/models/vexolar_impl.h"
#include "sdk/core/usb/sim/sim_camera.h"

namespace {

struct eSizeChecks {
  static constexpr BaseImpl::ResolutionEntry kResolutions[1] = {{64, 48, 1, 1}};
};

constexpr uint32_t kAllDeviceFlags = VEXOLAR_FLAG_GETTEMPERATURE | VEXOLAR_FLAG_PUTTEMPERATURE | VEXOLAR_FLAG_FAN |
                                     VEXOLAR_FLAG_TEC | VEXOLAR_FLAG_TEC_CONTROL;

class CChecksDevice : public CEzusbCmos {
 public:
  static constexpr uint32_t kRates[1] = {10};
  static constexpr VexolarModelInfo kModelInfo{64 * 48 * 2, 0, 2.0f, 1, kRates};
  static constexpr VexolarHelperDefaults kDefaults{
      100, 1000000, 10000, 100, 400, 100, 300000, 400, {0, 0, 0}, {0, 0, 0, 0, 0, 0, 0, 0, 0}, nullptr, nullptr};

  CChecksDevice(const CameraModelRecord* model, const char* id, const std::string& keyPath, uint8_t wbMode)
      : CEzusbCmos(0x1000, 2, model, id),
        helper_(this, keyPath, 64u, 48u, wbMode, uint8_t{1}, model->flags, 1u, uint16_t{1}, kModelInfo.rawBufferSize,
                uint8_t{8}) {
    vximpl::FinishHelperConstruction(helper_, kDefaults);
    helper_.maxFanSpeed = 3;
  }
  PLHlper<CChecksDevice>& Helper() { return helper_; }
  bool ModelOpen(unsigned index, const BaseImpl::ResolutionEntry& r) {
    helper_.SetResolution(index, r.width, r.height, 0);
    return true;
  }
  int32_t ModelReadFrame(RawFrameNode&, uint32_t, uint32_t, const RegionRect*, const StopProbe&, uint32_t) {
    return kGrabNone;
  }
  void ModelGetFrameRoi(RawFrameNode& f) { vximpl::GetFrameRoi(*this, f); }
  void ModelGetSensorRoi(RegionRect* out) { vximpl::GetSensorRoi(*this, out); }
  HRESULT ModelPutSpeed(uint16_t) { return S_OK; }
  HRESULT ModelSendExpoTime(uint32_t) { return S_OK; }
  HRESULT ModelSendGain(uint16_t) { return S_OK; }
  HRESULT ModelSendFanSpeed(uint16_t s) { return Log("fan " + std::to_string(s)); }
  HRESULT ModelSendTecEnable(uint32_t on) { return Log("tec " + std::to_string(on)); }
  HRESULT ModelSendTecTarget(int32_t t) { return Log("target " + std::to_string(t)); }
  HRESULT GetTemperature(int16_t* t) override {
    *t = -123;
    return Log("get temperature");
  }
  HRESULT PutTemperature(int16_t t) override { return Log("put temperature " + std::to_string(t)); }

  std::vector<std::string> Take() {
    std::lock_guard<std::mutex> lock(m_);
    std::vector<std::string> out;
    out.swap(log_);
    return out;
  }

 private:
  HRESULT Log(std::string s) {
    std::lock_guard<std::mutex> lock(m_);
    log_.push_back(std::move(s));
    return S_OK;
  }
  std::mutex m_;
  std::vector<std::string> log_;
  PLHlper<CChecksDevice> helper_;
};

class ImplChecks : public VexolarImpl<CChecksDevice, eSizeChecks> {
 public:
  using VexolarImpl::VexolarImpl;
};

class DeviceChecks : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("VEXOLAR_SIM", "6130", 1);
    sim::Reset();
    sim_ = sim::Find("0-6130");
    ASSERT_NE(sim_, nullptr);
  }
  void TearDown() override {
    if (cam_) cam_->Close();
    cam_ = nullptr;
    sim_.reset();
    sim::Reset();
    unsetenv("VEXOLAR_SIM");
  }
  ImplChecks* Open(uint32_t flags) {
    if (cam_) cam_->Close();
    rec_ = CameraModelRecord{};
    rec_.name = u"ChecksModel";
    rec_.flags = flags | VEXOLAR_FLAG_NO_CPU_SPINNER;
    rec_.maxSpeed = 1;
    rec_.previewCount = 1;
    rec_.res[0][0] = 64;
    rec_.res[0][1] = 48;
    cam_ = static_cast<ImplChecks*>(VexolarCreate<ImplChecks>(u"0-6130", nullptr, 0, &rec_));
    return cam_;
  }
  std::vector<std::string> Log() { return cam_->Dev().Take(); }

  std::shared_ptr<sim::SimCamera> sim_;
  CameraModelRecord rec_{};
  ImplChecks* cam_ = nullptr;
};

// One operation with the results expected without its model flag, with a
// null pointer, and with the flag on a device that is not ready.
struct Case {
  const char* name;
  uint32_t flags;  // the flags the operation needs
  std::function<HRESULT(IVexolar*, bool null)> call;
  HRESULT nullResult;      // with the flags and a null pointer (S_OK: takes no pointer)
  HRESULT notReadyResult;  // with the flags, valid arguments, device not ready
};

TEST_F(DeviceChecks, FlagThenPointerThenRangeThenReadiness) {
  int16_t t16 = 0;
  uint16_t u16 = 0;
  int i = 0;
  const Case cases[] = {
      {"get_Temperature", VEXOLAR_FLAG_GETTEMPERATURE,
       [&](IVexolar* c, bool null) { return c->get_Temperature(null ? nullptr : &t16); }, E_POINTER, S_OK},
      {"put_Temperature", VEXOLAR_FLAG_PUTTEMPERATURE, [&](IVexolar* c, bool) { return c->put_Temperature(-50); },
       S_OK, S_OK},
      {"get_FanSpeed", VEXOLAR_FLAG_FAN, [&](IVexolar* c, bool null) { return c->get_FanSpeed(null ? nullptr : &u16); },
       E_POINTER, S_OK},
      {"put_FanSpeed", VEXOLAR_FLAG_FAN, [&](IVexolar* c, bool) { return c->put_FanSpeed(2); }, S_OK, E_UNEXPECTED},
      {"get_TecEnable", VEXOLAR_FLAG_TEC, [&](IVexolar* c, bool null) { return c->get_TecEnable(null ? nullptr : &i); },
       E_POINTER, S_OK},
      {"put_TecEnable", VEXOLAR_FLAG_TEC, [&](IVexolar* c, bool) { return c->put_TecEnable(1); }, S_OK, E_UNEXPECTED},
      {"get_TecTarget", VEXOLAR_FLAG_TEC, [&](IVexolar* c, bool null) { return c->get_TecTarget(null ? nullptr : &i); },
       E_POINTER, S_OK},
      {"put_TecTarget", VEXOLAR_FLAG_TEC, [&](IVexolar* c, bool) { return c->put_TecTarget(-100); }, S_OK,
       E_UNEXPECTED},
  };
  for (const Case& c : cases) {
    // Without the flag: E_NOTIMPL, even for a null pointer, and nothing
    // reaches the device.
    ASSERT_NE(Open(kAllDeviceFlags & ~c.flags), nullptr);
    Log();
    EXPECT_EQ(c.call(cam_, true), E_NOTIMPL) << c.name;
    EXPECT_EQ(c.call(cam_, false), E_NOTIMPL) << c.name;
    EXPECT_TRUE(Log().empty()) << c.name;
    // With it: the pointer test before the device is asked.
    ASSERT_NE(Open(kAllDeviceFlags), nullptr);
    sim_->SetFault(sim::Fault::Busy, true);
    Log();
    if (c.nullResult != S_OK) {
      EXPECT_EQ(c.call(cam_, true), c.nullResult) << c.name;
      EXPECT_TRUE(Log().empty()) << c.name;
    }
    EXPECT_EQ(c.call(cam_, false), c.notReadyResult) << c.name;
    sim_->SetFault(sim::Fault::Busy, false);
  }
}

TEST_F(DeviceChecks, FanAndCoolerSettersActBeforeTheReadinessTest) {
  ASSERT_NE(Open(kAllDeviceFlags), nullptr);
  sim_->SetFault(sim::Fault::Busy, true);
  Log();
  EXPECT_EQ(cam_->put_FanSpeed(2), E_UNEXPECTED);
  EXPECT_EQ(Log(), (std::vector<std::string>{"fan 2"}));
  uint16_t fan = 0;
  ASSERT_EQ(cam_->get_FanSpeed(&fan), S_OK);
  EXPECT_EQ(fan, 2);
  EXPECT_EQ(cam_->put_TecEnable(1), E_UNEXPECTED);
  EXPECT_EQ(Log(), (std::vector<std::string>{"tec 1"}));
  // A target within -30.0..30.0 degrees is stored and sent, one outside is
  // dropped without an error of its own.
  EXPECT_EQ(cam_->put_TecTarget(-300), E_UNEXPECTED);
  EXPECT_EQ(cam_->put_TecTarget(301), E_UNEXPECTED);
  EXPECT_EQ(Log(), (std::vector<std::string>{"target -300"}));
  int target = 0;
  ASSERT_EQ(cam_->get_TecTarget(&target), S_OK);
  EXPECT_EQ(target, -300);
  // A fan speed above the model's maximum is refused by the helper, but the
  // setter's own answer is the readiness.
  EXPECT_EQ(cam_->put_FanSpeed(9), E_UNEXPECTED);
  EXPECT_TRUE(Log().empty());
  EXPECT_EQ(cam_->get_FanMaxSpeed(), 3);

  // Ready: the readiness step re-sends the target, the fan and the cooler.
  sim_->SetFault(sim::Fault::Busy, false);
  EXPECT_EQ(cam_->put_TecEnable(1), S_OK);
  EXPECT_EQ(Log(), (std::vector<std::string>{"tec 1", "target -300", "fan 2", "tec 1"}));
  int on = 0;
  ASSERT_EQ(cam_->get_TecEnable(&on), S_OK);
  EXPECT_EQ(on, 1);
}

TEST_F(DeviceChecks, CoolerSwitchReadsZeroWithoutCoolerControl) {
  ASSERT_NE(Open(VEXOLAR_FLAG_TEC), nullptr);
  Log();
  EXPECT_EQ(cam_->put_TecTarget(-100), S_OK);
  EXPECT_TRUE(Log().empty());  // no control: nothing stored or sent
  int on = 7;
  ASSERT_EQ(cam_->get_TecEnable(&on), S_OK);
  EXPECT_EQ(on, 0);
}

TEST_F(DeviceChecks, ArgumentsAreCheckedBeforeTheDeviceIsAsked) {
  ASSERT_NE(Open(kAllDeviceFlags | VEXOLAR_FLAG_TRIGGER_SOFTWARE | VEXOLAR_FLAG_TRIGGER_SINGLE), nullptr);
  sim_->SetFault(sim::Fault::Busy, true);
  uint8_t buf[4];
  char text[32];
  struct Arg {
    const char* name;
    std::function<HRESULT()> call;
    HRESULT expect;
  };
  const Arg cases[] = {
      {"read_EEPROM null", [&] { return cam_->read_EEPROM(0, nullptr, 4); }, E_POINTER},
      {"read_EEPROM length 0", [&] { return cam_->read_EEPROM(0, buf, 0); }, E_INVALIDARG},
      {"read_EEPROM not ready", [&] { return cam_->read_EEPROM(0, buf, 4); }, E_UNEXPECTED},
      {"write_EEPROM null", [&] { return cam_->write_EEPROM(0, nullptr, 4); }, E_POINTER},
      {"write_EEPROM length 0", [&] { return cam_->write_EEPROM(0, buf, 0); }, E_INVALIDARG},
      {"read_UART null", [&] { return cam_->read_UART(nullptr, 4); }, E_POINTER},
      {"read_UART not ready", [&] { return cam_->read_UART(buf, 4); }, E_UNEXPECTED},
      {"write_UART null", [&] { return cam_->write_UART(nullptr, 4); }, E_POINTER},
      {"ST4 direction 5", [&] { return cam_->ST4PlusGuide(5, 100); }, E_INVALIDARG},
      {"ST4 north for 0 ms", [&] { return cam_->ST4PlusGuide(0, 0); }, E_INVALIDARG},
      {"ST4 not ready", [&] { return cam_->ST4PlusGuide(4, 0); }, E_UNEXPECTED},
      {"ST4 state not ready", [&] { return cam_->ST4PlusGuideState(); }, 0},
      {"LED not ready", [&] { return cam_->put_LEDState(1, 1, 100); }, E_UNEXPECTED},
      {"Trigger 2 single-frame model", [&] { return cam_->Trigger(2); }, E_INVALIDARG},
      {"Trigger 1 not started", [&] { return cam_->Trigger(1); }, E_UNEXPECTED},
      {"serial null", [&] { return cam_->get_SerialNumber(nullptr); }, E_POINTER},
      {"serial not ready", [&] { return cam_->get_SerialNumber(text); }, E_UNEXPECTED},
      {"firmware null", [&] { return cam_->get_FwVersion(nullptr); }, E_POINTER},
      {"FPGA version null", [&] { return cam_->get_FpgaVersion(nullptr); }, E_POINTER},
      {"FPGA version not ready", [&] { return cam_->get_FpgaVersion(text); }, E_UNEXPECTED},
      {"production date not ready", [&] { return cam_->get_ProductionDate(text); }, E_UNEXPECTED},
  };
  for (const Arg& a : cases) EXPECT_EQ(a.call(), a.expect) << a.name;
  // The camera, held by another program, never saw a request.
  EXPECT_TRUE(sim_->Journal().empty());
}

}  // namespace
