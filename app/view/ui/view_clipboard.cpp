#include "app/view/ui/view_clipboard.h"

#include <wx/clipbrd.h>
#include <wx/dataobj.h>
#include <wx/image.h>
#include <wx/imagpng.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "app/layers/engine/shape_clipboard.h"
#include "app/view/ui/clipboard_picture.h"
#include "app/view/engine/dib_utils.h"
#include "platform/lirrak/lirrak.h"
#include "platform/ui/message_box.h"

namespace {

// Opens the clipboard for the length of one operation.
class ClipboardOpen {
 public:
  ClipboardOpen() : open_(wxTheClipboard->Open()) {}
  ~ClipboardOpen() {
    if (open_) wxTheClipboard->Close();
  }
  explicit operator bool() const { return open_; }

 private:
  bool open_;
};

int32_t Rows(const PackedDib* d) { return d->biHeight < 0 ? -d->biHeight : d->biHeight; }

wxDataFormat ShapeFormat() { return wxDataFormat(kShapeClipboardFormat); }

void ReportCopyFailure(wxWindow* owner) {
  ShowMessageBox(owner, wxString::FromUTF8(lirrak_string("ids_clipboard_copyfail")), wxString(), MB_ICONERROR);
}

}  // namespace

PackedDib* CropDibRect(const PackedDib* image, int32_t left, int32_t top, int32_t width, int32_t height) {
  if (!image || image->biWidth <= 0) return nullptr;
  const uint64_t size = DibBlockSize(image);
  if (size == 0) return nullptr;
  PackedDib* full = ConvertDibTo24Bit(image, size_t(size));
  if (!full) return nullptr;
  const int32_t w = full->biWidth, h = Rows(full);
  const int32_t l = std::max(0, left), t = std::max(0, top);
  const int32_t r = std::min<int64_t>(w, int64_t(left) + width), b = std::min<int64_t>(h, int64_t(top) + height);
  if (r <= l || b <= t) {
    std::free(full);
    return nullptr;
  }
  PackedDib* out = CreateDib(r - l, b - t, 24);
  if (!out) {
    std::free(full);
    return nullptr;
  }
  out->biXPelsPerMeter = image->biXPelsPerMeter;
  out->biYPelsPerMeter = image->biYPelsPerMeter;
  const uint64_t srcStride = DibStride(w, 24), dstStride = DibStride(r - l, 24);
  const uint8_t* src = DibBits(full);
  uint8_t* dst = DibBits(out);
  // Rows are stored bottom-up: picture row y is stored row h - 1 - y.
  for (int32_t y = t; y < b; ++y)
    std::memcpy(dst + uint64_t(b - 1 - y) * dstStride, src + uint64_t(h - 1 - y) * srcStride + uint64_t(l) * 3,
                size_t(r - l) * 3);
  std::free(full);
  return out;
}

bool PdCopyToClipboard(const PackedDib* image, wxWindow* owner, int32_t left, int32_t top, int32_t width,
                       int32_t height) {
  PackedDib* part = CropDibRect(image, left, top, width, height);
  if (!part) {
    ReportCopyFailure(owner);
    return false;
  }
  std::vector<uint8_t> block = DibToGlobalMemory(part);
  const int32_t w = part->biWidth, h = Rows(part);
  wxImage picture(w, h, false);
  if (picture.IsOk()) {
    const uint64_t stride = DibStride(w, 24);
    const uint8_t* bits = DibBits(part);
    unsigned char* rgb = picture.GetData();
    for (int32_t y = 0; y < h; ++y) {
      const uint8_t* row = bits + uint64_t(h - 1 - y) * stride;
      for (int32_t x = 0; x < w; ++x, rgb += 3) {
        rgb[0] = row[x * 3 + 2];
        rgb[1] = row[x * 3 + 1];
        rgb[2] = row[x * 3 + 0];
      }
    }
  }
  std::free(part);
  if (block.empty() || !picture.IsOk()) {
    ReportCopyFailure(owner);
    return false;
  }
  // A BMP file's bytes: the 14-byte file header, then the block.
  std::vector<uint8_t> file(14 + block.size());
  const uint32_t fileSize = uint32_t(file.size());
  const uint32_t bitsAt = 14 + uint32_t(DibPixelOffset(block.data()));
  file[0] = 'B', file[1] = 'M';
  std::memcpy(&file[2], &fileSize, 4);
  std::memcpy(&file[10], &bitsAt, 4);
  std::memcpy(&file[14], block.data(), block.size());

  // The toolkit hands bitmaps to other programs as PNG.
  if (!wxImage::FindHandler(wxBITMAP_TYPE_PNG)) wxImage::AddHandler(new wxPNGHandler);
  ClipboardOpen open;
  if (!open) {
    ReportCopyFailure(owner);
    return false;
  }
  auto* both = new wxDataObjectComposite;
  auto* dib = new wxCustomDataObject(wxDataFormat(kClipboardDibFormat));
  dib->SetData(file.size(), file.data());
  both->Add(dib, true);
  both->Add(new wxBitmapDataObject(wxBitmap(picture)));
  if (!wxTheClipboard->SetData(both)) {
    ReportCopyFailure(owner);
    return false;
  }
  return true;
}

void InstallShapeClipboard() {
  ShapeClipboardPort port;
  port.put = [](const std::vector<uint8_t>& data) {
    ClipboardOpen open;
    if (!open) return false;
    auto* object = new wxCustomDataObject(ShapeFormat());
    object->SetData(data.size(), data.data());
    return wxTheClipboard->SetData(object);
  };
  port.get = [](std::vector<uint8_t>& data) {
    ClipboardOpen open;
    if (!open || !wxTheClipboard->IsSupported(ShapeFormat())) return false;
    wxCustomDataObject object(ShapeFormat());
    if (!wxTheClipboard->GetData(object) || object.GetSize() == 0) return false;
    // The length is the clipboard data's own; the reader stays inside it.
    const auto* p = static_cast<const uint8_t*>(object.GetData());
    data.assign(p, p + object.GetSize());
    return true;
  };
  port.offers = [] {
    ClipboardOpen open;
    return open && wxTheClipboard->IsSupported(ShapeFormat());
  };
  SetShapeClipboardPort(std::move(port));
}
