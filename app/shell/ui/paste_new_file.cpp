#include "app/shell/ui/paste_new_file.h"

#include <wx/clipbrd.h>
#include <wx/dataobj.h>
#include <wx/imagpng.h>

#include <cstdlib>
#include <cstring>

#include "app/shell/engine/clipboard_dib.h"
#include "app/shell/ui/scope_app.h"
#include "platform/win/dib.h"

namespace {

// Opens the clipboard for the length of one read.
class ClipboardLock {
 public:
  ClipboardLock() : open_(wxTheClipboard->Open()) {}
  ~ClipboardLock() {
    if (open_) wxTheClipboard->Close();
  }
  explicit operator bool() const { return open_; }

 private:
  bool open_;
};

// The toolkit's clipboard bitmaps travel as PNG.
void EnsurePngHandler() {
  if (!wxImage::FindHandler(wxBITMAP_TYPE_PNG)) wxImage::AddHandler(new wxPNGHandler);
}

}  // namespace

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

std::vector<uint8_t> ReadClipboardDib() {
  EnsurePngHandler();
  ClipboardLock lock;
  if (!lock) return {};
  const wxDataFormat dibFormat(kClipboardDibFormat);
  if (wxTheClipboard->IsSupported(dibFormat)) {
    wxCustomDataObject data(dibFormat);
    if (wxTheClipboard->GetData(data) && data.GetSize() > 0) {
      size_t size = data.GetSize();
      const void* block = ClipboardDibBlock(data.GetData(), &size);
      if (block) {
        const auto* p = static_cast<const uint8_t*>(block);
        return std::vector<uint8_t>(p, p + size);
      }
    }
  }
  if (wxTheClipboard->IsSupported(wxDataFormat(wxDF_BITMAP))) {
    wxBitmapDataObject data;
    if (wxTheClipboard->GetData(data) && data.GetBitmap().IsOk())
      return DibBlockFromImage(data.GetBitmap().ConvertToImage());
  }
  return {};
}

bool PasteAsNewFile() {
  const std::vector<uint8_t> block = ReadClipboardDib();
  if (block.empty()) return false;
  PackedDib* dib = PrepareClipboardDib(block.data(), block.size());
  if (!dib) return false;
  void* view = OpenDibAsDocument(dib);
  std::free(dib);
  return view != nullptr;
}
