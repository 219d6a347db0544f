#pragma once
// The developer switches the developer settings dialog edits: the camera
// SDK's pipeline stages, its demosaic method and the network streaming
// transport, and the rules that turn the dialog's boxes into them. No wx
// here.
#include <cstdint>
#include <string>

// Processing stages of SDK cameras: bit 0 white balance, bits 1 and 2
// curve, bit 3 matrix; every other bit stays set.
extern uint32_t pipelineFlags;
// 0 bilinear, 1 VNG, 2 PPG, 3 AHD (camera option 18).
extern int32_t demosaicMethod;
// The network-camera library streams RTP over RTSP (TCP).
extern bool rtpOverRtsp;

inline constexpr int32_t kDemosaicOption = 18;

inline constexpr uint32_t kPipelineWhiteBalance = 1u << 0;
inline constexpr uint32_t kPipelineCurve = (1u << 1) | (1u << 2);
inline constexpr uint32_t kPipelineMatrix = 1u << 3;

// All bits set, then each stage's bits cleared unless its box is ticked.
uint32_t PipelineFlagsFromBoxes(bool whiteBalance, bool curve, bool matrix);
// The boxes of a flag word: curve is ticked when either of its bits is set.
bool PipelineWhiteBalance(uint32_t flags);
bool PipelineCurve(uint32_t flags);
bool PipelineMatrix(uint32_t flags);

// The frame-rate edits, as the capture engine gets them: a whole number
// held to its spin's range (limit 0..63, baseline 10..200); text that is no
// number gives `fallback` (the value the edit showed).
uint32_t FrameRateEditValue(const std::string& text, uint32_t lo, uint32_t hi, uint32_t fallback);
