/*
 * Converts exposure times in microseconds to and from slider positions, display texts and typed
 * entries. The slider follows a cube law, time = (position / hi)³ × hi × 1000, which gives short
 * exposures more of its travel; both directions take their bounds from CubeRootBounds and so must
 * be given the same min and max. The entry parsers report errors in a result value, and its time
 * counts only when the error is None. The functions share no state.
 */
#include "app/camera/engine/exposure_time.h"

#include <charconv>
#include <cmath>
#include <cstdio>

namespace {

constexpr uint64_t kHour = 3600000000ull;
constexpr uint64_t kMinute = 60000000ull;

std::string_view Trim(std::string_view s) {
  const auto space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
  while (!s.empty() && space(s.front())) s.remove_prefix(1);
  while (!s.empty() && space(s.back())) s.remove_suffix(1);
  return s;
}

// True for an empty text, which is how an empty field comes to count as 0.
bool AllDigits(std::string_view s) {
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

// Digits with at most one point and at least one digit.
bool IsDecimal(std::string_view s) {
  int points = 0, digits = 0;
  for (char c : s) {
    if (c == '.')
      ++points;
    else if (c >= '0' && c <= '9')
      ++digits;
    else
      return false;
  }
  return points <= 1 && digits > 0;
}

// A run of digits as a number, saturating far above any exposure.
uint64_t DigitsValue(std::string_view s) {
  uint64_t v = 0;
  for (char c : s) {
    v = v * 10 + static_cast<uint64_t>(c - '0');
    // Checked after each digit, so v × 10 + 9 cannot overflow 64 bits however long the run is.
    if (v > (1ull << 40)) return 1ull << 40;
  }
  return v;
}

}  // namespace

CubeRootSlider CubeRootBounds(uint32_t min, uint32_t max) {
  // Computed in double, because min × max × max can exceed 64 bits.
  const double product = static_cast<double>(min) * static_cast<double>(max) * static_cast<double>(max);
  CubeRootSlider s;
  // The cube law solved for the time min, plus one and truncated. For 100..1000000 the root is
  // about 46416, so lo = trunc(46.4 + 1) = 47 and hi = 1000.
  s.lo = static_cast<uint32_t>(std::trunc(std::cbrt(product) / 1000.0 + 1.0));
  s.hi = max / 1000;
  return s;
}

uint32_t ExposureToSlider(uint32_t time, uint32_t min, uint32_t max) {
  const CubeRootSlider s = CubeRootBounds(min, max);
  if (!s.Usable()) return 0;
  const double hi = s.hi;
  // In the range 100..1000000 a time of 200000 gives 1000 × cbrt(0.2) = 584.8, so position 584.
  uint32_t pos = static_cast<uint32_t>(std::trunc(hi * std::cbrt(static_cast<double>(time) / (hi * 1000.0))));
  if (pos < s.lo) pos = s.lo;
  // The upper cap comes last and wins where lo exceeds hi, as with min and max both 5500, where lo
  // is 6 and hi is 5.
  if (pos > s.hi) pos = s.hi;
  return pos;
}

uint32_t SliderToExposure(uint32_t position, uint32_t min, uint32_t max) {
  const CubeRootSlider s = CubeRootBounds(min, max);
  // The end positions return the exact limits; the formula would miss them, since lo is rounded
  // and hi drops the part of max below a millisecond.
  if (position == s.lo) return min;
  if (position == s.hi) return max;
  if (!s.Usable()) return min;
  const double g = static_cast<double>(position) / static_cast<double>(s.hi);
  // Truncation here and in ExposureToSlider means a round trip can lose time: 200000 goes to
  // position 584, which comes back as 199176.
  const double t = std::trunc(g * g * static_cast<double>(s.hi) * 1000.0 * g);
  // A position far past hi can give a value too large for 32 bits, and converting that would be
  // undefined.
  uint32_t us = t >= 4294967295.0 ? 4294967295u : static_cast<uint32_t>(t);
  if (us < min) us = min;
  if (us > max) us = max;
  return us;
}

std::string FormatExposureTime(uint32_t t) {
  const uint32_t H = static_cast<uint32_t>(t / kHour);
  const uint32_t r = static_cast<uint32_t>(t % kHour);
  const uint32_t M = r / 60000000u, S = (r % 60000000u) / 1000000u, MS = (r % 1000000u) / 1000u, US = r % 1000u;
  char buf[64];
  // Times up to and including one minute stay in milliseconds: 60000000 gives "60000ms", while
  // 61500000 gives "1m1s500ms".
  if (H == 0 && (M == 0 || (M == 1 && S == 0 && MS == 0 && US == 0))) {
    const uint32_t T = M * 60000u + S * 1000u + MS;
    if (US > 0)
      std::snprintf(buf, sizeof buf, "%u.%03ums", T, US);
    else
      std::snprintf(buf, sizeof buf, "%ums", T);
    return buf;
  }
  std::string out;
  if (H > 0) out += std::to_string(H) + "h";
  // Parts that are zero are left out, so one hour and five seconds reads "1h5s".
  if (M > 0 || H == 0) out += std::to_string(M) + "m";
  if (S > 0) out += std::to_string(S) + "s";
  if (US > 0) {
    std::snprintf(buf, sizeof buf, "%u.%03u", MS, US);
    out += buf;
  } else if (MS > 0) {
    out += std::to_string(MS);
  }
  if (US > 0 || MS > 0) out += "ms";
  return out;
}

// Unlike FormatExposureTime, this keeps zero parts, pads those after the first and always shows
// microseconds: 61500000 gives "1m01s500.000ms".
std::string FormatExposureTimeWide(uint32_t t) {
  const uint32_t H = static_cast<uint32_t>(t / kHour);
  const uint32_t r = static_cast<uint32_t>(t % kHour);
  const uint32_t M = r / 60000000u, S = (r % 60000000u) / 1000000u, MS = (r % 1000000u) / 1000u, US = r % 1000u;
  char buf[64];
  if (H > 0)
    std::snprintf(buf, sizeof buf, "%uh%02um%02us%03u.%03ums", H, M, S, MS, US);
  else if (M >= 2 || (M == 1 && S + MS + US > 0))
    std::snprintf(buf, sizeof buf, "%um%02us%03u.%03ums", M, S, MS, US);
  else
    std::snprintf(buf, sizeof buf, "%u.%03ums", M * 60000u + S * 1000u + MS, US);
  return buf;
}

// The limits belong to the smaller dialog: a maximum of exactly one minute still gets
// Milliseconds, exactly one hour still gets Minutes.
ExposureDialogKind ExposureDialogFor(uint32_t maxUs) {
  if (maxUs > kHour) return ExposureDialogKind::Hours;
  if (maxUs <= kMinute) return ExposureDialogKind::Milliseconds;
  return ExposureDialogKind::Minutes;
}

ExposureEntryResult ParseMillisecondEntry(std::string_view text, uint32_t min, uint32_t max) {
  ExposureEntryResult r;
  text = Trim(text);
  if (text.empty()) {
    r.error = ExposureEntryError::Empty;
    return r;
  }
  // Needed before from_chars, which by itself would take a minus sign or "inf".
  if (!IsDecimal(text)) {
    r.error = ExposureEntryError::Invalid;
    return r;
  }
  double ms = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), ms, std::chars_format::fixed);
  // A well-formed number too large for a double is reported as out of range, not as invalid.
  if (ec == std::errc::result_out_of_range) {
    r.error = ExposureEntryError::OutOfRange;
    return r;
  }
  if (ec != std::errc() || end != text.data() + text.size()) {
    r.error = ExposureEntryError::Invalid;
    return r;
  }
  const double us = std::trunc(ms * 1000.0);
  if (!(us >= static_cast<double>(min) && us <= static_cast<double>(max))) {
    r.error = ExposureEntryError::OutOfRange;
    return r;
  }
  r.us = static_cast<uint64_t>(us);
  return r;
}

