/*
 * Loads and saves a picture with its layer block in three layouts: a plain bitmap, the same bitmap
 * inside a bzip2 stream, and a JPEG payload behind a 14-byte head. ReadZvqFile looks at the first
 * 14 bytes and reads the plain layout itself or reopens the path through ReadZvqJpeg or
 * ReadZvqBzip2, the latter taking whatever is not recognised. The picture decides the return
 * value, while the fate of the layers is reported separately in ZvqContents. WriteZvqFile checks
 * its input, writes a temporary file beside the target and commits it only after a complete write.
 */
#include "app/view/engine/zvq_file.h"

#include <bzlib.h>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>

#include "app/services/md5.h"
#include "platform/paths/paths.h"
#include "platform/pixstore/pixstore.h"

// The same 16 bytes form the last row of kLayerBlobSignatures, so the two must stay identical.
const uint8_t kLayerBlobSignatureV5[16] = {0xe1, 0x02, 0xa1, 0x2e, 0xcf, 0x6b, 0xae, 0x4f,
                                           0x90, 0xa7, 0x72, 0x08, 0x80, 0x5e, 0xad, 0xe6};

namespace {

// The two header sizes add up to the 54 used in the file-size checks below.
constexpr size_t kFileHeaderSize = 14;
constexpr size_t kInfoHeaderSize = 40;

// The five version signatures a layer block may carry.
constexpr uint8_t kLayerBlobSignatures[5][16] = {
    {0x90, 0x53, 0xa2, 0xa5, 0x9a, 0xc8, 0x56, 0x47, 0xa9, 0xce, 0x03, 0xa8, 0xf4, 0x2b, 0x2e, 0x6a},
    {0x8a, 0x3e, 0x26, 0x26, 0x15, 0xf6, 0x65, 0x4f, 0x87, 0x68, 0xc7, 0xd7, 0xda, 0x92, 0xe9, 0x08},
    {0x4b, 0x96, 0x6d, 0xdc, 0x6c, 0x6e, 0x0c, 0x45, 0x88, 0xb6, 0xa9, 0x3c, 0x52, 0x44, 0x29, 0x48},
    {0xd3, 0x69, 0xa4, 0x10, 0x42, 0x37, 0x39, 0x47, 0x95, 0x6a, 0x0e, 0x2d, 0x8a, 0x55, 0x53, 0xba},
    {0xe1, 0x02, 0xa1, 0x2e, 0xcf, 0x6b, 0xae, 0x4f, 0x90, 0xa7, 0x72, 0x08, 0x80, 0x5e, 0xad, 0xe6},
};

// Values are put together byte by byte, low byte first, so neither the alignment of p nor the byte
// order of the machine matters. The bytes 36 00 00 00 (hex) give 54.
uint16_t GetU16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }
uint32_t GetU32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }
void PutU32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}

// Callers may pass a null error when they want no text, as ReadZvqBzip2ImageOnly does.
void SetError(std::string* error, const std::string& text) {
  if (error) *error = text;
}

struct FileCloser {
  void operator()(FILE* f) const {
    if (f) std::fclose(f);
  }
};
using FilePtr = std::unique_ptr<FILE, FileCloser>;

// Image blocks here come from malloc or realloc, so they must go back through free and not delete.
struct MallocFree {
  void operator()(void* p) const { std::free(p); }
};
using DibHolder = std::unique_ptr<PackedDib, MallocFree>;

// A request for no bytes succeeds without touching the stream.
bool ReadExact(FILE* f, void* buffer, size_t n) { return n == 0 || std::fread(buffer, 1, n, f) == n; }

// Bytes from the stream's position to its end; 0 when unknown.
uint64_t RemainingBytes(FILE* f) {
  // The position is put back to where it was, so callers can go on reading. Their length checks
  // treat the 0 of a failure as a file that is too short.
  const off_t here = ftello(f);
  if (here < 0 || fseeko(f, 0, SEEK_END) != 0) return 0;
  const off_t end = ftello(f);
  if (fseeko(f, here, SEEK_SET) != 0 || end < here) return 0;
  return uint64_t(end - here);
}

// The two reserved words must be zero as well, so other data that merely begins with "BM" is less
// likely to be taken for a plain file.
bool IsBitmapFileHeader(const uint8_t* h) { return h[0] == 'B' && h[1] == 'M' && GetU16(h + 6) == 0 && GetU16(h + 8) == 0; }

bool IsJpegSignature(const uint8_t* h) { return std::memcmp(h, kZvqJpegSignature, sizeof kZvqJpegSignature) == 0; }

// Geometry of a stored bitmap worked out from its 40 header bytes.
struct StoredBitmap {
  BITMAPINFOHEADER header{};
  uint64_t table = 0;  // colour table bytes: 8, 64, 1024 or 0
  uint64_t size = 0;   // colour table + rows
};

