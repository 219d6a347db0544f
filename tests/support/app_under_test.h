#pragma once
// The program's application object beside the test's own wx application:
// the object is used as the application object while wx keeps running the
// test's. Its windows are destroyed and the test's application restored
// when it goes.
#include <wx/app.h>
#include <wx/frame.h>

#include <filesystem>
#include <string>

#include "app/shell/ui/scope_app.h"
#include "app/shell/ui/splash_wnd.h"
#include "platform/paths/paths.h"
#include "support/gui_support.h"
#include "support/test_env.h"

namespace cxtest {

// The test program lives in <build>/bin beside the program under test.
inline std::filesystem::path BuildDir() {
  return paths::ExecutableDir().value_or(std::filesystem::current_path()).parent_path();
}

inline std::filesystem::path EditionConfig(const std::string& edition) {
  return BuildDir() / "config" / edition / "corvalux.exml";
}

// Starts the program from the build tree with an edition's configuration,
// without a splash and without the single-instance lock.
inline ScopeStartOptions ProgramOptions(const std::string& edition) {
  ScopeStartOptions o;
  o.exeDir = BuildDir() / "bin";
  o.configFile = EditionConfig(edition);
  o.splashFile = MakeScratchDir("nosplash") / "none.dis";
  o.singleInstance = false;
  return o;
}

class AppUnderTest {
 public:
  AppUnderTest() {
    wxAppConsole* test = wxApp::GetInstance();
    app_ = new CScopeApp;
    wxApp::SetInstance(test);
  }
  ~AppUnderTest() {
    if (wxFrame* f = app_->MainFrame()) {
      f->Destroy();
      PumpEvents();
    }
    if (CSplashWnd* s = app_->SplashWindow()) s->Destroy();
    PumpEvents();
    wxAppConsole* test = wxApp::GetInstance();
    delete app_;
    wxApp::SetInstance(test);
  }
  AppUnderTest(const AppUnderTest&) = delete;
  AppUnderTest& operator=(const AppUnderTest&) = delete;
  CScopeApp* operator->() { return app_; }
  CScopeApp& operator*() { return *app_; }

 private:
  CScopeApp* app_;
};

}  // namespace cxtest
