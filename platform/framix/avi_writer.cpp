// AVI recordings with MJPG frames. The file is written here with checked
// writes (a general-purpose video writer does not say when the disk is
// full, and the recording would go on losing frames silently):
//
//   RIFF 'AVI '
//     LIST 'hdrl'  avih, LIST 'strl' (strh, strf, indx), LIST 'odml' (dmlh)
//     LIST 'movi'  '00dc' frames ..., 'ix00' index of this part
//     idx1         index of the first part, for older readers
//   RIFF 'AVIX'    (files past the part limit)
//     LIST 'movi'  '00dc' frames ..., 'ix00'
//   ...
//
// Sizes, counts and the index of the parts ('indx', kept in space reserved
// in the header) are completed when a part closes and at the end. After a
// failed write the file is cut back to the last whole frame, so the frames
// before it stay readable.
#include <fcntl.h>
#include <unistd.h>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <utility>
#include <vector>

#include "platform/framix/frame_writer.h"

namespace framix {

namespace {

constexpr uint32_t kMaxParts = 256;       // entries reserved in 'indx'
constexpr uint32_t kSuperIndexBytes = 24 + 16 * kMaxParts;
constexpr int kJpegQuality = 90;
constexpr uint32_t kKeyFrame = 0x10;      // idx1 flag

// Little-endian byte builder with patchable places.
class ByteBuilder {
 public:
  size_t Size() const { return b_.size(); }
  const uint8_t* Data() const { return b_.data(); }
  void Tag(const char* t) { b_.insert(b_.end(), t, t + 4); }
  void U16(uint16_t v) { b_.push_back(uint8_t(v)), b_.push_back(uint8_t(v >> 8)); }
  void U32(uint32_t v) {
    for (int i = 0; i < 4; ++i) b_.push_back(uint8_t(v >> (8 * i)));
  }
  void U64(uint64_t v) {
    U32(uint32_t(v));
    U32(uint32_t(v >> 32));
  }
  void U8Pair(uint8_t a, uint8_t b) { b_.push_back(a), b_.push_back(b); }
  void Zeros(size_t n) { b_.insert(b_.end(), n, 0); }
  void Set32(size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b_[at + i] = uint8_t(v >> (8 * i));
  }
  void Clear() { b_.clear(); }

 private:
  std::vector<uint8_t> b_;
};

class AviWriter final : public FrameWriter {
 public:
  AviWriter(int fd, std::filesystem::path path, double fps, int width, int height, uint64_t riffLimit)
      : fd_(fd), path_(std::move(path)), fps_(fps), width_(width), height_(height), riffLimit_(riffLimit) {}
  ~AviWriter() override {
    if (fd_ >= 0) Finish();
  }

