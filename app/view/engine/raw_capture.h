#pragma once
// Captured frames written as DNG or FITS files with their capture data: the
// writers the live window's raw captures, trigger frames and time-lapse
// pictures share. A raw frame (see IsRawFrame) keeps its sensor samples;
// a 24-bit picture is written as colour. No wx here.
#include <cstdint>
#include <string>

#include "app/services/capture_naming.h"
#include "app/view/engine/image_file_io.h"
#include "platform/win/dib.h"

// Exposure in seconds of the capture data: numerator / denominator, or 0
// when there is none or either is below 1.
double CaptureExposureSeconds(const CaptureInfo* info);

// A video device's exposure as its camera control gives it, n for 2^n
// seconds, as a fraction: (2^n, 1) for n >= 0, (1, 2^-n) below. False (and
// nothing written) for a value whose power does not fit 30 bits.
bool ExposureFromPowerOfTwo(int32_t n, int32_t* numerator, int32_t* denominator);

// Writes `image` as a DNG file at `path` (temporary file and rename). The
// capture data go in when present. True on success.
bool WriteCapturedDng(const std::string& path, const PackedDib* image, const CaptureInfo* info);

// Writes `image` as a FITS file at `path`: a raw frame as one plane of its
// samples with its Bayer pattern, a 24-bit picture as three colour planes.
// True on success.
bool WriteCapturedFits(const std::string& path, const PackedDib* image, const CaptureInfo* info);

// The name of an automatic raw save in `folder`: the capture naming with
// the raw flag, ending in "fit" for a FITS file and "dng" otherwise; empty
// when none can be made.
std::string MakeRawCaptureFileName(const std::string& folder, bool fits);

// The capture record the capture naming's saves take, from the capture data.
CaptureRecordBytes CaptureRecordFromInfo(const CaptureInfo* info);
