// The Sony-sensor models (TrelkA, TrelkB): exposure, gain and line-length
// arithmetic, what the open writes to the simulated camera, and streaming
// at every resolution with a still of TrelkB through its mode switch.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "include/vexolar.h"
#include "tests/support/wait_scale.h"
#include "sdk/core/model_table.h"
#include "sdk/core/models/sony_devices.h"
#include "sdk/core/usb/sim/sim_camera.h"
#include "tests/sdk/core/models/fx2_sim.h"

using namespace std::chrono_literals;

namespace {

class SonySim : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("VEXOLAR_SIM", "4008,4009,4002,4003", 1);
    sim::Reset();
  }
  void TearDown() override {
    sim::Reset();
    unsetenv("VEXOLAR_SIM");
  }
};

TEST(SonyTiming, ExposureFrameLengthAndShutterStart) {
  struct Case {
    const char* name;
    bool trelkB;
    uint32_t us, lineLength, mode;
    uint32_t frameLength, shutterStart;
  } cases[] = {
      // trunc(94000 x 27 / (1400 / 2.46)) = 4459 lines.
      {"TrelkA default", false, 94000, 1400, 0, 4469, 10},
      // Below the mode's minimum frame: only the shutter start moves.
      {"TrelkA shortest", false, 244, 1400, 0, 1920, 1920 - 11},
      {"TrelkA mode 1 short", false, 1000, 4200, 1, 1780, 1780 - 17},
      // Out of range clamps to 2 s; that many lines pin the frame length.
      {"TrelkA longest", false, 5000000, 400, 0, 0x1FFFF, 10},
      // trunc(94000 x 36 / (2160 x 1.5)) = 1044 lines: under the minimum.
      {"TrelkB default", true, 94000, 2160, 0, 3120, 3120 - 1044},
      {"TrelkB long", true, 1000000, 720, 1, 33343, 10},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const sony::FrameTiming t =
        c.trelkB ? sony::TrelkBExposure(c.us, c.lineLength, c.mode) : sony::TrelkAExposure(c.us, c.lineLength, c.mode);
    EXPECT_EQ(t.frameLength, c.frameLength);
    EXPECT_EQ(t.shutterStart, c.shutterStart);
  }
}

TEST(SonyTiming, GainCodesAndLineLengths) {
  EXPECT_EQ(sony::TrelkAGain(100), 0);
  EXPECT_EQ(sony::TrelkAGain(1000), 200);  // 20 dB in tenths
  EXPECT_EQ(sony::TrelkAGain(50), 0);      // below the range: 100 %
  EXPECT_EQ(sony::TrelkBGain(100), 0);
  EXPECT_EQ(sony::TrelkBGain(5000), 2008);
  struct Line {
    bool trelkB;
    uint32_t speed;
    bool slow;
    uint32_t mode;
    bool deep;
    uint32_t want;
  } lines[] = {
      {false, 0, false, 0, false, 4200}, {false, 2, false, 0, true, 1400}, {false, 2, true, 0, true, 11200},
      {false, 0, true, 0, false, 16800}, {false, 9, false, 0, false, 1400}, {true, 0, false, 0, false, 2160},
      {true, 1, false, 1, false, 460},   {true, 2, true, 1, false, 680},   {true, 2, true, 1, true, 1360},
      {true, 7, true, 0, true, 1760},
  };
  for (const Line& l : lines) {
    const uint32_t got = l.trelkB ? sony::TrelkBLineLength(l.speed, l.slow, l.mode, l.deep)
                                  : sony::TrelkALineLength(l.speed, l.slow, l.deep);
    EXPECT_EQ(got, l.want) << (l.trelkB ? "B" : "A") << " speed " << l.speed << " slow " << l.slow << " mode "
                           << l.mode << " deep " << l.deep;
  }
}

