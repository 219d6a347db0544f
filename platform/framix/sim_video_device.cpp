/*
 * Simulates cameras that draw a fixed colour scene and react to V4L2 style controls.
 * ListSimVideoDevices turns the names in FRAMIX_SIM_VIDEO into device records,
 * SimVideoProfileFromId reads the profile back out of such an id, and MakeSimVideoDevice builds
 * the device, so the id layout must stay the same in both directions. A device needs Open,
 * SetFormat and StartStreaming in that order, then Dequeue and Requeue in turn. Controls may be
 * changed from another thread under a mutex; a frame takes one snapshot of them, so a change shows
 * from the next rendered frame on.
 */
#include "platform/framix/sim_video_device.h"

#include <linux/videodev2.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <map>
#include <mutex>
#include <thread>

#include "platform/framix/wide_text.h"

namespace framix {

namespace {

// Shaped as a USB device's id, so configuration entries and the device
// filter find it by vendor and product, but named by a node that is no
// /dev/video node, so it never leads to a real device.
constexpr char16_t kIdPrefix[] = u"\\\\?\\usb#vid_5a17&pid_000";
// Sits between the profile digit and the index digit. The parser takes its offsets from the
// lengths of these constants, so both parts can change here alone.
constexpr char16_t kIdMiddle[] = u"&mi_00#sim#simvideo";
// About 30 frames per second.
constexpr int kFrameIntervalMs = 33;
constexpr unsigned kMaxBuffers = 8;

// Values the device chooses by itself while an automatic mode is on.
constexpr int32_t kAutoTemperature = 5000;
// 156 units are 15.6 ms. Snapshot divides by this value, so the default exposure has the factor 1.
constexpr int32_t kDefaultExposure = 156;  // 100 µs units

// Ties a profile to its name in the environment variable, its digit in the id and its display
// name. Names and digits must be unique, because lookups take the first match.
struct ProfileInfo {
  SimVideoProfile profile;
  const char* name;
  char digit;           // last digit of the product id
  const char* display;  // device name
};

constexpr ProfileInfo kProfiles[] = {
    {SimVideoProfile::Standard, "standard", '1', "Simulated Video"},
    {SimVideoProfile::NoWhiteBalance, "nowb", '2', "Simulated Video without white balance"},
    {SimVideoProfile::AutoHue, "autohue", '3', "Simulated Video with automatic hue"},
};

V4l2Control Make(uint32_t id, const char* name, int32_t minimum, int32_t maximum, int32_t step, int32_t def) {
  V4l2Control c;
  c.id = id;
  c.name = name;
  c.minimum = minimum;
  c.maximum = maximum;
  c.step = step;
  c.defaultValue = def;
  return c;
}

// Builds the control list of a profile. Which controls are present matters beyond the list: the
// constructor fills values_ from it, and Has() decides by that map.
std::vector<V4l2Control> ControlsOf(SimVideoProfile profile) {
  std::vector<V4l2Control> c = {
      Make(V4L2_CID_BRIGHTNESS, "Brightness", -64, 64, 1, 0),
      Make(V4L2_CID_CONTRAST, "Contrast", 0, 100, 1, 50),
      Make(V4L2_CID_SATURATION, "Saturation", 0, 128, 1, 64),
      Make(V4L2_CID_HUE, "Hue", -180, 180, 1, 0),
      Make(V4L2_CID_GAMMA, "Gamma", 50, 300, 1, 100),
      Make(V4L2_CID_GAIN, "Gain", 0, 100, 1, 0),
      Make(V4L2_CID_SHARPNESS, "Sharpness", 0, 15, 1, 6),
      Make(V4L2_CID_POWER_LINE_FREQUENCY, "Power Line Frequency", 0, 2, 1, 1),
      Make(V4L2_CID_HFLIP, "Horizontal Flip", 0, 1, 1, 0),
      Make(V4L2_CID_VFLIP, "Vertical Flip", 0, 1, 1, 0),
      Make(V4L2_CID_EXPOSURE_AUTO, "Auto Exposure", 0, 3, 1, V4L2_EXPOSURE_MANUAL),
      Make(V4L2_CID_EXPOSURE_ABSOLUTE, "Exposure Time, Absolute", 1, 5000, 1, kDefaultExposure),
      Make(V4L2_CID_EXPOSURE_AUTO_PRIORITY, "Exposure, Dynamic Framerate", 0, 1, 1, 0),
  };
  // Leaves out the whole white balance group, so Snapshot keeps the red and blue factors at 1 for
  // this profile.
  if (profile != SimVideoProfile::NoWhiteBalance) {
    c.push_back(Make(V4L2_CID_AUTO_WHITE_BALANCE, "White Balance, Automatic", 0, 1, 1, 0));
    c.push_back(Make(V4L2_CID_WHITE_BALANCE_TEMPERATURE, "White Balance Temperature", 2800, 9000, 10, 4600));
    c.push_back(Make(V4L2_CID_RED_BALANCE, "Red Balance", 0, 255, 1, 128));
    c.push_back(Make(V4L2_CID_BLUE_BALANCE, "Blue Balance", 0, 255, 1, 128));
  }
  // Automatic hue starts switched on, so in this profile Hue is inactive until the mode is turned
  // off.
  if (profile == SimVideoProfile::AutoHue) c.push_back(Make(V4L2_CID_HUE_AUTO, "Hue, Automatic", 0, 1, 1, 1));
  for (auto& x : c) {
    switch (x.id) {
      case V4L2_CID_HFLIP:
      case V4L2_CID_VFLIP:
      case V4L2_CID_AUTO_WHITE_BALANCE:
      case V4L2_CID_HUE_AUTO:
      case V4L2_CID_EXPOSURE_AUTO_PRIORITY: x.type = V4L2_CTRL_TYPE_BOOLEAN; break;
      case V4L2_CID_POWER_LINE_FREQUENCY:
        x.type = V4L2_CTRL_TYPE_MENU;
        x.menu = {{0, "Disabled"}, {1, "50 Hz"}, {2, "60 Hz"}};
        break;
      // The range is 0 to 3, but only the values 1 and 3 are on the menu; SetControl refuses the
      // other two.
      case V4L2_CID_EXPOSURE_AUTO:
        x.type = V4L2_CTRL_TYPE_MENU;
        x.menu = {{V4L2_EXPOSURE_MANUAL, "Manual Mode"}, {V4L2_EXPOSURE_APERTURE_PRIORITY, "Aperture Priority Mode"}};
        break;
      default: break;
    }
  }
  return c;
}

// Channel values on a scale where 1 is full; they may leave 0 to 1 during Process and are clamped
// near its end.
struct Rgb {
  double r, g, b;
};

// The scene: grey above, four bars below (red, green, blue, light grey).
constexpr std::array<Rgb, 5> kScene = {{{kSimVideoSceneGrey, kSimVideoSceneGrey, kSimVideoSceneGrey},
                                        {0.6, 0.2, 0.2},
                                        {0.2, 0.6, 0.2},
                                        {0.2, 0.2, 0.6},
                                        {0.7, 0.7, 0.7}}};

class SimVideoDevice final : public VideoDevice {
 public:
  explicit SimVideoDevice(SimVideoProfile profile) : controls_(ControlsOf(profile)) {
    for (const auto& c : controls_) values_[c.id] = c.defaultValue;
  }

