/*
 * Looks up built-in SVG drawings by name, wraps them as scalable bitmap bundles, and renders one
 * of them at fixed sizes into an icon bundle.
 */
#include "app/controls/app_icons.h"

#include <wx/bitmap.h>
#include <wx/icon.h>

#include <string>

#include "app/resources/icons/icons.h"

wxBitmapBundle IconBundle(std::string_view name, const wxSize& size) {
  const std::string_view svg = IconSvg(name);
  if (svg.empty()) return wxBitmapBundle();
  // The parser needs a NUL-terminated copy it may change.
  std::string text(svg);
  return wxBitmapBundle::FromSVG(text.data(), size);
}

wxIconBundle ApplicationIcons() {
  wxIconBundle icons;
  const wxBitmapBundle bundle = IconBundle("corvalux");
  if (!bundle.IsOk()) return icons;
  for (int px : {16, 32, 48, 256}) {
    const wxBitmap bmp = bundle.GetBitmap(wxSize(px, px));
    // A size that fails to render is skipped, so the result can hold fewer than four icons.
    if (!bmp.IsOk()) continue;
    wxIcon icon;
    icon.CopyFromBitmap(bmp);
    icons.AddIcon(icon);
  }
  return icons;
}
