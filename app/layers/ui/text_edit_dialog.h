#pragma once
// The small modal dialogs that edit the one value of a shape the mouse does
// not draw: the text of a text shape, and the length of a scale bar in a
// length unit or in pixels. InstallShapeEditDialogs makes the layer library
// use them. UI thread only.
#include <wx/window.h>

#include <cstdint>
#include <string>

// False: cancelled; the text is left as it was.
bool RunTextDialog(wxWindow* parent, std::u16string& text);
// 10..10000 pixels; false: cancelled.
bool RunScaleBarPixelsDialog(wxWindow* parent, int32_t& pixels);
// A length in metres typed in a chosen unit; false: cancelled.
bool RunScaleBarLengthDialog(wxWindow* parent, double& metres);

// The text editor of text shapes and the length question of new scale bars.
void InstallShapeEditDialogs();
