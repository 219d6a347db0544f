#pragma once
// A picture handed to other programs through the clipboard or a drag: a
// packed DIB offered as a BMP file ("image/bmp") and as PNG (the toolkit's
// bitmap format). Making one costs at most a copy of the block; the formats
// are written only when a program asks for them, and the PNG is kept once
// made, because the toolkit asks for the size and then for the bytes. UI
// thread only (the toolkit serves clipboard and drag requests there).
#include <wx/dataobj.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/win/dib.h"

class PictureDataObject : public wxDataObject {
 public:
  // Takes over a malloc'd packed DIB (freed with free()); null, and the block
  // freed, when it is not a valid DIB.
  static std::unique_ptr<PictureDataObject> Adopt(PackedDib* dib);
  // Copies a packed DIB of `size` bytes that may start at any address; null
  // when it is not a valid DIB or memory runs out.
  static std::unique_ptr<PictureDataObject> Copy(const void* dib, uint64_t size);

  // The BMP format first: it carries every picture of the program as it is.
  wxDataFormat GetPreferredFormat(Direction dir = Get) const override;
  size_t GetFormatCount(Direction dir = Get) const override;
  void GetAllFormats(wxDataFormat* formats, Direction dir = Get) const override;
  size_t GetDataSize(const wxDataFormat& format) const override;
  bool GetDataHere(const wxDataFormat& format, void* buf) const override;
  // Nothing is received into a picture handed over.
  bool SetData(const wxDataFormat&, size_t, const void*) override { return false; }

 private:
  PictureDataObject(std::shared_ptr<const uint8_t> block, uint64_t size) : block_(std::move(block)), size_(size) {}
  // The PNG bytes, encoded on the first request; empty when encoding failed.
  const std::vector<uint8_t>& Png() const;

  // The picture as taken, never changed afterwards (shared, so handing it on
  // costs no copy).
  std::shared_ptr<const uint8_t> block_;
  uint64_t size_ = 0;
  mutable std::vector<uint8_t> png_;
  mutable bool pngMade_ = false;
};