  // Writes the header with room for what is completed later and opens the
  // first part's frame list.
  bool Begin() {
    ByteBuilder h;
    h.Tag("RIFF");
    h.U32(0);  // patched
    h.Tag("AVI ");
    h.Tag("LIST");
    const size_t hdrlSize = h.Size();
    h.U32(0);
    h.Tag("hdrl");
    h.Tag("avih");
    h.U32(56);
    avihAt_ = h.Size();
    h.U32(uint32_t(std::lround(1e6 / fps_)));  // microseconds a frame
    h.U32(0);                                   // max bytes a second (patched)
    h.U32(0);                                   // padding granularity
    h.U32(0x10);                                // has index
    h.U32(0);                                   // frames of the first part (patched)
    h.U32(0);                                   // initial frames
    h.U32(1);                                   // streams
    h.U32(0);                                   // suggested buffer (patched)
    h.U32(uint32_t(width_));
    h.U32(uint32_t(height_));
    h.Zeros(16);
    h.Tag("LIST");
    const size_t strlSize = h.Size();
    h.U32(0);
    h.Tag("strl");
    h.Tag("strh");
    h.U32(56);
    strhAt_ = h.Size();
    h.Tag("vids");
    h.Tag("MJPG");
    h.U32(0);  // flags
    h.U16(0);  // priority
    h.U16(0);  // language
    h.U32(0);  // initial frames
    h.U32(1000);
    h.U32(uint32_t(std::lround(fps_ * 1000)));
    h.U32(0);           // start
    h.U32(0);           // length in frames (patched, +32)
    h.U32(0);           // suggested buffer (patched, +36)
    h.U32(0xFFFFFFFF);  // quality: default
    h.U32(0);           // sample size: varies
    h.U16(0);
    h.U16(0);
    h.U16(uint16_t(width_));
    h.U16(uint16_t(height_));
    h.Tag("strf");
    h.U32(40);
    h.U32(40);
    h.U32(uint32_t(width_));
    h.U32(uint32_t(height_));
    h.U16(1);
    h.U16(24);
    h.Tag("MJPG");
    h.U32(uint32_t(width_) * uint32_t(height_) * 3);
    h.Zeros(16);
    h.Tag("indx");
    h.U32(kSuperIndexBytes);
    superAt_ = h.Size();
    h.U16(4);  // longs an entry
    h.U8Pair(0, 0);
    h.U32(0);  // entries in use (patched)
    h.Tag("00dc");
    h.Zeros(12);
    h.Zeros(16 * kMaxParts);
    h.Set32(strlSize, uint32_t(h.Size() - strlSize - 4));
    h.Tag("LIST");
    const size_t odmlSize = h.Size();
    h.U32(0);
    h.Tag("odml");
    h.Tag("dmlh");
    h.U32(248);
    dmlhAt_ = h.Size();
    h.Zeros(248);
    h.Set32(odmlSize, uint32_t(h.Size() - odmlSize - 4));
    h.Set32(hdrlSize, uint32_t(h.Size() - hdrlSize - 4));
    if (!Append(h.Data(), h.Size())) return false;
    return OpenMovi(0);
  }

  HRESULT Write(const RecordInput& f) override {
    if (fd_ < 0) return E_UNEXPECTED;
    if (failed_) return failed_;
    if (const HRESULT lost = LostFileError(fd_, path_); FAILED(lost)) return failed_ = lost;
    if (!f.rgb) return E_POINTER;
    // The stream's size is fixed when the file is made.
    if (f.width != width_ || f.height != height_) return failed_ = E_UNEXPECTED;
    try {
      cv::Mat rgb(f.height, f.width, CV_8UC3, const_cast<uint8_t*>(f.rgb));
      cv::cvtColor(rgb, bgr_, cv::COLOR_RGB2BGR);
      if (!cv::imencode(".jpg", bgr_, jpeg_, {cv::IMWRITE_JPEG_QUALITY, kJpegQuality})) return failed_ = E_FAIL;
    } catch (const cv::Exception&) {
      return failed_ = E_FAIL;
    }
    const uint64_t chunk = 8 + jpeg_.size() + (jpeg_.size() & 1);
    // A part ends before it would pass the limit (its index counted in).
    const uint64_t indexAfter = 32 + 8 * (partFrames_.size() + 1) + (part_ == 0 ? 16 * (partFrames_.size() + 1) : 0);
    if (!partFrames_.empty() && pos_ + chunk + indexAfter - riffAt_ > riffLimit_) {
      if (!ClosePart() || !OpenPart()) return failed_;
    }
    uint8_t head[8];
    std::memcpy(head, "00dc", 4);
    const uint32_t size = uint32_t(jpeg_.size());
    for (int i = 0; i < 4; ++i) head[4 + i] = uint8_t(size >> (8 * i));
    const uint64_t at = pos_;
    if (!Append(head, 8) || !Append(jpeg_.data(), jpeg_.size()) || ((size & 1) && !Append("", 1))) {
      pos_ = at;  // Finish cuts the partial frame off
      return failed_;
    }
    partFrames_.push_back({at, size});
    ++frames_;
    maxChunk_ = std::max(maxChunk_, size);
    return S_OK;
  }

