/*
 * Checks binary records by writing fields with RecordWriter into a byte vector and reading them
 * back with RecordReader, then checks the helpers for fixed-size and Cp1252 text. Nothing in the
 * bytes names a field, so reads must follow the order of the writes. Each read reports success as
 * a bool, which lets the tests chain reads with &&.
 */
#include "app/layers/engine/record_io.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>

namespace {

TEST(RecordIo, FieldsRoundTripLittleEndian) {
  std::vector<uint8_t> bytes;
  RecordWriter w(bytes);
  w.U32(0x01020304);
  w.I32(-2);
  w.F64(-0.1);
  w.U8(0xAB);
  const char16_t text[3] = {u'A', u'\u20AC', 0};
  w.Char16(text, 3);
  w.Rect(RECT{-1, 2, -3, 4});
  // The sum has no padding: the double starts at byte 8, and the text starts at the odd offset 17.
  ASSERT_EQ(bytes.size(), 4u + 4 + 8 + 1 + 6 + 16);
  EXPECT_EQ(bytes[0], 0x04);
  EXPECT_EQ(bytes[3], 0x01);

  RecordReader r(bytes.data(), bytes.size());
  uint32_t u;
  int32_t i;
  double d;
  uint8_t b;
  char16_t t[3];
  RECT rc;
  ASSERT_TRUE(r.ReadU32(u) && r.ReadI32(i) && r.ReadF64(d) && r.ReadU8(b) && r.ReadChar16(t, 3) && r.ReadRect(rc));
  EXPECT_EQ(u, 0x01020304u);
  EXPECT_EQ(i, -2);
  EXPECT_EQ(d, -0.1);
  EXPECT_EQ(b, 0xAB);
  EXPECT_EQ(t[1], u'\u20AC');
  EXPECT_EQ(rc.left, -1);
  EXPECT_EQ(rc.bottom, 4);
  EXPECT_EQ(r.Remaining(), 0u);
  EXPECT_FALSE(r.Failed());
}

TEST(RecordIo, ReadsNeverLeaveTheirBytes) {
  // Six bytes make each case fail by length: after Skip(3) three are left for a four-byte read.
  // The huge text asks for SIZE_MAX - 1 bytes, which must be refused before anything is copied
  // into the one-element array.
  const uint8_t bytes[6] = {1, 0, 0, 0, 9, 9};
  struct Case {
    const char* what;
    std::function<bool(RecordReader&)> read;
  } cases[] = {
      {"u32 over the end", [](RecordReader& r) { uint32_t v; return r.Skip(3) && r.ReadU32(v); }},
      {"double over the end", [](RecordReader& r) { double v; return r.ReadF64(v); }},
      {"wide text over the end", [](RecordReader& r) { char16_t t[4]; return r.ReadChar16(t, 4); }},
      {"a huge wide text", [](RecordReader& r) { char16_t t[1]; return r.ReadChar16(t, SIZE_MAX / 2); }},
      {"bytes over the end", [](RecordReader& r) { uint8_t t[7]; return r.ReadBytes(t, 7); }},
      {"skip over the end", [](RecordReader& r) { return r.Skip(7); }},
      {"seek over the end", [](RecordReader& r) { return r.Seek(7); }},
      {"a sub-reader longer than the rest", [](RecordReader& r) { return !r.Take(7).Failed(); }},
  };
  for (const auto& c : cases) {
    RecordReader r(bytes, sizeof bytes);
    EXPECT_FALSE(c.read(r)) << c.what;
    EXPECT_TRUE(r.Failed()) << c.what;
    uint8_t b;
    EXPECT_FALSE(r.ReadU8(b)) << c.what << ": a failed reader stays failed";
  }
}

TEST(RecordIo, SubReaderIsBoundedToItsRecord) {
  const uint8_t bytes[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  RecordReader r(bytes, sizeof bytes);
  // Take moves the parent past the four bytes at once, so the failed read in the sub-reader leaves
  // the parent usable at byte 5.
  RecordReader sub = r.Take(4);
  uint32_t v;
  ASSERT_TRUE(sub.ReadU32(v));
  EXPECT_EQ(v, 0x04030201u);
  uint8_t b;
  EXPECT_FALSE(sub.ReadU8(b));
  EXPECT_EQ(r.Position(), 4u);
  ASSERT_TRUE(r.ReadU8(b));
  EXPECT_EQ(b, 5);
}

TEST(RecordIo, FixedTextsStayTerminated) {
  char16_t field[4];
  SetFixedText(field, u"abcdef");
  EXPECT_EQ(FixedText(field), u"abc");
  EXPECT_EQ(field[3], 0);
  SetFixedText(field, u"x");
  EXPECT_EQ(field[2], 0) << "the rest of the field is zeroed";
  const char16_t full[3] = {u'a', u'b', u'c'};  // no terminator at all
  EXPECT_EQ(FixedText(full), u"abc");
}

TEST(RecordIo, Cp1252Text) {
  // 0x81 has no character in this code page and becomes U+FFFD. The zero ends the text before 'Z',
  // although the length passed covers it.
  const uint8_t bytes[] = {'A', 0x80, 0xE9, 0x81, 0x9F, 0, 'Z'};
  EXPECT_EQ(WideFromCp1252(bytes, sizeof bytes), std::u16string(u"A\u20AC\u00E9\uFFFD\u0178"));
}

}  // namespace