TEST_F(SonySim, OpensEveryEntryAtEachModeWithTheSensorAtThatSize) {
  struct Case {
    uint16_t pid;
    unsigned index;
    uint32_t width, height, lineLength;
  } cases[] = {
      {0x4008, 0, 2048, 1536, 1400}, {0x4008, 1, 1920, 1080, 1400}, {0x4009, 1, 1920, 1080, 5600},
      {0x4002, 0, 4000, 3000, 1080}, {0x4002, 1, 2048, 1080, 360},  {0x4003, 1, 2048, 1080, 680},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.pid << " index " << c.index);
    ModelTableEntry* e = FindModelByProductId(c.pid);
    ASSERT_NE(e, nullptr);
    ASSERT_NE(e->factory, nullptr);
    const std::u16string id = cxtest::WideId(c.pid);
    IVexolar* cam = e->factory(id.c_str(), nullptr, 0, e->model);
    ASSERT_NE(cam, nullptr);
    EXPECT_EQ(cam->get_ResolutionNumber(), 2);
    ASSERT_EQ(cam->put_Speed(2), S_OK);
    auto* impl = static_cast<BaseImpl*>(cam);
    ASSERT_EQ(impl->OpenDevice(c.index), 1);
    auto s = sim::Find(cxtest::SimId(c.pid));
    const sim::SensorState g = s->Sensor();
    EXPECT_EQ(g.width, c.width);
    EXPECT_EQ(g.height, c.height);
    if (c.pid == 0x4008 || c.pid == 0x4009) {
      EXPECT_EQ(static_cast<ImplTrelkA*>(impl)->Dev().LineLength(), c.lineLength);
      EXPECT_EQ(s->SensorRegister(0x301B) | s->SensorRegister(0x301C) << 8, c.lineLength);
      EXPECT_EQ(s->SensorRegister(0x3002), 0);  // the start's last step
    } else {
      EXPECT_EQ(static_cast<ImplTrelkB*>(impl)->Dev().LineLength(), c.lineLength);
      EXPECT_EQ(s->FpgaRegister(0x8000), c.lineLength);
      EXPECT_EQ(s->FpgaRegister(0x0A00), 1);  // streaming on
      // The sensor sees the shutter start the model sent, inside the frame.
      const uint32_t frame = uint32_t(s->FpgaRegister(0x4000)) << 16 | s->FpgaRegister(0x5000);
      const uint32_t shutter = s->SpiRegister(0x00B) | s->SpiRegister(0x00C) << 8;
      EXPECT_LT(shutter, frame);
    }
    cam->Stop();
    cam->Close();
  }
}

TEST_F(SonySim, HighBitDepthDoublesTheSlowLinkLineOfTrelkBAndSwitchesTheSensorOutput) {
  ModelTableEntry* e = FindModelByProductId(0x4003);
  ASSERT_NE(e, nullptr);
  const std::u16string id = cxtest::WideId(0x4003);
  IVexolar* cam = e->factory(id.c_str(), nullptr, 0, e->model);
  ASSERT_NE(cam, nullptr);
  ASSERT_EQ(cam->put_Speed(2), S_OK);
  auto* impl = static_cast<ImplTrelkB*>(cam);
  ASSERT_EQ(impl->OpenDevice(1), 1);  // the small mode keeps the pipeline quick to rebuild
  auto s = sim::Find(cxtest::SimId(0x4003));
  EXPECT_FALSE(s->Sensor().sample16);
  EXPECT_EQ(impl->Dev().LineLength(), 680u);
  ASSERT_EQ(cam->put_Option(VEXOLAR_OPTION_BITDEPTH, 1), S_OK);
  EXPECT_TRUE(s->Sensor().sample16);
  EXPECT_EQ(impl->Dev().LineLength(), 1360u);
  EXPECT_EQ(s->FpgaRegister(0x8000), 1360);
  ASSERT_EQ(cam->put_Option(VEXOLAR_OPTION_BITDEPTH, 0), S_OK);
  EXPECT_FALSE(s->Sensor().sample16);
  EXPECT_EQ(impl->Dev().LineLength(), 680u);
  cam->Stop();
  cam->Close();
}

struct Frames {
  std::mutex m;
  std::condition_variable cv;
  int images = 0, stills = 0, bad = 0;
  int width = 0, height = 0, stillWidth = 0, stillHeight = 0;
};

void OnData(const void* image, const BITMAPINFOHEADER* header, int isStill, void* ctx) {
  auto* f = static_cast<Frames*>(ctx);
  std::lock_guard<std::mutex> lock(f->m);
  if (!image || !header) return;
  if (isStill) {
    ++f->stills;
    f->bad += header->biWidth != f->stillWidth || header->biHeight != f->stillHeight;
  } else {
    ++f->images;
    f->bad += header->biWidth != f->width || header->biHeight != f->height;
  }
  f->cv.notify_all();
}

