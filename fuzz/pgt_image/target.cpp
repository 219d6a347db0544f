// The parameter-group list image from outside (a registry value or a group
// file): read as it is and, so that the fuzzer reaches the records past the
// CRC check, once more with its trailer corrected; every group read is then
// loaded into a helper with a pipeline, as IVexolarPgt::Load does.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

#include "sdk/core/params/pgt_image.h"
#include "sdk/core/params/plhlper.h"

namespace {

class FuzzHelper : public PLHlperBase {
 public:
  FuzzHelper(uint32_t flags, uint8_t wbMode) : PLHlperBase("", 64, 48, wbMode, 1, flags, 1, 2, 64 * 48 * 2, 12) {
    gainRange = {100, 5000, 100};
    expoRange = {244, 2000000, 94000};
    maxFanSpeed = 3;
    SetResolution(0, 64, 48, 1);
  }
  int32_t ReadFrame(RawFrameNode&, uint32_t, uint32_t, const RegionRect*, const CEzusb::StopProbe&,
                    uint32_t) override {
    return 0;
  }
  int32_t QueryFlag40() override { return 0; }
  void GetFrameRoi(RawFrameNode&) override {}
  uint32_t InTriggerMode() override { return 0; }
  void GetSensorRoi(RegionRect* out) override { *out = RegionRect{0, 0, 0, 0}; }
  HRESULT PutSpeed(uint16_t) override { return S_OK; }
  HRESULT PutMode(uint32_t) override { return S_OK; }
  HRESULT SendExpoTime(uint32_t) override { return S_OK; }
  HRESULT SendGain(uint16_t) override { return S_OK; }
  HRESULT SendBlackLevel(uint32_t) override { return S_OK; }
  HRESULT SendFanSpeed(uint16_t) override { return S_OK; }
  HRESULT SendTecEnable(uint32_t) override { return S_OK; }
  HRESULT SendTecTarget(int32_t) override { return S_OK; }
  std::recursive_mutex& DeviceSequenceLock() override { return seq_; }

 private:
  std::recursive_mutex seq_;
};

void LoadAll(FuzzHelper& h, const std::vector<ParameterGroupRecord>& list) {
  const size_t n = std::min<size_t>(list.size(), 16);
  h.groups.ReplaceAll(list.data(), static_cast<uint32_t>(n));
  for (uint32_t i = 0; i <= n; ++i) h.LoadGroup(i);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Temperature/tint and RGB-gain helpers, a cooled deep sensor with a black
  // level and a plain one.
  static FuzzHelper tempTint(0x1 | 0x2000 | 0x10000 | 0x20000 | 0x80 | 0x400000, 1);
  static FuzzHelper rgbGains(0x1, 0);
  static const char16_t kProduct[kPgtProductUnits] = u"TrelkA";
  std::vector<ParameterGroupRecord> list;
  if (ReadPgtImage(data, size, kProduct, list) == kPgtOk) LoadAll(tempTint, list);
  if (size >= kPgtOverhead) {
    std::vector<uint8_t> fixed(data, data + size);
    const uint32_t crc = Crc32(fixed.data(), size - 4);
    for (int k = 0; k < 4; ++k) fixed[size - 4 + k] = static_cast<uint8_t>(crc >> (8 * k));
    list.clear();
    if (ReadPgtImage(fixed.data(), size, kProduct, list) == kPgtOk) {
      LoadAll(tempTint, list);
      LoadAll(rgbGains, list);
    }
  }
  return 0;
}
