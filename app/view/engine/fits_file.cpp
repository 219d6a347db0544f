#include "app/view/engine/fits_file.h"

// Our Windows types already declare LONGLONG (a 64-bit integer, as
// CFITSIO's); CFITSIO must not declare it a second time.
#define LONGLONG_TYPE
#include <fitsio.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <system_error>
#include <vector>

#include "platform/paths/paths.h"

namespace {

struct Capture {
  double exposure;
  const std::string& instrument;
  float px, py;
  int32_t binning;
};

// Moves to the first image HDU that holds data, as opening an image does;
// a table before it fails.
bool MoveToFirstImage(fitsfile* f, int* status) {
  for (;;) {
    int type = 0, naxis = 0;
    if (fits_get_hdu_type(f, &type, status) || type != IMAGE_HDU) return false;
    if (fits_get_img_dim(f, &naxis, status)) return false;
    if (naxis > 0) return true;
    if (fits_movrel_hdu(f, 1, nullptr, status)) return false;
  }
}

template <class T>
bool ReadSamples(fitsfile* f, int datatype, uint64_t count, std::vector<T>& out, int* status) {
  try {
    out.resize(size_t(count));
  } catch (const std::bad_alloc&) {
    return false;
  }
  LONGLONG first[3] = {1, 1, 1};
  int anynul = 0;
  fits_read_pixll(f, datatype, first, LONGLONG(count), nullptr, out.data(), &anynul, status);
  return *status == 0;
}

std::string AsciiText(const std::string& text) {
  std::string out = text;
  for (char& c : out)
    if (uint8_t(c) < 0x20 || uint8_t(c) > 0x7E) c = '?';
  return out;
}

// Our files hold the top row of the picture first, but a FITS reader takes
// the first row as the bottom unless told otherwise: say so in the header.
void WriteRowOrder(fitsfile* f, int* status) {
  fits_update_key_str(f, "ROWORDER", "TOP-DOWN", "First row is the top of the picture", status);
}

// Whether the file says its first row is the bottom of the picture. Files
// without the keyword (ours from before it, and most others) are read top
// row first, as they always were.
bool StoredBottomUp(fitsfile* f) {
  char value[FLEN_VALUE] = "";
  int status = 0;
  if (fits_read_key_str(f, "ROWORDER", value, nullptr, &status)) return false;
  return std::strcmp(value, "BOTTOM-UP") == 0;
}

void WriteCaptureKeys(fitsfile* f, const Capture& c, int* status) {
  if (c.exposure > 0) {
    fits_update_key_dbl(f, "EXPOSURE", c.exposure, -15, "Exposure time in seconds", status);
    fits_update_key_dbl(f, "EXPTIME", c.exposure, -15, "Exposure time in seconds", status);
  }
  if (c.px > 0 && c.py > 0) {
    float px = c.px, py = c.py;
    fits_update_key(f, TFLOAT, "XPIXSZ", &px, "Pixel Width in microns", status);
    fits_update_key(f, TFLOAT, "YPIXSZ", &py, "Pixel Width in microns", status);
  }
  if (c.binning > 0) {
    unsigned int bin = unsigned(c.binning);
    fits_update_key(f, TUINT, "XBINNING", &bin, "Binning level along the X-axis", status);
    fits_update_key(f, TUINT, "YBINNING", &bin, "Binning level along the Y-axis", status);
  }
  if (!c.instrument.empty()) {
    const std::string text = AsciiText(c.instrument);
    fits_update_key_str(f, "INSTRUME", text.c_str(), "Camera Model", status);
  }
}

// Creates the temporary file, lets `fill` write into it, closes it and puts
// it in place of the target. Any failure removes the temporary file and
// leaves the target as it was.
template <class Fill>
HRESULT WriteThroughTempFile(const std::filesystem::path& path, Fill fill) {
  const std::filesystem::path temp = paths::MakeTempPathBeside(path);
  fitsfile* f = nullptr;
  int status = 0;
  if (fits_create_diskfile(&f, temp.c_str(), &status)) {
    paths::DiscardTempFile(temp);
    return status;
  }
  fill(f, &status);
  int closeStatus = 0;
  fits_close_file(f, &closeStatus);
  if (status == 0) status = closeStatus;
  if (status != 0) {
    paths::DiscardTempFile(temp);
    return status;
  }
  if (!paths::CommitTempFile(temp, path)) return FILE_NOT_CREATED;
  return 0;
}

}  // namespace

