// Names from outside the program made safe for menus: valid UTF-8 whatever
// the bytes, cuts that never split a character, no control characters, and
// never an empty label.
#include "app/services/menu_text.h"

#include <gtest/gtest.h>

#include <string>

namespace {

const std::string kMark = "\xEF\xBF\xBD";  // U+FFFD

// One mark stands for each rejected byte, not for each broken sequence: a character cut after two
// of its three bytes gives two marks. Good bytes after a bad one are kept, as in "Z\xFCrich".
TEST(MenuText, AnyBytesBecomeValidUtf8) {
  struct Case {
    const char* what;
    // Some literals below are split, as in "a\x80" "b", because a hex escape would otherwise take
    // the b as another digit. The NUL case passes its length so that the string does not end
    // early.
    std::string in, out;
  } cases[] = {
      {"plain", "cells.png", "cells.png"},
      {"Cyrillic, CJK, astral", "\xD0\x90\xE9\xA1\x95\xF0\x9F\x94\xAC", "\xD0\x90\xE9\xA1\x95\xF0\x9F\x94\xAC"},
      {"stray continuation byte", "a\x80" "b", "a" + kMark + "b"},
      {"first byte of two, cut", "x\xD0", "x" + kMark},
      {"two of three bytes, cut", "x\xE9\xA1", "x" + kMark + kMark},
      {"overlong slash", "\xC0\xAF", kMark + kMark},
      {"surrogate half", "\xED\xA0\x80", kMark + kMark + kMark},
      {"beyond U+10FFFF", "\xF4\x90\x80\x80", kMark + kMark + kMark + kMark},
      {"Latin-1 file name", "Z\xFCrich.png", "Z" + kMark + "rich.png"},
      {"NUL kept", std::string("a\0b", 3), std::string("a\0b", 3)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(ValidUtf8(c.in), c.out);
    EXPECT_EQ(ValidUtf8(c.out), c.out) << "valid text stays as it is";
  }
}

TEST(MenuText, PrefixesNeverSplitACharacter) {
  // The names mix characters of one to four bytes, so a count taken in bytes would soon cut inside
  // one.
  for (const std::string name : {"x\xD0\x90\xD0\x91\xD0\x92\xD0\x93\xD0\x94.png",          // xАБВГД.png
                                 "ab\xE9\xA1\x95\xE5\xBE\xAE\xE9\x8F\xA1.png",              // ab顕微鏡.png
                                 "\xF0\x9F\x94\xAC\xF0\x9F\x94\xAD"}) {                      // two astral signs
    const size_t length = Utf8Length(name);
    // Goes two past the end, where the prefix must be the whole name.
    for (size_t count = 0; count <= length + 2; ++count) {
      SCOPED_TRACE(name + " " + std::to_string(count));
      const std::string prefix = Utf8Prefix(name, count);
      // A split character would come back from ValidUtf8 with marks in it and so differ.
      EXPECT_EQ(ValidUtf8(prefix), prefix);
      EXPECT_EQ(Utf8Length(prefix), std::min(count, length));
      EXPECT_EQ(name.compare(0, prefix.size(), prefix), 0);
    }
  }
}

// The name is tried first, then the fallback, then "?", moving on when the text would show
// nothing. An ampersand is doubled and each control character becomes one blank, so "\r\n" gives
// two, while the two-byte C2 85 is one character and gives one.
TEST(MenuText, NamesShowAsTheyAreAndNeverEmpty) {
  struct Case {
    const char* what;
    std::string name, fallback, label;
  } cases[] = {
      {"plain", "Slide 1", "?", "Slide 1"},
      {"ampersand is no mnemonic", "R&D", "?", "R&&D"},
      {"tab would start an accelerator", "a\tb", "?", "a b"},
      {"line breaks", "one\r\ntwo", "?", "one  two"},
      {"C1 control", "a\xC2\x85" "b", "?", "a b"},
      {"micrometre", "\xC2\xB5m", "?", "\xC2\xB5m"},
      {"invalid bytes show a mark", "\xFF", "?", kMark},
      {"empty", "", "Unit 3", "Unit 3"},
      {"blanks only", "   ", "Unit 3", "Unit 3"},
      {"no-break and ideographic spaces", "\xC2\xA0\xE3\x80\x80", "Unit 3", "Unit 3"},
      {"tab only", "\t", "VarnC", "VarnC"},
      {"the fallback is made safe too", "", "A&B", "A&&B"},
      {"no fallback", "", "", "?"},
      {"a fallback that shows nothing", " ", "\t", "?"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string label = MenuTextOfName(c.name, c.fallback);
    EXPECT_EQ(label, c.label);
    EXPECT_TRUE(MenuLabelShowsText(label));
    // A tab left in the label would turn the rest of the name into shortcut text.
    EXPECT_EQ(label.find('\t'), std::string::npos);
  }
}

// Only text before the tab counts, and a single & is just a mnemonic mark, so "& \tCtrl+S" shows
// nothing. "&&" shows a literal ampersand, and an invalid byte counts as visible.
TEST(MenuText, WhetherALabelShowsAnything) {
  struct Case {
    const char* label;
    bool shows;
  } cases[] = {
      {"", false},        {" ", false},           {"&", false},        {"\tCtrl+S", false},
      {"& \tCtrl+S", false}, {"\xC2\xA0", false}, {"a", true},         {"&1 ", true},
      {"&&", true},       {"&Open\tCtrl+O", true}, {"\xEF\xBF\xBD", true}, {"\xFF", true},
  };
  for (const Case& c : cases) EXPECT_EQ(MenuLabelShowsText(c.label), c.shows) << "\"" << c.label << "\"";
}

}  // namespace
