#include "app/view/engine/ser_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "include/vexolar.h"
#include "platform/paths/paths.h"
#include "sdk/pipeline/demosaic.h"

namespace {

constexpr uint64_t kHeaderSize = sizeof(SerHeader);
constexpr uint64_t kStampSize = 8;

// Reads exactly n bytes at an offset.
bool ReadAt(int fd, void* buffer, uint64_t n, uint64_t offset) {
  auto* p = static_cast<uint8_t*>(buffer);
  while (n > 0) {
    const ssize_t got = ::pread(fd, p, size_t(std::min<uint64_t>(n, 1u << 30)), off_t(offset));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    p += got;
    n -= uint64_t(got);
    offset += uint64_t(got);
  }
  return true;
}

bool WriteAll(int fd, const void* buffer, uint64_t n) {
  const auto* p = static_cast<const uint8_t*>(buffer);
  while (n > 0) {
    const ssize_t put = ::write(fd, p, size_t(std::min<uint64_t>(n, 1u << 30)));
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return false;
    p += put;
    n -= uint64_t(put);
  }
  return true;
}

// Copies n bytes from `offset` of one file to the end of another.
bool CopyRange(int from, uint64_t offset, uint64_t n, int to, std::vector<uint8_t>& buffer) {
  while (n > 0) {
    const uint64_t chunk = std::min<uint64_t>(n, buffer.size());
    if (!ReadAt(from, buffer.data(), chunk, offset) || !WriteAll(to, buffer.data(), chunk)) return false;
    offset += chunk;
    n -= chunk;
  }
  return true;
}

uint64_t FileSize(int fd) {
  struct stat st {};
  return ::fstat(fd, &st) == 0 && st.st_size > 0 ? uint64_t(st.st_size) : 0;
}

void Empty(SerReader* reader) {
  reader->file = -1;
  reader->header = SerHeader{};
  reader->index = 0;
  reader->path.clear();
}

void SetError(std::string* error, const std::string& text) {
  if (error) *error = text;
}

bool IsBayer(int32_t colourId) { return colourId >= kSerRggb && colourId <= kSerBggr; }

// Colour (0 blue, 1 green, 2 red) at a row and column of a SER pattern,
// whose name reads row by row: "RGGB" has R G on even rows.
int32_t SerColourAt(int32_t colourId, int32_t row, int32_t col) {
  static const char* const kCells[4] = {"RGGB", "GRBG", "GBRG", "BGGR"};
  const char c = kCells[colourId - kSerRggb][(row & 1) * 2 + (col & 1)];
  return c == 'B' ? 0 : c == 'G' ? 1 : 2;
}

}  // namespace

uint64_t SerFrameSize(const SerHeader& h) {
  if (h.width <= 0 || h.height <= 0) return 0;
  return uint64_t(h.width) * uint64_t(h.height) * (h.bitsPerSample <= 8 ? 1u : 2u);
}

uint32_t SerDemosaicFourcc(int32_t colourId, int32_t height) {
  if (!IsBayer(colourId)) return kFourccGrey;
  // Row y of the bottom-up image is file row height - 1 - y: find the phase
  // whose cell shows the same colours there.
  for (int32_t phase = 0; phase < 4; ++phase) {
    bool same = true;
    for (int32_t y = 0; y < 2 && same; ++y)
      for (int32_t x = 0; x < 2 && same; ++x)
        same = BayerColourAt(phase, y, x) == SerColourAt(colourId, height - 1 - y, x);
    if (same) return BayerFourcc(phase);
  }
  return kFourccGrey;  // not reached: every pattern is one of the phases
}