// Checks a stored header; null when usable, else the text to report.
const char* CheckStoredHeader(const uint8_t* raw, StoredBitmap& b) {
  // Copying the raw bytes into a real header avoids reading fields through a pointer that may be
  // misaligned.
  std::memcpy(&b.header, raw, kInfoHeaderSize);
  const BITMAPINFOHEADER& h = b.header;
  if (h.biSize != kInfoHeaderSize || h.biPlanes != 1 || h.biCompression != BI_RGB) return kZvqBadHeader;
  if (h.biBitCount != 1 && h.biBitCount != 4 && h.biBitCount != 8 && h.biBitCount != 24) return kZvqBitCount;
  // Top-down or empty images never come from this format's writer.
  if (h.biWidth <= 0 || h.biHeight <= 0 || uint64_t(h.biWidth) * uint64_t(h.biHeight) > kMaxDibPixels)
    return kZvqBadHeader;
  // There are 2^bits entries of four bytes each: 4 bits give 16 entries, so 4 << 4 = 64 bytes.
  // 24-bit images have no table.
  b.table = h.biBitCount <= 8 ? (uint64_t(4) << h.biBitCount) : 0;
  // The pixel limit above has to come first, as it bounds this sum before any caller allocates
  // from it.
  b.size = b.table + DibStride(h.biWidth, h.biBitCount) * uint64_t(h.biHeight);
  return nullptr;
}

// The table always holds all 2^bits entries here, whatever biClrUsed said;
// the returned block says so as every normalised block of the application.
void Normalise(PackedDib* dib) {
  // 1 bit gives 2 entries, 8 bits give 256 and 24 bits give 0.
  dib->biClrUsed = dib->biBitCount <= 8 ? (DWORD(1) << dib->biBitCount) : 0;
  // In a bitmap header 0 means that all colours matter, which is a valid answer for a count larger
  // than the table.
  if (dib->biClrImportant > dib->biClrUsed) dib->biClrImportant = 0;
}

// Reads the layer block that starts at the stream's position (plain and JPEG
// variants). These variants always end with a block, even for a picture
// without layers, so a file that ends with the picture lost its block: it is
// as damaged as one cut short inside the block, never a file without layers.
void ReadLayerBlobFromStream(FILE* f, ZvqContents* out) {
  // The status starts as damaged so that each early return below leaves the right answer, with no
  // stale block from an earlier read.
  out->layerBlob.clear();
  out->layers = LayerBlobStatus::kDamaged;
  uint8_t head[kLayerBlobHeadSize];
  if (!ReadExact(f, head, sizeof head)) return;
  // The size at offset 32 counts the whole block, head included. The first test keeps the
  // subtraction from wrapping below zero, and the second refuses a size beyond the end of the file
  // before memory is taken for it.
  const uint32_t size = GetU32(head + 32);
  if (size < kLayerBlobHeadSize || RemainingBytes(f) < size - kLayerBlobHeadSize) return;
  std::vector<uint8_t> block;
  try {
    block.resize(size);
  } catch (const std::bad_alloc&) {
    return;
  }
  // The head goes back in front because the check needs the signature, digest and size together
  // with the body.
  std::memcpy(block.data(), head, sizeof head);
  if (!ReadExact(f, block.data() + sizeof head, size - sizeof head)) return;
  out->layers = CheckLayerBlob(block.data(), block.size());
  // The bytes are handed over only when they pass. For any other status layerBlob stays empty.
  if (out->layers == LayerBlobStatus::kValid) out->layerBlob = std::move(block);
}

// ---------------------------------------------------------------------------
// bzip2 streams.

struct BzReader {
  BZFILE* bz = nullptr;
  // Set at the normal end and on an error alike, and it stops further reads. Only `failed` tells
  // the two apart.
  bool ended = false;
  bool failed = false;  // the stream ended on an error, not at its end
  // On failure bz stays null, which callers must test before reading. The reader never closes f,
  // so the FILE has to outlive it; callers declare it first or own it outside.
  explicit BzReader(FILE* f) {
    int err = BZ_OK;
    bz = BZ2_bzReadOpen(&err, f, 0, 0, nullptr, 0);
    if (err != BZ_OK) {
      if (bz) BZ2_bzReadClose(&err, bz);
      bz = nullptr;
    }
  }
  ~BzReader() {
    if (bz) {
      int err;
      BZ2_bzReadClose(&err, bz);
    }
  }
  // Up to n bytes; fewer only at the end of the stream or on an error.
  size_t Read(void* buffer, size_t n) {
    size_t have = 0;
    auto* p = static_cast<uint8_t*>(buffer);
    while (have < n && !ended) {
      // BZ2_bzRead takes an int length, so large requests are split into pieces of at most 2^30
      // bytes.
      const int chunk = int(std::min<size_t>(n - have, 1u << 30));
      int err = BZ_OK;
      const int got = BZ2_bzRead(&err, bz, p + have, chunk);
      if (err != BZ_OK && err != BZ_STREAM_END) {
        ended = true;
        failed = true;
        break;
      }
      // The call that reports the end of the stream may also deliver the last bytes, so they are
      // counted before the loop stops.
      if (got > 0) have += size_t(got);
      if (err == BZ_STREAM_END) ended = true;
    }
    return have;
  }
};