  bool Open() override {
    open_ = true;
    return true;
  }
  // Ends streaming too, which frees the buffers. The control values survive and apply again after
  // the next Open.
  void Close() override {
    StopStreaming();
    open_ = false;
  }

  std::vector<V4l2Format> Formats() override {
    return {{V4L2_PIX_FMT_RGB24, 640, 480}, {V4L2_PIX_FMT_RGB24, 320, 240}, {V4L2_PIX_FMT_RGB24, 1280, 720}};
  }

  // A format that is not offered is replaced by the first one instead of failing: asking for 800 x
  // 600 gives 640 x 480 with 1920 bytes per line, so callers must use what comes back. Refused
  // while streaming, because the buffers were sized for the current format.
  bool SetFormat(const V4l2Format& wanted, V4l2Format* actual, size_t* bytesPerLine) override {
    if (!open_ || streaming_) return false;
    const auto formats = Formats();
    auto it = std::find(formats.begin(), formats.end(), wanted);
    format_ = it != formats.end() ? *it : formats.front();
    *actual = format_;
    *bytesPerLine = size_t(format_.width) * 3;
    return true;
  }

  // Fails until SetFormat has chosen a size. At most 8 buffers are made, whatever was asked for;
  // they all start out queued, and the first frame is due at once.
  bool StartStreaming(unsigned count) override {
    if (!open_ || format_.width == 0 || count == 0) return false;
    count = std::min(count, kMaxBuffers);
    buffers_.assign(count, std::vector<uint8_t>(size_t(format_.width) * size_t(format_.height) * 3));
    queued_.assign(count, true);
    next_ = 0;
    due_ = std::chrono::steady_clock::now();
    streaming_ = true;
    return true;
  }

