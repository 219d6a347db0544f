#pragma once
// The document tabs of the dark style: each tab is drawn from a tab image
// (two 57 x 24 frames, normal above active) stretched to the tab's size in
// nine parts: the corners (5 pixels left, 5 top, 5 right, 2 bottom) keep
// their size, the edges stretch along one axis and the middle along both.
#include <wx/aui/tabart.h>
#include <wx/bitmap.h>
#include <wx/image.h>

#include <array>
#include <map>
#include <tuple>

inline constexpr int kTabImageWidth = 57;
inline constexpr int kTabImageHeight = 24;

struct TabImageCorners {
  int left, top, right, bottom;
};
inline constexpr TabImageCorners kTabImageCorners{5, 5, 5, 2};

// One of the nine parts: where it comes from in the frame and where it goes.
struct NineSliceCell {
  wxRect source;
  wxRect target;
};
// The nine parts for a frame of `source` size drawn into `target`, row by
// row; a target narrower or lower than the fixed corners shrinks the corners
// (the edges and middle get no space then).
std::array<NineSliceCell, 9> NineSlice(const wxSize& source, const TabImageCorners& corners, const wxRect& target);

// The tab image: frame 0 (normal) on top, frame 1 (active) below, with
// transparent rounded top corners.
const wxImage& DarkTabImage();
// The colour in the middle of a frame, what a tab's inside shows.
wxColour DarkTabFill(bool active);

class CBlackTabArt : public wxAuiGenericTabArt {
 public:
  CBlackTabArt();
  wxAuiTabArt* Clone() override;
  void DrawBackground(wxDC& dc, wxWindow* wnd, const wxRect& rect) override;
  void DrawTab(wxDC& dc, wxWindow* wnd, const wxAuiNotebookPage& page, const wxRect& inRect, int closeButtonState,
               wxRect* outTabRect, wxRect* outButtonRect, int* xExtent) override;

 private:
  const wxBitmap& TabBitmap(bool active, const wxSize& size);
  std::map<std::tuple<bool, int, int>, wxBitmap> cache_;
};
