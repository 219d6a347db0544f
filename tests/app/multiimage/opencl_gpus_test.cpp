// The OpenCL graphics-device list for the preferences page.
#include "app/multiimage/engine/opencl_gpus.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

// Walks to the entry with a null name, which ends the list; a null list reads as empty. A null
// selector becomes a visible text, because a string cannot be built from null.
std::vector<std::pair<std::string, std::string>> Read(OpenClGpuEntry* list) {
  std::vector<std::pair<std::string, std::string>> out;
  for (OpenClGpuEntry* e = list; e && e->name; ++e) out.emplace_back(e->name, e->selector ? e->selector : "(null)");
  return out;
}

// The last two contain the bit of kGpu besides a higher one, so a graphics device has to be found
// by testing the bit, not by equality.
constexpr int kCpu = 2, kGpu = 4, kAccelerator = 8, kDiscrete = 0x10004, kIntegrated = 0x20004;

}  // namespace

TEST(OpenClGpus, OnlyGraphicsDevicesAreListedInOrderWithTheirSelectors) {
  // The prefix takes 5 of the 511 characters, which leaves 506 for the name.
  const std::string longName(600, 'x');
  const struct {
    const char* what;
    std::vector<OpenClDeviceFact> devices;
    std::vector<std::pair<std::string, std::string>> listed;
  } cases[] = {
      {"processors only", {{kCpu, "pocl-cpu"}, {kAccelerator, "fpga"}}, {}},
      {"two GPUs of one platform", {{kGpu, "First"}, {kCpu, "cpu"}, {kDiscrete, "Second"}},
       {{"First", ":GPU:First"}, {"Second", ":GPU:Second"}}},
      {"integrated, nameless", {{kIntegrated, nullptr}}, {{"", ":GPU:"}}},
      // The selector buffer holds 511 characters; the name stays whole.
      {"a long name", {{kGpu, longName.c_str()}}, {{longName, ":GPU:" + std::string(506, 'x')}}},
  };
  for (const auto& c : cases) {
    OpenClGpuEntry* list = BuildOpenClGpuList(c.devices.data(), int(c.devices.size()));
    // With nothing to list the result is null, not a list holding only its end mark.
    if (c.listed.empty()) {
      EXPECT_EQ(nullptr, list) << c.what;
    } else {
      ASSERT_NE(nullptr, list) << c.what;
      EXPECT_EQ(c.listed, Read(list)) << c.what;
      EXPECT_EQ(nullptr, list[c.listed.size()].name) << c.what;
      EXPECT_EQ(nullptr, list[c.listed.size()].selector) << c.what;
    }
    // Also called with null, in the case without graphics devices.
    FreeOpenClGpuList(list);
  }
}

TEST(OpenClGpus, ThisMachineHasNoGraphicsDevice) {
  // PoCL offers a processor only: no graphics device, no list.
  OpenClGpuEntry* list = ListOpenClGpus();
  // rfind from position 0 can only match at the start, so 0 means that the selector begins with
  // the prefix.
  for (OpenClGpuEntry* e = list; e && e->name; ++e) EXPECT_EQ(0, std::string(e->selector).rfind(":GPU:", 0));
  if (list) GTEST_SKIP() << "this machine has an OpenCL graphics device";
  EXPECT_EQ(nullptr, list);
}
