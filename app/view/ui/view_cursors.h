#pragma once
// The cursors of the image view and the drawing tools by their ids: the
// stock shapes of the desktop, and the program's own images for the move
// cross (194), the empty cursor (272), the point cursor (273), the label
// mover (536), the split pen (490) and the eyedropper (491). UI thread only.
#include <wx/cursor.h>

#include <cstdint>

// The cursor of an id; the arrow for an unknown one.
const wxCursor& ViewCursor(int32_t id);