  // Frees the memory that dequeued buffers point to, so the reader must be done with them. A late
  // Requeue finds an empty list and returns false.
  void StopStreaming() override {
    streaming_ = false;
    buffers_.clear();
    queued_.clear();
  }

  // Returns 1 with a frame, 0 when none came in time and -1 when not streaming. The data points
  // into the device's own buffer, which is not drawn into again until it is requeued.
  int Dequeue(V4l2Buffer* buffer, int timeoutMs) override {
    if (!streaming_) return -1;
    const auto now = std::chrono::steady_clock::now();
    const auto limit = now + std::chrono::milliseconds(std::max(timeoutMs, 0));
    // Waits only as long as the timeout and leaves the due time alone. With a frame due in 33 ms
    // and a timeout of 20 ms, this call returns 0 and the next one waits the remaining 13.
    if (due_ > limit) {
      std::this_thread::sleep_until(limit);
      return 0;
    }
    if (due_ > now) std::this_thread::sleep_until(due_);
    // Keeps a steady beat, but does not catch up after a delay: if the reader comes 100 ms late,
    // the next frame is due now, instead of several overdue ones following in a burst.
    due_ = std::max(due_ + std::chrono::milliseconds(kFrameIntervalMs), std::chrono::steady_clock::now());
    // Starts after the buffer used last, so the queued buffers are used in rotation.
    for (size_t k = 0; k < buffers_.size(); ++k) {
      const size_t i = (next_ + k) % buffers_.size();
      if (!queued_[i]) continue;
      queued_[i] = false;
      next_ = (i + 1) % buffers_.size();
      Render(buffers_[i]);
      *buffer = {buffers_[i].data(), buffers_[i].size(), uint32_t(i)};
      return 1;
    }
    return 0;  // every buffer is out with the reader
  }

  bool Requeue(const V4l2Buffer& buffer) override {
    if (buffer.index >= queued_.size()) return false;
    queued_[buffer.index] = true;
    return true;
  }

  // The inactive flag is worked out on a copy at the time of the call, because it depends on the
  // current automatic modes while controls_ stays constant.
  std::vector<V4l2Control> Controls() override {
    std::lock_guard lock(mutex_);
    std::vector<V4l2Control> out = controls_;
    for (auto& c : out) {
      if (InactiveLocked(c.id)) c.flags |= V4L2_CTRL_FLAG_INACTIVE;
    }
    return out;
  }

  bool GetControl(uint32_t id, int32_t* value) override {
    std::lock_guard lock(mutex_);
    auto it = values_.find(id);
    if (it == values_.end()) return false;
    *value = EffectiveLocked(id);
    return true;
  }