int OpenSerFile(const std::filesystem::path& path, SerReader* reader) {
  if (!reader) return kSerCannotOpen;
  Empty(reader);
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return kSerCannotOpen;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return kSerCannotOpen;
  }
  SerHeader h{};
  auto fail = [&](int code) {
    ::close(fd);
    Empty(reader);
    return code;
  };
  if (!ReadAt(fd, &h, kHeaderSize, 0)) return fail(kSerInvalid);
  if (std::memcmp(h.fileId, "LUCAM-RECORDER", 14) != 0) return fail(kSerInvalid);
  // Frames of at most 8192 x 8192 stay well inside the program's maximum
  // picture size; the file must hold every frame the header counts.
  static_assert(uint64_t(8192) * 8192 <= kMaxDibPixels);
  if (h.width < 8 || h.width > 8192 || h.height < 8 || h.height > 8192) return fail(kSerInvalid);
  if (h.frameCount <= 0) return fail(kSerInvalid);
  if (h.bitsPerSample < 1 || h.bitsPerSample > 16) return fail(kSerInvalid);
  const uint32_t colour = uint32_t(h.colourId);
  if ((colour >= 1 && colour <= 7) || colour >= 12) return fail(kSerUnsupported);
  // The demosaic knows Bayer samples of 8 to 16 bits only.
  if (IsBayer(h.colourId) && h.bitsPerSample < 8) return fail(kSerUnsupported);
  if (uint64_t(st.st_size) < kHeaderSize + SerFrameSize(h) * uint64_t(h.frameCount)) return fail(kSerInvalid);
  reader->file = fd;
  reader->header = h;
  reader->index = 0;
  reader->path = path;
  return kSerOpened;
}

void CloseSerFile(SerReader* reader) {
  if (!reader) return;
  if (reader->file >= 0) ::close(reader->file);
  Empty(reader);
}