PackedDib* ReadFitsImage(const std::filesystem::path& path) {
  std::error_code ec;
  const uint64_t fileSize = std::filesystem::file_size(path, ec);
  if (ec) return nullptr;
  fitsfile* f = nullptr;
  int status = 0;
  if (fits_open_diskfile(&f, path.c_str(), READONLY, &status)) return nullptr;
  PackedDib* dib = nullptr;
  int naxis = 0, bitpix = 0;
  LONGLONG axes[3] = {0, 0, 1};
  if (MoveToFirstImage(f, &status) && !fits_get_img_dim(f, &naxis, &status) && (naxis == 2 || naxis == 3) &&
      !fits_get_img_sizell(f, 3, axes, &status) && !fits_get_img_type(f, &bitpix, &status)) {
    const LONGLONG w = axes[0], h = axes[1];
    const LONGLONG planes = naxis == 3 ? axes[2] : 1;
    const int bytes = bitpix == BYTE_IMG ? 1 : bitpix == SHORT_IMG ? 2 : bitpix == LONG_IMG ? 4 : 0;
    // Nothing is allocated for data the file cannot hold.
    const bool sane = w > 0 && h > 0 && w <= INT32_MAX && h <= INT32_MAX &&
                      uint64_t(w) * uint64_t(h) <= kMaxDibPixels && (naxis == 2 || planes == 3) && bytes > 0 &&
                      uint64_t(w) * uint64_t(h) * uint64_t(planes) * uint64_t(bytes) <= fileSize;
    if (sane) {
      const bool bottomUp = StoredBottomUp(f);
      const uint64_t count = uint64_t(w) * uint64_t(h) * uint64_t(planes);
      const uint64_t plane = uint64_t(w) * uint64_t(h);
      // Each sample to one byte: its high-order byte.
      std::vector<uint8_t> samples;
      bool ok = false;
      if (bytes == 1) {
        ok = ReadSamples(f, TBYTE, count, samples, &status);
      } else if (bytes == 2) {
        std::vector<uint16_t> v;
        ok = ReadSamples(f, TUSHORT, count, v, &status);
        if (ok) {
          samples.resize(v.size());
          std::transform(v.begin(), v.end(), samples.begin(), [](uint16_t s) { return uint8_t(s >> 8); });
        }
      } else {
        std::vector<unsigned int> v;
        ok = ReadSamples(f, TUINT, count, v, &status);
        if (ok) {
          samples.resize(v.size());
          std::transform(v.begin(), v.end(), samples.begin(), [](unsigned int s) { return uint8_t(s >> 24); });
        }
      }
      if (ok) dib = CreateDib(int32_t(w), int32_t(h), 24);
      if (dib) {
        const uint64_t stride = DibStride(w, 24);
        for (LONGLONG y = 0; y < h; ++y) {
          // The first FITS row is the top of the picture (the last stored
          // row), or in a bottom-up file the bottom (the first stored row).
          uint8_t* d = DibBits(dib) + uint64_t(bottomUp ? y : h - 1 - y) * stride;
          const uint64_t row = uint64_t(y) * uint64_t(w);
          for (LONGLONG x = 0; x < w; ++x) {
            if (planes == 1) {
              d[3 * x] = d[3 * x + 1] = d[3 * x + 2] = samples[row + x];
            } else {
              d[3 * x + 2] = samples[row + x];
              d[3 * x + 1] = samples[plane + row + x];
              d[3 * x + 0] = samples[2 * plane + row + x];
            }
          }
        }
      }
    }
  }
  int closeStatus = 0;
  fits_close_file(f, &closeStatus);
  return dib;
}