  bool SetControl(uint32_t id, int32_t value) override {
    std::lock_guard lock(mutex_);
    auto c = std::find_if(controls_.begin(), controls_.end(), [&](const V4l2Control& x) { return x.id == id; });
    if (c == controls_.end() || value < c->minimum || value > c->maximum) return false;
    // A value the automatic mode owns cannot be set (the driver answers
    // EBUSY); the menu of automatic exposure offers manual and aperture
    // priority only.
    if (InactiveLocked(id)) return false;
    if (id == V4L2_CID_EXPOSURE_AUTO && value != V4L2_EXPOSURE_MANUAL && value != V4L2_EXPOSURE_APERTURE_PRIORITY) {
      return false;
    }
    // Rounds down to a step counted from the minimum: a temperature of 4607 becomes 2800 + 180 *
    // 10 = 4600.
    if (c->step > 1) value = c->minimum + (value - c->minimum) / c->step * c->step;
    values_[id] = value;
    return true;
  }

 private:
  // Gives 0 for a control the profile lacks; Has() tells that apart from a stored 0.
  int32_t Raw(uint32_t id) const {
    auto it = values_.find(id);
    return it == values_.end() ? 0 : it->second;
  }
  bool Has(uint32_t id) const { return values_.count(id) != 0; }

  // Tells whether an automatic mode owns the control at the moment. The caller must hold mutex_,
  // here and in EffectiveLocked.
  bool InactiveLocked(uint32_t id) const {
    switch (id) {
      case V4L2_CID_EXPOSURE_ABSOLUTE: return Raw(V4L2_CID_EXPOSURE_AUTO) != V4L2_EXPOSURE_MANUAL;
      case V4L2_CID_WHITE_BALANCE_TEMPERATURE:
      case V4L2_CID_RED_BALANCE:
      case V4L2_CID_BLUE_BALANCE: return Raw(V4L2_CID_AUTO_WHITE_BALANCE) != 0;
      case V4L2_CID_HUE: return Has(V4L2_CID_HUE_AUTO) && Raw(V4L2_CID_HUE_AUTO) != 0;
      default: return false;
    }
  }

  // What the device reports: the automatic value while its mode is on.
  int32_t EffectiveLocked(uint32_t id) const {
    if (!InactiveLocked(id)) return Raw(id);
    switch (id) {
      case V4L2_CID_EXPOSURE_ABSOLUTE: {
        // Auto exposure brings the grey half to mid scale at the current gain.
        const double gain = 1.0 + Raw(V4L2_CID_GAIN) / 32.0;
        // Chosen so that exposure factor times gain times scene grey comes to 0.5. A Gain of 32
        // doubles the gain factor and so halves the exposure.
        return int32_t(std::lround(kDefaultExposure * 0.5 / (kSimVideoSceneGrey * gain)));
      }
      case V4L2_CID_WHITE_BALANCE_TEMPERATURE: return kAutoTemperature;
      case V4L2_CID_RED_BALANCE:
      case V4L2_CID_BLUE_BALANCE: return 128;
      case V4L2_CID_HUE: return 0;
      default: return Raw(id);
    }
  }

  struct Settings {
    double exposure, gain, brightness, contrast, saturation, hue, gamma, red, blue;
    bool hflip, vflip;
  };

