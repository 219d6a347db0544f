/*
 * Asks the clipboard about two formats, the DIB one first, and hands an image's RGB bytes to
 * DibBlockFromRgb; nothing is kept between calls.
 */
#include "app/view/ui/clipboard_picture.h"

#include <wx/clipbrd.h>
#include <wx/dataobj.h>

#include <cstring>

#include "app/view/engine/clipboard_dib.h"
#include "platform/win/dib.h"

bool ClipboardHasPicture() {
  return wxTheClipboard->IsSupported(wxDataFormat(kClipboardDibFormat)) ||
         wxTheClipboard->IsSupported(wxDataFormat(wxDF_BITMAP));
}

std::vector<uint8_t> DibBlockFromImage(const wxImage& image) {
  if (!image.IsOk()) return {};
  return DibBlockFromRgb(image.GetData(), image.GetWidth(), image.GetHeight());
}