  HRESULT Finish() override {
    if (fd_ < 0) return E_UNEXPECTED;
    HRESULT hr = failed_;
    if (FAILED(failed_)) {
      // Drop whatever of the failed frame reached the file; what is freed
      // leaves room for the index of the frames before it.
      if (::ftruncate(fd_, off_t(pos_)) != 0 || ::lseek(fd_, off_t(pos_), SEEK_SET) != off_t(pos_)) {
        hr = HresultFromErrno(errno);
      }
      failed_ = S_OK;
    }
    if (!ClosePart() && SUCCEEDED(hr)) hr = failed_;
    if (!PatchHeader() && SUCCEEDED(hr)) hr = failed_;
    if (SUCCEEDED(hr)) hr = LostFileError(fd_, path_);
    if (::close(fd_) != 0 && SUCCEEDED(hr)) hr = HresultFromErrno(errno);
    fd_ = -1;
    return hr;
  }

  uint64_t Bytes() const override { return pos_; }

 private:
  struct Entry {
    uint64_t at;  // file offset of the chunk's header
    uint32_t size;
  };
  struct Part {
    uint64_t indexAt;
    uint32_t indexSize;
    uint32_t frames;
  };

  bool Append(const void* data, size_t size) {
    int error = 0;
    if (!WriteAll(fd_, data, size, &error)) {
      failed_ = HresultFromErrno(error ? error : EIO);
      return false;
    }
    pos_ += size;
    return true;
  }

  bool Patch32(uint64_t at, uint32_t v) {
    uint8_t b[4];
    for (int i = 0; i < 4; ++i) b[i] = uint8_t(v >> (8 * i));
    if (::pwrite(fd_, b, 4, off_t(at)) != 4) {
      failed_ = HresultFromErrno(errno ? errno : EIO);
      return false;
    }
    return true;
  }

  // Starts the frame list of a part whose RIFF header begins at `riffAt`.
  bool OpenMovi(uint64_t riffAt) {
    const uint64_t at = pos_;
    const char list[12] = {'L', 'I', 'S', 'T', 0, 0, 0, 0, 'm', 'o', 'v', 'i'};
    if (!Append(list, sizeof list)) return false;
    riffAt_ = riffAt;
    moviAt_ = at;
    return true;
  }

  bool OpenPart() {
    if (parts_.size() >= kMaxParts) {
      failed_ = HresultFromErrno(EFBIG);
      return false;
    }
    ++part_;
    const uint64_t at = pos_;
    const char riff[12] = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'A', 'V', 'I', 'X'};
    if (!Append(riff, sizeof riff)) return false;
    if (OpenMovi(at)) return true;
    pos_ = at;  // Finish cuts the lone part header off
    return false;
  }

  // Writes the part's own index at the end of its frame list (and the old
  // index after the list in the first part), then its sizes. When the index
  // cannot be written the part is closed without it: its frames stay.
  bool ClosePart() {
    if (moviAt_ == 0) return true;
    const uint64_t framesEnd = pos_;
    const uint64_t base = moviAt_ + 8;  // offsets count from the list's 'movi'
    ByteBuilder ix;
    ix.Tag("ix00");
    ix.U32(uint32_t(24 + 8 * partFrames_.size()));
    ix.U16(2);
    ix.U8Pair(0, 1);  // index of chunks
    ix.U32(uint32_t(partFrames_.size()));
    ix.Tag("00dc");
    ix.U64(base);
    ix.U32(0);
    for (const Entry& e : partFrames_) {
      ix.U32(uint32_t(e.at + 8 - base));
      ix.U32(e.size);
    }
    bool ok = true;
    const uint64_t ixAt = pos_;
    if (!partFrames_.empty() && Append(ix.Data(), ix.Size())) {
      parts_.push_back({ixAt, uint32_t(ix.Size()), uint32_t(partFrames_.size())});
    } else if (!partFrames_.empty()) {
      ok = false;
      Rewind(framesEnd);
    }
    const uint64_t moviEnd = pos_;
    if (part_ == 0) {
      firstPartFrames_ = uint32_t(partFrames_.size());
      ByteBuilder idx;
      idx.Tag("idx1");
      idx.U32(uint32_t(16 * partFrames_.size()));
      for (const Entry& e : partFrames_) {
        idx.Tag("00dc");
        idx.U32(kKeyFrame);
        idx.U32(uint32_t(e.at - base));
        idx.U32(e.size);
      }
      if (!Append(idx.Data(), idx.Size())) {
        ok = false;
        Rewind(moviEnd);
      }
    }
    ok = Patch32(moviAt_ + 4, uint32_t(moviEnd - moviAt_ - 8)) && ok;
    ok = Patch32(riffAt_ + 4, uint32_t(pos_ - riffAt_ - 8)) && ok;
    partFrames_.clear();
    moviAt_ = 0;
    return ok;
  }

