#pragma once
// Layer commands that ask the user something through the window side: the
// new name of a shape. UI thread only.
#include <functional>
#include <string>

class Shape;

// Longest shape name a rename keeps.
inline constexpr size_t kShapeRenameMax = 62;

// Asks a name, starting from `name`; false when the user cancelled. The
// window side installs the name dialog.
using ShapeNameAskFn = std::function<bool(std::u16string& name)>;
void SetShapeNameAsker(ShapeNameAskFn ask);

// The text cut to at most `max` UTF-16 units; a surrogate pair that would
// be split is left out whole.
std::u16string CutWideText(std::u16string text, size_t max);

// Asks the shape's new name; a changed one (cut to 62 characters) becomes
// its name, code 16 is sent and the shape is redrawn. True when it changed.
bool RenameShape(Shape* shape);
