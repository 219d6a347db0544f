// The C interface of the image-file library: format tables, detection,
// dispatch to the codecs, error texts and the atomic save.
#include "platform/pixstore/pixstore.h"
#include "platform/win/utf16.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/paths/paths.h"
#include "platform/pixstore/codecs.h"
#include "platform/pixstore/option_store.h"

namespace pixstore {

namespace {

// Pixstore_GetExtFmt takes the first row that matches, so an extension belongs to one format.
// Entries must be plain ASCII, since ExtEquals rejects units from 128 up. The null row marks the
// end for callers walking the table through Pixstore_ExtFmt.
const PixstoreExtFmt kExtTable[] = {
    {u"bmp", kPixstoreBmp, 0},  {u"dib", kPixstoreBmp, 0},  {u"jpg", kPixstoreJpeg, 0},
    {u"jpeg", kPixstoreJpeg, 0}, {u"jpe", kPixstoreJpeg, 0}, {u"png", kPixstorePng, 0},
    {u"tif", kPixstoreTiff, 0}, {u"tiff", kPixstoreTiff, 0}, {u"webp", kPixstoreWebp, 0},
    {u"jp2", kPixstoreJp2, 0},  {u"pnm", kPixstorePnm, 0},  {u"ppm", kPixstorePnm, 0},
    {u"pgm", kPixstorePnm, 0},  {u"pbm", kPixstorePnm, 0},  {nullptr, 0, 0},
};

// FindInfo searches this table, so a format without a row can be neither saved nor passed by
// Pixstore_CanSave. The id 0 row must stay last, as it ends the table for callers.
const PixstoreFmtInfo kFmtTable[] = {
    {kPixstoreBmp, u"bmp", u"Windows Bitmap", u"BMP", kPixstoreCapWrite, {0, 0, 0}, kPixstoreFlagColour},
    {kPixstoreJpeg, u"jpg", u"JPEG Image", u"JPEG", kPixstoreCapWrite, {0, 0, 0}, kPixstoreFlagColour},
    {kPixstorePng, u"png", u"Portable Network Graphics", u"PNG", kPixstoreCapWrite, {0, 0, 0}, kPixstoreFlagColour},
    {kPixstoreTiff, u"tif", u"Tagged Image File Format", u"TIFF", kPixstoreCapWrite, {0, 0, 0}, kPixstoreFlagColour},
    {kPixstoreWebp, u"webp", u"WebP Image", u"WebP", kPixstoreCapWrite, {0, 0, 0}, kPixstoreFlagColour},
    {kPixstoreJp2, u"jp2", u"JPEG 2000 Image", u"JPEG 2000", kPixstoreCapWrite, {0, 0, 0}, kPixstoreFlagColour},
    {kPixstorePnm, u"pnm", u"Portable Any Map", u"PNM", kPixstoreCapWrite, {0, 0, 0}, kPixstoreFlagColour},
    {0, nullptr, nullptr, nullptr, 0, {0, 0, 0}, 0},
};

// Works on ASCII letters alone and ignores the locale, so the bytes of multi-byte UTF-8 characters
// pass unchanged.
char Lower(char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; }

// Extension of a UTF-8 path (after the last dot of the last component).
std::string ExtensionOf(const char* path) {
  if (!path) return {};
  std::string p(path);
  const size_t slash = p.find_last_of('/');
  const size_t dot = p.find_last_of('.');
  // A dot before the last slash belongs to a directory: "/a.b/file" has its dot at 2 and its slash
  // at 4, so the result is empty. "x/photo.JPG" gives "jpg".
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return {};
  std::string ext = p.substr(dot + 1);
  for (char& c : ext) c = Lower(c);
  return ext;
}

// `b` must already be lower case, as ExtensionOf returns it; only the table side is folded here.
bool ExtEquals(const char16_t* a, const std::string& b) {
  size_t i = 0;
  for (; a[i] && i < b.size(); ++i)
    if (a[i] >= 128 || Lower(char(a[i])) != b[i]) return false;
  // Both strings must end together, otherwise "tif" would match "tiff".
  return a[i] == 0 && i == b.size();
}

void SetError(ImageOptions* o, const std::string& text) {
  if (!o) return;
  // Texts are English, paths may not be.
  const std::u16string w = WideFromUtf8(text);
  // errorText has 256 units, and one is kept for the terminating NUL.
  size_t n = std::min<size_t>(w.size(), 255);
  // Never cut between the two halves of a surrogate pair.
  if (n == 255 && n < w.size() && w[n - 1] >= 0xD800 && w[n - 1] <= 0xDBFF) --n;
  // The count is in bytes, two for each UTF-16 unit.
  std::memcpy(o->errorText, w.data(), n * 2);
  o->errorText[n] = 0;
}

void ClearError(ImageOptions* o) {
  if (o) o->errorText[0] = 0;
}

// Bounded copy of a fixed text field of the options (may lack its NUL).
std::string FieldText(const char* f, size_t n) { return std::string(f, strnlen(f, n)); }

// Clears the whole field first, then copies at most n - 1 bytes, so a NUL always remains. A
// 24-byte field keeps up to 23 bytes of text.
void PutText(char* f, size_t n, const std::string& s) {
  std::memset(f, 0, n);
  std::memcpy(f, s.data(), std::min(s.size(), n - 1));
}

const PixstoreFmtInfo* FindInfo(int32_t id) {
  for (const auto& f : kFmtTable)
    if (f.id != 0 && f.id == id) return &f;
  // Id 0 ends up here too, because the loop skips the end row. Callers thus get null for
  // kPixstoreAuto, not an empty record.
  return nullptr;
}

// Pixstore_CanSave refuses 48-bit images for formats not listed here, while Pixstore_Save reduces
// them to 24 bits.
bool Holds16Bit(int32_t id) {
  return id == kPixstorePng || id == kPixstoreTiff || id == kPixstoreJp2 || id == kPixstorePnm;
}

// Common path of both open functions. The content alone picks the reader, and failure shows as a
// null image with the reason in errorText. `options` may be null, in which case the reason is
// lost.
PackedDib* Decode(const uint8_t* data, size_t size, ImageOptions* options) {
  ClearError(options);
  if (!data || size == 0) {
    SetError(options, "the file is empty");
    return nullptr;
  }
  const int32_t fmt = DetectFormat(data, size);
  if (fmt == 0) {
    SetError(options, "unknown or damaged image file");
    return nullptr;
  }
  ReadResult r;
  try {
    switch (fmt) {
      case kPixstoreBmp: ReadBmp(data, size, r); break;
      case kPixstoreTiff: ReadTiff(data, size, r); break;
      default: ReadWithOpenCv(data, size, fmt, r, options && options->preview); break;
    }
  } catch (const std::bad_alloc&) {
    // A reader may have stored its image before running out of memory. Freeing and clearing it
    // sends this case through the common failure branch below.
    std::free(r.image);
    r.image = nullptr;
    r.error = "out of memory";
  }
  if (!r.image) {
    SetError(options, r.error.empty() ? "the image could not be read" : r.error);
    return nullptr;
  }
  // Format id and capture data are written only once an image exists, so a failed open leaves
  // those fields as they were.
  if (options) {
    options->formatId = fmt;
    if (r.capturePresent) {
      options->capturePresent = 1;
      options->exposureNumerator = r.exposureNum;
      options->exposureDenominator = r.exposureDen;
      PutText(options->captureTime, sizeof options->captureTime, r.captureTime);
      PutText(options->cameraModel, sizeof options->cameraModel, r.cameraModel);
    }
  }
  return r.image;
}

// The image as a caller hands it over, checked and in normalised form. The
// caller's block is used directly when it already is; `owned` then stays null.
const PackedDib* CheckedImage(const PackedDib* image, PackedDib*& owned, std::string& error) {
  owned = nullptr;
  if (!image) {
    error = "no image";
    return nullptr;
  }
  const uint64_t size = DibBlockSize(image);
  if (size == 0 || !ValidateDib(image, size_t(size), &error)) {
    if (error.empty()) error = "invalid image";
    return nullptr;
  }
  // The encoders can then rely on bottom-up rows and a full colour table. An 8-bit image needs
  // biClrUsed 256 and a 4-bit one 16; an 8-bit image with biClrUsed 0 goes through NormaliseDib.
  const bool normal = image->biSize == 40 && image->biHeight > 0 && image->biCompression == BI_RGB &&
                      image->biBitCount != 16 &&
                      (image->biBitCount > 8 ? image->biClrUsed == 0 : image->biClrUsed == (1u << image->biBitCount));
  if (normal) return image;
  owned = NormaliseDib(image, size_t(size), &error);
  return owned;
}

ImageOptionSet SetOf(const ImageOptions* o) {
  // Zeroing matters: the last two reserved bytes have no source in ImageOptions, and IsZero looks
  // at them as well.
  ImageOptionSet s{};
  if (!o) return s;
  s.tiffCompression = o->tiffCompression;
  s.pngLevel = o->pngLevel;
  s.webpQuality = o->webpQuality;
  s.jp2Quality = o->jp2Quality;
  // The preview flag lies between setByte5 and jpegQuality in the record but is no save option, so
  // it is left out.
  s.reserved4 = o->setByte4;
  s.reserved5 = o->setByte5;
  s.jpegQuality = o->jpegQuality;
  s.reserved7[0] = o->setByte7;
  s.reserved7[1] = o->setByte8;
  s.reserved7[2] = o->setByte9;
  return s;
}

// The set consists of bytes only, so there is no padding to upset the test. An all-zero set means
// "use the defaults": TIFF compression 0 with every other option 0 is not taken as an explicit
// "none".
bool IsZero(const ImageOptionSet& s) {
  const auto* p = reinterpret_cast<const uint8_t*>(&s);
  return std::all_of(p, p + sizeof s, [](uint8_t b) { return b == 0; });
}

}  // namespace


// Each test checks the length before touching the bytes, so short input falls through to 0. Only
// signatures are compared; damage further in is left for the readers to find.
int32_t DetectFormat(const uint8_t* d, size_t n) {
  if (n >= 2 && d[0] == 'B' && d[1] == 'M') return kPixstoreBmp;
  if (n >= 3 && d[0] == 0xFF && d[1] == 0xD8 && d[2] == 0xFF) return kPixstoreJpeg;
  if (n >= 8 && std::memcmp(d, "\x89PNG\r\n\x1a\n", 8) == 0) return kPixstorePng;
  // Little-endian and big-endian TIFF, then the same pair for BigTIFF. The signatures contain NUL
  // bytes, which is why lengths are given and string functions would not do.
  if (n >= 4 && (std::memcmp(d, "II*\0", 4) == 0 || std::memcmp(d, "MM\0*", 4) == 0 ||
                 std::memcmp(d, "II+\0", 4) == 0 || std::memcmp(d, "MM\0+", 4) == 0))
    return kPixstoreTiff;
  // RIFF also holds other kinds of data, so the type at offset 8 decides. Bytes 4 to 7 are the
  // chunk size and vary from file to file.
  if (n >= 12 && std::memcmp(d, "RIFF", 4) == 0 && std::memcmp(d + 8, "WEBP", 4) == 0) return kPixstoreWebp;
  // JPEG 2000 comes in two forms: the boxed JP2 file here, and the bare codestream in the next
  // test.
  if (n >= 12 && std::memcmp(d, "\0\0\0\x0cjP  \r\n\x87\n", 12) == 0) return kPixstoreJp2;
  if (n >= 4 && std::memcmp(d, "\xff\x4f\xff\x51", 4) == 0) return kPixstoreJp2;
  // Two characters are a weak signature, so whitespace must follow: "P6\n" passes, "P6x" does not.
  if (n >= 3 && d[0] == 'P' && d[1] >= '1' && d[1] <= '6' &&
      (d[2] == ' ' || d[2] == '\n' || d[2] == '\r' || d[2] == '\t'))
    return kPixstorePnm;
  return 0;
}

}  // namespace pixstore