PackedDib* ReadSerFrame(SerReader* reader, int32_t step) {
  if (!reader || reader->file < 0) return nullptr;
  const SerHeader& h = reader->header;
  int64_t index = reader->index;
  if (step == 0) {
    index = 0;
  } else if (step == 1) {
    index += 1;
  } else if (step == kSerPreviousFrame) {
    index -= 1;
  } else if (step < 0) {
    index = -int64_t(step) - 1;
  }
  index = std::clamp<int64_t>(index, 0, h.frameCount - 1);
  reader->index = int32_t(index);

  const uint64_t frameSize = SerFrameSize(h);
  const uint64_t stride = DibStride(h.width, 24);
  const bool wide = h.bitsPerSample > 8;
  // 16-bit samples are read into 16-bit storage so the demosaic sees them aligned.
  std::vector<uint16_t> raw16;
  std::vector<uint8_t> raw8;
  PackedDib* dib = nullptr;
  try {
    if (wide) {
      raw16.resize(size_t(frameSize / 2));
    } else {
      raw8.resize(size_t(frameSize));
    }
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
  void* raw = wide ? static_cast<void*>(raw16.data()) : static_cast<void*>(raw8.data());
  if (!ReadAt(reader->file, raw, frameSize, kHeaderSize + uint64_t(index) * frameSize)) return nullptr;
  dib = static_cast<PackedDib*>(std::calloc(1, size_t(40 + stride * uint64_t(h.height))));
  if (!dib) return nullptr;

  if (wide) {
    // Stored little-endian unless the flag says high byte first.
    for (uint16_t& v : raw16) {
      uint8_t b[2];
      std::memcpy(b, &v, 2);
      v = h.byteOrder != 0 ? uint16_t(b[0] << 8 | b[1]) : uint16_t(b[0] | b[1] << 8);
    }
  }
  // The file's top row becomes the last stored row of the bottom-up image.
  const uint64_t rowBytes = frameSize / uint64_t(h.height);
  auto* bytes = static_cast<uint8_t*>(raw);
  for (int32_t top = 0, bottom = h.height - 1; top < bottom; ++top, --bottom)
    std::swap_ranges(bytes + uint64_t(top) * rowBytes, bytes + uint64_t(top + 1) * rowBytes,
                     bytes + uint64_t(bottom) * rowBytes);

  Vexolar_deBayer(SerDemosaicFourcc(h.colourId, h.height), h.width, h.height, raw,
                  reinterpret_cast<uint8_t*>(dib) + 40, uint8_t(h.bitsPerSample));
  dib->biSize = 40;
  dib->biWidth = h.width;
  dib->biHeight = h.height;
  dib->biPlanes = 1;
  dib->biBitCount = 24;
  dib->biSizeImage = DWORD(stride * uint64_t(h.height));
  return dib;
}

int DeleteSerFrame(SerReader* reader, std::string* error) {
  SetError(error, "");
  if (!reader || reader->file < 0) {
    SetError(error, "no SER file is open");
    return 0;
  }
  const SerHeader& h = reader->header;
  if (h.frameCount < 2) {
    SetError(error, "the only frame of a SER file cannot be deleted");
    return 0;
  }
  if (::access(reader->path.c_str(), W_OK) != 0) {
    SetError(error, "\"" + reader->path.string() + "\" cannot be changed: " + std::strerror(errno));
    return 0;
  }
  const uint64_t fileSize = FileSize(reader->file);
  const uint64_t frameSize = SerFrameSize(h);
  const uint64_t count = uint64_t(h.frameCount);
  const uint64_t framesEnd = kHeaderSize + frameSize * count;
  if (fileSize < framesEnd) {
    SetError(error, "\"" + reader->path.string() + "\" is shorter than its frames");
    return 0;
  }
  const uint64_t index = uint64_t(std::clamp<int64_t>(reader->index, 0, int64_t(count) - 1));
  // A trailer long enough for one time stamp per frame holds them; its own
  // entry goes with the frame so that the stamps stay with their frames.
  // Anything else after the frames is kept as it is.
  const uint64_t trailer = fileSize - framesEnd;
  const bool stamps = trailer >= kStampSize * count;

  const std::filesystem::path temp = paths::MakeTempPathBeside(reader->path);
  const int out = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (out < 0) {
    SetError(error, "cannot create \"" + temp.string() + "\": " + std::strerror(errno));
    return 0;
  }
  // Keep the old file's permissions.
  struct stat st {};
  if (::fstat(reader->file, &st) == 0) ::fchmod(out, st.st_mode & 07777);

  SerHeader updated = h;
  updated.frameCount = h.frameCount - 1;
  bool ok = true;
  try {
    std::vector<uint8_t> buffer(size_t(std::min<uint64_t>(std::max<uint64_t>(frameSize, 1), 4u << 20)));
    const int in = reader->file;
    ok = WriteAll(out, &updated, kHeaderSize) &&
         CopyRange(in, kHeaderSize, frameSize * index, out, buffer) &&
         CopyRange(in, kHeaderSize + frameSize * (index + 1), frameSize * (count - 1 - index), out, buffer);
    if (ok && stamps) {
      ok = CopyRange(in, framesEnd, kStampSize * index, out, buffer) &&
           CopyRange(in, framesEnd + kStampSize * (index + 1), trailer - kStampSize * (index + 1), out, buffer);
    } else if (ok) {
      ok = CopyRange(in, framesEnd, trailer, out, buffer);
    }
  } catch (const std::bad_alloc&) {
    ok = false;
  }
  const int writeErrno = errno;
  ok = (::close(out) == 0) && ok;
  if (!ok) {
    SetError(error, "cannot write \"" + temp.string() + "\": " + std::strerror(writeErrno));
    paths::DiscardTempFile(temp);
    return 0;
  }
  // Open the new file before it replaces the old one, so that a failure
  // leaves the reader as it was.
  const int fresh = ::open(temp.c_str(), O_RDONLY | O_CLOEXEC);
  if (fresh < 0) {
    SetError(error, "cannot reopen \"" + temp.string() + "\": " + std::strerror(errno));
    paths::DiscardTempFile(temp);
    return 0;
  }
  if (!paths::CommitTempFile(temp, reader->path, error)) {
    ::close(fresh);
    return 0;
  }
  ::close(reader->file);
  reader->file = fresh;
  reader->header = updated;
  if (index + 1 < count) {
    reader->index = int32_t(index) - 1;  // the next-frame step shows the frame that followed
  }
  return 1;
}

PackedDib* ReadSerFirstFrame(const std::filesystem::path& path) {
  SerReader reader;
  if (OpenSerFile(path, &reader) != kSerOpened) return nullptr;
  PackedDib* frame = ReadSerFrame(&reader, 0);
  CloseSerFile(&reader);
  return frame;
}