// Reads `size` bytes into a block that already holds `offset` bytes, growing
// it as the data arrives, so a header that claims more than the stream holds
// never makes us allocate it all. Null (block freed) with a text on failure.
uint8_t* ReadGrowing(BzReader& r, uint8_t* block, uint64_t offset, uint64_t size, std::string* error) {
  // The payload room starts at no more than 1 MiB and doubles when full, capped at `size`. A 5 MiB
  // payload passes through 1, 2, 4 and 5 MiB, each plus `offset`.
  uint64_t capacity = offset + std::min<uint64_t>(size, uint64_t(1) << 20);
  if (auto* grown = static_cast<uint8_t*>(std::realloc(block, capacity))) {
    block = grown;
  } else {
    // A failed realloc leaves the old block alive. This function owns it from the call on, so it
    // must be freed here, and callers must not touch their old pointer again.
    std::free(block);
    SetError(error, kZvqLowMemory);
    return nullptr;
  }
  uint64_t have = 0;
  while (have < size) {
    if (offset + have == capacity) {
      capacity = offset + std::min<uint64_t>(size, 2 * (capacity - offset));
      auto* grown = static_cast<uint8_t*>(std::realloc(block, capacity));
      if (!grown) {
        std::free(block);
        SetError(error, kZvqLowMemory);
        return nullptr;
      }
      block = grown;
    }
    const uint64_t want = capacity - offset - have;
    const size_t got = r.Read(block + offset + have, size_t(want));
    have += got;
    // A short read means the stream has ended or failed, and the test after the loop turns the
    // missing bytes into an error.
    if (got < want) break;
  }
  if (have < size) {
    std::free(block);
    SetError(error, kZvqReadFailed);
    return nullptr;
  }
  return block;
}

// The bitmap part of a bzip2 stream: file header, info header, table, rows.
PackedDib* ReadBzip2Bitmap(BzReader& r, bool checkFileSize, std::string* error) {
  uint8_t fh[kFileHeaderSize];
  if (r.Read(fh, sizeof fh) < sizeof fh) {
    SetError(error, kZvqReadFailed);
    return nullptr;
  }
  if (!IsBitmapFileHeader(fh)) {
    SetError(error, kZvqBadSyntax);
    return nullptr;
  }
  uint8_t ih[kInfoHeaderSize];
  if (r.Read(ih, sizeof ih) < sizeof ih) {
    SetError(error, kZvqReadFailed);
    return nullptr;
  }
  StoredBitmap b;
  if (const char* text = CheckStoredHeader(ih, b)) {
    SetError(error, text);
    return nullptr;
  }
  // The field at offset 2 holds the size of the whole bitmap file, headers included. Readers that
  // want only the picture skip this comparison.
  if (checkFileSize && b.size + 54 != GetU32(fh + 2)) {
    SetError(error, kZvqFileSize);
    return nullptr;
  }
  // Only the header is allocated at first. ReadGrowing takes the block over and extends it as rows
  // arrive.
  auto* block = static_cast<uint8_t*>(std::malloc(kInfoHeaderSize));
  if (!block) {
    SetError(error, kZvqLowMemory);
    return nullptr;
  }
  std::memcpy(block, ih, kInfoHeaderSize);
  block = ReadGrowing(r, block, kInfoHeaderSize, b.size, error);
  if (!block) return nullptr;
  auto* dib = reinterpret_cast<PackedDib*>(block);
  Normalise(dib);
  return dib;
}

// Copies a library image into a block of our own when it is of a depth the
// format holds.
PackedDib* TakeLibraryImage(PackedDib* image) {
  if (!image) return nullptr;
  PackedDib* copy = nullptr;
  const int bits = image->biBitCount;
  if (image->biSize == kInfoHeaderSize && image->biCompression == BI_RGB && image->biWidth > 0 &&
      image->biHeight > 0 && (bits == 1 || bits == 4 || bits == 8 || bits == 24)) {
    const uint64_t table = bits <= 8 ? (uint64_t(4) << bits) : 0;
    const uint64_t size = kInfoHeaderSize + table + DibStride(image->biWidth, bits) * uint64_t(image->biHeight);
    copy = static_cast<PackedDib*>(std::malloc(size_t(size)));
    if (copy) {
      std::memcpy(copy, image, size_t(size));
      Normalise(copy);
    }
  }
  // The library's block goes back through the library's own function on each path, whether or not
  // a copy was made, and callers get a block they release with free.
  Pixstore_Free(image);
  return copy;
}

