#include "app/view/ui/view_cursors.h"

#include <wx/image.h>

#include <map>

#include "app/layers/engine/drawing_tools.h"
#include "app/layers/engine/shape.h"
#include "app/view/engine/view_mouse.h"

namespace {

// Our own 16 x 16 images: '#' black, '.' white, ' ' transparent.
// An arrow whose tip carries a small four-way cross: moving a shape.
const char* const kMoveShape[] = {
    "16 16 3 1", "  c None", ". c #FFFFFF", "# c #000000",
    "#               ", "##              ", "#.#             ", "#..#            ",
    "#...#           ", "#....#          ", "#.....#         ", "#..####    #    ",
    "#.#       ###   ", "##       # # #  ", "#       ####### ", "         # # #  ",
    "          ###   ", "           #    ", "                ", "                "};
// Nothing at all: the placing cursor that hides itself.
const char* const kEmpty[] = {
    "16 16 1 1", "  c None",
    "                ", "                ", "                ", "                ",
    "                ", "                ", "                ", "                ",
    "                ", "                ", "                ", "                ",
    "                ", "                ", "                ", "                "};
// A thin cross with a gap and a centre dot: placing points exactly.
const char* const kPointMark[] = {
    "16 16 3 1", "  c None", ". c #FFFFFF", "# c #000000",
    "       .#.      ", "       .#.      ", "       .#.      ", "       .#.      ",
    "       .#.      ", "                ", "....   .#.  ....", "######.###.#####",
    "....   .#.  ....", "                ", "       .#.      ", "       .#.      ",
    "       .#.      ", "       .#.      ", "       .#.      ", "                "};
// An arrow beside a small text box: moving a label.
const char* const kMoveLabel[] = {
    "16 16 3 1", "  c None", ". c #FFFFFF", "# c #000000",
    "#               ", "##              ", "#.#             ", "#..#            ",
    "#...#           ", "#....#          ", "#.....#         ", "#..####         ",
    "#.#    #########", "##     #.......#", "#      #.##.##.#", "       #.......#",
    "       #.#.##..#", "       #.......#", "       #########", "                "};

// A pencil from the top-right corner down to its point at the bottom-left:
// drawing the line that cuts merged objects apart.
const char* const kSplitPen[] = {
    "16 16 3 1", "  c None", ". c #FFFFFF", "# c #000000",
    "             #  ", "            #.# ", "           #...#", "          #...# ",
    "         #...#  ", "        #...#   ", "       #...#    ", "      #...#     ",
    "     #...#      ", "    #...#       ", "   #...#        ", "  #...#         ",
    "  #..#          ", " #.##           ", " ##             ", "#               "};
// A dropper with its bulb at the top-right and its point at the
// bottom-left: sampling a colour off the picture.
const char* const kEyedropper[] = {
    "16 16 3 1", "  c None", ". c #FFFFFF", "# c #000000",
    "            ### ", "           #...#", "         # #...#", "        #.#...# ",
    "         #...#  ", "        #...#.# ", "       #...# #  ", "      #...#     ",
    "     #...#      ", "    #...#       ", "   #...#        ", "  #...#         ",
    " #...#          ", " #..#           ", "#.##            ", "##              "};

wxCursor MakeCursor(const char* const* xpm, int hotX, int hotY) {
  wxImage image(xpm);
  image.SetOption(wxIMAGE_OPTION_CUR_HOTSPOT_X, hotX);
  image.SetOption(wxIMAGE_OPTION_CUR_HOTSPOT_Y, hotY);
  return wxCursor(image);
}

}  // namespace

const wxCursor& ViewCursor(int32_t id) {
  static std::map<int32_t, wxCursor> cache;
  auto it = cache.find(id);
  if (it != cache.end()) return it->second;
  wxCursor c;
  switch (id) {
    case kCursorCross: c = wxCursor(wxCURSOR_CROSS); break;
    case kCursorSizeNWSE: c = wxCursor(wxCURSOR_SIZENWSE); break;
    case kCursorSizeNS: c = wxCursor(wxCURSOR_SIZENS); break;
    case kCursorSizeNESW: c = wxCursor(wxCURSOR_SIZENESW); break;
    case kCursorSizeWE: c = wxCursor(wxCURSOR_SIZEWE); break;
    case kCursorSizeAll: c = wxCursor(wxCURSOR_SIZING); break;
    case kCursorHandOpen: c = wxCursor(wxCURSOR_OPEN_HAND); break;
    case kCursorHandClosed: c = wxCursor(wxCURSOR_CLOSED_HAND); break;
    case kCursorMoveShape: c = MakeCursor(kMoveShape, 0, 0); break;
    case kCursorEmpty: c = MakeCursor(kEmpty, 7, 7); break;
    case kCursorPointMark: c = MakeCursor(kPointMark, 8, 7); break;
    case kCursorMoveLabel: c = MakeCursor(kMoveLabel, 0, 0); break;
    case kCursorSplitPen: c = MakeCursor(kSplitPen, 0, 15); break;
    case kCursorEyedropper: c = MakeCursor(kEyedropper, 0, 15); break;
    default: c = wxCursor(wxCURSOR_ARROW); break;
  }
  if (!c.IsOk()) c = wxCursor(wxCURSOR_ARROW);
  return cache.emplace(id, c).first->second;
}