  // Cuts a half-written index off again.
  void Rewind(uint64_t to) {
    if (::ftruncate(fd_, off_t(to)) == 0 && ::lseek(fd_, off_t(to), SEEK_SET) == off_t(to)) pos_ = to;
  }

  bool PatchHeader() {
    const double seconds = fps_ > 0 ? double(frames_) / fps_ : 0;
    const uint32_t rate = seconds > 0 ? uint32_t(std::min(double(pos_) / seconds, 4e9)) : 0;
    const uint32_t buffer = maxChunk_ + 8;
    bool ok = Patch32(avihAt_ + 4, rate);
    ok = Patch32(avihAt_ + 16, firstPartFrames_) && ok;
    ok = Patch32(avihAt_ + 28, buffer) && ok;
    ok = Patch32(strhAt_ + 32, uint32_t(frames_)) && ok;
    ok = Patch32(strhAt_ + 36, buffer) && ok;
    ok = Patch32(dmlhAt_, uint32_t(frames_)) && ok;
    ByteBuilder entries;
    for (const Part& p : parts_) {
      entries.U64(p.indexAt);
      entries.U32(p.indexSize);
      entries.U32(p.frames);
    }
    if (entries.Size() > 0 &&
        ::pwrite(fd_, entries.Data(), entries.Size(), off_t(superAt_ + 24)) != ssize_t(entries.Size())) {
      failed_ = HresultFromErrno(errno ? errno : EIO);
      ok = false;
    }
    ok = Patch32(superAt_ + 4, uint32_t(parts_.size())) && ok;
    return ok;
  }

  int fd_;
  std::filesystem::path path_;
  double fps_;
  int width_, height_;
  uint64_t riffLimit_;
  HRESULT failed_ = S_OK;
  uint64_t pos_ = 0;  // end of what was written whole
  size_t avihAt_ = 0, strhAt_ = 0, superAt_ = 0, dmlhAt_ = 0;
  uint64_t riffAt_ = 0, moviAt_ = 0;
  uint32_t part_ = 0;
  std::vector<Entry> partFrames_;
  std::vector<Part> parts_;
  uint64_t frames_ = 0;
  uint32_t firstPartFrames_ = 0;
  uint32_t maxChunk_ = 0;
  cv::Mat bgr_;
  std::vector<uint8_t> jpeg_;
};

}  // namespace

std::unique_ptr<FrameWriter> CreateAviWriter(const std::filesystem::path& path, double fps, int width, int height,
                                             HRESULT* result, uint64_t riffLimit) {
  *result = E_FAIL;
  if (width <= 0 || height <= 0 || width > 65535 || height > 65535) return nullptr;
  if (!(fps > 0.5 && fps < 1000)) fps = 25;
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) {
    *result = HresultFromErrno(errno);
    return nullptr;
  }
  auto writer = std::make_unique<AviWriter>(fd, path, fps, width, height, riffLimit);
  if (!writer->Begin()) {
    *result = writer->Finish();
    if (SUCCEEDED(*result)) *result = E_FAIL;
    return nullptr;
  }
  *result = S_OK;
  return writer;
}

}  // namespace framix