PackedDib* DecodeJpegBytes(const std::vector<uint8_t>& bytes, bool preview) {
  // Null covers both a failed decode and a decoded image of a depth or layout that
  // TakeLibraryImage refuses.
  ImageOptions options{};
  options.preview = preview ? 1 : 0;
  return TakeLibraryImage(Pixstore_OpenMemory(bytes.data(), bytes.size(), &options));
}

// Reads the n payload bytes of a JPEG-variant file, checked against what the
// file holds before anything is allocated.
bool ReadPayload(FILE* f, uint64_t n, std::vector<uint8_t>& bytes) {
  // An empty payload is a failure, since there is no picture in it.
  if (n == 0 || RemainingBytes(f) < n) return false;
  try {
    bytes.resize(size_t(n));
  } catch (const std::bad_alloc&) {
    return false;
  }
  return ReadExact(f, bytes.data(), bytes.size());
}

// JFIF density in dots per inch from the image's pixels per metre.
void SetJfifResolution(std::vector<uint8_t>& jpg, LONG xPels, LONG yPels) {
  // Only a file that starts with a JFIF segment is patched; otherwise the encoder's bytes stay as
  // they are. The highest index written is 17, which the size test covers.
  if (xPels <= 0 || yPels <= 0 || jpg.size() < 20) return;
  if (jpg[2] != 0xFF || jpg[3] != 0xE0 || std::memcmp(jpg.data() + 6, "JFIF\0", 5) != 0) return;
  // A metre-based density of 3780 gives 3780 * 0.0254 = 96.01, rounded to 96.
  const long dx = std::lround(xPels * 0.0254), dy = std::lround(yPels * 0.0254);
  if (dx < 1 || dy < 1 || dx > 65535 || dy > 65535) return;
  // Unit 1 means dots per inch. The two densities follow as 16-bit values with the high byte
  // first, unlike the little-endian fields elsewhere in this format.
  jpg[13] = 1;
  jpg[14] = uint8_t(dx >> 8);
  jpg[15] = uint8_t(dx);
  jpg[16] = uint8_t(dy >> 8);
  jpg[17] = uint8_t(dy);
}

// Writes everything or reports failure; the caller discards the file then.
struct Sink {
  FILE* f;
  BZFILE* bz = nullptr;
  bool ok = true;
  // After the first failure later calls do nothing, so a caller can queue all its writes and test
  // `ok` once at the end. Chunks stay within the int length that bzip2 takes. A zero length writes
  // nothing, which suits a picture without layers.
  void Write(const void* data, uint64_t n) {
    const auto* p = static_cast<const uint8_t*>(data);
    while (ok && n > 0) {
      const size_t chunk = size_t(std::min<uint64_t>(n, 1u << 30));
      if (bz) {
        int err = BZ_OK;
        BZ2_bzWrite(&err, bz, const_cast<uint8_t*>(p), int(chunk));
        ok = err == BZ_OK;
      } else {
        ok = std::fwrite(p, 1, chunk, f) == chunk;
      }
      p += chunk;
      n -= chunk;
    }
  }
};

// The depth, compression and size limits match those of CheckStoredHeader; if one side changes,
// the other must follow, or saved files will be refused on reading.
bool IsWritableImage(const PackedDib* image, std::string* error) {
  if (!image || image->biSize != kInfoHeaderSize) {
    SetError(error, "the image has no 40-byte bitmap header");
    return false;
  }
  const int bits = image->biBitCount;
  if (bits != 1 && bits != 4 && bits != 8 && bits != 24) {
    SetError(error, "only 1, 4, 8 and 24-bit images can be saved in this format");
    return false;
  }
  // Compressed rows could never be read back: refuse them rather than write
  // a file nobody can open.
  if (image->biCompression != BI_RGB) {
    SetError(error, "compressed bitmaps cannot be saved in this format");
    return false;
  }
  if (image->biWidth <= 0 || image->biHeight <= 0 ||
      uint64_t(image->biWidth) * uint64_t(image->biHeight) > kMaxDibPixels) {
    SetError(error, "the image has an unusable size");
    return false;
  }
  return true;
}

}  // namespace

// ---------------------------------------------------------------------------
// Layer block.