bool ParseMillisecondEntrySilently(std::string_view text, uint32_t min, uint32_t max, uint32_t* us) {
  const ExposureEntryResult r = ParseMillisecondEntry(text, min, max);
  if (r.error != ExposureEntryError::None) return false;
  *us = static_cast<uint32_t>(r.us);
  return true;
}

ExposureEntryResult ParseFieldEntry(const std::string_view fields[5], bool withHours, uint32_t min, uint32_t max) {
  ExposureEntryResult r;
  uint64_t v[5] = {0, 0, 0, 0, 0};
  // The first bad field in this order is the one reported, so with both hours and microseconds
  // wrong, field is 4.
  static constexpr int kOrder[5] = {4, 3, 0, 1, 2};
  for (int i : kOrder) {
    if (i == 0 && !withHours) continue;
    const std::string_view f = Trim(fields[i]);
    if (!AllDigits(f)) {
      r.error = ExposureEntryError::Invalid;
      r.field = i;
      return r;
    }
    v[i] = DigitsValue(f);
  }
  // Fields are not held to 59: 1 minute and 90 seconds add up to 150 seconds. A sum outside the
  // range is no single field's fault, so field stays -1.
  const uint64_t us = v[0] * kHour + v[1] * kMinute + v[2] * 1000000ull + v[3] * 1000ull + v[4];
  if (us < min || us > max) {
    r.error = ExposureEntryError::OutOfRange;
    return r;
  }
  r.us = us;
  return r;
}

void SplitExposureFields(uint64_t us, uint32_t out[5], bool withHours) {
  uint64_t rest = us;
  // Without hours the minutes take the whole amount: 5400000000 splits into 90 minutes instead of
  // 1 hour and 30 minutes.
  out[0] = withHours ? static_cast<uint32_t>(rest / kHour) : 0;
  if (withHours) rest %= kHour;
  out[1] = static_cast<uint32_t>(rest / kMinute);
  rest %= kMinute;
  out[2] = static_cast<uint32_t>(rest / 1000000);
  out[3] = static_cast<uint32_t>(rest % 1000000 / 1000);
  out[4] = static_cast<uint32_t>(rest % 1000);
}
