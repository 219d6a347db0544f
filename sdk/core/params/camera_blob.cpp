/*
 * Turns the camera's packed parameter blob into sorted defect lists and a serial text, and packs
 * them again. Decoding checks the header, inflates the bzip2 part into a buffer of the announced
 * size and walks its runs through a bounds-checked cursor; the lists are handed over only once the
 * last one has decoded. The serial is judged apart from the lists, so a damaged defect section
 * does not cost the camera its serial. Clipping to an image is a separate later step, because it
 * needs the image size, which the blob does not hold.
 */
#include "sdk/core/params/camera_blob.h"

#include <bzlib.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <random>

namespace {

uint32_t Le32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
         static_cast<uint32_t>(p[3]) << 24;
}
uint16_t Le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

void PutLe32(std::vector<uint8_t>& v, uint32_t x) {
  for (int k = 0; k < 4; ++k) v.push_back(static_cast<uint8_t>(x >> (8 * k)));
}
void PutLe16(std::vector<uint8_t>& v, uint16_t x) {
  v.push_back(static_cast<uint8_t>(x));
  v.push_back(static_cast<uint8_t>(x >> 8));
}

// Reads the decompressed defect section; every read is checked against the
// bytes that remain.
class Reader {
 public:
  Reader(const uint8_t* p, size_t n) : p_(p), n_(n) {}
  // Compares with what is left instead of adding k to pos_, so a huge k cannot wrap around. pos_
  // never passes n_, because it advances only after this test has succeeded.
  bool Need(uint64_t k) const { return k <= n_ - pos_; }
  bool U8(uint8_t* v) {
    if (!Need(1)) return false;
    *v = p_[pos_++];
    return true;
  }
  bool U16(uint16_t* v) {
    if (!Need(2)) return false;
    *v = Le16(p_ + pos_);
    pos_ += 2;
    return true;
  }
  bool U32(uint32_t* v) {
    if (!Need(4)) return false;
    *v = Le32(p_ + pos_);
    pos_ += 4;
    return true;
  }
  // The pointer leads into the reader's buffer and lives only as long as that buffer does. Taking
  // 0 bytes at the very end still gives a non-null pointer, so an empty run is not mistaken for a
  // short section.
  const uint8_t* Take(size_t k) {
    if (!Need(k)) return nullptr;
    const uint8_t* r = p_ + pos_;
    pos_ += k;
    return r;
  }

 private:
  const uint8_t* p_;
  size_t n_;
  size_t pos_ = 0;
};

void SortList(DefectList& l) {
  std::sort(l.pixels.begin(), l.pixels.end(), [](const DefectPixel& a, const DefectPixel& b) {
    return a.y != b.y ? a.y < b.y : a.x < b.x;
  });
}

}  // namespace

