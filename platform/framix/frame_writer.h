#pragma once
// Inside the engine: the writers of recordings. The session's thread hands
// every frame to the writer of the running recording; a failed write ends
// the recording (the caller reports it), the frames before it stay readable.
// A file removed while it is written fails the next write and the finish.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include "platform/framix/source.h"

namespace framix {

struct RecordInput {
  const uint8_t* rgb = nullptr;  // packed top-down RGB of width x height
  int width = 0;
  int height = 0;
  const RawFrame* raw = nullptr;  // sensor samples, when the recording takes raw frames
  int64_t arrivalNs = 0;
};

class FrameWriter {
 public:
  virtual ~FrameWriter() = default;
  virtual HRESULT Write(const RecordInput& frame) = 0;
  // Completes the file (header, index, trailer) and closes it. Called once.
  virtual HRESULT Finish() = 0;
  virtual uint64_t Bytes() const = 0;
  // True when the writer takes raw frames (RecordInput::raw must be set).
  virtual bool WantsRaw() const { return false; }
};

// SER: 178-byte header, the frames, one 8-byte time stamp a frame. With
// `raw` the frames are the sensor samples (mono or Bayer, 8 or 16 bits),
// otherwise 24-bit BGR. `instrument` goes into the header (cut to 40 bytes).
std::unique_ptr<FrameWriter> CreateSerWriter(const std::filesystem::path& path, bool raw, const std::string& instrument,
                                             HRESULT* result);
// AVI with MJPG frames at `fps` frames a second. Every write is checked:
// a frame that cannot be written (disk full, file too large, I/O error)
// fails, and Finish cuts the file back to the frames before it. Files past
// `riffLimit` bytes continue in further RIFF parts with their own indexes
// (the extended AVI layout every current reader takes); the limit is for
// tests, recordings keep the default.
inline constexpr uint64_t kAviRiffLimit = uint64_t(1) << 30;
std::unique_ptr<FrameWriter> CreateAviWriter(const std::filesystem::path& path, double fps, int width, int height,
                                             HRESULT* result, uint64_t riffLimit = kAviRiffLimit);

// HRESULT of an errno value.
HRESULT HresultFromErrno(int error);
// S_OK while the file open on `fd` can still be found at `path`; the
// HRESULT of ENOENT once it was removed (or its folder was): whatever is
// written to it then is lost when it closes. A file that only moved (its
// folder renamed) is still there.
HRESULT LostFileError(int fd, const std::filesystem::path& path);
// Writes all `size` bytes to `fd`; false with the errno value in *error.
bool WriteAll(int fd, const void* data, size_t size, int* error);

}  // namespace framix
