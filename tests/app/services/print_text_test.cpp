// The header and footer lines of a printed picture.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

#include "app/services/print_text.h"

namespace {

std::time_t At(int year, int month, int day) {
  std::tm t{};
  t.tm_year = year - 1900;
  t.tm_mon = month - 1;
  t.tm_mday = day;
  t.tm_hour = 12;
  t.tm_isdst = -1;
  return std::mktime(&t);
}

TEST(PrintTextTest, TokensDatesAndFileNames) {
  const std::time_t when = At(2026, 3, 7);
  struct Case {
    const char* pattern;
    const char* path;
    const char* line;
  } cases[] = {
      {"Page: &p/&P", "/data/a.png", "Page: 2/3"},
      {"&f Date: %Y-%m-%d", "/data/pics/slide 4.png", "slide 4.png Date: 2026-03-07"},
      // Untitled pictures print no name.
      {"&f Date: %Y-%m-%d", "", " Date: 2026-03-07"},
      // A name with date codes prints as it is, not as the day.
      {"&f", "/data/img%d.png", "img%d.png"},
      {"&f %%", "/data/100%.png", "100%.png %"},
      // Only the first of each token is replaced.
      {"&p &p &P &P", "/x", "2 &p 3 &P"},
      {"", "/x/y.png", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(FormatPrintHeaderText(c.pattern, when, c.path, 2, 3), c.line) << c.pattern;
}

TEST(PrintTextTest, LongLinesAreCutNotBlanked) {
  const std::time_t when = At(2026, 3, 7);
  const std::string name = std::string(200, 'n') + ".png";
  const std::string line = FormatPrintHeaderText("&f", when, "/d/" + name, 1, 1);
  EXPECT_EQ(line, name.substr(0, kPrintHeaderMax));
  // Never inside a character.
  std::string wide;
  for (int i = 0; i < 100; ++i) wide += "\xC3\xA9";  // é
  const std::string cut = FormatPrintHeaderText(wide, when, "", 1, 1);
  EXPECT_EQ(cut.size(), 126u);
  EXPECT_EQ(cut, wide.substr(0, 126));
}

}  // namespace
