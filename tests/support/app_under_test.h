#pragma once
// The program's application object beside the test's own wx application:
// the object is used as the application object while wx keeps running the
// test's. Its windows are destroyed and the test's application restored
// when it goes.
#include <wx/app.h>
#include <wx/frame.h>

#include "app/shell/ui/scope_app.h"
#include "app/shell/ui/splash_wnd.h"
#include "support/gui_support.h"

namespace cxtest {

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
