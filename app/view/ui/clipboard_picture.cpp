#include "app/view/ui/clipboard_picture.h"

#include <wx/clipbrd.h>
#include <wx/dataobj.h>

#include <cstring>

#include "platform/win/dib.h"

bool ClipboardHasPicture() {
  return wxTheClipboard->IsSupported(wxDataFormat(kClipboardDibFormat)) ||
         wxTheClipboard->IsSupported(wxDataFormat(wxDF_BITMAP));
}

std::vector<uint8_t> DibBlockFromImage(const wxImage& image) {
  if (!image.IsOk() || image.GetWidth() <= 0 || image.GetHeight() <= 0) return {};
  const int w = image.GetWidth(), h = image.GetHeight();
  const uint64_t stride = DibStride(w, 24);
  std::vector<uint8_t> block(sizeof(BITMAPINFOHEADER) + stride * static_cast<uint64_t>(h));
  BITMAPINFOHEADER header{};
  header.biSize = sizeof header;
  header.biWidth = w;
  header.biHeight = h;
  header.biPlanes = 1;
  header.biBitCount = 24;
  header.biCompression = BI_RGB;
  header.biSizeImage = static_cast<DWORD>(stride * h);
  std::memcpy(block.data(), &header, sizeof header);
  const unsigned char* rgb = image.GetData();
  for (int y = 0; y < h; ++y) {
    // Bottom row first.
    uint8_t* row = block.data() + sizeof header + stride * static_cast<uint64_t>(h - 1 - y);
    for (int x = 0; x < w; ++x) {
      const unsigned char* p = rgb + (static_cast<size_t>(y) * w + x) * 3;
      row[x * 3 + 0] = p[2];
      row[x * 3 + 1] = p[1];
      row[x * 3 + 2] = p[0];
    }
  }
  return block;
}