LayerBlobStatus CheckLayerBlob(const uint8_t* data, size_t size) {
  // A block holds a 16-byte signature, a 16-byte MD5 digest, then its own total size at offset 32
  // and the body. The signature is tested before size and digest, so a block of another version is
  // reported as unknown rather than damaged.
  if (!data || size == 0) return LayerBlobStatus::kAbsent;
  if (size < 16) return LayerBlobStatus::kDamaged;
  bool known = false;
  for (const auto& sig : kLayerBlobSignatures) known = known || std::memcmp(data, sig, 16) == 0;
  if (!known) return LayerBlobStatus::kUnknownSignature;
  if (size < kLayerBlobHeadSize || GetU32(data + 32) != size) return LayerBlobStatus::kDamaged;
  uint8_t digest[16];
  // The digest covers everything from offset 32 on, so a changed size field is caught too, while
  // the signature and the digest itself lie outside it.
  Md5Digest(data + 32, size - 32, digest);
  return std::memcmp(digest, data + 16, 16) == 0 ? LayerBlobStatus::kValid : LayerBlobStatus::kDamaged;
}

void SealLayerBlob(std::vector<uint8_t>& block) {
  if (block.size() < kLayerBlobHeadSize) return;
  // The size must be stored before the digest is taken, because it lies inside the digested range.
  // The signature is not written here, so the caller must already have put it in front.
  PutU32(block.data() + 32, uint32_t(block.size()));
  Md5Digest(block.data() + 32, block.size() - 32, block.data() + 16);
}

// ---------------------------------------------------------------------------
// Reading.

ZvqContents::~ZvqContents() { std::free(image); }

// Ownership passes to the caller, who releases the block with free. Clearing the member keeps the
// destructor from freeing it as well.
PackedDib* ZvqContents::TakeImage() {
  PackedDib* p = image;
  image = nullptr;
  return p;
}

int ReadZvqFile(const std::filesystem::path& path, ZvqContents* out, std::string* error) {
  SetError(error, "");
  if (!out) return 0;
  FilePtr f(std::fopen(path.c_str(), "rb"));
  if (!f) {
    SetError(error, "Error code: " + std::to_string(errno));
    return 0;
  }
  uint8_t fh[kFileHeaderSize];
  if (!ReadExact(f.get(), fh, sizeof fh)) {
    SetError(error, kZvqReadFailed);
    return 0;
  }
  if (!IsBitmapFileHeader(fh)) {
    // The stream is closed first because the other readers open the path again and start from its
    // first byte.
    f.reset();
    if (IsJpegSignature(fh)) return ReadZvqJpeg(path, out, error);
    return ReadZvqBzip2(path, out, error);
  }
  uint8_t ih[kInfoHeaderSize];
  if (!ReadExact(f.get(), ih, sizeof ih)) {
    SetError(error, kZvqReadFailed);
    return 0;
  }
  StoredBitmap b;
  if (const char* text = CheckStoredHeader(ih, b)) {
    SetError(error, text);
    return 0;
  }
  if (b.size + 54 != GetU32(fh + 2)) {
    SetError(error, kZvqFileSize);
    return 0;
  }
  // A header may claim more rows than the file holds, so this is checked before the block is
  // allocated.
  if (RemainingBytes(f.get()) < b.size) {
    SetError(error, kZvqReadFailed);
    return 0;
  }
  DibHolder dib(static_cast<PackedDib*>(std::malloc(size_t(kInfoHeaderSize + b.size))));
  if (!dib) {
    SetError(error, kZvqLowMemory);
    return 0;
  }
  std::memcpy(dib.get(), ih, kInfoHeaderSize);
  if (!ReadExact(f.get(), reinterpret_cast<uint8_t*>(dib.get()) + kInfoHeaderSize, size_t(b.size))) {
    SetError(error, kZvqReadFailed);
    return 0;
  }
  Normalise(dib.get());
  // The old picture is replaced only once the new one has been read whole, so a failure up to here
  // leaves `out` as it was.
  std::free(out->image);
  out->image = dib.release();
  out->variant = kZvqPlain;
  // The stream now stands right behind the rows. A damaged layer block changes only out->layers,
  // and the picture still counts as read.
  ReadLayerBlobFromStream(f.get(), out);
  return 1;
}