// Works on a local result and moves it out at the end; each early return therefore leaves the
// caller's vector empty, as cleared on entry.
bool DecodeDefectLists(const uint8_t* blob, size_t size, uint32_t resolutionCount, std::vector<DefectList>* lists) {
  lists->clear();
  if (!blob || size < 9) return false;
  const uint64_t N = Le32(blob);
  const uint32_t U = Le32(blob + 5);
  // U is bounded before it sizes the output buffer, so a corrupt header cannot ask for more than
  // 128 KiB.
  if (U > kDefectSectionMax || U == 0) return false;
  if (N < 9 || N > size) return false;
  const uint64_t compressed = N - 9;
  if (compressed == 0 || compressed > 0xFFFFFFFFu) return false;

  std::vector<char> out(U);
  unsigned int outLen = U;
  int rc = BZ2_bzBuffToBuffDecompress(out.data(), &outLen,
                                      const_cast<char*>(reinterpret_cast<const char*>(blob + 9)),
                                      static_cast<unsigned int>(compressed), 0, 0);
  // outLen goes in as the capacity and comes back as the real size; a stream that inflates to
  // fewer bytes than announced is refused as well.
  if (rc != BZ_OK || outLen != U) return false;

  Reader r(reinterpret_cast<const uint8_t*>(out.data()), U);
  uint8_t format = 0;
  uint16_t count = 0;
  if (!r.U8(&format) || format != '2' || !r.U16(&count) || count != resolutionCount) return false;

  std::vector<DefectList> result(resolutionCount);
  for (uint32_t li = 0; li < resolutionCount; ++li) {
    uint32_t raw = 0;
    if (!r.U32(&raw)) return false;
    if (raw > static_cast<uint32_t>(kDefectListMax)) return false;  // also refuses negative counts
    const int32_t n = static_cast<int32_t>(raw);
    DefectList& list = result[li];
    list.count = n;
    list.pixels.reserve(static_cast<size_t>(n));
    int32_t have = 0;
    // An empty run leaves `have` unchanged but uses up four bytes, so the loop still ends when the
    // section runs out.
    while (have < n) {
      uint8_t xh = 0, yh = 0;
      uint16_t L = 0;
      if (!r.U8(&xh) || !r.U8(&yh) || !r.U16(&L)) return false;
      // A run may not describe more pixels than the list has left.
      if (L > n - have) return false;
      const uint8_t* ys = r.Take(L);
      const uint8_t* xs = r.Take(L);
      if (!ys || !xs) return false;
      // High part 2 with low byte 10 gives 2 * 255 + 10 = 520.
      for (uint16_t k = 0; k < L; ++k)
        list.pixels.push_back(DefectPixel{xh * 255 + xs[k], yh * 255 + ys[k], 0});
      have += L;
    }
    // Runs are grouped by high parts, not by row, so the order can only be established after the
    // last run.
    SortList(list);
  }
  *lists = std::move(result);
  return true;
}

// Expects 32 readable bytes: two capitals, six two-digit numbers at 2 to 13, seventeen upper-case
// hexadecimal digits at 14 to 30, and the NUL at 31.
bool CheckSerial(const char* record) {
  if (!record || record[31] != '\0') return false;
  for (int i = 0; i < 2; ++i)
    if (record[i] < 'A' || record[i] > 'Z') return false;
  unsigned f[6];
  for (int i = 0; i < 6; ++i) {
    const char a = record[2 + 2 * i], b = record[3 + 2 * i];
    if (a < '0' || a > '9' || b < '0' || b > '9') return false;
    f[i] = static_cast<unsigned>((a - '0') * 10 + (b - '0'));
  }
  // The fields come in the order GenerateSerial writes them: year, month, day, hour, minute,
  // second.
  if (f[0] < 11 || f[0] > 38 || f[1] < 1 || f[1] > 12 || f[2] < 1 || f[2] > 31 || f[3] > 23 || f[4] > 59 ||
      f[5] > 59)
    return false;
  for (int i = 14; i <= 30; ++i) {
    const char c = record[i];
    if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'))) return false;
  }
  return true;
}

void GenerateSerial(char* out32) {
  char head[32] = {};
  std::time_t t = std::time(nullptr);
  std::tm tmv{};
  localtime_r(&t, &tmv);
  std::strftime(head, sizeof head, "KX%y%m%d%H%M%S", &tmv);
  std::random_device rd;
  const uint32_t a = rd();
  const uint16_t b = static_cast<uint16_t>(rd()), c = static_cast<uint16_t>(rd());
  const unsigned d = rd() & 0xF;
  char text[64];
  // 14 characters of prefix and time plus 8 + 4 + 4 + 1 digits make exactly 31, which leaves the
  // last byte for the NUL set by the memset below.
  std::snprintf(text, sizeof text, "%s%08X%04X%04X%1X", head, a, b, c, d);
  std::memset(out32, 0, kSerialSize);
  std::memcpy(out32, text, std::min<size_t>(std::strlen(text), 31));
}

