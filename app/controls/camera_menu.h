#pragma once
// The camera list as the menus show it: one command per device of the
// application's device list (31201 onwards, at most 30).
#include <wx/menu.h>
#include <wx/string.h>

#include "app/services/camera_list.h"

// A device's name as the user sees it (the id when it has no name).
wxString DeviceDisplayName(const CaptureDeviceEntry& device);

// The name as a menu label: an '&' in a name is shown, not taken as the
// item's mnemonic.
wxString DeviceMenuLabel(const CaptureDeviceEntry& device);

// Replaces the camera entries of `menu` (commands 31201..31230) by one per
// device of `list`, where the first old entry stood (at the end when there
// was none). Devices beyond the 30th get no entry. Returns the number of
// entries made.
int FillCameraListMenu(wxMenu* menu, const CaptureDeviceList& list);
