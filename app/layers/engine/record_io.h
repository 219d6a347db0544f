#pragma once
// Bounded reading and appending of the little-endian fields of shape and
// layer records. A reader never looks outside the bytes it was given: a read
// that does not fit fails, leaves its output untouched and marks the reader
// failed, so a class reads inside its own record and refuses a short one.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "app/layers/engine/gdi_types.h"

class RecordReader {
 public:
  RecordReader() = default;
  RecordReader(const uint8_t* data, size_t size) : data_(data), size_(data ? size : 0) {}

  size_t Position() const { return pos_; }
  size_t Size() const { return size_; }
  size_t Remaining() const { return size_ - pos_; }
  bool Failed() const { return failed_; }
  const uint8_t* Data() const { return data_; }

  bool ReadU8(uint8_t& v);
  bool ReadU32(uint32_t& v);
  bool ReadI32(int32_t& v);
  bool ReadF64(double& v);
  bool ReadBytes(void* out, size_t n);
  // n UTF-16 units into out.
  bool ReadChar16(char16_t* out, size_t n);
  bool ReadRect(RECT& r);
  bool ReadPoint(POINT& p);
  bool Skip(size_t n);
  // Moves to an absolute position within the bytes; false beyond the end.
  bool Seek(size_t position);
  // A reader over the next n bytes (failed and empty when they do not fit);
  // this reader moves past them.
  RecordReader Take(size_t n);

 private:
  bool Fits(size_t n);
  const uint8_t* data_ = nullptr;
  size_t size_ = 0;
  size_t pos_ = 0;
  bool failed_ = false;
};

class RecordWriter {
 public:
  explicit RecordWriter(std::vector<uint8_t>& out) : out_(out) {}
  size_t Position() const { return out_.size(); }
  std::vector<uint8_t>& Bytes() { return out_; }

  void U8(uint8_t v) { out_.push_back(v); }
  void U32(uint32_t v);
  void I32(int32_t v) { U32(uint32_t(v)); }
  void F64(double v);
  void Bytes(const void* data, size_t n);
  void Char16(const char16_t* text, size_t n);
  void Rect(const RECT& r);
  void Point(const POINT& p);
  // Writes a u32 at an earlier position (a size filled in afterwards).
  void PatchU32(size_t position, uint32_t v);

 private:
  std::vector<uint8_t>& out_;
};

// Copies a wide text into a fixed field, cut so the last unit stays NUL;
// the rest of the field is zeroed.
void SetFixedText(char16_t* field, size_t capacity, std::u16string_view text);
template <size_t N>
void SetFixedText(char16_t (&field)[N], std::u16string_view text) {
  SetFixedText(field, N, text);
}
// The text of a fixed field up to its first NUL (at most capacity units).
std::u16string FixedText(const char16_t* field, size_t capacity);
template <size_t N>
std::u16string FixedText(const char16_t (&field)[N]) {
  return FixedText(field, N);
}

// Text of the Windows-1252 code page (older records) as UTF-16; stops at
// the first NUL.
std::u16string WideFromCp1252(const uint8_t* bytes, size_t n);