  // Reads the controls under one lock, so a frame does not mix old and new values, and rendering
  // then runs without it. The divisors make the defaults neutral: contrast 50, saturation 64 and
  // gamma 100 all become 1.
  Settings Snapshot() {
    std::lock_guard lock(mutex_);
    Settings s{};
    s.exposure = EffectiveLocked(V4L2_CID_EXPOSURE_ABSOLUTE) / double(kDefaultExposure);
    s.gain = 1.0 + EffectiveLocked(V4L2_CID_GAIN) / 32.0;
    s.brightness = EffectiveLocked(V4L2_CID_BRIGHTNESS) / 128.0;
    s.contrast = EffectiveLocked(V4L2_CID_CONTRAST) / 50.0;
    s.saturation = EffectiveLocked(V4L2_CID_SATURATION) / 64.0;
    s.hue = EffectiveLocked(V4L2_CID_HUE) * M_PI / 180.0;
    s.gamma = EffectiveLocked(V4L2_CID_GAMMA) / 100.0;
    s.red = s.blue = 1.0;
    if (Has(V4L2_CID_WHITE_BALANCE_TEMPERATURE) && Raw(V4L2_CID_AUTO_WHITE_BALANCE) == 0) {
      // Above the neutral 4600 K the picture turns warmer.
      const double t = (Raw(V4L2_CID_WHITE_BALANCE_TEMPERATURE) - 4600) / 8000.0;
      // At 5400 K t is 0.1, so with both balances at 128 red is scaled by 1.1 and blue by 0.9.
      s.red = (1.0 + t) * Raw(V4L2_CID_RED_BALANCE) / 128.0;
      s.blue = (1.0 - t) * Raw(V4L2_CID_BLUE_BALANCE) / 128.0;
    }
    s.hflip = Raw(V4L2_CID_HFLIP) != 0;
    s.vflip = Raw(V4L2_CID_VFLIP) != 0;
    return s;
  }

  static uint8_t Level(double v) { return uint8_t(std::lround(std::clamp(v, 0.0, 1.0) * 255.0)); }

  // The order matters: light and white balance first, then contrast and brightness, then colour,
  // and the gamma curve last.
  static std::array<uint8_t, 3> Process(Rgb c, const Settings& s) {
    const double k = s.exposure * s.gain;
    double r = c.r * k * s.red, g = c.g * k, b = c.b * k * s.blue;
    // Contrast pivots on mid grey: with a factor of 2, 0.6 becomes 0.7 while 0.5 stays put.
    auto tone = [&](double v) { return 0.5 + (v - 0.5) * s.contrast + s.brightness; };
    r = tone(r), g = tone(g), b = tone(b);
    // Saturation and hue turn the chroma around the grey axis.
    const double y = 0.299 * r + 0.587 * g + 0.114 * b;
    const double u = (b - y) * s.saturation, v = (r - y) * s.saturation;
    const double cu = std::cos(s.hue), su = std::sin(s.hue);
    const double u2 = u * cu - v * su, v2 = u * su + v * cu;
    r = y + v2;
    b = y + u2;
    // Solves the luma formula for green, so that turning the hue or changing the saturation leaves
    // the brightness y unchanged.
    g = (y - 0.299 * r - 0.114 * b) / 0.587;
    // The clamp has to come before pow, which yields NaN for a negative base with a fractional
    // exponent. A gamma of 2 lifts 0.25 to 0.5.
    auto curve = [&](double x) { return std::pow(std::clamp(x, 0.0, 1.0), 1.0 / s.gamma); };
    return {Level(curve(r)), Level(curve(g)), Level(curve(b))};
  }

  // Runs the colour math once per scene colour and then just copies bytes per pixel, which keeps
  // the cost of a frame low.
  void Render(std::vector<uint8_t>& out) {
    const Settings s = Snapshot();
    std::array<std::array<uint8_t, 3>, kScene.size()> colours;
    for (size_t i = 0; i < kScene.size(); ++i) colours[i] = Process(kScene[i], s);
    const int w = format_.width, h = format_.height;
    for (int y = 0; y < h; ++y) {
      const int sy = s.vflip ? h - 1 - y : y;
      uint8_t* row = out.data() + size_t(y) * size_t(w) * 3;
      for (int x = 0; x < w; ++x) {
        const int sx = s.hflip ? w - 1 - x : x;
        // The upper half of the source is grey, the lower half has four equal bars: at a width of
        // 640, columns 0 to 159 take colour 1 and 480 to 639 colour 4. The flips mirror the
        // coordinates read, not the ones written.
        const auto& px = colours[sy < h / 2 ? 0 : 1 + std::min(3, sx * 4 / w)];
        row[size_t(x) * 3] = px[0];
        row[size_t(x) * 3 + 1] = px[1];
        row[size_t(x) * 3 + 2] = px[2];
      }
    }
  }

