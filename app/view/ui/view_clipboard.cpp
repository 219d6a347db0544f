#include "app/view/ui/view_clipboard.h"

#include <wx/clipbrd.h>
#include <wx/dataobj.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "app/controls/picture_data.h"
#include "app/layers/engine/shape_clipboard.h"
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
  if (l == 0 && t == 0 && r == w && b == h) {
    // The whole picture: the 24-bit copy is already the block a crop would
    // make, so the picture is copied once (Copy of a large frame).
    full->biXPelsPerMeter = image->biXPelsPerMeter;
    full->biYPelsPerMeter = image->biYPelsPerMeter;
    return full;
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
  // The rectangle is copied now (the picture may change or go); its BMP and
  // PNG are written only when a program asks, so Copy of a large picture
  // keeps the window answering.
  std::unique_ptr<PictureDataObject> picture = PictureDataObject::Adopt(CropDibRect(image, left, top, width, height));
  if (!picture) {
    ReportCopyFailure(owner);
    return false;
  }
  ClipboardOpen open;
  if (!open || !wxTheClipboard->SetData(picture.release())) {
    ReportCopyFailure(owner);
    return false;
  }
  return true;
}

namespace {
std::function<void(wxDataObject&)>& DragRunner() {
  static std::function<void(wxDataObject&)> runner;
  return runner;
}
}  // namespace

std::unique_ptr<wxDataObject> PictureDragData(const PackedDib* image) {
  if (!image) return nullptr;
  return PictureDataObject::Copy(image, DibBlockSize(image));
}

void SetPictureDragRunnerForTesting(std::function<void(wxDataObject&)> runner) { DragRunner() = std::move(runner); }

const std::function<void(wxDataObject&)>& PictureDragRunner() { return DragRunner(); }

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
