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

// GTK itself logs through GLib's structured interface (it is built that
// way), which bypasses the classic handler: its criticals fail too.
void LogStructured(const char* domain, int level, const char* text) {
  using Structured = void (*)(const char* domain, int level, const char* file, const char* line, const char* func,
                              const char* format, ...);
  auto log = reinterpret_cast<Structured>(dlsym(RTLD_DEFAULT, "g_log_structured_standard"));
  ASSERT_NE(log, nullptr);
  log(domain, level, __FILE__, "1", "LogStructured", "%s", text);
}

TEST(ToolkitMessages, StructuredCriticalsFailTheTestOnce) {
  EXPECT_NONFATAL_FAILURE(
      LogStructured("Gtk", kCritical, "gtk_box_gadget_distribute: assertion 'size >= 0' failed in GtkSpinButton"),
      "size >= 0");
  EXPECT_NONFATAL_FAILURE(LogStructured("Gtk", kWarning, "Negative content height -2"), "Negative content height");
}

TEST(ToolkitMessages, PlainMessagesPass) {
  Log("Gtk", kMessage, "a message that is only informative");
  Log("GLib-GIO", kWarning, "a library's environment warning");
  LogStructured("Gtk", kMessage, "an informative structured message");
}

}  // namespace
