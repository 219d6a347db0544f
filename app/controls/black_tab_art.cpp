/*
 * Paints dark notebook tabs from a picture computed in memory: two frames are built once from
 * constant colours, and a tab's frame is cut in nine and stretched to the tab's size. DrawTab
 * measures the tab, gets its bitmap from TabBitmap, then lays the icon, caption and close button
 * over it. TabBitmap keeps results by state and size, so repainting an unchanged tab needs no new
 * scaling while its entry is cached. The strip's base line takes its colour from the active frame,
 * so the active tab appears joined to it.
 */
#include "app/controls/black_tab_art.h"

#include <wx/control.h>
#include <wx/dc.h>
#include <wx/dcmemory.h>

#include <algorithm>

#include "app/controls/theme.h"

namespace {

// The two frames' colours: the edge, the fill at the top and at the bottom.
struct FrameColours {
  wxColour edge, top, bottom;
};
// Indexed by frame number: 0 normal, 1 active.
const FrameColours kFrames[2] = {
    {wxColour(0x5A, 0x5A, 0x5A), wxColour(0x38, 0x38, 0x38), wxColour(0x2A, 0x2A, 0x2A)},
    {wxColour(0x8C, 0x8C, 0x8C), wxColour(0x5E, 0x5E, 0x5E), wxColour(0x44, 0x44, 0x44)},
};

// Linear mix of a at row 0 and b at row h - 1, rounded down. With a 56, b 42 and h 24, row 12
// gives (56 * 11 + 42 * 12) / 23 = 48. The max avoids dividing by zero when h is 1.
unsigned char Blend(unsigned char a, unsigned char b, int y, int h) {
  return static_cast<unsigned char>((a * (h - 1 - y) + b * y) / std::max(h - 1, 1));
}

wxImage MakeTabImage() {
  wxImage image(kTabImageWidth, 2 * kTabImageHeight);
  image.InitAlpha();
  for (int frame = 0; frame < 2; ++frame) {
    const FrameColours& c = kFrames[frame];
    for (int y = 0; y < kTabImageHeight; ++y) {
      for (int x = 0; x < kTabImageWidth; ++x) {
        const int iy = frame * kTabImageHeight + y;
        // Rounded top corners: the outer pixels are left out, the ring
        // inside them is the edge.
        const int dx = std::min(x, kTabImageWidth - 1 - x);
        // dx is the distance to the nearer side, so three pixels go at each top corner: dx 0 and 1
        // in row 0, dx 0 in row 1. The pixel at dx 1, row 1 then becomes edge. The bottom row gets
        // no edge of its own, leaving the tab open towards the base line.
        const bool cut = y + dx < 2;
        const bool edge = !cut && (y == 0 || dx == 0 || y + dx == 2);
        wxColour px = edge ? c.edge
                           : wxColour(Blend(c.top.Red(), c.bottom.Red(), y, kTabImageHeight),
                                      Blend(c.top.Green(), c.bottom.Green(), y, kTabImageHeight),
                                      Blend(c.top.Blue(), c.bottom.Blue(), y, kTabImageHeight));
        // The active tab carries a light line along its top.
        if (frame == 1 && !edge && !cut && y == 1) px = wxColour(0xC8, 0xC8, 0xC8);
        image.SetRGB(x, iy, px.Red(), px.Green(), px.Blue());
        image.SetAlpha(x, iy, cut ? 0 : 255);
      }
    }
  }
  return image;
}

}  // namespace

std::array<NineSliceCell, 9> NineSlice(const wxSize& source, const TabImageCorners& corners, const wxRect& target) {
  // Fixed sizes, shrunk in proportion when the target is too small.
  auto split = [](int lead, int tail, int whole) {
    if (lead + tail <= whole) return std::pair{lead, tail};
    // Corners of 5 and 2 in a height of 4 become 4 * 5 / 7 = 2 and 4 - 2 = 2. Taking the tail as
    // the remainder makes both add up to the whole despite rounding, so the middle is exactly
    // zero.
    const int l = lead + tail > 0 ? whole * lead / (lead + tail) : 0;
    return std::pair{l, whole - l};
  };
  const auto [tl, tr] = split(corners.left, corners.right, target.width);
  const auto [tt, tb] = split(corners.top, corners.bottom, target.height);
  // Source cuts keep the full corner sizes even when the target corners shrink, so a small tab
  // shows squeezed corners, not cropped ones.
  const int sx[4] = {0, corners.left, source.x - corners.right, source.x};
  const int sy[4] = {0, corners.top, source.y - corners.bottom, source.y};
  // GetRight and GetBottom name the last pixel inside the rectangle; the + 1 turns them into
  // exclusive ends.
  const int dx[4] = {target.x, target.x + tl, target.GetRight() + 1 - tr, target.GetRight() + 1};
  const int dy[4] = {target.y, target.y + tt, target.GetBottom() + 1 - tb, target.GetBottom() + 1};
  std::array<NineSliceCell, 9> cells;
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c)
      cells[r * 3 + c] = {wxRect(sx[c], sy[r], sx[c + 1] - sx[c], sy[r + 1] - sy[r]),
                          wxRect(dx[c], dy[r], dx[c + 1] - dx[c], dy[r + 1] - dy[r])};
  return cells;
}

const wxImage& DarkTabImage() {
  static const wxImage image = MakeTabImage();
  return image;
}

wxColour DarkTabFill(bool active) {
  const wxImage& image = DarkTabImage();
  // Row 12 of the chosen frame, which is row 36 of the image for the active one.
  const int y = (active ? kTabImageHeight : 0) + kTabImageHeight / 2;
  return wxColour(image.GetRed(kTabImageWidth / 2, y), image.GetGreen(kTabImageWidth / 2, y),
                  image.GetBlue(kTabImageWidth / 2, y));
}

