/*
 * Hands a captured image and its optional capture info to the DNG or FITS writer, and makes the
 * file name for it. Missing info, null or not marked present, does not stop a write: empty text
 * and zeros take its place. MakeRawCaptureFileName returns an empty string when no name could be
 * made, and both write functions refuse an empty path.
 */
#include "app/view/engine/raw_capture.h"

#include <cstring>
#include <ctime>

#include "app/services/capture_naming.h"
#include "app/view/engine/dng_file.h"
#include "app/view/engine/fits_file.h"

namespace {

std::string Model(const CaptureInfo* info) {
  if (!info || !info->present) return {};
  // strnlen stops at the array's end, so a model name that fills it without a terminator is not
  // read past.
  return std::string(info->cameraModel, strnlen(info->cameraModel, sizeof(info->cameraModel)));
}

}  // namespace

double CaptureExposureSeconds(const CaptureInfo* info) {
  // 0 stands for an unknown exposure, and the check also rules out a zero divisor; 1 over 250
  // gives 0.004.
  if (!info || !info->present || info->exposureNumerator < 1 || info->exposureDenominator < 1) return 0;
  return double(info->exposureNumerator) / double(info->exposureDenominator);
}

bool WriteCapturedDng(const std::string& path, const PackedDib* image, const CaptureInfo* info) {
  if (path.empty() || !image) return false;
  DngCaptureData data;
  if (info && info->present) {
    data.cameraModel = Model(info);
    data.captureTime = std::string(info->captureTime, strnlen(info->captureTime, sizeof(info->captureTime)));
    // The exposure stays a fraction here, while the FITS path passes it on as seconds.
    data.exposureNumerator = info->exposureNumerator;
    data.exposureDenominator = info->exposureDenominator;
  }
  return WriteDngFile(path, image, data) == S_OK;
}

bool WriteCapturedFits(const std::string& path, const PackedDib* image, const CaptureInfo* info) {
  if (path.empty() || !image) return false;
  const double exposure = CaptureExposureSeconds(info);
  const bool present = info && info->present;
  const float px = present ? info->pixelSizeX : 0.f, py = present ? info->pixelSizeY : 0.f;
  const int32_t binning = present ? info->binning : 0;
  // The writer follows the image: sensor samples stay samples.
  const HRESULT status = IsRawFrame(image) ? WriteFitsFrame(path, image, exposure, Model(info), px, py, binning)
                                           : WriteFitsImage(path, image, exposure, Model(info), px, py, binning);
  return status == 0;
}

std::string MakeRawCaptureFileName(const std::string& folder, bool fits) {
  // The raw name's extension follows the edition; the file written decides
  // it here, so a name never claims another format than the file's.
  CaptureNamingSettings& naming = TheCaptureNaming();
  // The format override goes into a copy so that the shared settings keep their own value. Only
  // the running number is copied back, which lets the next name continue from it.
  CaptureNamingSettings settings = naming;
  settings.astronomy = fits;
  std::string path;
  const int made = MakeCaptureFileName(&path, folder, std::time(nullptr), 0, 1, 0, nullptr, settings);
  naming.runningNumber = settings.runningNumber;
  return made ? path : std::string();
}

CaptureRecordBytes CaptureRecordFromInfo(const CaptureInfo* info) {
  CaptureRecordBytes record;
  if (info && info->present) {
    record.present = 1;
    record.value1 = info->exposureNumerator;
    record.value2 = info->exposureDenominator;
    // Whole fields are copied by the record's sizes, terminated or not, so the info's arrays must
    // be at least as long.
    std::memcpy(record.text1, info->captureTime, sizeof(record.text1));
    std::memcpy(record.text2, info->cameraModel, sizeof(record.text2));
  }
  return record;
}

bool ExposureFromPowerOfTwo(int32_t n, int32_t* numerator, int32_t* denominator) {
  // Within 30 the shifted 1 stays a positive int32, at most 1073741824. n = -3 gives 1/8 and n = 2
  // gives 4/1; on failure neither output is written.
  if (n > 30 || n < -30 || !numerator || !denominator) return false;
  *numerator = n >= 0 ? int32_t(1) << n : 1;
  *denominator = n >= 0 ? 1 : int32_t(1) << -n;
  return true;
}
