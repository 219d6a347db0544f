#pragma once
// The small modal dialogs that edit the one value of a shape the mouse does
// not draw: the text of a text shape, the length of a scale bar in a
// length unit or in pixels, and a shape's name. InstallShapeEditDialogs
// makes the layer library use them. UI thread only.
#include <wx/window.h>

#include <cstdint>
#include <string>

// False: cancelled; the text is left as it was.
bool RunTextDialog(wxWindow* parent, std::u16string& text);
// 10..10000 pixels; false: cancelled.
bool RunScaleBarPixelsDialog(wxWindow* parent, int32_t& pixels);
// A length in metres typed in a chosen unit; false: cancelled.
bool RunScaleBarLengthDialog(wxWindow* parent, double& metres);

// The name of a shape (at most 62 characters); false: cancelled.
bool RunShapeNameDialog(wxWindow* parent, std::u16string& name);
// Edits the length of a scale bar in its own dialog (a length in metres or
// in pixels); true when OK changed it (code 13 sent).
class ScalebarShape;
bool EditScaleBar(ScalebarShape& bar);

// The text editor of text shapes, the length of scale bars (new and
// existing) and the name of shapes.
void InstallShapeEditDialogs();
