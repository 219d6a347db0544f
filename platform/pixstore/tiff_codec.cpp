// TIFF through libtiff, in memory: 1/4/8-bit palette and grey, 8 and 16-bit
// RGB and grey read natively (16-bit samples give 48-bit images); everything
// else libtiff can decode (tiles, planar, YCbCr, CMYK, ...) comes through its
// RGBA reader as 24 bits. Capture data travel in the Model and DateTime tags
// and in the image description ("Exposure: <num>/<den> s").
#include <tiffio.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "platform/pixstore/codecs.h"

namespace pixstore {

namespace {

struct MemFile {
  const uint8_t* rdata = nullptr;  // reading
  std::vector<uint8_t>* wdata = nullptr;  // writing
  uint64_t size = 0;
  uint64_t pos = 0;
};

tmsize_t MemRead(thandle_t h, void* buf, tmsize_t n) {
  auto* f = static_cast<MemFile*>(h);
  if (n < 0 || f->pos >= f->size) return 0;
  const uint64_t k = std::min<uint64_t>(uint64_t(n), f->size - f->pos);
  const uint8_t* src = f->rdata ? f->rdata : f->wdata->data();
  std::memcpy(buf, src + f->pos, size_t(k));
  f->pos += k;
  return tmsize_t(k);
}

tmsize_t MemWrite(thandle_t h, void* buf, tmsize_t n) {
  auto* f = static_cast<MemFile*>(h);
  if (!f->wdata || n < 0) return -1;
  const uint64_t end = f->pos + uint64_t(n);
  std::vector<uint8_t>& v = *f->wdata;
  if (f->pos >= v.size()) {
    // Appending, as libtiff writes strip after strip: the bytes go in
    // without being zeroed first (a gap after a seek past the end still
    // reads as zeros).
    v.resize(size_t(f->pos));
    const auto* src = static_cast<const uint8_t*>(buf);
    v.insert(v.end(), src, src + n);
  } else {
    if (end > v.size()) v.resize(size_t(end));
    std::memcpy(v.data() + f->pos, buf, size_t(n));
  }
  f->pos = end;
  f->size = std::max<uint64_t>(f->size, end);
  return n;
}

toff_t MemSeek(thandle_t h, toff_t off, int whence) {
  auto* f = static_cast<MemFile*>(h);
  uint64_t base = whence == SEEK_CUR ? f->pos : whence == SEEK_END ? f->size : 0;
  const uint64_t np = base + off;
  if (np > (uint64_t(1) << 40)) return toff_t(-1);
  f->pos = np;
  return np;
}

int MemClose(thandle_t) { return 0; }
toff_t MemSize(thandle_t h) { return static_cast<MemFile*>(h)->size; }
int MemMap(thandle_t, void**, toff_t*) { return 0; }
void MemUnmap(thandle_t, void*, toff_t) {}

int KeepError(TIFF*, void* user, const char*, const char* fmt, va_list ap) {
  char buf[256];
  std::vsnprintf(buf, sizeof buf, fmt, ap);
  auto* s = static_cast<std::string*>(user);
  if (s->empty()) *s = buf;
  return 1;
}
int IgnoreWarning(TIFF*, void*, const char*, const char*, va_list) { return 1; }

struct TiffCloser {
  void operator()(TIFF* t) const { TIFFClose(t); }
};
using TiffPtr = std::unique_ptr<TIFF, TiffCloser>;

TiffPtr OpenMem(MemFile& f, const char* mode, std::string& lastError) {
  TIFFOpenOptions* o = TIFFOpenOptionsAlloc();
  TIFFOpenOptionsSetErrorHandlerExtR(o, KeepError, &lastError);
  TIFFOpenOptionsSetWarningHandlerExtR(o, IgnoreWarning, nullptr);
  TIFFOpenOptionsSetMaxSingleMemAlloc(o, tmsize_t(1) << 31);
  TIFF* t = TIFFClientOpenExt("memory", mode, &f, MemRead, MemWrite, MemSeek, MemClose, MemSize, MemMap, MemUnmap, o);
  TIFFOpenOptionsFree(o);
  return TiffPtr(t);
}

LONG ToPelsPerMeter(float res, uint16_t unit) {
  if (!(res > 0) || !std::isfinite(res)) return 0;
  double ppm = unit == RESUNIT_CENTIMETER ? res * 100.0 : unit == RESUNIT_INCH ? res / 0.0254 : 0.0;
  if (ppm > 0x7FFFFFFF) return 0;
  return LONG(std::lround(ppm));
}

PackedDib* ReadRgba(TIFF* t, uint32_t w, uint32_t h) {
  std::vector<uint32_t> px;
  try {
    px.resize(size_t(w) * h);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
  // Stop at the first strip or tile that cannot be read: going on would
  // hand out a file cut short (or damaged inside) as a whole picture with
  // black where its data are missing.
  if (!TIFFReadRGBAImageOriented(t, w, h, px.data(), ORIENTATION_BOTLEFT, 1)) return nullptr;
  PackedDib* dib = CreateDib(int32_t(w), int32_t(h), 24);
  if (!dib) return nullptr;
  const uint64_t stride = DibStride(w, 24);
  for (uint32_t y = 0; y < h; ++y) {
    uint8_t* d = DibBits(dib) + y * stride;
    for (uint32_t x = 0; x < w; ++x) {
      const uint32_t p = px[size_t(y) * w + x];
      d[3 * x] = uint8_t(TIFFGetB(p));
      d[3 * x + 1] = uint8_t(TIFFGetG(p));
      d[3 * x + 2] = uint8_t(TIFFGetR(p));
    }
  }
  return dib;
}

// Scanline reading of the layouts kept at their depth; null when the file
// is not one of them (the caller falls back to RGBA).
PackedDib* ReadNative(TIFF* t, uint32_t w, uint32_t h, bool& tried) {
  uint16_t bps = 1, spp = 1, photo = 0, planar = PLANARCONFIG_CONTIG;
  TIFFGetFieldDefaulted(t, TIFFTAG_BITSPERSAMPLE, &bps);
  TIFFGetFieldDefaulted(t, TIFFTAG_SAMPLESPERPIXEL, &spp);
  TIFFGetFieldDefaulted(t, TIFFTAG_PLANARCONFIG, &planar);
  if (!TIFFGetField(t, TIFFTAG_PHOTOMETRIC, &photo)) return nullptr;
  uint16_t orient = ORIENTATION_TOPLEFT;
  TIFFGetFieldDefaulted(t, TIFFTAG_ORIENTATION, &orient);
  uint16_t sampleFormat = SAMPLEFORMAT_UINT;
  TIFFGetFieldDefaulted(t, TIFFTAG_SAMPLEFORMAT, &sampleFormat);
  if (TIFFIsTiled(t) || planar != PLANARCONFIG_CONTIG || orient != ORIENTATION_TOPLEFT ||
      sampleFormat != SAMPLEFORMAT_UINT)
    return nullptr;

  int outBits = 0;
  const bool grey = photo == PHOTOMETRIC_MINISBLACK || photo == PHOTOMETRIC_MINISWHITE;
  if ((grey || photo == PHOTOMETRIC_PALETTE) && spp == 1 && (bps == 1 || bps == 4 || bps == 8)) outBits = bps;
  else if (grey && spp == 1 && bps == 16) outBits = 48;
  else if (photo == PHOTOMETRIC_RGB && (spp == 3 || spp == 4) && bps == 8) outBits = 24;
  else if (photo == PHOTOMETRIC_RGB && (spp == 3 || spp == 4) && bps == 16) outBits = 48;
  else return nullptr;
  tried = true;

  std::unique_ptr<PackedDib, decltype(&std::free)> dib(CreateDib(int32_t(w), int32_t(h), outBits), &std::free);
  if (!dib) return nullptr;
  auto* table = reinterpret_cast<RGBQUAD*>(reinterpret_cast<uint8_t*>(dib.get()) + 40);
  if (outBits <= 8) {
    const uint32_t n = 1u << outBits;
    if (photo == PHOTOMETRIC_PALETTE) {
      uint16_t *r, *g, *b;
      if (!TIFFGetField(t, TIFFTAG_COLORMAP, &r, &g, &b)) return nullptr;
      // Some writers store 8-bit colour maps; 16-bit ones are the rule.
      bool eight = true;
      for (uint32_t i = 0; i < n; ++i)
        if (r[i] > 255 || g[i] > 255 || b[i] > 255) eight = false;
      for (uint32_t i = 0; i < n; ++i)
        table[i] = eight ? RGBQUAD{uint8_t(b[i]), uint8_t(g[i]), uint8_t(r[i]), 0}
                         : RGBQUAD{uint8_t(b[i] >> 8), uint8_t(g[i] >> 8), uint8_t(r[i] >> 8), 0};
    } else if (photo == PHOTOMETRIC_MINISWHITE) {
      for (uint32_t i = 0; i < n; ++i) {
        const uint8_t v = uint8_t(255 - i * 255 / (n - 1));
        table[i] = RGBQUAD{v, v, v, 0};
      }
    }
  }
  const tmsize_t line = TIFFScanlineSize(t);
  const uint64_t need = (uint64_t(w) * spp * bps + 7) / 8;
  if (line <= 0 || uint64_t(line) < need) return nullptr;
  std::vector<uint8_t> buf(static_cast<size_t>(line));
  const uint64_t stride = DibStride(w, outBits);
  for (uint32_t y = 0; y < h; ++y) {
    if (TIFFReadScanline(t, buf.data(), y, 0) < 0) return nullptr;
    uint8_t* d = DibBits(dib.get()) + uint64_t(h - 1 - y) * stride;
    if (outBits <= 8) {
      std::memcpy(d, buf.data(), size_t(need));
    } else if (outBits == 24) {
      for (uint32_t x = 0; x < w; ++x) {
        const uint8_t* s = buf.data() + size_t(x) * spp;
        d[3 * x] = s[2];
        d[3 * x + 1] = s[1];
        d[3 * x + 2] = s[0];
      }
    } else {
      const auto* s = reinterpret_cast<const uint16_t*>(buf.data());
      auto* d16 = reinterpret_cast<uint16_t*>(d);
      for (uint32_t x = 0; x < w; ++x) {
        if (spp == 1) {
          const uint16_t v = photo == PHOTOMETRIC_MINISWHITE ? uint16_t(65535 - s[x]) : s[x];
          d16[3 * x] = d16[3 * x + 1] = d16[3 * x + 2] = v;
        } else {
          d16[3 * x] = s[x * spp + 2];
          d16[3 * x + 1] = s[x * spp + 1];
          d16[3 * x + 2] = s[x * spp];
        }
      }
    }
  }
  return dib.release();
}

}  // namespace

void ReadTiff(const uint8_t* data, size_t size, ReadResult& out) {
  MemFile f;
  f.rdata = data;
  f.size = size;
  std::string lastError;
  TiffPtr t = OpenMem(f, "rm", lastError);
  if (!t) {
    out.error = "damaged TIFF file" + (lastError.empty() ? std::string() : ": " + lastError);
    return;
  }
  uint32_t w = 0, h = 0;
  if (!TIFFGetField(t.get(), TIFFTAG_IMAGEWIDTH, &w) || !TIFFGetField(t.get(), TIFFTAG_IMAGELENGTH, &h) || w == 0 ||
      h == 0 || w > 0x7FFFFFFF || h > 0x7FFFFFFF) {
    out.error = "damaged TIFF file: no image size";
    return;
  }
  if (uint64_t(w) * h > kMaxDibPixels) {
    out.error = "image too large";
    return;
  }
  // The picture is allocated whole before its strips are read: uncompressed
  // samples must all be in the file, compressed ones may describe no more
  // than the generic bound.
  uint16_t compression = COMPRESSION_NONE, spp = 1, bps = 1;
  TIFFGetFieldDefaulted(t.get(), TIFFTAG_COMPRESSION, &compression);
  TIFFGetFieldDefaulted(t.get(), TIFFTAG_SAMPLESPERPIXEL, &spp);
  TIFFGetFieldDefaulted(t.get(), TIFFTAG_BITSPERSAMPLE, &bps);
  // The decoder holds a whole strip of samples, however many a pixel has:
  // compressed data bounds the samples' bytes as well as the pixels.
  const uint64_t pixels = uint64_t(w) * h;
  const uint64_t sampleBytes = (uint64_t(w) * std::max<uint16_t>(spp, 1) * std::max<uint16_t>(bps, 1) + 7) / 8 * h;
  const bool fits = compression == COMPRESSION_NONE
                        ? sampleBytes <= size
                        : pixels <= uint64_t(size) * kMaxPixelsPerCompressedByte &&
                              sampleBytes <= uint64_t(size) * kMaxPixelsPerCompressedByte;
  if (!fits) {
    out.error = "damaged TIFF file: the picture is larger than its data can hold";
    return;
  }
  bool tried = false;
  out.image = ReadNative(t.get(), w, h, tried);
  if (!out.image && !tried) out.image = ReadRgba(t.get(), w, h);
  if (!out.image) {
    out.error = "damaged TIFF file" + (lastError.empty() ? std::string() : ": " + lastError);
    return;
  }
  float xr = 0, yr = 0;
  uint16_t unit = RESUNIT_INCH;
  TIFFGetFieldDefaulted(t.get(), TIFFTAG_RESOLUTIONUNIT, &unit);
  if (TIFFGetField(t.get(), TIFFTAG_XRESOLUTION, &xr)) out.image->biXPelsPerMeter = ToPelsPerMeter(xr, unit);
  if (TIFFGetField(t.get(), TIFFTAG_YRESOLUTION, &yr)) out.image->biYPelsPerMeter = ToPelsPerMeter(yr, unit);

  char* text = nullptr;
  if (TIFFGetField(t.get(), TIFFTAG_MODEL, &text) && text) {
    out.cameraModel = text;
    out.capturePresent = true;
  }
  if (TIFFGetField(t.get(), TIFFTAG_DATETIME, &text) && text) out.captureTime = text;
  if (TIFFGetField(t.get(), TIFFTAG_IMAGEDESCRIPTION, &text) && text) {
    int num = 0, den = 0;
    if (std::sscanf(text, "Exposure: %d/%d s", &num, &den) == 2 && den != 0) {
      out.exposureNum = num;
      out.exposureDen = den;
      out.capturePresent = true;
    }
  }
}

bool EncodeTiff(const PackedDib* dib, const SaveParams& p, std::vector<uint8_t>& out, std::string& error) {
  const uint32_t w = uint32_t(dib->biWidth), h = uint32_t(dib->biHeight);
  const int bits = dib->biBitCount;
  out.clear();
  // Room for the samples and the directory up front: the file grows strip by
  // strip, and each doubling of the buffer copied all of it to fresh pages.
  // (Compressed files stay smaller; pages never written are never touched.)
  try {
    out.reserve(size_t(std::min<uint64_t>(uint64_t(w) * h * uint64_t(std::max(bits, 8) / 8) + 65536, uint64_t(1) << 32)));
  } catch (const std::bad_alloc&) {
    // Only a head start: the file may still fit as it grows.
  }
  MemFile f;
  f.wdata = &out;
  std::string lastError;
  TiffPtr t = OpenMem(f, "w", lastError);
  if (!t) {
    error = "cannot start the TIFF file";
    return false;
  }
  TIFF* tf = t.get();
  TIFFSetField(tf, TIFFTAG_IMAGEWIDTH, w);
  TIFFSetField(tf, TIFFTAG_IMAGELENGTH, h);
  TIFFSetField(tf, TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT);
  TIFFSetField(tf, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  const bool grey8 = bits == 8 && HasGreyRamp(dib);
  const uint16_t spp = bits <= 8 ? 1 : 3;
  const uint16_t bps = bits <= 8 ? uint16_t(bits) : bits == 48 ? 16 : 8;
  // Bits per sample first: libtiff sizes the colour map by it.
  TIFFSetField(tf, TIFFTAG_SAMPLESPERPIXEL, spp);
  TIFFSetField(tf, TIFFTAG_BITSPERSAMPLE, bps);
  if (bits <= 8) {
    if (grey8) {
      TIFFSetField(tf, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
    } else {
      TIFFSetField(tf, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_PALETTE);
      const uint32_t n = 1u << bits;
      std::vector<uint16_t> r(n), g(n), b(n);
      const RGBQUAD* table = DibTable(dib);
      for (uint32_t i = 0; i < n; ++i) {
        r[i] = uint16_t(table[i].rgbRed * 257);
        g[i] = uint16_t(table[i].rgbGreen * 257);
        b[i] = uint16_t(table[i].rgbBlue * 257);
      }
      TIFFSetField(tf, TIFFTAG_COLORMAP, r.data(), g.data(), b.data());
    }
  } else {
    TIFFSetField(tf, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
  }
  const uint16_t comp = p.set.tiffCompression == 1 ? COMPRESSION_LZW
                        : p.set.tiffCompression == 2 ? COMPRESSION_ADOBE_DEFLATE
                                                     : COMPRESSION_NONE;
  TIFFSetField(tf, TIFFTAG_COMPRESSION, comp);
  TIFFSetField(tf, TIFFTAG_ROWSPERSTRIP, TIFFDefaultStripSize(tf, 0));
  if (dib->biXPelsPerMeter > 0 && dib->biYPelsPerMeter > 0) {
    TIFFSetField(tf, TIFFTAG_RESOLUTIONUNIT, RESUNIT_CENTIMETER);
    TIFFSetField(tf, TIFFTAG_XRESOLUTION, float(dib->biXPelsPerMeter / 100.0));
    TIFFSetField(tf, TIFFTAG_YRESOLUTION, float(dib->biYPelsPerMeter / 100.0));
  }
  if (p.capturePresent) {
    if (!p.cameraModel.empty()) TIFFSetField(tf, TIFFTAG_MODEL, p.cameraModel.c_str());
    // DateTime is fixed at 19 characters "YYYY:MM:DD HH:MM:SS".
    if (p.captureTime.size() == 19) TIFFSetField(tf, TIFFTAG_DATETIME, p.captureTime.c_str());
    if (p.exposureDen != 0) {
      char desc[64];
      std::snprintf(desc, sizeof desc, "Exposure: %d/%d s", p.exposureNum, p.exposureDen);
      TIFFSetField(tf, TIFFTAG_IMAGEDESCRIPTION, desc);
    }
  }
  const uint64_t stride = DibStride(w, bits);
  const size_t line = size_t((uint64_t(w) * spp * bps + 7) / 8);
  std::vector<uint8_t> buf(line);
  for (uint32_t y = 0; y < h; ++y) {
    const uint8_t* s = DibBits(dib) + uint64_t(h - 1 - y) * stride;
    if (bits <= 8) {
      std::memcpy(buf.data(), s, line);
    } else if (bits == 48) {
      const auto* s16 = reinterpret_cast<const uint16_t*>(s);
      auto* d16 = reinterpret_cast<uint16_t*>(buf.data());
      for (uint32_t x = 0; x < w; ++x) {
        d16[3 * x] = s16[3 * x + 2];
        d16[3 * x + 1] = s16[3 * x + 1];
        d16[3 * x + 2] = s16[3 * x];
      }
    } else {
      const int bpp = bits / 8;
      for (uint32_t x = 0; x < w; ++x) {
        buf[3 * x] = s[bpp * x + 2];
        buf[3 * x + 1] = s[bpp * x + 1];
        buf[3 * x + 2] = s[bpp * x];
      }
    }
    if (TIFFWriteScanline(tf, buf.data(), y, 0) < 0) {
      error = "cannot write the TIFF image" + (lastError.empty() ? std::string() : ": " + lastError);
      return false;
    }
  }
  if (!TIFFWriteDirectory(tf)) {
    error = "cannot write the TIFF image" + (lastError.empty() ? std::string() : ": " + lastError);
    return false;
  }
  t.reset();
  out.resize(size_t(f.size));
  return true;
}

}  // namespace pixstore
