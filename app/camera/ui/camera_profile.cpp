/*
 * An application object whose profile is unset is passed over; with no main frame either, callers
 * get a default-constructed AppProfile.
 */
#include "app/camera/ui/camera_profile.h"

#include "app/controls/frame_host.h"
#include "app/services/app_services.h"

AppProfile CameraProfile() {
  if (AppServices* app = TheAppServices(); app && app->Profile().IsSet()) return app->Profile();
  if (FrameHost* main = FrameHost::Instance())
    return AppProfile(main->Settings().registryKey, main->Settings().profileName);
  return AppProfile();
}
