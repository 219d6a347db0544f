/*
 * Reads and writes the little-endian fields from which shape records are built. A reader walks a
 * fixed span of bytes with one position, and its reads check the space left before they touch the
 * data. A writer appends to a vector owned by the caller, and PatchU32 can fill in a value at an
 * earlier place. The text helpers convert between fixed NUL-padded fields and strings.
 */
#include "app/layers/engine/record_io.h"

#include <algorithm>

// The position never passes the size, so the subtraction cannot wrap, whereas pos_ + n could for a
// huge n. Once failed_ is set this check keeps refusing, even for a read that would fit.
bool RecordReader::Fits(size_t n) {
  if (failed_ || n > size_ - pos_) {
    failed_ = true;
    return false;
  }
  return true;
}

bool RecordReader::ReadU8(uint8_t& v) {
  if (!Fits(1)) return false;
  v = data_[pos_++];
  return true;
}

bool RecordReader::ReadU32(uint32_t& v) {
  if (!Fits(4)) return false;
  const uint8_t* p = data_ + pos_;
  v = uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
  pos_ += 4;
  return true;
}

bool RecordReader::ReadI32(int32_t& v) {
  uint32_t u;
  if (!ReadU32(u)) return false;
  v = int32_t(u);
  return true;
}

bool RecordReader::ReadF64(double& v) {
  if (!Fits(8)) return false;
  uint64_t u = 0;
  // Building the value from the highest byte down gives the same result whatever the byte order of
  // the machine.
  for (int i = 7; i >= 0; --i) u = (u << 8) | data_[pos_ + i];
  std::memcpy(&v, &u, 8);
  pos_ += 8;
  return true;
}

bool RecordReader::ReadBytes(void* out, size_t n) {
  if (!Fits(n)) return false;
  if (n) std::memcpy(out, data_ + pos_, n);
  pos_ += n;
  return true;
}

bool RecordReader::ReadChar16(char16_t* out, size_t n) {
  // Comparing n with half of what is left avoids an overflow in 2 * n. The Fits call asks for one
  // byte more than remains, purely to set the failed state: with 10 bytes left and n = 6, 6 > 5
  // and Fits(11) fails.
  if (n > (size_ - pos_) / 2) return Fits(size_ - pos_ + 1);
  for (size_t i = 0; i < n; ++i) out[i] = char16_t(data_[pos_ + 2 * i] | data_[pos_ + 2 * i + 1] << 8);
  pos_ += 2 * n;
  return true;
}

bool RecordReader::ReadRect(RECT& r) {
  // A temporary keeps r untouched when the bytes run out midway, though the position has then
  // moved past the fields that did fit.
  RECT t;
  if (!ReadI32(t.left) || !ReadI32(t.top) || !ReadI32(t.right) || !ReadI32(t.bottom)) return false;
  r = t;
  return true;
}

bool RecordReader::ReadPoint(POINT& p) {
  POINT t;
  if (!ReadI32(t.x) || !ReadI32(t.y)) return false;
  p = t;
  return true;
}

bool RecordReader::Skip(size_t n) {
  if (!Fits(n)) return false;
  pos_ += n;
  return true;
}

bool RecordReader::Seek(size_t position) {
  if (failed_ || position > size_) {
    failed_ = true;
    return false;
  }
  pos_ = position;
  return true;
}

RecordReader RecordReader::Take(size_t n) {
  if (!Fits(n)) {
    RecordReader bad;
    bad.failed_ = true;
    return bad;
  }
  RecordReader sub(data_ + pos_, n);
  // The whole span is skipped here, so the parent stands at the next record even if the sub-reader
  // leaves bytes unread.
  pos_ += n;
  return sub;
}

void RecordWriter::U32(uint32_t v) {
  for (int i = 0; i < 4; ++i) out_.push_back(uint8_t(v >> (8 * i)));
}

void RecordWriter::F64(double v) {
  uint64_t u;
  std::memcpy(&u, &v, 8);
  for (int i = 0; i < 8; ++i) out_.push_back(uint8_t(u >> (8 * i)));
}

void RecordWriter::Bytes(const void* data, size_t n) {
  const uint8_t* p = static_cast<const uint8_t*>(data);
  out_.insert(out_.end(), p, p + n);
}

void RecordWriter::Char16(const char16_t* text, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    out_.push_back(uint8_t(text[i]));
    out_.push_back(uint8_t(text[i] >> 8));
  }
}

void RecordWriter::Rect(const RECT& r) {
  I32(r.left);
  I32(r.top);
  I32(r.right);
  I32(r.bottom);
}

void RecordWriter::Point(const POINT& p) {
  I32(p.x);
  I32(p.y);
}

void RecordWriter::PatchU32(size_t position, uint32_t v) {
  if (position + 4 > out_.size()) return;
  for (int i = 0; i < 4; ++i) out_[position + i] = uint8_t(v >> (8 * i));
}

void SetFixedText(char16_t* field, size_t capacity, std::u16string_view text) {
  if (capacity == 0) return;
  // One unit is held back for the NUL: a field of 64 takes at most 63.
  const size_t n = std::min(text.size(), capacity - 1);
  std::fill(field, field + capacity, u'\0');
  std::copy(text.begin(), text.begin() + n, field);
}

std::u16string FixedText(const char16_t* field, size_t capacity) {
  size_t n = 0;
  while (n < capacity && field[n]) ++n;
  return std::u16string(field, n);
}

std::u16string WideFromCp1252(const uint8_t* bytes, size_t n) {
  // 0x80..0x9F differ from Latin-1; undefined positions become U+FFFD.
  static const char16_t kHigh[32] = {
      0x20AC, 0xFFFD, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
      0x2039, 0x0152, 0xFFFD, 0x017D, 0xFFFD, 0xFFFD, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
      0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0xFFFD, 0x017E, 0x0178};
  std::u16string out;
  for (size_t i = 0; i < n && bytes[i]; ++i) {
    const uint8_t b = bytes[i];
    // Outside 0x80 to 0x9F a byte equals its code point and is simply widened.
    out.push_back(b >= 0x80 && b < 0xA0 ? kHigh[b - 0x80] : char16_t(b));
  }
  return out;
}