using namespace pixstore;

extern "C" {

PackedDib* Pixstore_Open(const char* path, ImageOptions* options) {
  ClearError(options);
  if (!path || !*path) {
    SetError(options, "no file name");
    return nullptr;
  }
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    SetError(options, std::string("cannot open ") + path);
    return nullptr;
  }
  std::vector<uint8_t> bytes;
  try {
    // A file of known length is read in one piece: taken byte by byte its
    // buffer grew by doubling, and every step copied and faulted in the
    // whole image again. A stream without a length is still read to its end.
    std::error_code error;
    // These overloads report through `error` instead of throwing. A failed file_size returns the
    // largest uintmax_t, so `error` has to be tested before the length is used. Pipes and other
    // special files get 0 and take the stream branch.
    const uintmax_t length = std::filesystem::is_regular_file(path, error) ? std::filesystem::file_size(path, error) : 0;
    if (!error && length > 0) {
      bytes.resize(static_cast<size_t>(length));
      in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(length));
      // If the file shrank after its size was taken, only the bytes really read are kept, not the
      // zeros from the first resize.
      bytes.resize(static_cast<size_t>(in.gcount()));
    } else {
      bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
  } catch (const std::bad_alloc&) {
    SetError(options, "out of memory");
    return nullptr;
  } catch (const std::exception&) {
    // The stream library reports some read errors (a directory) by throwing;
    // they must not leave this C interface.
    SetError(options, std::string("cannot read ") + path);
    return nullptr;
  }
  // Reaching the end early sets eof and fail but not bad, so a short file still goes on to Decode.
  if (in.bad()) {
    SetError(options, std::string("cannot read ") + path);
    return nullptr;
  }
  return Decode(bytes.data(), bytes.size(), options);
}