TEST_F(SonySim, StreamsEachResolutionAndTrelkBTakesAFullSizeStillFromItsSmallMode) {
  struct Case {
    uint16_t pid;
    unsigned index;
  } cases[] = {{0x4008, 1}, {0x4002, 1}, {0x4002, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.pid << " index " << c.index);
    const std::u16string id = cxtest::WideId(c.pid);
    HVexolar h = Vexolar_Open(id.c_str());
    ASSERT_NE(h, nullptr);
    ASSERT_EQ(Vexolar_put_eSize(h, c.index), S_OK);
    Frames f;
    ASSERT_EQ(Vexolar_get_Resolution(h, c.index, &f.width, &f.height), S_OK);
    ASSERT_EQ(Vexolar_StartPushMode(h, OnData, &f), S_OK);
    {
      std::unique_lock<std::mutex> lock(f.m);
      EXPECT_TRUE(f.cv.wait_for(lock, cxtest::kFrameWait, [&] { return f.images >= 2; }));
    }
    if (c.pid == 0x4002 && c.index == 1) {
      // The still size of index 0 is the full frame: the mode switches for
      // it and back.
      ASSERT_EQ(Vexolar_get_StillResolution(h, 0, &f.stillWidth, &f.stillHeight), S_OK);
      EXPECT_EQ(f.stillWidth, 4000);
      ASSERT_EQ(Vexolar_Snap(h, 0), S_OK);
      std::unique_lock<std::mutex> lock(f.m);
      EXPECT_TRUE(f.cv.wait_for(lock, cxtest::kStillWait, [&] { return f.stills >= 1; }));
      const int before = f.images;
      EXPECT_TRUE(f.cv.wait_for(lock, cxtest::kFrameWait, [&] { return f.images >= before + 1; }));
    }
    EXPECT_EQ(Vexolar_Stop(h), S_OK);
    EXPECT_EQ(f.bad, 0);
    Vexolar_Close(h);
  }
}

// TrelkB's full-size still switches the sensor mode and sends it the
// exposure time as set, while automatic exposure moves it (a target that
// keeps changing keeps it moving): the stills come at their size and the
// threaded run finds no unordered access to the time.
TEST_F(SonySim, TrelkBStillsWhileTheExposureTimeChanges) {
  const std::u16string id = cxtest::WideId(0x4002);
  HVexolar h = Vexolar_Open(id.c_str());
  ASSERT_NE(h, nullptr);
  ASSERT_EQ(Vexolar_put_eSize(h, 1), S_OK);
  Frames f;
  ASSERT_EQ(Vexolar_get_Resolution(h, 1, &f.width, &f.height), S_OK);
  ASSERT_EQ(Vexolar_get_StillResolution(h, 0, &f.stillWidth, &f.stillHeight), S_OK);
  ASSERT_EQ(Vexolar_StartPushMode(h, OnData, &f), S_OK);
  {
    std::unique_lock<std::mutex> lock(f.m);
    ASSERT_TRUE(f.cv.wait_for(lock, cxtest::kFrameWait, [&] { return f.images >= 1; }));
  }
  ASSERT_EQ(h->put_AutoExpoEnable(1), S_OK);
  std::atomic<bool> done{false};
  std::thread setter([&] {
    for (unsigned i = 0; !done.load(); ++i) {
      h->put_AutoExpoTarget((i & 1) ? 40 : 200);
      std::this_thread::sleep_for(20ms);
    }
  });
  for (int still = 1; still <= 2; ++still) {
    ASSERT_EQ(Vexolar_Snap(h, 0), S_OK);
    std::unique_lock<std::mutex> lock(f.m);
    EXPECT_TRUE(f.cv.wait_for(lock, cxtest::kStillWait, [&] { return f.stills >= still; })) << still;
  }
  done.store(true);
  setter.join();
  EXPECT_EQ(Vexolar_Stop(h), S_OK);
  EXPECT_EQ(f.bad, 0);
  Vexolar_Close(h);
}

// What a still of another size hands over of its sensor samples: a caller
// in pull mode that supplies only a raw copy buffer (the live frames still
// come by pull), or a camera in raw output mode. Every sample of the still
// is there, at the depth the sensor sent: 16-bit samples fill two bytes each.
struct RawStillRun {
  std::mutex m;
  std::condition_variable cv;
  int stills = 0;
  std::vector<uint8_t>* copy = nullptr;  // handed out for stills only
};

void OnRawStillEvent(uint32_t event, void* ctx) {
  auto* r = static_cast<RawStillRun*>(ctx);
  std::lock_guard<std::mutex> lock(r->m);
  if (event == VEXOLAR_EVENT_STILLIMAGE) ++r->stills;
  r->cv.notify_all();
}

void OnRawStillBuffers(int isStill, void**, void** rawCopy, void**, void* ctx) {
  auto* r = static_cast<RawStillRun*>(ctx);
  if (isStill && r->copy) *rawCopy = r->copy->data();
}