int ReadZvqBzip2(const std::filesystem::path& path, ZvqContents* out, std::string* error) {
  SetError(error, "");
  if (!out) return 0;
  FilePtr f(std::fopen(path.c_str(), "rb"));
  if (!f) {
    SetError(error, std::strerror(errno));
    return 0;
  }
  BzReader r(f.get());
  if (!r.bz) return 0;
  DibHolder dib(ReadBzip2Bitmap(r, true, error));
  if (!dib) return 0;
  std::free(out->image);
  out->image = dib.release();
  out->variant = kZvqBzip2;
  out->layers = LayerBlobStatus::kAbsent;
  out->layerBlob.clear();
  // The stream ending cleanly right after the bitmap is a file without
  // layers. A layer part that was begun but cannot be read whole (cut off,
  // or a damaged stream) held layers that are lost: the caller must know,
  // so that a save does not silently drop them.
  uint8_t len[4];
  // No bytes and no error mean no layers; one to three bytes, or a stream error, mean damaged; a
  // full length of 0 also means no layers.
  const size_t gotLength = r.Read(len, 4);
  if (gotLength < 4) {
    if (gotLength > 0 || r.failed) out->layers = LayerBlobStatus::kDamaged;
    return 1;
  }
  const uint32_t n = GetU32(len);
  if (n == 0) return 1;
  // Set in advance, so that a short read or a lack of memory below can simply return 1 with the
  // picture kept and the loss on record.
  out->layers = LayerBlobStatus::kDamaged;
  std::vector<uint8_t> block;
  try {
    // Grows as the data arrives, so a length larger than the stream holds
    // costs nothing.
    while (block.size() < n) {
      const size_t have = block.size();
      // The step starts at 64 KiB and then doubles the block. For n = 200000 the steps are 65536,
      // 65536 and 68928.
      const size_t step = std::min<size_t>(n - have, std::max<size_t>(have, 1u << 16));
      block.resize(have + step);
      if (r.Read(block.data() + have, step) < step) return 1;
    }
  } catch (const std::bad_alloc&) {
    return 1;
  }
  out->layers = CheckLayerBlob(block.data(), block.size());
  if (out->layers == LayerBlobStatus::kValid) out->layerBlob = std::move(block);
  return 1;
}

int ReadZvqJpeg(const std::filesystem::path& path, ZvqContents* out, std::string* error) {
  SetError(error, "");
  if (!out) return 0;
  FilePtr f(std::fopen(path.c_str(), "rb"));
  if (!f) {
    SetError(error, std::strerror(errno));
    return 0;
  }
  uint8_t fh[kFileHeaderSize];
  // The signature is tested again because this function can be called directly, without
  // ReadZvqFile having looked at the file.
  if (!ReadExact(f.get(), fh, sizeof fh) || !IsJpegSignature(fh)) {
    SetError(error, kZvqReadFailed);
    return 0;
  }
  const uint32_t n = GetU32(fh + 10);
  if (n == 0) return 0;  // no image and nothing to say
  std::vector<uint8_t> bytes;
  if (!ReadPayload(f.get(), n, bytes)) {
    SetError(error, kZvqReadFailed);
    return 0;
  }
  PackedDib* image = DecodeJpegBytes(bytes, false);
  if (!image) {
    SetError(error, kZvqBadSyntax);
    return 0;
  }
  std::free(out->image);
  out->image = image;
  out->variant = kZvqJpeg;
  // The payload has been consumed exactly, so the layer block begins at the current position.
  ReadLayerBlobFromStream(f.get(), out);
  return 1;
}

PackedDib* ReadZvqJpegImage(const std::filesystem::path& path) {
  FilePtr f(std::fopen(path.c_str(), "rb"));
  if (!f) return nullptr;
  uint8_t fh[kFileHeaderSize];
  if (!ReadExact(f.get(), fh, sizeof fh) || !IsJpegSignature(fh)) return nullptr;
  return DecodeJpegPayload(f.get(), GetU32(fh + 10), false);
}

// The stream must stand at the first payload byte, just behind the 14-byte head, and n is the
// length from that head. The stream stays open for the caller.
PackedDib* DecodeJpegPayload(FILE* stream, uint64_t n, bool preview) {
  if (!stream) return nullptr;
  std::vector<uint8_t> bytes;
  if (!ReadPayload(stream, n, bytes)) return nullptr;
  return DecodeJpegBytes(bytes, preview);
}

// The stream must stand at the start of the bzip2 data. The stored file size is not compared here,
// and no error text is produced; the stream remains the caller's to close.
PackedDib* ReadZvqBzip2ImageOnly(FILE* stream) {
  if (!stream) return nullptr;
  BzReader r(stream);
  if (!r.bz) return nullptr;
  return ReadBzip2Bitmap(r, false, nullptr);
}