HRESULT WriteFitsImage(const std::filesystem::path& path, const PackedDib* image, double exposure,
                       const std::string& instrument, float pixelSizeX, float pixelSizeY, int32_t binning) {
  if (!image || (image->biBitCount != 24 && image->biBitCount != 48)) return E_NOTIMPL;
  if (image->biSize != 40 || image->biWidth <= 0 || image->biHeight <= 0 ||
      uint64_t(image->biWidth) * uint64_t(image->biHeight) > kMaxDibPixels)
    return E_INVALIDARG;
  const bool deep = image->biBitCount == 48;
  const int64_t w = image->biWidth, h = image->biHeight;
  const uint64_t plane = uint64_t(w) * uint64_t(h);
  const uint64_t stride = DibStride(w, image->biBitCount);
  const uint8_t* rows = DibBits(image);
  const Capture capture{exposure, instrument, pixelSizeX, pixelSizeY, binning};
  return WriteThroughTempFile(path, [&](fitsfile* f, int* status) {
    long axes[3] = {long(w), long(h), 3};
    if (fits_create_img(f, deep ? USHORT_IMG : BYTE_IMG, 3, axes, status)) return;
    try {
      if (deep) {
        std::vector<uint16_t> planes(size_t(plane * 3));
        for (int64_t j = 0; j < h; ++j) {
          const auto* s = reinterpret_cast<const uint16_t*>(rows + uint64_t(h - 1 - j) * stride);
          for (int64_t x = 0; x < w; ++x) {
            const uint64_t at = uint64_t(j) * uint64_t(w) + uint64_t(x);
            uint16_t bgr[3];
            std::memcpy(bgr, s + 3 * x, 6);
            planes[at] = bgr[2];
            planes[plane + at] = bgr[1];
            planes[2 * plane + at] = bgr[0];
          }
        }
        fits_write_img(f, TUSHORT, 1, LONGLONG(planes.size()), planes.data(), status);
      } else {
        std::vector<uint8_t> planes(size_t(plane * 3));
        for (int64_t j = 0; j < h; ++j) {
          const uint8_t* s = rows + uint64_t(h - 1 - j) * stride;
          for (int64_t x = 0; x < w; ++x) {
            const uint64_t at = uint64_t(j) * uint64_t(w) + uint64_t(x);
            planes[at] = s[3 * x + 2];
            planes[plane + at] = s[3 * x + 1];
            planes[2 * plane + at] = s[3 * x];
          }
        }
        fits_write_img(f, TBYTE, 1, LONGLONG(planes.size()), planes.data(), status);
      }
    } catch (const std::bad_alloc&) {
      *status = MEMORY_ALLOCATION;
      return;
    }
    if (*status) return;
    WriteRowOrder(f, status);
    fits_update_key_str(f, "COLORTYP", "RGB", "Color type", status);
    WriteCaptureKeys(f, capture, status);
  });
}

HRESULT WriteFitsFrame(const std::filesystem::path& path, const BITMAPINFOHEADER* frame, double exposure,
                       const std::string& instrument, float pixelSizeX, float pixelSizeY, int32_t binning) {
  if (!frame || frame->biWidth <= 0 || frame->biHeight <= 0 || frame->biBitCount == 0 || frame->biBitCount > 16 ||
      uint64_t(frame->biWidth) * uint64_t(frame->biHeight) > kMaxDibPixels)
    return E_INVALIDARG;
  const bool wide = frame->biBitCount > 8;
  const int64_t w = frame->biWidth, h = frame->biHeight;
  const uint64_t count = uint64_t(w) * uint64_t(h);
  const uint8_t* samples = reinterpret_cast<const uint8_t*>(frame) + 40;
  // The pattern as FITS readers take it: row by row from the first row
  // written, which is the top of the picture.
  char cell[4];
  const bool bayer = BayerCellFromTop(frame->biCompression, h, cell);
  const std::string pattern = bayer ? std::string(cell, 4) : std::string();
  const Capture capture{exposure, instrument, pixelSizeX, pixelSizeY, binning};
  return WriteThroughTempFile(path, [&](fitsfile* f, int* status) {
    long axes[2] = {long(w), long(h)};
    if (fits_create_img(f, wide ? USHORT_IMG : BYTE_IMG, 2, axes, status)) return;
    // The stored rows are bottom-up: the file gets the top row first. The
    // samples follow a 40-byte header; 16-bit storage keeps them aligned.
    const uint64_t rowBytes = uint64_t(w) * (wide ? 2 : 1);
    std::vector<uint16_t> rows;
    try {
      rows.resize(size_t((rowBytes * uint64_t(h) + 1) / 2));
    } catch (const std::bad_alloc&) {
      *status = MEMORY_ALLOCATION;
      return;
    }
    auto* out = reinterpret_cast<uint8_t*>(rows.data());
    for (int64_t y = 0; y < h; ++y)
      std::memcpy(out + uint64_t(y) * rowBytes, samples + uint64_t(h - 1 - y) * rowBytes, size_t(rowBytes));
    fits_write_img(f, wide ? TUSHORT : TBYTE, 1, LONGLONG(count), rows.data(), status);
    if (*status) return;
    WriteRowOrder(f, status);
    WriteCaptureKeys(f, capture, status);
    if (bayer) fits_update_key_str(f, "COLORTYP", pattern.c_str(), "Bayer mosaic", status);
  });
}
