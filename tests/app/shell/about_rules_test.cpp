// What the About box shows: product, version, the web link's rules and the
// copied lines.
#include <gtest/gtest.h>

#include "app/shell/engine/about_rules.h"

namespace {

// An explicit product text wins. Otherwise company and name are joined, unless the name already
// carries the company. A configured version replaces only the leading 4.2 and leaves the rest of
// the line as it is.
TEST(AboutRulesTest, ProductAndVersionLines) {
  EXPECT_EQ(AboutProductText("Scope Pro", "Nambrix", "Corvalux"), "Scope Pro");
  EXPECT_EQ(AboutProductText("", "Nambrix", "Corvalux"), "Nambrix Corvalux");
  EXPECT_EQ(AboutProductText("", "Nambrix", "Nambrix Scope"), "Nambrix Scope");
  EXPECT_EQ(AboutVersionText("Version", ""), "Version: x64, 4.2.5170.20150321");
  EXPECT_EQ(AboutVersionText("Version", "5.1"), "Version: x64, 5.1.5170.20150321");
}

TEST(AboutRulesTest, WebLinkRules) {
  struct Case {
    const char* url;
    const char* display;
    bool visible;
    const char* text;
    const char* target;
    bool opens;
  } cases[] = {
      {"https://a.example", "0", false, "", "", false},
      {"0", "A", false, "", "", false},
      {"", "https://shown.example", true, "https://shown.example", "https://shown.example", true},
      {"", "Our site", true, "Our site", "Our site", false},
      {"https://a.example", "A", true, "A", "https://a.example", true},
      {"HTTP://a.example", "A", true, "A", "HTTP://a.example", true},
      {"https://a.example", "", true, "resource", "https://a.example", true},
      // Anything but a web address is shown, never opened.
      {"file:///etc/passwd", "A", true, "A", "file:///etc/passwd", false},
      {"/usr/bin/xterm", "A", true, "A", "/usr/bin/xterm", false},
      {"javascript:alert(1)", "A", true, "A", "javascript:alert(1)", false},
      {"https://", "A", true, "A", "https://", false},
  };
  for (const Case& c : cases) {
    const AboutLink link = MakeAboutLink(c.url, c.display, "resource");
    EXPECT_EQ(link.visible, c.visible) << c.url << " " << c.display;
    // A hidden link has no text or target worth comparing.
    if (!c.visible) continue;
    EXPECT_EQ(link.text, c.text) << c.url;
    EXPECT_EQ(link.target, c.target) << c.url;
    EXPECT_EQ(link.opens, c.opens) << c.url;
  }
}

TEST(AboutRulesTest, CopiedLinesSkipEmptyTexts) {
  // The order is kept, and the last line ends in a newline too.
  EXPECT_EQ(AboutCopyText({"P", "C", "V", "B", "L"}), "P\nC\nV\nB\nL\n");
  EXPECT_EQ(AboutCopyText({"P", "", "V", "B", ""}), "P\nV\nB\n");
  EXPECT_EQ(AboutCopyText({}), "");
}

}  // namespace
