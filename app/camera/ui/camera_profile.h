#pragma once
// The application's profile as the camera windows read and write it: the
// application object's, or, where none runs (window tests), the one the
// main frame was made with. UI thread only.
#include "app/services/app_profile.h"

AppProfile CameraProfile();