// Picks the layout as ReadZvqFile does but leaves the layers unread and reports failure only as
// null. The JPEG branch asks the library for a preview decode, unlike ReadZvqJpegImage.
PackedDib* ReadZvqImageOnly(const std::filesystem::path& path) {
  FilePtr f(std::fopen(path.c_str(), "rb"));
  if (!f) return nullptr;
  uint8_t fh[kFileHeaderSize];
  if (!ReadExact(f.get(), fh, sizeof fh)) return nullptr;
  if (IsBitmapFileHeader(fh)) {
    uint8_t ih[kInfoHeaderSize];
    StoredBitmap b;
    // CheckStoredHeader returns a text on refusal, so a non-null result means the header is
    // unusable.
    if (!ReadExact(f.get(), ih, sizeof ih) || CheckStoredHeader(ih, b)) return nullptr;
    if (RemainingBytes(f.get()) < b.size) return nullptr;
    DibHolder dib(static_cast<PackedDib*>(std::malloc(size_t(kInfoHeaderSize + b.size))));
    if (!dib) return nullptr;
    std::memcpy(dib.get(), ih, kInfoHeaderSize);
    if (!ReadExact(f.get(), reinterpret_cast<uint8_t*>(dib.get()) + kInfoHeaderSize, size_t(b.size))) return nullptr;
    Normalise(dib.get());
    return dib.release();
  }
  if (IsJpegSignature(fh)) return DecodeJpegPayload(f.get(), GetU32(fh + 10), true);
  // The 14 bytes read for recognition belong to the compressed data, so the decoder has to begin
  // at the start again.
  if (fseeko(f.get(), 0, SEEK_SET) != 0) return nullptr;
  return ReadZvqBzip2ImageOnly(f.get());
}

// ---------------------------------------------------------------------------
// Writing.

bool EncodeJpegPayload(const PackedDib* image, int32_t quality, std::vector<uint8_t>& out, std::string* error) {
  if (!IsWritableImage(image, error)) return false;
  const int w = image->biWidth, h = image->biHeight, bits = image->biBitCount;
  const uint64_t stride = DibStride(w, bits);
  const uint8_t* rows = DibBits(image);
  try {
    cv::Mat m;
    if (bits == 24) {
      m.create(h, w, CV_8UC3);
      // Bitmap rows run bottom to top and matrix rows top to bottom, so y = 0 takes stored row h -
      // 1. Both keep blue, green, red order, so whole rows can be copied, without their padding.
      for (int y = 0; y < h; ++y) std::memcpy(m.ptr<uint8_t>(y), rows + uint64_t(h - 1 - y) * stride, size_t(w) * 3);
    } else {
      const auto* table = reinterpret_cast<const RGBQUAD*>(reinterpret_cast<const uint8_t*>(image) + kInfoHeaderSize);
      const int entries = 1 << bits;
      // The entire table must be grey, including entries no pixel uses, before a single-channel
      // JPEG is chosen.
      bool grey = true;
      for (int i = 0; i < entries && grey; ++i)
        grey = table[i].rgbRed == table[i].rgbGreen && table[i].rgbGreen == table[i].rgbBlue;
      m.create(h, w, grey ? CV_8UC1 : CV_8UC3);
      for (int y = 0; y < h; ++y) {
        const uint8_t* s = rows + uint64_t(h - 1 - y) * stride;
        uint8_t* d = m.ptr<uint8_t>(y);
        for (int x = 0; x < w; ++x) {
          const int bit = x * bits;
          // The leftmost pixel sits in the high bits of a byte. For 4 bits and x = 3, bit is 12,
          // so byte 1 is shifted by 8 - 4 - 4 = 0 and its low half is the index.
          const int index = (s[bit / 8] >> (8 - bits - bit % 8)) & (entries - 1);
          const RGBQUAD& c = table[index];
          if (grey) {
            d[x] = c.rgbRed;
          } else {
            d[3 * x] = c.rgbBlue;
            d[3 * x + 1] = c.rgbGreen;
            d[3 * x + 2] = c.rgbRed;
          }
        }
      }
    }
    out.clear();
    const std::vector<int> params = {cv::IMWRITE_JPEG_QUALITY, std::clamp(quality, 0, 100)};
    if (!cv::imencode(".jpg", m, out, params) || out.empty()) {
      SetError(error, "the image could not be JPEG-encoded");
      return false;
    }
  } catch (const cv::Exception& e) {
    SetError(error, std::string("the image could not be JPEG-encoded: ") + e.what());
    return false;
  } catch (const std::bad_alloc&) {
    SetError(error, "out of memory");
    return false;
  }
  // The matrix carries no density, so it is patched into the finished bytes.
  SetJfifResolution(out, image->biXPelsPerMeter, image->biYPelsPerMeter);
  return true;
}

