#include "app/controls/picture_data.h"

#include <wx/image.h>
#include <wx/imagpng.h>
#include <wx/mstream.h>

#include <cstdlib>
#include <cstring>
#include <new>

namespace {

constexpr uint64_t kFileHeader = sizeof(BITMAPFILEHEADER);

wxDataFormat BmpFormat() { return wxDataFormat("image/bmp"); }
// The toolkit's bitmap format: "image/png" here.
wxDataFormat PngFormat() { return wxDataFormat(wxDF_BITMAP); }

// A BMP file's 14-byte header for a block of `size` bytes.
BITMAPFILEHEADER FileHeaderOf(const void* dib, uint64_t size) {
  BITMAPFILEHEADER fh{};
  fh.bfType = 0x4D42;  // "BM"
  fh.bfSize = static_cast<DWORD>(kFileHeader + size);
  fh.bfOffBits = static_cast<DWORD>(kFileHeader + DibPixelOffset(dib));
  return fh;
}

// The picture of a packed DIB (which may start at any address) as the
// toolkit's image: 24-bit pictures directly, 48-bit ones by the high bytes of
// their samples, the others through the BMP reader. Not OK when the block
// cannot be read.
wxImage ImageOfDib(const void* dib, uint64_t size) {
  if (!dib || size < sizeof(BITMAPINFOHEADER)) return wxImage();
  const BITMAPINFOHEADER h = ReadDibHeader(dib, size_t(size));
  const int w = h.biWidth;
  const int ht = h.biHeight < 0 ? -h.biHeight : h.biHeight;
  const uint8_t* bits = static_cast<const uint8_t*>(dib) + DibPixelOffset(dib);
  if ((h.biBitCount == 24 || h.biBitCount == 48) && h.biCompression == BI_RGB && w > 0 && ht > 0) {
    const uint64_t stride = DibStride(w, h.biBitCount);
    if (DibPixelOffset(dib) + stride * uint64_t(ht) > size) return wxImage();
    wxImage img(w, ht, false);
    if (!img.IsOk()) return img;
    unsigned char* rgb = img.GetData();
    for (int y = 0; y < ht; ++y) {
      const int srcRow = h.biHeight < 0 ? y : ht - 1 - y;
      const uint8_t* row = bits + uint64_t(srcRow) * stride;
      if (h.biBitCount == 24) {
        for (int x = 0; x < w; ++x, rgb += 3, row += 3) {
          rgb[0] = row[2];
          rgb[1] = row[1];
          rgb[2] = row[0];
        }
      } else {
        // 16-bit samples, little-endian: the high byte of each.
        for (int x = 0; x < w; ++x, rgb += 3, row += 6) {
          rgb[0] = row[5];
          rgb[1] = row[3];
          rgb[2] = row[1];
        }
      }
    }
    return img;
  }
  // The reader takes a whole file: header, then the block.
  std::vector<uint8_t> file(kFileHeader + size);
  const BITMAPFILEHEADER fh = FileHeaderOf(dib, size);
  std::memcpy(file.data(), &fh, kFileHeader);
  std::memcpy(file.data() + kFileHeader, dib, size_t(size));
  wxMemoryInputStream in(file.data(), file.size());
  wxImage img;
  img.LoadFile(in, wxBITMAP_TYPE_BMP);
  return img;
}

}  // namespace

std::unique_ptr<PictureDataObject> PictureDataObject::Adopt(PackedDib* dib) {
  const uint64_t size = dib ? DibBlockSize(dib) : 0;
  if (!dib || size == 0 || size > UINT32_MAX - kFileHeader || !ValidateDib(dib, size_t(size))) {
    std::free(dib);
    return nullptr;
  }
  std::shared_ptr<const uint8_t> block(reinterpret_cast<const uint8_t*>(dib),
                                       [](const uint8_t* p) { std::free(const_cast<uint8_t*>(p)); });
  return std::unique_ptr<PictureDataObject>(new PictureDataObject(std::move(block), size));
}

std::unique_ptr<PictureDataObject> PictureDataObject::Copy(const void* dib, uint64_t size) {
  if (!dib || size == 0 || size > UINT32_MAX - kFileHeader || !ValidateDib(dib, size_t(size))) return nullptr;
  auto* copy = static_cast<uint8_t*>(std::malloc(size_t(size)));
  if (!copy) return nullptr;
  std::memcpy(copy, dib, size_t(size));
  std::shared_ptr<const uint8_t> block(copy, [](const uint8_t* p) { std::free(const_cast<uint8_t*>(p)); });
  return std::unique_ptr<PictureDataObject>(new PictureDataObject(std::move(block), size));
}

wxDataFormat PictureDataObject::GetPreferredFormat(Direction) const { return BmpFormat(); }

size_t PictureDataObject::GetFormatCount(Direction dir) const { return dir == Get ? 2 : 0; }

void PictureDataObject::GetAllFormats(wxDataFormat* formats, Direction dir) const {
  if (dir != Get) return;
  formats[0] = BmpFormat();
  formats[1] = PngFormat();
}

size_t PictureDataObject::GetDataSize(const wxDataFormat& format) const {
  if (format == BmpFormat()) return size_t(kFileHeader + size_);
  if (format == PngFormat()) return Png().size();
  return 0;
}

bool PictureDataObject::GetDataHere(const wxDataFormat& format, void* buf) const {
  if (!buf) return false;
  auto* out = static_cast<uint8_t*>(buf);
  if (format == BmpFormat()) {
    const BITMAPFILEHEADER fh = FileHeaderOf(block_.get(), size_);
    std::memcpy(out, &fh, kFileHeader);
    std::memcpy(out + kFileHeader, block_.get(), size_t(size_));
    return true;
  }
  if (format == PngFormat()) {
    const std::vector<uint8_t>& png = Png();
    if (png.empty()) return false;
    std::memcpy(out, png.data(), png.size());
    return true;
  }
  return false;
}

const std::vector<uint8_t>& PictureDataObject::Png() const {
  if (pngMade_) return png_;
  pngMade_ = true;
  wxImage image = ImageOfDib(block_.get(), size_);
  if (!image.IsOk()) return png_;
  if (!wxImage::FindHandler(wxBITMAP_TYPE_PNG)) wxImage::AddHandler(new wxPNGHandler);
  // The receiver is waiting on this thread: plain colour rows (no search for
  // a palette over every pixel) and the quickest compression.
  image.SetOption(wxIMAGE_OPTION_PNG_FORMAT, wxPNG_TYPE_COLOUR);
  image.SetOption(wxIMAGE_OPTION_PNG_COMPRESSION_LEVEL, 1);
  wxMemoryOutputStream out;
  if (!image.SaveFile(out, wxBITMAP_TYPE_PNG)) return png_;
  try {
    png_.resize(out.GetSize());
  } catch (const std::bad_alloc&) {
    png_.clear();
    return png_;
  }
  out.CopyTo(png_.data(), png_.size());
  return png_;
}