CameraBlobContents ParseCameraBlob(const uint8_t* blob, size_t size, uint32_t resolutionCount) {
  CameraBlobContents c;
  if (!blob || size < 9) return c;
  const uint64_t N = Le32(blob);
  if (N < 9 || blob[4] != '2') return c;
  // A header with N up to 8160 has room for a serial record. When the bytes are not there or fail
  // CheckSerial, a new text takes their place, so serialPresent does not tell whether the serial
  // was read or generated.
  if (N + kSerialSize <= kBlobMaxSize) {
    if (N + kSerialSize <= size && CheckSerial(reinterpret_cast<const char*>(blob + N)))
      std::memcpy(c.serial, blob + N, kSerialSize);
    else
      GenerateSerial(c.serial);
    c.serialPresent = true;
  }
  c.listsPresent = DecodeDefectLists(blob, size, resolutionCount, &c.lists);
  return c;
}

// The flag makes later calls do nothing, even with another size; only a freshly loaded or cleared
// list is clipped again. Entries stay in the list, so `count` remains right.
void ClipDefectList(DefectList& list, int32_t width, int32_t height) {
  if (list.clipped) return;
  list.clipped = 1;
  for (DefectPixel& p : list.pixels) {
    p.usable = 1;
    // Must come before the usable test, which then catches the 0. With width 100, x = 99 becomes 0
    // and unusable, 98 stays but is unusable, and 97 is usable.
    if (p.x < 0 || p.x >= width - 1) p.x = 0;
    if (p.x < 2 || p.x >= width - 2) p.usable = 0;
    if (p.y < 0 || p.y >= height - 1) p.y = 0;
    if (p.y < 2 || p.y >= height - 2) p.usable = 0;
  }
}

std::vector<uint8_t> BuildCameraBlob(const std::vector<std::vector<DefectPixel>>& lists, const char* serial) {
  std::vector<uint8_t> section;
  section.push_back('2');
  PutLe16(section, static_cast<uint16_t>(lists.size()));
  for (const auto& list : lists) {
    PutLe32(section, static_cast<uint32_t>(list.size()));
    // One run per pixel group that shares the high parts.
    size_t i = 0;
    // Only neighbours in the input share a run; a change of either high part or 65535 pixels ends
    // it, the latter because the length is a uint16.
    while (i < list.size()) {
      const int xh = list[i].x / 255, yh = list[i].y / 255;
      size_t j = i;
      while (j < list.size() && j - i < 0xFFFF && list[j].x / 255 == xh && list[j].y / 255 == yh) ++j;
      section.push_back(static_cast<uint8_t>(xh));
      section.push_back(static_cast<uint8_t>(yh));
      PutLe16(section, static_cast<uint16_t>(j - i));
      for (size_t k = i; k < j; ++k) section.push_back(static_cast<uint8_t>(list[k].y - yh * 255));
      for (size_t k = i; k < j; ++k) section.push_back(static_cast<uint8_t>(list[k].x - xh * 255));
      i = j;
    }
  }
  // bzip2 asks for 1 % more than the input plus 600 bytes to be sure that the result fits.
  std::vector<char> comp(section.size() + section.size() / 100 + 600);
  unsigned int compLen = static_cast<unsigned int>(comp.size());
  BZ2_bzBuffToBuffCompress(comp.data(), &compLen, reinterpret_cast<char*>(section.data()),
                           static_cast<unsigned int>(section.size()), 9, 0, 0);
  std::vector<uint8_t> blob;
  // N counts the 9 header bytes too, so it is also the offset at which the serial record starts.
  PutLe32(blob, static_cast<uint32_t>(9 + compLen));
  blob.push_back('2');
  PutLe32(blob, static_cast<uint32_t>(section.size()));
  blob.insert(blob.end(), comp.begin(), comp.begin() + compLen);
  if (serial) {
    char rec[kSerialSize] = {};
    std::memcpy(rec, serial, std::min<size_t>(std::strlen(serial), 31));
    blob.insert(blob.end(), rec, rec + kSerialSize);
  }
  return blob;
}
