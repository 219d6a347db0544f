#pragma once
// Turns the menu resources of app/resources/menus into wx menus, translated
// by label (lirrak_menu) before they are shown.
#include <wx/menu.h>

// The menu bar of resource 128 or 129; null for an unknown id. The caller
// owns it (or hands it to a frame).
wxMenuBar* LoadMenuBarResource(int resourceId);

// The first submenu of a popup menu resource (what a context menu or a
// toolbar drop-down shows); null for an unknown id. The caller owns it.
wxMenu* LoadPopupMenuResource(int resourceId);

// The label shown for a resource label: accelerator names wx does not know
// by the resource's spelling ("NumPad *") are given wx's ("KP_Multiply").
wxString MenuLabelForWx(const std::string& label);

// Finds a top-level menu of the bar by its position; the menu's item with
// `id` anywhere below it, or null.
wxMenuItem* FindMenuItemBelow(wxMenu* menu, int id);
