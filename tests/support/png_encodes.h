#pragma once
// Counts the PNG encodings of the process while it lives: the toolkit's PNG
// handler is replaced by one that counts its saves (the toolkit's bitmap
// data object and the program's own pictures both encode through it), and
// the plain handler is put back afterwards. Also reads a picture handed to
// the clipboard back in one of its formats, as another program would ask.
#include <wx/clipbrd.h>
#include <wx/dataobj.h>
#include <wx/image.h>
#include <wx/imagpng.h>
#include <wx/mstream.h>

#include <cstdint>
#include <vector>

namespace cxtest {

class PngEncodeCounter {
 public:
  PngEncodeCounter() {
    if (wxImageHandler* old = wxImage::FindHandler(wxBITMAP_TYPE_PNG)) wxImage::RemoveHandler(old->GetName());
    wxImage::AddHandler(new Counting(&count_));
  }
  ~PngEncodeCounter() {
    if (wxImageHandler* mine = wxImage::FindHandler(wxBITMAP_TYPE_PNG)) wxImage::RemoveHandler(mine->GetName());
    wxImage::AddHandler(new wxPNGHandler);
  }
  PngEncodeCounter(const PngEncodeCounter&) = delete;
  PngEncodeCounter& operator=(const PngEncodeCounter&) = delete;

  int Count() const { return count_; }

 private:
  class Counting : public wxPNGHandler {
   public:
    explicit Counting(int* count) : count_(count) {}
    bool SaveFile(wxImage* image, wxOutputStream& stream, bool verbose) override {
      ++*count_;
      return wxPNGHandler::SaveFile(image, stream, verbose);
    }

   private:
    int* count_;
  };
  int count_ = 0;
};

// The clipboard's bytes in `format`, asked for as another program asks
// (empty when it is not offered).
inline std::vector<uint8_t> ClipboardBytes(const wxDataFormat& format) {
  wxClipboardLocker lock;
  if (!lock || !wxTheClipboard->IsSupported(format)) return {};
  wxCustomDataObject data(format);
  if (!wxTheClipboard->GetData(data)) return {};
  const auto* p = static_cast<const uint8_t*>(data.GetData());
  return std::vector<uint8_t>(p, p + data.GetSize());
}

// The bytes a data object gives for `format`, asked for the way the toolkit
// asks (size, then data); empty when it gives none.
inline std::vector<uint8_t> DataObjectBytes(const wxDataObject& data, const wxDataFormat& format) {
  if (!data.IsSupported(format)) return {};
  std::vector<uint8_t> bytes(data.GetDataSize(format));
  if (bytes.empty() || !data.GetDataHere(format, bytes.data())) return {};
  return bytes;
}

// A PNG's picture (not OK when the bytes are not one).
inline wxImage DecodePng(const std::vector<uint8_t>& bytes) {
  wxImage image;
  if (bytes.empty()) return image;
  wxMemoryInputStream in(bytes.data(), bytes.size());
  image.LoadFile(in, wxBITMAP_TYPE_PNG);
  return image;
}

}  // namespace cxtest
