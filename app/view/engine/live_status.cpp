/*
 * Formats the status bar lines of a running live window from plain numbers and translated words,
 * keeping no state between calls. Plain and batch recordings share Fields and differ in their
 * prefix; a waiting batch has its own line. Where a value runs towards a limit, both are written
 * in the same time layout, so the two sides can be compared at a glance.
 */
#include "app/view/engine/live_status.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>

namespace {

std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string Format(const char* format, ...) {
  // Longer texts are cut to 511 characters. vsnprintf returns the length the whole text would have
  // had, so it is capped below before it serves as the string's length.
  char buffer[512];
  va_list args;
  va_start(args, format);
  const int n = std::vsnprintf(buffer, sizeof(buffer), format, args);
  va_end(args);
  if (n < 0) return {};
  return std::string(buffer, static_cast<size_t>(std::min<int>(n, sizeof(buffer) - 1)));
}

// Hours, minutes, seconds of a count of seconds.
struct Hms {
  unsigned h, m, s;
};
Hms Split(uint32_t seconds) { return {seconds / 3600, (seconds % 3600) / 60, seconds % 60}; }
// Minutes and seconds only (minutes may pass 59).
Hms SplitMs(uint32_t seconds) { return {0, seconds / 60, seconds % 60}; }

// The time and frame fields; `tightFrames` drops the blank after the frame
// count (the plain recording with a time limit below a minute writes it so).
std::string Fields(const RecordingNumbers& n, const RecordingWords& w, bool tightFrames) {
  const double megabytes = static_cast<double>(n.fileKiB) / 1024.0;
  const double gigabytes = static_cast<double>(n.freeMiB) / 1024.0;
  std::string time;
  if (n.timeLimitSeconds) {
    // The longer of the two picks the layout for both: 65 seconds elapsed with a limit of 50 gives
    // "01:05/00:50", and 59 with a limit of 3600 gives "00:00:59/01:00:00".
    const uint32_t longer = std::max(n.elapsedSeconds, n.timeLimitSeconds);
    if (longer >= 3600) {
      const Hms e = Split(n.elapsedSeconds), l = Split(n.timeLimitSeconds);
      time = Format("%s=%02u:%02u:%02u/%02u:%02u:%02u", w.time.c_str(), e.h, e.m, e.s, l.h, l.m, l.s);
    } else if (longer >= 60) {
      const Hms e = SplitMs(n.elapsedSeconds), l = SplitMs(n.timeLimitSeconds);
      time = Format("%s=%02u:%02u/%02u:%02u", w.time.c_str(), e.m, e.s, l.m, l.s);
    } else {
      time = Format("%s=%02u/%02u", w.time.c_str(), n.elapsedSeconds, n.timeLimitSeconds);
    }
  } else if (n.elapsedSeconds >= 3600) {
    const Hms e = Split(n.elapsedSeconds);
    time = Format("%s=%02u:%02u:%02u", w.time.c_str(), e.h, e.m, e.s);
  } else {
    const Hms e = SplitMs(n.elapsedSeconds);
    time = Format("%s=%02u:%02u", w.time.c_str(), e.m, e.s);
  }
  // A limit of 0 means none, so the count then stands alone without a slash.
  const std::string frames = n.frameLimit ? Format("%s=%u/%u", w.frame.c_str(), n.frames, n.frameLimit)
                                          : Format("%s=%u", w.frame.c_str(), n.frames);
  return time + "; " + frames + (tightFrames ? ";" : "; ") +
         Format("%s=%.1fM; %s=%.1fG", w.file.c_str(), megabytes, w.free.c_str(), gigabytes);
}

}  // namespace

std::string RecordingStatusText(const std::string& recordWord, const RecordingNumbers& n, const RecordingWords& w) {
  // Repeats the condition under which Fields writes bare seconds, and must change together with
  // it. A frame limit brings the blank back.
  const bool tight = n.timeLimitSeconds && !n.frameLimit && std::max(n.elapsedSeconds, n.timeLimitSeconds) < 60;
  return recordWord + ": " + Fields(n, w, tight);
}

std::string BatchRecordingStatusText(const std::string& batchWord, uint32_t done, uint32_t number,
                                     const RecordingNumbers& n, const RecordingWords& w) {
  // done counts finished recordings, so the one now running is done + 1: with 2 of 5 finished this
  // shows "3/5", while the waiting line shows "2/5".
  return Format("%s: %u/%u; ", batchWord.c_str(), done + 1, number) + Fields(n, w, false);
}

