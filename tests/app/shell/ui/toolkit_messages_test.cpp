// The gui test main turns GTK's criticals and warnings into failures of the
// test that caused them, so none can slip out to a user's terminal unseen.
#include <dlfcn.h>
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

namespace {

using GLogCall = void (*)(const char* domain, int level, const char* format, ...);
constexpr int kCritical = 1 << 3;
constexpr int kWarning = 1 << 4;
constexpr int kMessage = 1 << 5;

void Log(const char* domain, int level, const char* text) {
  auto log = reinterpret_cast<GLogCall>(dlsym(RTLD_DEFAULT, "g_log"));
  ASSERT_NE(log, nullptr);
  log(domain, level, "%s", text);
}

TEST(ToolkitMessages, CriticalsAndToolkitWarningsFailTheTest) {
  EXPECT_NONFATAL_FAILURE(Log("Gtk", kCritical, "assertion 'GTK_IS_WINDOW (window)' failed"), "GTK_IS_WINDOW");
  EXPECT_NONFATAL_FAILURE(Log("GLib-GObject", kWarning, "invalid cast from 'wxPizza' to 'GtkWindow'"),
                          "invalid cast");
  EXPECT_NONFATAL_FAILURE(Log("Gtk", kWarning, "Negative content height -2"), "Negative content height");
  EXPECT_NONFATAL_FAILURE(Log("GLib", kCritical, "g_source_remove: assertion failed"), "g_source_remove");
}

TEST(ToolkitMessages, PlainMessagesPass) {
  Log("Gtk", kMessage, "a message that is only informative");
  Log("GLib-GIO", kWarning, "a library's environment warning");
}

}  // namespace
