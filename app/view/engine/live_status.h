#pragma once
// The texts a live window writes into the status bar while it runs: the job
// line of the "Video" pane (time-lapse, recording, batch recording), the
// frame rate, the camera temperature and the exposure countdown; and the
// small counting rules of time-lapse and batch recording. Translated words
// come in from the caller. No wx here.
#include <cstdint>
#include <string>

// Translated words of the recording line.
struct RecordingWords {
  std::string time;   // ids_time
  std::string frame;  // ids_frame
  std::string file;   // ids_file
  std::string free;   // ids_free
};

// What the engine reports of a running recording.
struct RecordingNumbers {
  uint32_t elapsedSeconds = 0;
  uint32_t timeLimitSeconds = 0;  // 0 none
  uint32_t frames = 0;
  uint32_t frameLimit = 0;        // 0 none
  uint64_t fileKiB = 0;
  uint32_t freeMiB = 0;
};

// "<prefix>: <fields>" of a plain recording (prefix = the recording word).
std::string RecordingStatusText(const std::string& recordWord, const RecordingNumbers& n, const RecordingWords& w);
// "<batch>: done+1/number; <fields>" of a batch recording that records.
std::string BatchRecordingStatusText(const std::string& batchWord, uint32_t done, uint32_t number,
                                     const RecordingNumbers& n, const RecordingWords& w);
// The batch line while it waits for its next recording.
std::string BatchWaitStatusText(const std::string& batchWord, uint32_t done, uint32_t number, uint32_t waited,
                                uint32_t interval, uint32_t freeMiB, const RecordingWords& w);
// "<auto>: taken" (unlimited) or "<auto>: taken/total".
std::string TimeLapseStatusText(const std::string& autoWord, int32_t remaining, int32_t total);
// "<rate word>: rate; <frame word>: frames", or empty when either is empty.
std::string FrameRateStatusText(const std::string& rateWord, const std::string& rateText,
                                const std::string& frameWord, const std::string& frameText);
// Tenths of a degree Celsius as "%.1f<unit>", in Fahrenheit unless
// `centigrade`.
std::string TemperatureStatusText(int16_t tenthsCelsius, bool centigrade, const std::string& unitWord);
// The countdown "elapsed / exposure" for tenths of a second.
std::string ExposureCountdownText(uint32_t elapsedTenths, uint32_t exposureTenths);

// The live layout's "VideoSize" pane: "W <mul> H" while the window has a
// capture session, else empty.
std::string LiveVideoSizeStatusText(bool hasCapture, uint32_t width, const std::string& mulWord, uint32_t height);
// The live layout's "Resolution" pane: "<name>: <calibration>" (two
// decimals) with a current magnification, else "<pixel word>: 0".
std::string LiveResolutionStatusText(bool hasMagnification, const std::string& name, double calibration,
                                     const std::string& pixelWord);

// Unlimited time-lapse count.
inline constexpr int32_t kTimeLapseUnlimited = 0x7FFFFFFF;

// Batch settings as the profile holds them, brought into range.
uint32_t ClampBatchNumber(uint32_t number);      // 2..10000
uint32_t ClampBatchInterval(uint32_t seconds);   // ..36000
