#pragma once
// Counting what a histogram control drew: its Draw run into a bitmap, and
// the pixels of one colour inside an area of the picture.
#include <wx/bitmap.h>
#include <wx/dcmemory.h>
#include <wx/image.h>

namespace cxtest {

template <class Control>
wxImage DrawToImage(Control& control, const wxSize& size) {
  wxBitmap bitmap(size);
  {
    wxMemoryDC dc(bitmap);
    dc.SetBackground(*wxWHITE_BRUSH);
    dc.Clear();
    control.Draw(dc, size);
  }
  return bitmap.ConvertToImage();
}

// `area` empty: the whole picture.
inline int CountColour(const wxImage& image, const wxColour& colour, wxRect area = wxRect()) {
  if (area.IsEmpty()) area = wxRect(image.GetSize());
  int count = 0;
  for (int y = area.y; y <= area.GetBottom(); ++y)
    for (int x = area.x; x <= area.GetRight(); ++x)
      if (image.GetRed(x, y) == colour.Red() && image.GetGreen(x, y) == colour.Green() &&
          image.GetBlue(x, y) == colour.Blue())
        ++count;
  return count;
}

}  // namespace cxtest
