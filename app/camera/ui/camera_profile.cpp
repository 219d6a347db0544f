#include "app/camera/ui/camera_profile.h"

#include "app/shell/ui/main_frame.h"
#include "app/shell/ui/scope_app.h"

AppProfile CameraProfile() {
  if (CScopeApp* app = CScopeApp::Instance(); app && app->Profile().IsSet()) return app->Profile();
  if (CMainFrame* main = CMainFrame::Instance())
    return AppProfile(main->Settings().registryKey, main->Settings().profileName);
  return AppProfile();
}