int WriteZvqFile(std::span<const uint8_t> layers, const PackedDib* image, const std::filesystem::path& path,
                 const ZvqSaveOptions& options, std::string* error) {
  SetError(error, "");
  if (!IsWritableImage(image, error)) return 0;
  // An empty span means no layers and passes. Anything else must pass the same check the readers
  // apply, so a bad block is refused before a file is created.
  if (!layers.empty() && CheckLayerBlob(layers.data(), layers.size()) != LayerBlobStatus::kValid) {
    SetError(error, "the layer block is damaged");
    return 0;
  }
  const int bits = image->biBitCount;
  const uint64_t table = bits <= 8 ? (uint64_t(4) << bits) : 0;
  const uint64_t rowBytes = DibStride(image->biWidth, bits) * uint64_t(image->biHeight);
  const uint64_t fileSize = kFileHeaderSize + kInfoHeaderSize + table + rowBytes;
  // The size field has 32 bits. This limit applies to the JPEG variant as well, since it is tested
  // before the variants part.
  if (fileSize > UINT32_MAX) {
    SetError(error, "the image is too large for this format");
    return 0;
  }
  uint8_t fh[kFileHeaderSize] = {'B', 'M'};
  PutU32(fh + 2, uint32_t(fileSize));
  // Offset of the rows from the start of the file: 54 for 24-bit images, 54 + 1024 = 1078 for
  // 8-bit ones.
  PutU32(fh + 10, uint32_t(kFileHeaderSize + kInfoHeaderSize + table));

  // Encoding comes before the temporary file is created, so a failure here leaves nothing on disk
  // to discard.
  std::vector<uint8_t> jpeg;
  if (options.ownFormatVariant == kZvqJpeg) {
    if (!EncodeJpegPayload(image, options.ownFormatQuality, jpeg, error)) return 0;
    if (jpeg.size() > UINT32_MAX) {
      SetError(error, "the JPEG payload is too large for this format");
      return 0;
    }
  }

  const std::filesystem::path temp = paths::MakeTempPathBeside(path);
  FILE* f = std::fopen(temp.c_str(), "wb");
  if (!f) {
    SetError(error, "cannot create \"" + temp.string() + "\": " + std::strerror(errno));
    return 0;
  }
  Sink sink{f};
  const auto* header = reinterpret_cast<const uint8_t*>(image);
  if (options.ownFormatVariant == kZvqBzip2) {
    int err = BZ_OK;
    sink.bz = BZ2_bzWriteOpen(&err, f, 9, 0, 30);
    // If the open failed, bz may be null, and Sink would then write uncompressed bytes straight to
    // the file. A false `ok` stops that.
    sink.ok = err == BZ_OK;
    sink.Write(fh, sizeof fh);
    // Header and colour table lie next to each other in the packed block, so one write covers
    // both.
    sink.Write(header, kInfoHeaderSize + table);
    sink.Write(DibBits(image), rowBytes);
    // Without layers the stream simply ends after the rows, which ReadZvqBzip2 reports as absent.
    // The other two variants need no length prefix, because a block carries its size at offset 32.
    if (!layers.empty()) {
      uint8_t len[4];
      PutU32(len, uint32_t(layers.size()));
      sink.Write(len, 4);
      sink.Write(layers.data(), layers.size());
    }
    if (sink.bz) {
      unsigned inLo, inHi, outLo, outHi;
      // After an error the stream is abandoned instead of finished. Closing it writes the last
      // compressed bytes, so it must come before the flush below, and its own result counts
      // towards success.
      BZ2_bzWriteClose64(&err, sink.bz, sink.ok ? 0 : 1, &inLo, &inHi, &outLo, &outHi);
      sink.ok = sink.ok && err == BZ_OK;
      sink.bz = nullptr;
    }
  } else if (options.ownFormatVariant == kZvqJpeg) {
    uint8_t head[kFileHeaderSize];
    std::memcpy(head, kZvqJpegSignature, sizeof kZvqJpegSignature);
    PutU32(head + 10, uint32_t(jpeg.size()));
    sink.Write(head, sizeof head);
    sink.Write(jpeg.data(), jpeg.size());
    sink.Write(layers.data(), layers.size());
  } else {
    sink.Write(fh, sizeof fh);
    sink.Write(header, kInfoHeaderSize + table);
    sink.Write(DibBits(image), rowBytes);
    sink.Write(layers.data(), layers.size());
  }
  // Kept because the flush and close below may overwrite errno before the message is built.
  const int saved = errno;
  bool ok = sink.ok && std::fflush(f) == 0;
  // fclose stands first in the expression so that the file is closed even after a failed write,
  // and an error on closing counts as a failed save.
  ok = (std::fclose(f) == 0) && ok;
  if (!ok) {
    SetError(error, "cannot write \"" + temp.string() + "\": " + std::strerror(sink.ok ? errno : saved));
    paths::DiscardTempFile(temp);
    return 0;
  }
  // Until this point the target path has not been touched, so a failed write leaves an existing
  // file as it was.
  if (!paths::CommitTempFile(temp, path, error)) return 0;
  return 1;
}
