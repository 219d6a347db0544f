// Main of the gui test executables: starts wx without entering its main loop;
// tests create real windows, drive them with events and run the pending
// events themselves (see gui_support.h).
#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/debug.h>
#include <wx/init.h>
#include <wx/log.h>

#include <chrono>
#include <cstdio>
#include <thread>

#include "support/test_env.h"

namespace {
class TestApp : public wxApp {
 public:
  bool OnInit() override { return true; }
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
}  // namespace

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
  wxTheApp->CallOnInit();
  int rc = RUN_ALL_TESTS();
  wxTheApp->OnExit();
  wxEntryCleanup();
  return rc;
}