std::string BatchWaitStatusText(const std::string& batchWord, uint32_t done, uint32_t number, uint32_t waited,
                                uint32_t interval, uint32_t freeMiB, const RecordingWords& w) {
  // Keeps a late tick from showing more than the whole interval.
  waited = std::min(waited, interval);
  const double gigabytes = static_cast<double>(freeMiB) / 1024.0;
  // The interval alone picks the layout. There is no hour field, so an interval of 3600 seconds
  // reads "60:00".
  if (interval < 60)
    return Format("%s: %u/%u; %s=%02u/%02u; %s=%.1fG", batchWord.c_str(), done, number, w.time.c_str(), waited,
                  interval, w.free.c_str(), gigabytes);
  return Format("%s: %u/%u; %s=%02u:%02u/%02u:%02u; %s=%.1fG", batchWord.c_str(), done, number, w.time.c_str(),
                waited / 60, waited % 60, interval / 60, interval % 60, w.free.c_str(), gigabytes);
}

std::string TimeLapseStatusText(const std::string& autoWord, int32_t remaining, int32_t total) {
  // The unlimited count is itself the starting value that remaining falls from, so the difference
  // is the number taken: 0x7FFFFFFF - 3 remaining shows "3".
  if (total == kTimeLapseUnlimited)
    return Format("%s: %u", autoWord.c_str(), static_cast<unsigned>(kTimeLapseUnlimited - remaining));
  return Format("%s: %u/%u", autoWord.c_str(), static_cast<unsigned>(total - remaining), static_cast<unsigned>(total));
}

std::string FrameRateStatusText(const std::string& rateWord, const std::string& rateText,
                                const std::string& frameWord, const std::string& frameText) {
  // Half a line is never shown: both texts must be there.
  if (rateText.empty() || frameText.empty()) return {};
  return Format("%s: %s; %s: %s", rateWord.c_str(), rateText.c_str(), frameWord.c_str(), frameText.c_str());
}

std::string TemperatureStatusText(int16_t tenthsCelsius, bool centigrade, const std::string& unitWord) {
  // 235 tenths give 23.5, or 74.3 in Fahrenheit. The caller must pass the unit word that matches
  // the flag.
  const double celsius = tenthsCelsius / 10.0;
  return Format("%.1f%s", centigrade ? celsius : celsius * 1.8 + 32, unitWord.c_str());
}

std::string ExposureCountdownText(uint32_t elapsedTenths, uint32_t exposureTenths) {
  // Elapsed time stops at the exposure, so the countdown ends with both sides equal.
  elapsedTenths = std::min(elapsedTenths, exposureTenths);
  const uint32_t es = elapsedTenths / 10, et = elapsedTenths % 10;
  const uint32_t xs = exposureTenths / 10, xt = exposureTenths % 10;
  // The exposure picks the layout for both sides: 125 of 905 tenths reads "00:12.5 / 01:30.5".
  if (xs < 60) return Format("%02u.%u / %02u.%u", es, et, xs, xt);
  if (xs < 3600) return Format("%02u:%02u.%u / %02u:%02u.%u", es / 60, es % 60, et, xs / 60, xs % 60, xt);
  const Hms e = Split(es), x = Split(xs);
  return Format("%02u:%02u:%02u.%u / %02u:%02u:%02u.%u", e.h, e.m, e.s, et, x.h, x.m, x.s, xt);
}

uint32_t ClampBatchNumber(uint32_t number) { return std::clamp<uint32_t>(number, 2, 10000); }

// Unlike the batch number this has no lower bound: 0 stays 0.
uint32_t ClampBatchInterval(uint32_t seconds) { return std::min<uint32_t>(seconds, 36000); }

std::string LiveVideoSizeStatusText(bool hasCapture, uint32_t width, const std::string& mulWord, uint32_t height) {
  if (!hasCapture) return {};
  return Format("%u %s %u", width, mulWord.c_str(), height);
}

std::string LiveResolutionStatusText(bool hasMagnification, const std::string& name, double calibration,
                                     const std::string& pixelWord) {
  // Without a magnification the name and calibration are ignored.
  if (!hasMagnification) return Format("%s: 0", pixelWord.c_str());
  return Format("%s: %.2f", name.c_str(), calibration);
}