  std::mutex mutex_;  // the controls: any thread
  const std::vector<V4l2Control> controls_;
  // Holds the values as set, not the automatic ones, so switching a mode off brings the earlier
  // manual value back.
  std::map<uint32_t, int32_t> values_;
  // Streaming: the reading thread only.
  bool open_ = false;
  bool streaming_ = false;
  V4l2Format format_;
  std::vector<std::vector<uint8_t>> buffers_;
  // True while the device may draw into the buffer, false while the reader has it.
  std::vector<bool> queued_;
  size_t next_ = 0;
  std::chrono::steady_clock::time_point due_;
};

const ProfileInfo* InfoOf(SimVideoProfile p) {
  for (const auto& i : kProfiles) {
    if (i.profile == p) return &i;
  }
  return nullptr;
}

}  // namespace

std::optional<SimVideoProfile> SimVideoProfileFromName(std::string_view name) {
  for (const auto& i : kProfiles) {
    if (name == i.name) return i.profile;
  }
  return std::nullopt;
}

// Unknown names are skipped without using up a number: "standard,foo,nowb" gives devices #1 and
// #2. A name may appear more than once, as the index keeps the ids apart. Without the variable the
// list is empty.
std::vector<DeviceRecord> ListSimVideoDevices() {
  std::vector<DeviceRecord> out;
  const char* env = std::getenv("FRAMIX_SIM_VIDEO");
  if (!env) return out;
  std::string_view rest(env);
  int index = 0;
  // Stops at nine devices, because the id has a single digit for the index.
  while (!rest.empty() && index < 9) {
    const size_t comma = rest.find(',');
    std::string_view item = rest.substr(0, comma);
    rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
    auto p = SimVideoProfileFromName(item);
    if (!p) continue;
    const ProfileInfo* info = InfoOf(*p);
    ++index;
    DeviceRecord rec;
    rec.id = std::u16string(kIdPrefix) + char16_t(info->digit) + kIdMiddle + char16_t(u'0' + index) + u"\\global";
    rec.name = WideFromUtf8(std::string(info->display) + " #" + std::to_string(index));
    rec.kind = kCameraKindDirectShow;
    out.push_back(std::move(rec));
  }
  return out;
}

// Accepts only ids of the exact form ListSimVideoDevices builds. The index must be 1 to 9 but is
// not returned, so devices of one profile are alike here.
std::optional<SimVideoProfile> SimVideoProfileFromId(std::u16string_view id) {
  const std::u16string_view prefix(kIdPrefix), middle(kIdMiddle);
  // Checking the length first keeps the fixed positions read from the tail in range; the 9 stands
  // for the profile digit, the index digit and the 7 characters of the ending.
  if (id.size() != prefix.size() + middle.size() + 9 || id.substr(0, prefix.size()) != prefix) return std::nullopt;
  const std::u16string_view tail = id.substr(prefix.size());
  const char16_t index = tail[1 + middle.size()];
  if (tail.substr(1, middle.size()) != middle || index < u'1' || index > u'9' ||
      tail.substr(2 + middle.size()) != u"\\global") {
    return std::nullopt;
  }
  for (const auto& i : kProfiles) {
    if (tail[0] == char16_t(i.digit)) return i.profile;
  }
  return std::nullopt;
}

std::unique_ptr<VideoDevice> MakeSimVideoDevice(SimVideoProfile profile) {
  return std::make_unique<SimVideoDevice>(profile);
}

}  // namespace framix
