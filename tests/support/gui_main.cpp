// Main of the gui test executables: starts wx without entering its main loop;
// tests create real windows, drive them with events and run the pending
// events themselves (see gui_support.h).
#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/debug.h>
#include <wx/init.h>
#include <wx/log.h>

#include <dlfcn.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

#include "support/event_route_hook.h"
#include "support/exit_watch.h"
#include "support/test_env.h"

namespace {
std::atomic<cxtest::EventRouteHook*> routeHook{nullptr};

class TestApp : public wxApp {
 public:
  bool OnInit() override { return true; }
  void CallEventHandler(wxEvtHandler* handler, wxEventFunctor& functor, wxEvent& event) const override {
    cxtest::EventRouteHook* hook = routeHook.load();
    if (hook && hook->Intercept(handler, functor, event)) return;
    wxApp::CallEventHandler(handler, functor, event);
  }
  bool ProcessEvent(wxEvent& event) override {
    if (cxtest::EventRouteHook* hook = routeHook.load()) return hook->RouteEnd(event);
    return wxApp::ProcessEvent(event);
  }
  // A failed assertion becomes a test failure instead of a modal box that
  // would sit there until the test's timeout.
  void OnAssertFailure(const wxChar* file, int line, const wxChar* func, const wxChar* cond,
                       const wxChar* msg) override {
    ADD_FAILURE_AT(wxString(file).utf8_str(), line)
        << "wx assertion failed in " << wxString(func).utf8_str() << ": " << wxString(cond).utf8_str() << " "
        << wxString(msg).utf8_str();
  }
};

void AssertHandler(const wxString& file, int line, const wxString& func, const wxString& cond,
                   const wxString& msg) {
  ADD_FAILURE_AT(file.utf8_str(), line) << "wx assertion failed in " << func.utf8_str() << ": "
                                         << cond.utf8_str() << " " << msg.utf8_str();
}
// GTK's own complaints (a critical, an invalid cast, a widget given less room
// than it needs) go to stderr, where a user of the program would meet them:
// in a test each fails the test that caused it. GLib comes with GTK but its
// headers are not needed for this: the two C functions are looked up in the
// running process.
using GLogFunc = void (*)(const char* domain, int level, const char* message, void* data);
using SetDefaultHandler = GLogFunc (*)(GLogFunc handler, void* data);
constexpr int kGLogCritical = 1 << 3;
constexpr int kGLogWarning = 1 << 4;
GLogFunc previousGLogHandler = nullptr;

void ReportToolkitMessage(const char* domain, int level, const char* message) {
  const std::string d = domain ? domain : "";
  const bool toolkit = d == "Gtk" || d == "Gdk" || d == "GLib-GObject";
  if ((level & kGLogCritical) || (toolkit && (level & kGLogWarning)))
    ADD_FAILURE() << "toolkit message on stderr: " << d << ": " << (message ? message : "");
}

// GLib's own default handler writes through the log writer: a message
// reported here is not reported again there.
thread_local bool inDefaultHandler = false;

void GLogToFailure(const char* domain, int level, const char* message, void* data) {
  inDefaultHandler = true;
  if (previousGLogHandler) previousGLogHandler(domain, level, message, data);
  inDefaultHandler = false;
  ReportToolkitMessage(domain, level, message);
}

// GTK logs through GLib's structured interface, which never reaches the
// default handler: its messages are seen by the log writer.
struct GLogField {
  const char* key;
  const void* value;
  long length;
};
using GLogWriter = int (*)(int level, const GLogField* fields, size_t count, void* data);
using SetWriter = void (*)(GLogWriter writer, void* data, void (*destroy)(void*));
GLogWriter defaultGLogWriter = nullptr;

std::string FieldText(const GLogField& field) {
  if (!field.value) return {};
  const char* text = static_cast<const char*>(field.value);
  return field.length < 0 ? std::string(text) : std::string(text, size_t(field.length));
}

int GLogWriteToFailure(int level, const GLogField* fields, size_t count, void* data) {
  if (inDefaultHandler) return defaultGLogWriter ? defaultGLogWriter(level, fields, count, data) : 1;
  std::string domain, message;
  for (size_t i = 0; i < count; ++i) {
    if (!fields[i].key) continue;
    if (std::strcmp(fields[i].key, "GLIB_DOMAIN") == 0) domain = FieldText(fields[i]);
    if (std::strcmp(fields[i].key, "MESSAGE") == 0) message = FieldText(fields[i]);
  }
  ReportToolkitMessage(domain.c_str(), level, message.c_str());
  return defaultGLogWriter ? defaultGLogWriter(level, fields, count, data) : 1;
}

void FailOnToolkitMessages() {
  auto set = reinterpret_cast<SetDefaultHandler>(dlsym(RTLD_DEFAULT, "g_log_set_default_handler"));
  if (set) previousGLogHandler = set(&GLogToFailure, nullptr);
  auto setWriter = reinterpret_cast<SetWriter>(dlsym(RTLD_DEFAULT, "g_log_set_writer_func"));
  defaultGLogWriter = reinterpret_cast<GLogWriter>(dlsym(RTLD_DEFAULT, "g_log_writer_default"));
  if (setWriter && defaultGLogWriter) setWriter(&GLogWriteToFailure, nullptr, nullptr);
}
}  // namespace

void cxtest::SetEventRouteHook(EventRouteHook* hook) { routeHook = hook; }

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  // Listing the tests needs no display (InitGoogleTest has taken the flag
  // out of argv, so ask gtest).
  if (::testing::GTEST_FLAG(list_tests)) return RUN_ALL_TESTS();
  cxtest::IsolateUserFolders();
  wxSetAssertHandler(AssertHandler);
  wxApp::SetInstance(new TestApp);
  // Under a heavily loaded parallel run the display can refuse a connection
  // for a moment; try a few times before giving up.
  bool started = false;
  for (int attempt = 0; attempt < 5 && !started; ++attempt) {
    started = wxEntryStart(argc, argv);
    if (!started) {
      std::fprintf(stderr, "wx could not start (attempt %d), DISPLAY=%s\n", attempt + 1,
                   std::getenv("DISPLAY") ? std::getenv("DISPLAY") : "(unset)");
      std::this_thread::sleep_for(std::chrono::milliseconds(500));
      if (!wxTheApp) wxApp::SetInstance(new TestApp);
    }
  }
  if (!started) return 2;
  // Log messages go to stderr, never to a modal log window.
  delete wxLog::SetActiveTarget(new wxLogStderr);
  FailOnToolkitMessages();
  wxTheApp->CallOnInit();
  int rc = RUN_ALL_TESTS();
  // From here to the process's end: the toolkit's clean-up and every exit
  // handler of the libraries.
  cxtest::WatchProcessEnd();
  wxTheApp->OnExit();
  wxEntryCleanup();
  return rc;
}
