#pragma once
// The program's icons as the windows use them: drawn from the built-in SVG
// drawings (app/resources/icons) at whatever size the screen asks for.
#include <wx/bmpbndl.h>
#include <wx/iconbndl.h>

#include <string_view>

// The named icon, `size` pixels at the normal scale; an empty (invalid)
// bundle when there is no such icon or its drawing cannot be read.
wxBitmapBundle IconBundle(std::string_view name, const wxSize& size = wxSize(16, 16));

// The application icon at 16, 32, 48 and 256 pixels, for window frames and
// the desktop.
wxIconBundle ApplicationIcons();
