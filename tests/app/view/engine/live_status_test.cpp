// Status texts of the live windows: recording lines by limits and length,
// batch lines, time-lapse counts, temperature units, exposure countdown;
// network stills that must hold the rows their header announces.
#include <gtest/gtest.h>

#include "app/view/engine/live_status.h"
#include "app/view/engine/network_still.h"

#include <cstdlib>
#include <vector>

namespace {

const RecordingWords kWords{"Time", "Frame", "File", "Free"};

// A limit of 0 means unlimited, and the line then shows the value without a slash. The two sizes
// are fixed so that the cases differ only in times and frames.
RecordingNumbers Numbers(uint32_t elapsed, uint32_t timeLimit, uint32_t frames, uint32_t frameLimit) {
  RecordingNumbers n;
  n.elapsedSeconds = elapsed;
  n.timeLimitSeconds = timeLimit;
  n.frames = frames;
  n.frameLimit = frameLimit;
  n.fileKiB = 3 * 1024 + 512;  // 3.5 M
  n.freeMiB = 2048;            // 2.0 G
  return n;
}

}  // namespace

// The time limit picks the format for both times: plain seconds below a minute, as in 45/50, then
// minutes, then hours, so 30 seconds of 7200 reads 00:00:30. Without a limit the elapsed time
// decides, but 5 seconds still reads 00:05.
TEST(LiveStatus, RecordingLineByLimitsAndLength) {
  const struct {
    RecordingNumbers n;
    const char* text;
  } cases[] = {
      {Numbers(45, 120, 7, 0), "Record: Time=00:45/02:00; Frame=7; File=3.5M; Free=2.0G"},
      {Numbers(45, 50, 7, 0), "Record: Time=45/50; Frame=7;File=3.5M; Free=2.0G"},
      {Numbers(45, 50, 7, 100), "Record: Time=45/50; Frame=7/100; File=3.5M; Free=2.0G"},
      {Numbers(30, 7200, 7, 100), "Record: Time=00:00:30/02:00:00; Frame=7/100; File=3.5M; Free=2.0G"},
      {Numbers(75, 0, 9, 100), "Record: Time=01:15; Frame=9/100; File=3.5M; Free=2.0G"},
      {Numbers(3725, 0, 9, 0), "Record: Time=01:02:05; Frame=9; File=3.5M; Free=2.0G"},
      {Numbers(5, 0, 9, 0), "Record: Time=00:05; Frame=9; File=3.5M; Free=2.0G"},
  };
  for (const auto& c : cases) EXPECT_EQ(RecordingStatusText("Record", c.n, kWords), c.text);
}

TEST(LiveStatus, BatchLines) {
  // The recording line takes a zero-based index, so 1 shows as 2/5; the waiting line below shows
  // its number as given.
  EXPECT_EQ(BatchRecordingStatusText("Batch", 1, 5, Numbers(45, 50, 7, 0), kWords),
            "Batch: 2/5; Time=45/50; Frame=7; File=3.5M; Free=2.0G");
  EXPECT_EQ(BatchWaitStatusText("Batch", 2, 5, 12, 30, 1536, kWords), "Batch: 2/5; Time=12/30; Free=1.5G");
  // Elapsed time is capped at the interval: 999 of 90 seconds reads 01:30/01:30.
  EXPECT_EQ(BatchWaitStatusText("Batch", 2, 5, 999, 90, 0, kWords), "Batch: 2/5; Time=01:30/01:30; Free=0.0G");
}

TEST(LiveStatus, TimeLapseCounts) {
  // The first number is what remains: 10 - 7 gives 3 done. With the unlimited total, only the
  // finished count appears.
  EXPECT_EQ(TimeLapseStatusText("Auto", 7, 10), "Auto: 3/10");
  EXPECT_EQ(TimeLapseStatusText("Auto", kTimeLapseUnlimited - 3, kTimeLapseUnlimited), "Auto: 3");
}

TEST(LiveStatus, TemperatureAndCountdown) {
  // Input is in tenths of a degree Celsius: 250 is 25.0, and 25 x 9 / 5 + 32 = 77. The flag
  // decides the conversion, and the text is just appended.
  EXPECT_EQ(TemperatureStatusText(250, false, "F"), "77.0F");
  EXPECT_EQ(TemperatureStatusText(-55, true, "C"), "-5.5C");
  // Both times are in tenths of a second, so 655 is 65.5 seconds, shown as 01:05.5.
  EXPECT_EQ(ExposureCountdownText(12, 300), "01.2 / 30.0");
  EXPECT_EQ(ExposureCountdownText(999, 30), "03.0 / 03.0");  // elapsed never passes the exposure
  EXPECT_EQ(ExposureCountdownText(655, 1205), "01:05.5 / 02:00.5");
  EXPECT_EQ(ExposureCountdownText(36010, 72000), "01:00:01.0 / 02:00:00.0");
  // An empty frame count suppresses the whole text, not just its second half.
  EXPECT_EQ(FrameRateStatusText("Rate", "25.0", "Frame", ""), "");
  EXPECT_EQ(FrameRateStatusText("Rate", "25.0", "Frame", "12"), "Rate: 25.0; Frame: 12");
}

