/*
 * Translates numbered camera parameters to V4L2 controls and back for a started session. FbsPut
 * and FbsGet first look the number up in a table of range-scaled controls; the rest go through a
 * switch with a mapping for each. Grey, negative, the white-balance mode and its rectangle live in
 * the session, as do flips the device has no control for. One-push white balance joins the two
 * sides: it measures the rectangle in the latest front frame and writes new red and blue gains to
 * the device. Success is 0, failure -1.
 */
#include "platform/framix/fbs_layer.h"

#include <linux/videodev2.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "platform/framix/session.h"
#include "platform/framix/video_controls.h"

namespace framix {

namespace {

// Ties a parameter number to a V4L2 control and to the range, lo to hi inclusive, that the layer
// uses for it.
struct ScaledId {
  int id;
  uint32_t control;
  int lo, hi;
};

constexpr ScaledId kScaled[] = {
    {14, V4L2_CID_GAIN, 0, 63},         {65, V4L2_CID_SHARPNESS, 0, 7},    {66, V4L2_CID_SATURATION, 0, 15},
    {67, V4L2_CID_CONTRAST, 0, 15},     {69, V4L2_CID_RED_BALANCE, 0, 63}, {71, V4L2_CID_BLUE_BALANCE, 0, 63},
    {72, V4L2_CID_GAMMA, 0, 63},
};

const ScaledId* ScaledOf(int id) {
  for (const auto& s : kScaled) {
    if (s.id == id) return &s;
  }
  return nullptr;
}

// Light source of the layer (0 50 Hz, 1 60 Hz, 2 DC) and the device's
// power-line frequency (0 off, 1 50 Hz, 2 60 Hz).
int32_t PowerLineOf(int light) { return light == 0 ? 1 : light == 1 ? 2 : 0; }
// Anything but 50 or 60 Hz reads as 2, so a device set to V4L2's automatic value 3 also gives 2.
int LightOf(int32_t powerLine) { return powerLine == 1 ? 0 : powerLine == 2 ? 1 : 2; }

bool Read(DeviceControls& c, uint32_t id, int32_t* v) { return c.Find(id) && c.Get(id, v); }

int SwitchExposureAuto(DeviceControls& c, bool on) {
  if (!c.Find(V4L2_CID_EXPOSURE_AUTO)) return -1;
  if (!on) return c.Set(V4L2_CID_EXPOSURE_AUTO, V4L2_EXPOSURE_MANUAL) ? 0 : -1;
  // Devices differ in the automatic mode they accept, so full auto is tried only when aperture
  // priority is refused.
  return c.Set(V4L2_CID_EXPOSURE_AUTO, V4L2_EXPOSURE_APERTURE_PRIORITY) || c.Set(V4L2_CID_EXPOSURE_AUTO, V4L2_EXPOSURE_AUTO)
             ? 0
             : -1;
}

// The white-balance rectangle as the display buffer holds it: the engine's
// own flips mirror the sensor's picture.
RECT DisplayRect(Session& s, int width, int height) {
  const auto& r = s.fbs.rect;
  RECT out{r[0], r[2], r[1], r[3]};
  const int flips = s.flipBits.load();
  // Mirroring also swaps the edges, which keeps left below right: at width 640, left 100 and right
  // 200 become 440 and 540.
  if (flips & 1) out = RECT{width - r[1], out.top, width - r[0], out.bottom};
  if (flips & 2) out = RECT{out.left, height - r[3], out.right, height - r[2]};
  return out;
}

// Measures the rectangle in the current frame and sets red and blue so that
// it turns grey. False when it could not (no frame, no rectangle, no red or
// blue control, a patch too dark).
bool OnePush(Session& s, DeviceControls& c) {
  const auto red = c.Find(V4L2_CID_RED_BALANCE), blue = c.Find(V4L2_CID_BLUE_BALANCE);
  if (!red || !blue) return false;
  if (std::any_of(s.fbs.rect.begin(), s.fbs.rect.end(), [](int v) { return v < 0; })) return false;
  std::vector<uint8_t> rgb;
  int w = 0, h = 0;
  uint64_t sequence = 0;
  if (!s.Display().CopyFront(&rgb, &w, &h, &sequence)) return false;
  // A frame from before the last push still shows the old cast: judging it
  // again would push the gains past grey.
  if (sequence < s.fbs.settledFrom) return false;
  double mean[3];
  if (!MeanOfRect(rgb.data(), w, h, DisplayRect(s, w, h), mean)) return false;
  int32_t r = 0, b = 0, nr = 0, nb = 0;
  if (!c.Get(red->id, &r) || !c.Get(blue->id, &b)) return false;
  // Green is the reference and is never changed. Both gains are worked out before either is
  // written, so a patch that fails for blue leaves red alone.
  if (!OnePushGain(mean[0], mean[1], r, red->minimum, red->maximum, &nr) ||
      !OnePushGain(mean[2], mean[1], b, blue->minimum, blue->maximum, &nb)) {
    return false;
  }
  if (!c.Set(red->id, nr) || !c.Set(blue->id, nb)) return false;
  // After judging frame 100 the next one accepted is 106.
  s.fbs.settledFrom = sequence + kFramesInFlight;
  return true;
}

}  // namespace

bool MeanOfRect(const uint8_t* rgb, int width, int height, RECT rect, double mean[3]) {
  const int left = std::max<int>(rect.left, 0), top = std::max<int>(rect.top, 0);
  const int right = std::min<int>(rect.right, width), bottom = std::min<int>(rect.bottom, height);
  if (!rgb || left >= right || top >= bottom) return false;
  double sum[3] = {0, 0, 0};
  for (int y = top; y < bottom; ++y) {
    const uint8_t* p = rgb + (size_t(y) * size_t(width) + size_t(left)) * 3;
    for (int x = left; x < right; ++x, p += 3) {
      sum[0] += p[0];
      sum[1] += p[1];
      sum[2] += p[2];
    }
  }
  const double n = double(right - left) * double(bottom - top);
  for (int i = 0; i < 3; ++i) mean[i] = sum[i] / n;
  return true;
}

// Assumes the channel's level rises in proportion to its gain, so a current gain of 0 or less
// gives nothing to scale and is refused.
bool OnePushGain(double channel, double green, int32_t current, int32_t minimum, int32_t maximum, int32_t* gain) {
  // Below a few levels the ratio is noise; a saturated green tells nothing.
  if (channel < 4 || green < 4 || green > 250 || current <= 0) return false;
  // A channel at 80 against green 120 with gain 100 asks for 150; if the maximum is 127, the
  // result is 127.
  const double wanted = current * green / channel;
  *gain = int32_t(std::clamp<double>(std::lround(wanted), minimum, maximum));
  return true;
}

int FbsGet(Session& s, int id, int* value) {
  auto controls = s.Started() ? s.Source()->Controls() : nullptr;
  if (!controls || !value) return -1;
  DeviceControls& c = *controls;
  int32_t v = 0;
  if (const ScaledId* scaled = ScaledOf(id)) {
    if (!Read(c, scaled->control, &v)) return -1;
    *value = FbsFromDevice(v, scaled->lo, scaled->hi, *c.Find(scaled->control));
    return 0;
  }
  switch (id) {
    case 1: *value = s.negative.load() ? 2 : s.grey.load() ? 1 : 0; return 0;
    case 3:
    case 4: {
      const uint32_t control = id == 3 ? V4L2_CID_HFLIP : V4L2_CID_VFLIP;
      // A device with its own flip control answers for itself; otherwise the engine's bits do, 1
      // for horizontal and 2 for vertical.
      if (c.Find(control)) {
        if (!c.Get(control, &v)) return -1;
        *value = v != 0;
      } else {
        *value = (s.flipBits.load() & (id == 3 ? 1 : 2)) != 0;
      }
      return 0;
    }
    case 6:
      if (!Read(c, V4L2_CID_POWER_LINE_FREQUENCY, &v)) return -1;
      *value = LightOf(v);
      return 0;
    case 7:
      if (!Read(c, V4L2_CID_EXPOSURE_AUTO, &v)) return -1;
      *value = AutoModeOn(V4L2_CID_EXPOSURE_AUTO, v) ? 1 : 0;
      return 0;
    case 8: {
      // The device's automatic switch outranks the remembered mode. With it off or absent, a
      // remembered 0 or 2 is reported; a remembered -1 or 1 reads as 0 if the device has the
      // switch or a red gain, and fails otherwise.
      const bool hasAuto = Read(c, V4L2_CID_AUTO_WHITE_BALANCE, &v);
      if (hasAuto && v) {
        *value = 1;
      } else if (s.fbs.wbMode == 2 || s.fbs.wbMode == 0) {
        *value = s.fbs.wbMode;
      } else if (hasAuto || c.Find(V4L2_CID_RED_BALANCE)) {
        *value = 0;
      } else {
        return -1;
      }
      return 0;
    }
    case 12:
      // V4L2 counts exposure in units of 100 microseconds, the layer in milliseconds: 333 reads as
      // 33. Very short times read as 1, not 0.
      if (!Read(c, V4L2_CID_EXPOSURE_ABSOLUTE, &v)) return -1;
      *value = std::clamp(int(std::lround(v / 10.0)), 1, 999);
      return 0;
    case 113:
    case 114:
    case 115:
    case 116:
      if (s.fbs.rect[size_t(id - 113)] < 0) return -1;
      *value = s.fbs.rect[size_t(id - 113)];
      return 0;
    default: return -1;
  }
}

int FbsPut(Session& s, int id, int value) {
  auto controls = s.Started() ? s.Source()->Controls() : nullptr;
  if (!controls) return -1;
  DeviceControls& c = *controls;
  if (const ScaledId* scaled = ScaledOf(id)) {
    auto control = c.Find(scaled->control);
    if (!control || value < scaled->lo || value > scaled->hi) return -1;
    return c.Set(control->id, FbsToDevice(value, scaled->lo, scaled->hi, *control)) ? 0 : -1;
  }
  switch (id) {
    case 1:
      if (value < 0 || value > 2) return -1;
      s.grey = value == 1;
      s.negative = value == 2;
      return 0;
    case 3:
    case 4: {
      if (value != 0 && value != 1) return -1;
      const uint32_t control = id == 3 ? V4L2_CID_HFLIP : V4L2_CID_VFLIP;
      if (c.Find(control)) return c.Set(control, value) ? 0 : -1;
      const int bit = id == 3 ? 1 : 2;
      s.flipBits = (s.flipBits.load() & ~bit) | (value ? bit : 0);
      return 0;
    }
    case 6:
      if (value < 0 || value > 2 || !c.Find(V4L2_CID_POWER_LINE_FREQUENCY)) return -1;
      return c.Set(V4L2_CID_POWER_LINE_FREQUENCY, PowerLineOf(value)) ? 0 : -1;
    case 7:
      if (value != 0 && value != 1) return -1;
      return SwitchExposureAuto(c, value == 1);
    case 8: {
      if (value < 0 || value > 2) return -1;
      const bool hasAuto = c.Find(V4L2_CID_AUTO_WHITE_BALANCE).has_value();
      if (value == 1) {
        if (!hasAuto || !c.Set(V4L2_CID_AUTO_WHITE_BALANCE, 1)) return -1;
      } else {
        if (!c.Find(V4L2_CID_RED_BALANCE) || !c.Find(V4L2_CID_BLUE_BALANCE)) return -1;
        // Automatic balance has to be off before gains are set by hand, or the device would go on
        // changing them.
        if (hasAuto && !c.Set(V4L2_CID_AUTO_WHITE_BALANCE, 0)) return -1;
      }
      s.fbs.wbMode = value;
      // The mode stays at 2 even when this push cannot be done, for instance with no rectangle
      // yet; putting the bottom edge (116) later tries again.
      if (value == 2) OnePush(s, c);
      return 0;
    }
    case 12: {
      auto control = c.Find(V4L2_CID_EXPOSURE_ABSOLUTE);
      if (!control || value < 1 || value > 999) return -1;
      // 30 becomes 300 device units. A value inside the layer's range but beyond the device's is
      // pulled to the device's limit instead of being refused.
      return c.Set(control->id, std::clamp(value * 10, control->minimum, control->maximum)) ? 0 : -1;
    }
    case 113:
    case 114:
    case 115:
    case 116:
      if (value < 0) return -1;
      s.fbs.rect[size_t(id - 113)] = value;
      // The rectangle arrives edge by edge, the bottom last.
      if (id == 116 && s.fbs.wbMode == 2) OnePush(s, c);
      return 0;
    default: return -1;
  }
}

}  // namespace framix