TEST_F(SonySim, AStillOfAnotherSizeHandsOverEverySensorSample) {
  struct Case {
    bool deep;
    bool rawOutput;  // else a raw copy beside the processed still
  } cases[] = {{false, false}, {true, false}, {true, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << (c.deep ? "16-bit" : "8-bit") << (c.rawOutput ? " raw output" : " raw copy"));
    const std::u16string id = cxtest::WideId(0x4002);
    HVexolar h = Vexolar_Open(id.c_str());
    ASSERT_NE(h, nullptr);
    ASSERT_EQ(Vexolar_put_eSize(h, 0), S_OK);
    ASSERT_EQ(h->put_Option(VEXOLAR_OPTION_BITDEPTH, c.deep ? 1 : 0), S_OK);
    ASSERT_EQ(h->put_Option(VEXOLAR_OPTION_RAW, c.rawOutput ? 1 : 0), S_OK);
    ASSERT_EQ(h->put_Speed(uint16_t(h->get_MaxSpeed())), S_OK);
    ASSERT_EQ(h->put_AutoExpoEnable(0), S_OK);
    ASSERT_EQ(h->put_ExpoTime(20000), S_OK);
    uint32_t fourcc = 0, bits = 0;
    ASSERT_EQ(h->get_RawFormat(&fourcc, &bits), S_OK);
    ASSERT_EQ(bits, c.deep ? 12u : 8u);
    int sw = 0, sh = 0;
    ASSERT_EQ(Vexolar_get_StillResolution(h, 1, &sw, &sh), S_OK);
    const size_t samples = size_t(sw) * size_t(sh), bytes = samples * (c.deep ? 2 : 1);
    // One byte more than the still needs, all ones: unwritten samples stay
    // above the sensor's range, and the last byte shows an overrun.
    std::vector<uint8_t> raw(bytes + 1, 0xFF);
    RawStillRun run;
    if (!c.rawOutput) run.copy = &raw;
    ASSERT_EQ(h->Start(nullptr, nullptr, c.rawOutput ? nullptr : &OnRawStillBuffers, &run, &OnRawStillEvent, &run,
                       nullptr, 0, nullptr, 0),
              S_OK);
    // Live frames come by pull, buffer callback or not.
    std::vector<uint8_t> live(size_t(4000) * 3000 * 3 + 4096);
    unsigned w = 0, hgt = 0;
    bool pulled = false;
    for (auto end = std::chrono::steady_clock::now() + cxtest::kFrameWait;
         !pulled && std::chrono::steady_clock::now() < end; std::this_thread::sleep_for(5ms))
      pulled = Vexolar_PullImageWithRowPitch(h, live.data(), c.rawOutput ? 0 : 24, 0, &w, &hgt) == S_OK;
    EXPECT_TRUE(pulled) << "no live frame";
    EXPECT_EQ(w, 4000u);

    ASSERT_EQ(Vexolar_Snap(h, 1), S_OK);
    {
      std::unique_lock<std::mutex> lock(run.m);
      ASSERT_TRUE(run.cv.wait_for(lock, cxtest::kFrameWait, [&] { return run.stills >= 1; }));
    }
    std::vector<uint8_t> still(size_t(sw) * sh * 3 + 4096, 0xFF);
    ASSERT_EQ(Vexolar_PullStillImageWithRowPitch(h, still.data(), 24, 0, &w, &hgt), S_OK);
    EXPECT_EQ(w, unsigned(sw));
    EXPECT_EQ(hgt, unsigned(sh));
    if (c.rawOutput) std::memcpy(raw.data(), still.data(), bytes);
    EXPECT_EQ(Vexolar_Stop(h), S_OK);
    Vexolar_Close(h);

    if (!c.rawOutput) {
      EXPECT_EQ(raw[bytes], 0xFF) << "the copy ran past the still";
    }
    size_t outOfRange = 0, lit = 0, firstBad = samples;
    for (size_t i = 0; i < samples; ++i) {
      const unsigned v = c.deep ? unsigned(raw[2 * i] | raw[2 * i + 1] << 8) : raw[i];
      const bool bad = c.deep ? v >= (1u << bits) : v == 0xFF;
      outOfRange += bad;
      if (bad && firstBad == samples) firstBad = i;
      lit += v > 0;
    }
    // 8-bit samples may saturate somewhere; never a whole stretch of them.
    if (c.deep)
      EXPECT_EQ(outOfRange, 0u) << "first unwritten sample " << firstBad << " of " << samples;
    else
      EXPECT_LT(outOfRange, samples / 100) << "first saturated sample " << firstBad << " of " << samples;
    EXPECT_GT(lit, samples / 2) << "the still is dark";
  }
}

}  // namespace
