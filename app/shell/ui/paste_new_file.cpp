/*
 * Turns the clipboard's picture into a DIB block and opens it as a new document. ReadClipboardDib
 * prefers the DIB format and falls back to the toolkit's bitmap; PasteAsNewFile passes the block
 * through PrepareClipboardDib before a window gets it.
 */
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

// Asks only for the formats on offer, so reading may still yield nothing.
bool ClipboardHasPicture() {
  return wxTheClipboard->IsSupported(wxDataFormat(kClipboardDibFormat)) ||
         wxTheClipboard->IsSupported(wxDataFormat(wxDF_BITMAP));
}

std::vector<uint8_t> DibBlockFromImage(const wxImage& image) {
  if (!image.IsOk()) return {};
  return DibBlockFromRgb(image.GetData(), image.GetWidth(), image.GetHeight());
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
      // size goes in as the length of the whole data and is read again afterwards as the length of
      // the block.
      const void* block = ClipboardDibBlock(data.GetData(), &size);
      if (block) {
        const auto* p = static_cast<const uint8_t*>(block);
        // Copied out because data ends with this scope.
        return std::vector<uint8_t>(p, p + size);
      }
    }
  }
  // Also reached when a DIB was offered but gave no usable block.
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
  // The DIB is freed here whether or not a view was opened.
  std::free(dib);
  return view != nullptr;
}
