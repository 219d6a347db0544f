// Deleting one frame of a SER video, the rewrite its header drives: the
// header is made valid here from a few input bytes (so that every input
// reaches the deletion instead of the header checks), the frames and the
// trailer come from the rest. The new file must hold exactly the old
// header with one frame less, every other frame and, when the trailer held
// one time stamp a frame, every other stamp (else the trailer unchanged);
// a refused deletion leaves the file as it was.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "app/view/engine/ser_file.h"
#include "fuzz/scratch_file.h"

namespace {

std::vector<uint8_t> ReadWhole(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 6) return 0;
  static const int32_t kColours[] = {kSerMono, kSerRggb, kSerGrbg, kSerGbrg, kSerBggr};
  SerHeader h{};
  std::memcpy(h.fileId, "LUCAM-RECORDER", 14);
  h.colourId = kColours[data[0] % 5];
  h.byteOrder = data[0] & 0x80;
  h.width = 8 + data[1] % 9;
  h.height = 8 + data[2] % 9;
  h.bitsPerSample = h.colourId == kSerMono ? 1 + data[3] % 16 : 8 + data[3] % 9;
  h.frameCount = 1 + data[4] % 6;
  const int32_t target = data[5] % (h.frameCount + 1);  // the last value: the index past the end
  const uint64_t frameSize = SerFrameSize(h);
  const uint64_t framesEnd = sizeof h + frameSize * uint64_t(h.frameCount);
  // The frames from the input, repeated; the trailer is what is left over.
  const uint8_t* rest = data + 6;
  const size_t restSize = size - 6;
  std::vector<uint8_t> file(sizeof h);
  std::memcpy(file.data(), &h, sizeof h);
  for (uint64_t i = 0; i < frameSize * uint64_t(h.frameCount); ++i)
    file.push_back(restSize ? uint8_t(rest[i % restSize] + i / restSize) : uint8_t(i));
  const size_t trailerFrom = size_t(std::min<uint64_t>(restSize, frameSize * uint64_t(h.frameCount)));
  file.insert(file.end(), rest + trailerFrom, rest + restSize);

  const std::filesystem::path* scratch = fuzzing::WriteScratchFile("ser_frame_delete", ".ser", file.data(), file.size());
  if (!scratch) return 0;
  SerReader r;
  if (OpenSerFile(*scratch, &r) != kSerOpened) std::abort();  // a valid header with all its frames
  PackedDib* frame = ReadSerFrame(&r, ~target);
  std::free(frame);
  const int32_t index = r.index;
  if (index < 0 || index >= h.frameCount) std::abort();
  std::string error;
  const int done = DeleteSerFrame(&r, &error);
  const std::vector<uint8_t> after = ReadWhole(*scratch);
  if (!done) {
    if (h.frameCount > 1 || error.empty() || after != file) std::abort();
    CloseSerFile(&r);
    return 0;
  }
  if (h.frameCount < 2 || r.header.frameCount != h.frameCount - 1) std::abort();
  std::vector<uint8_t> expected(sizeof h);
  SerHeader updated = h;
  updated.frameCount = h.frameCount - 1;
  std::memcpy(expected.data(), &updated, sizeof updated);
  for (int32_t i = 0; i < h.frameCount; ++i) {
    if (i == index) continue;
    const auto from = file.begin() + std::ptrdiff_t(sizeof h + frameSize * uint64_t(i));
    expected.insert(expected.end(), from, from + std::ptrdiff_t(frameSize));
  }
  const uint64_t trailer = file.size() - framesEnd;
  if (trailer >= 8 * uint64_t(h.frameCount)) {
    const auto stamps = file.begin() + std::ptrdiff_t(framesEnd);
    expected.insert(expected.end(), stamps, stamps + std::ptrdiff_t(8 * index));
    expected.insert(expected.end(), stamps + std::ptrdiff_t(8 * (index + 1)), file.end());
  } else {
    expected.insert(expected.end(), file.begin() + std::ptrdiff_t(framesEnd), file.end());
  }
  if (after != expected) std::abort();
  // The reader goes on with the file it wrote: the next frame is the one
  // that followed the deleted one, and the file opens again.
  frame = ReadSerFrame(&r, 1);
  if (!frame) std::abort();
  std::free(frame);
  CloseSerFile(&r);
  if (OpenSerFile(*scratch, &r) != kSerOpened || r.header.frameCount != h.frameCount - 1) std::abort();
  CloseSerFile(&r);
  return 0;
}