TEST(LiveStatus, BatchSettingsRange) {
  // A batch has 2 to 10000 recordings; intervals are cut at 36000, and values within range pass
  // unchanged.
  EXPECT_EQ(ClampBatchNumber(1), 2u);
  EXPECT_EQ(ClampBatchNumber(50000), 10000u);
  EXPECT_EQ(ClampBatchInterval(40000), 36000u);
  EXPECT_EQ(ClampBatchInterval(10), 10u);
}

// ------------------------------------------------------------------ network stills

TEST(NetworkStill, UncompressedStillMustHoldEveryRowItsHeaderAnnounces) {
  BITMAPINFOHEADER h{};
  h.biSize = 40;
  h.biWidth = 7;  // rows of 21 bytes padded to 24
  h.biHeight = 5;
  h.biPlanes = 1;
  h.biBitCount = 24;
  std::vector<uint8_t> bytes(24 * 5, 0x5A);
  // The length is passed along so that it can be checked against the header: 24 x 5 = 120 bytes is
  // exactly enough.
  PackedDib* dib = DibFromUncompressedStill(h, bytes.data(), bytes.size());
  ASSERT_NE(dib, nullptr);
  EXPECT_EQ(dib->biWidth, 7);
  EXPECT_EQ(DibBits(dib)[0], 0x5A);
  // The caller owns the returned block and releases it with free, not delete.
  std::free(dib);
  // One byte short of stride x height: refused, nothing read past the end.
  EXPECT_EQ(DibFromUncompressedStill(h, bytes.data(), bytes.size() - 1), nullptr);
  // A header whose rows would need gigabytes against a few bytes.
  BITMAPINFOHEADER huge = h;
  // Rows of 180000 bytes times 60000 make 10,800,000,000 bytes, more than 32 bits can hold, so the
  // size check needs wider arithmetic.
  huge.biWidth = 60000;
  huge.biHeight = 60000;
  EXPECT_EQ(DibFromUncompressedStill(huge, bytes.data(), bytes.size()), nullptr);
  // Compressed (JPEG) and indexed stills without their colour table.
  BITMAPINFOHEADER jpeg = h;
  // Width, height and buffer are those accepted above, so only the compression field can cause the
  // refusal.
  jpeg.biCompression = 0x4745504Au;
  EXPECT_EQ(DibFromUncompressedStill(jpeg, bytes.data(), bytes.size()), nullptr);
  BITMAPINFOHEADER indexed = h;
  indexed.biBitCount = 8;
  // Seven one-byte pixels pad to 8, so these 40 bytes satisfy the length rule and the refusal has
  // to come from the missing colours.
  std::vector<uint8_t> rows(8 * 5);
  EXPECT_EQ(DibFromUncompressedStill(indexed, rows.data(), rows.size()), nullptr);

  // This block has its own release function, which must be used instead of free.
  CapturedFrameBlock* block = MakeCapturedFrame(bytes.data(), bytes.size(), &h);
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(block->size, bytes.size());
  EXPECT_EQ(block->header->biWidth, 7);
  FreeCapturedFrame(block);
}

TEST(LiveStatusPanes, VideoSizeShowsOnlyWithACaptureSession) {
  EXPECT_EQ(LiveVideoSizeStatusText(true, 1280, "x", 960), "1280 x 960");
  EXPECT_EQ(LiveVideoSizeStatusText(false, 1280, "x", 960), "");
}

TEST(LiveStatusPanes, ResolutionNamesTheMagnificationOrShowsNoCalibration) {
  // The flag alone selects the form: a calibration of 0 still shows its magnification name, while
  // without the flag both name and number are ignored.
  const struct {
    bool has;
    const char* name;
    double calibration;
    const char* want;
  } cases[] = {
      {true, "10x", 1.234, "10x: 1.23"},
      {true, "40x", 123456.789, "40x: 123456.79"},
      {true, "4x", 0.0, "4x: 0.00"},
      {false, "10x", 1.234, "Pixel: 0"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(LiveResolutionStatusText(c.has, c.name, c.calibration, "Pixel"), c.want) << c.name;
}
