/*
 * Builds the text for capture devices and rebuilds a menu's block of camera commands.
 * FillCameraListMenu first removes the entries whose ids lie in the camera range, remembering
 * where the first stood, then inserts fresh ones there with labels from DeviceMenuLabel. Other
 * entries keep their order.
 */
#include "app/controls/camera_menu.h"

#include <wx/strconv.h>

#include "app/services/menu_text.h"
#include "platform/framix/wide_text.h"

wxString DeviceDisplayName(const CaptureDeviceEntry& device) {
  const char16_t* text = device.name && device.name[0] ? device.name : device.id;
  return wxString::FromUTF8(framix::Utf8FromWide(framix::WideView(text)));
}

wxString DeviceMenuLabel(const CaptureDeviceEntry& device) {
  // '&' shown as such, a tab (which would start the accelerator part) as a
  // blank; a device whose name shows nothing is named by its id.
  const std::string name = framix::Utf8FromWide(framix::WideView(device.name));
  const std::string id = framix::Utf8FromWide(framix::WideView(device.id));
  return wxString::FromUTF8(MenuTextOfName(name, id));
}

int FillCameraListMenu(wxMenu* menu, const CaptureDeviceList& list) {
  if (!menu) return 0;
  size_t insertAt = menu->GetMenuItemCount();
  bool found = false;
  // The index stays put after a removal because the next item slides into its place.
  for (size_t i = 0; i < menu->GetMenuItemCount();) {
    wxMenuItem* item = menu->FindItemByPosition(i);
    const int id = item ? item->GetId() : wxID_NONE;
    if (id >= kCameraListFirstCommand && id <= kCameraListLastCommand) {
      if (!found) insertAt = i;
      found = true;
      menu->Destroy(item);
      continue;
    }
    ++i;
  }
  const size_t room = static_cast<size_t>(kCameraListLastCommand - kCameraListFirstCommand + 1);
  const size_t n = std::min(list.Count(), room);
  for (size_t i = 0; i < n; ++i) {
    // The command minus kCameraListFirstCommand is the device's index in the list.
    menu->Insert(insertAt + i, kCameraListFirstCommand + static_cast<int>(i), DeviceMenuLabel(*list.At(i)));
  }
  return static_cast<int>(n);
}