CBlackTabArt::CBlackTabArt() {
  SetColour(ToWxColour(kDarkFrameColor));
  SetActiveColour(DarkTabFill(true));
}

wxAuiTabArt* CBlackTabArt::Clone() { return new CBlackTabArt(*this); }

void CBlackTabArt::DrawBackground(wxDC& dc, wxWindow*, const wxRect& rect) {
  dc.SetPen(*wxTRANSPARENT_PEN);
  dc.SetBrush(wxBrush(ToWxColour(kDarkFrameColor)));
  dc.DrawRectangle(rect);
  // The line the tabs stand on, in the active tab's colour.
  dc.SetBrush(wxBrush(DarkTabFill(true)));
  dc.DrawRectangle(rect.x, rect.GetBottom() - 2, rect.width, 3);
}

// The returned reference points into the cache, and a later call may clear it, so use it before
// calling again. The size must be positive in both directions.
const wxBitmap& CBlackTabArt::TabBitmap(bool active, const wxSize& size) {
  const auto key = std::make_tuple(active, size.x, size.y);
  auto it = cache_.find(key);
  if (it != cache_.end()) return it->second;
  if (cache_.size() > 64) cache_.clear();
  const wxImage frame =
      DarkTabImage().GetSubImage(wxRect(0, active ? kTabImageHeight : 0, kTabImageWidth, kTabImageHeight));
  wxImage out(size.x, size.y);
  out.InitAlpha();
  // InitAlpha makes the image opaque, so alpha is zeroed to start from a transparent picture.
  std::fill(out.GetAlpha(), out.GetAlpha() + size.x * size.y, 0);
  for (const NineSliceCell& cell :
       NineSlice(frame.GetSize(), kTabImageCorners, wxRect(0, 0, size.x, size.y))) {
    // When the corners take up the whole width or height, the edge and middle cells have no area
    // and cannot be scaled.
    if (cell.target.IsEmpty() || cell.source.IsEmpty()) continue;
    const wxImage part = frame.GetSubImage(cell.source).Scale(cell.target.width, cell.target.height);
    out.Paste(part, cell.target.x, cell.target.y);
  }
  return cache_[key] = wxBitmap(out);
}

void CBlackTabArt::DrawTab(wxDC& dc, wxWindow* wnd, const wxAuiNotebookPage& page, const wxRect& inRect,
                           int closeButtonState, wxRect* outTabRect, wxRect* outButtonRect, int* xExtent) {
  const wxSize tabSize = GetTabSize(dc, wnd, page.caption, page.bitmap, page.active, closeButtonState, xExtent);
  // The tabs stand on the bottom of the strip, 3 pixels below its top.
  const int tabHeight = inRect.height - 3;
  const wxRect tab(inRect.x, inRect.y + inRect.height - tabHeight, tabSize.x, tabHeight);
  dc.SetClippingRegion(inRect);
  // Also keeps empty sizes away from TabBitmap, for instance when the strip is no more than 3
  // pixels high.
  if (tab.width > 0 && tab.height > 0) dc.DrawBitmap(TabBitmap(page.active, tab.GetSize()), tab.GetPosition(), true);

  int textX = tab.x + wnd->FromDIP(8);
  if (page.bitmap.IsOk()) {
    const wxBitmap bmp = page.bitmap.GetBitmapFor(wnd);
    dc.DrawBitmap(bmp, textX, tab.y + (tab.height - bmp.GetScaledHeight()) / 2, true);
    textX += bmp.GetScaledWidth() + wnd->FromDIP(3);
  }
  int closeWidth = 0;
  wxBitmap closeBmp;
  if (closeButtonState != wxAUI_BUTTON_STATE_HIDDEN) {
    closeBmp = m_activeCloseBmp.GetBitmapFor(wnd);
    closeWidth = closeBmp.GetScaledWidth();
  }
  dc.SetFont(page.active ? m_selectedFont : m_normalFont);
  const wxColour text = ToWxColour(ThemeTextColor());
  dc.SetTextForeground(page.active ? text : wxColour(text.Red() * 3 / 4, text.Green() * 3 / 4, text.Blue() * 3 / 4));
  // The caption gets what is left between the icon and the close button; the max keeps a very
  // narrow tab from passing a negative width.
  const wxString caption =
      wxControl::Ellipsize(page.caption, dc, wxELLIPSIZE_END, std::max(tab.GetRight() - textX - closeWidth, 0));
  // Only the height is used, for centring; an empty caption is measured by sample letters.
  const wxSize extent = dc.GetTextExtent(caption.empty() ? wxString("Xj") : caption);
  dc.DrawText(caption, textX, tab.y + (tab.height - extent.y) / 2);

  if (closeWidth > 0) {
    wxRect button(tab.GetRight() - closeWidth - wnd->FromDIP(1), tab.y + (tab.height - closeBmp.GetScaledHeight()) / 2,
                  closeWidth, closeBmp.GetScaledHeight());
    // The shift comes before the rectangle is handed out, so outButtonRect matches the drawn
    // place. With a hidden button, outButtonRect is left untouched.
    if (closeButtonState == wxAUI_BUTTON_STATE_PRESSED) button.Offset(1, 1);
    dc.DrawBitmap(closeBmp, button.GetPosition(), true);
    if (outButtonRect) *outButtonRect = button;
  }
  if (outTabRect) *outTabRect = tab;
  dc.DestroyClippingRegion();
}