PackedDib* Pixstore_OpenMemory(const void* data, size_t size, ImageOptions* options) {
  return Decode(static_cast<const uint8_t*>(data), size, options);
}

// Gives no reason for a refusal, as `options` is const. Format id 0 yields 0 here, although
// Pixstore_Save would go by the extension.
int Pixstore_CanSave(const PackedDib* image, const ImageOptions* options) {
  if (!image || !options) return 0;
  const PixstoreFmtInfo* info = FindInfo(options->formatId);
  if (!info || !(info->caps & kPixstoreCapWrite)) return 0;
  const uint64_t size = DibBlockSize(image);
  if (size == 0 || !ValidateDib(image, size_t(size))) return 0;
  if (image->biBitCount == 48 && !Holds16Bit(options->formatId)) return 0;
  // The height may be negative for a top-down image, hence the absolute value.
  if (options->formatId == kPixstoreJp2 && (image->biWidth < kJp2MinSide || std::abs(image->biHeight) < kJp2MinSide))
    return 0;
  return 1;
}

int Pixstore_Save(const char* path, const PackedDib* image, ImageOptions* options) {
  // Stands in for null options. Being zeroed, it selects the format by extension and the stored
  // default settings.
  ImageOptions scratch{};
  ImageOptions* o = options ? options : &scratch;
  ClearError(o);
  if (!path || !*path) {
    SetError(o, "no file name");
    return 0;
  }
  const std::string ext = ExtensionOf(path);
  int32_t fmt = o->formatId;
  // The resolved format stays local; the caller's formatId remains 0, so a record can be reused
  // for a path with another extension.
  if (fmt == 0) fmt = Pixstore_GetExtFmt(path);
  if (!FindInfo(fmt)) {
    SetError(o, ext.empty() ? "the file name has no image extension" : "unknown image format: " + ext);
    return 0;
  }
  std::string error;
  PackedDib* owned = nullptr;
  const PackedDib* dib = CheckedImage(image, owned, error);
  if (!dib) {
    SetError(o, "cannot save: " + error);
    return 0;
  }
  SaveParams p;
  p.set = SetOf(o);
  // Looks up the resolved `fmt`, since o->formatId may still be 0.
  if (IsZero(p.set)) p.set = iopt_get_default(fmt);
  if (o->capturePresent) {
    p.capturePresent = true;
    p.exposureNum = o->exposureNumerator;
    p.exposureDen = o->exposureDenominator;
    p.captureTime = FieldText(o->captureTime, sizeof o->captureTime);
    p.cameraModel = FieldText(o->cameraModel, sizeof o->cameraModel);
  }

  std::vector<uint8_t> bytes;
  bool ok = false;
  try {
    // 16-bit samples go down to 8 bits for the formats without them.
    PackedDib* reduced = nullptr;
    if (dib->biBitCount == 48 && !Holds16Bit(fmt)) {
      reduced = CreateDib(dib->biWidth, dib->biHeight, 24);
      if (reduced) {
        reduced->biXPelsPerMeter = dib->biXPelsPerMeter;
        reduced->biYPelsPerMeter = dib->biYPelsPerMeter;
        const uint64_t s48 = DibStride(dib->biWidth, 48), s24 = DibStride(dib->biWidth, 24);
        // CheckedImage has made the height positive and the rows bottom-up, and the copy has the
        // same order, so rows map one to one.
        for (int32_t y = 0; y < dib->biHeight; ++y) {
          const auto* s = reinterpret_cast<const uint16_t*>(DibBits(dib) + y * s48);
          uint8_t* d = DibBits(reduced) + y * s24;
          // Keeps the high byte of each sample without rounding: 0x80FF becomes 0x80, 0xFFFF
          // becomes 0xFF. The B,G,R order is the same on both sides.
          for (int32_t x = 0; x < 3 * dib->biWidth; ++x) d[x] = uint8_t(s[x] >> 8);
        }
      }
    }
    const PackedDib* src = reduced ? reduced : dib;
    // Tested before the encoders, because `src` is still the 48-bit image when the reduced copy
    // could not be allocated.
    if (dib->biBitCount == 48 && !reduced && !Holds16Bit(fmt)) {
      error = "out of memory";
    } else if (fmt == kPixstoreBmp) {
      ok = EncodeBmp(src, bytes, error);
    } else if (fmt == kPixstoreTiff) {
      ok = EncodeTiff(src, p, bytes, error);
    } else {
      // Named after the format, not the path: "a.jpeg" is encoded as "jpg", and "a.pgm" as "pnm".
      const std::string cvExt = fmt == kPixstoreJpeg ? "jpg"
                                : fmt == kPixstorePng ? "png"
                                : fmt == kPixstoreWebp ? "webp"
                                : fmt == kPixstoreJp2 ? "jp2"
                                                      : "pnm";
      ok = EncodeWithOpenCv(src, fmt, cvExt, p, bytes, error);
    }
    std::free(reduced);
  } catch (const std::bad_alloc&) {
    error = "out of memory";
    ok = false;
  }
  // Comes after encoding because `dib` may point into this block. It is null when the caller's own
  // image was used, which free accepts.
  std::free(owned);
  if (!ok) {
    SetError(o, "cannot save " + std::string(path) + ": " + error);
    return 0;
  }
  // The target is touched only now, with the complete file in memory, so an encoding error cannot
  // harm an existing file.
  if (!paths::AtomicWriteFile(path, bytes.data(), bytes.size(), &error)) {
    SetError(o, "cannot save " + std::string(path) + ": " + error);
    return 0;
  }
  return 1;
}

void Pixstore_Free(PackedDib* image) { std::free(image); }

const PixstoreExtFmt* Pixstore_ExtFmt(void) { return kExtTable; }

// "scan.TIFF" gives kPixstoreTiff. A null path or one without an extension gives 0, which
// Pixstore_Save then reports as an error.
int32_t Pixstore_GetExtFmt(const char* path) {
  const std::string ext = ExtensionOf(path);
  if (ext.empty()) return 0;
  for (const auto& e : kExtTable)
    if (e.extension && ExtEquals(e.extension, ext)) return e.id;
  return 0;
}

const PixstoreFmtInfo* Pixstore_FmtInfo(void) { return kFmtTable; }

const PixstoreFmtInfo* Pixstore_GetFmtInfo(int32_t id) { return FindInfo(id); }

}  // extern "C"
