#pragma once
// Inside the engine: the overlay records of a session (marker, text,
// scale bar, watermark) and their stamping into packed RGB frames.
#include <opencv2/core.hpp>

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "platform/framix/framix.h"

namespace framix {

class Overlay {
 public:
  Overlay();

  void SetMarkerGeo(const MarkerGeoRecord& record);
  void SetMarkerTxt(const MarkerTxtRecord& record);
  bool MarkerShown();
  // Moves the marker; returns the new offset packed (x low, y high).
  int64_t MoveMarker(int dx, int dy);
  void SetWatermark(const FramixWatermarkRecord* record);
  bool HasWatermark();
  int64_t MoveWatermark(int dx, int dy);
  int32_t RotateWatermark(int32_t delta);
  void SetScale(double liveLength, std::string liveLabel, int32_t stillLength, std::string stillLabel,
                std::string magnification);
  void SetTick(double spacing);

  // True when anything would be drawn into the preview.
  bool Active();
  // Draws into packed top-down RGB; `box` (left, top, right, bottom in
  // pixels) is where corner-anchored texts go. `still` picks the still bar.
  void Stamp(uint8_t* rgb, int width, int height, bool still, const RECT& box);

 private:
  struct Watermark {
    int32_t transparency = 0;
    int width = 0, height = 0;
    std::vector<uint8_t> rgb;  // packed top-down
    int32_t x = 0, y = 0;
    int32_t angle = 0;  // thousandths of a degree
  };
  std::mutex mutex_;
  MarkerGeoRecord geo_{};
  MarkerTxtRecord txt_{};
  Watermark water_;
  double liveLength_ = 0;
  int32_t stillLength_ = 0;
  std::string liveLabel_, stillLabel_, magnification_;
  double tick_ = 0;
};

// Overlay text in the engine's stroke font, the micro sign included: its
// size, and drawing it with its baseline starting at `org`.
cv::Size OverlayTextSize(const std::string& text, double scale, int thickness);
void PutOverlayText(cv::Mat& m, const std::string& text, cv::Point org, double scale, const cv::Scalar& colour,
                    int thickness);

// Packs an (x, y) pair the way the move calls answer it.
inline int64_t PackPosition(int32_t x, int32_t y) { return int64_t(uint64_t(uint32_t(x)) | uint64_t(uint32_t(y)) << 32); }

}  // namespace framix
