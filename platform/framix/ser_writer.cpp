// SER recordings. Frames go straight to the file with one write each; the
// header is written first with a frame count of 0 and completed at the end,
// so a recording cut short by a failure still opens with the frames it has.
#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>
#include <vector>

#include "platform/framix/frame_convert.h"
#include "platform/framix/frame_writer.h"
#include "platform/win/dib.h"

namespace framix {

namespace {

#pragma pack(push, 1)
struct SerFileHeader {
  char fileId[14];
  int32_t cameraId;
  int32_t colourId;
  int32_t byteOrder;
  int32_t width;
  int32_t height;
  int32_t bitsPerSample;
  int32_t frameCount;
  char observer[40];
  char instrument[40];
  char telescope[40];
  int64_t dateTime;
  int64_t dateTimeUtc;
};
#pragma pack(pop)
static_assert(sizeof(SerFileHeader) == 178);

constexpr int32_t kSerMono = 0;
constexpr int32_t kSerBgr = 101;
// Ticks of 100 ns from 0001-01-01 to 1970-01-01.
constexpr int64_t kUnixEpochTicks = 621355968000000000;

int64_t TicksFromTimespec(const timespec& ts) { return kUnixEpochTicks + int64_t(ts.tv_sec) * 10000000 + ts.tv_nsec / 100; }

int64_t UtcTicksNow() {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  return TicksFromTimespec(ts);
}

int64_t LocalTicksNow() {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  tm local{};
  localtime_r(&ts.tv_sec, &local);
  return TicksFromTimespec(ts) + int64_t(local.tm_gmtoff) * 10000000;
}

// The SER colour id of raw rows written top row first, when the sensor
// rows arrive bottom row first with `fourcc` naming the pattern of the
// first of them.
int32_t SerColourOfRaw(uint32_t fourcc, int height) {
  char c[4];
  if (!BayerCellFromTop(fourcc, height, c)) return kSerMono;
  const std::string pattern(c, 4);
  if (pattern == "RGGB") return 8;
  if (pattern == "GRBG") return 9;
  if (pattern == "GBRG") return 10;
  if (pattern == "BGGR") return 11;
  return kSerMono;
}

class SerWriter final : public FrameWriter {
 public:
  SerWriter(int fd, std::filesystem::path path, bool raw, const std::string& instrument)
      : fd_(fd), path_(std::move(path)), raw_(raw) {
    std::memcpy(header_.fileId, "LUCAM-RECORDER", 14);
    std::memcpy(header_.instrument, instrument.data(), std::min(instrument.size(), sizeof header_.instrument));
    header_.dateTime = LocalTicksNow();
    header_.dateTimeUtc = UtcTicksNow();
  }
  ~SerWriter() override {
    if (fd_ >= 0) Finish();
  }

  bool WantsRaw() const override { return raw_; }

  HRESULT Write(const RecordInput& f) override {
    if (fd_ < 0) return E_UNEXPECTED;
    if (failed_) return failed_;
    if (const HRESULT lost = LostFileError(fd_, path_); FAILED(lost)) return failed_ = lost;
    int width, height, bytesPerSample, channels;
    if (raw_) {
      if (!f.raw || f.raw->data.empty()) return S_FALSE;  // no raw frame yet: nothing to write
      width = f.raw->width;
      height = f.raw->height;
      bytesPerSample = f.raw->bits > 8 ? 2 : 1;
      channels = 1;
    } else {
      if (!f.rgb) return E_POINTER;
      width = f.width;
      height = f.height;
      bytesPerSample = 1;
      channels = 3;
    }
    if (frames_ == 0) {
      header_.width = width;
      header_.height = height;
      header_.bitsPerSample = raw_ ? f.raw->bits : 8;
      header_.colourId = raw_ ? SerColourOfRaw(f.raw->fourcc, height) : kSerBgr;
      if (!WriteHeader()) return failed_;
    } else if (width != header_.width || height != header_.height ||
               (raw_ && f.raw->bits != header_.bitsPerSample)) {
      // A SER file has one frame geometry: a size change ends the recording.
      return failed_ = E_UNEXPECTED;
    }
    const size_t row = size_t(width) * size_t(bytesPerSample) * size_t(channels);
    buffer_.resize(row * size_t(height));
    if (raw_) {
      // Sensor rows arrive bottom row first; SER stores the top row first.
      const uint8_t* src = f.raw->data.data();
      for (int y = 0; y < height; ++y) std::memcpy(&buffer_[size_t(y) * row], src + size_t(height - 1 - y) * row, row);
    } else {
      RgbToBgr(f.rgb, width, height, buffer_.data());
    }
    int error = 0;
    if (!WriteAll(fd_, buffer_.data(), buffer_.size(), &error)) return failed_ = HresultFromErrno(error);
    bytes_ += buffer_.size();
    ++frames_;
    stamps_.push_back(UtcTicksNow());
    return S_OK;
  }

  HRESULT Finish() override {
    if (fd_ < 0) return E_UNEXPECTED;
    HRESULT hr = failed_;
    if (SUCCEEDED(hr)) hr = LostFileError(fd_, path_);
    int error = 0;
    if (frames_ == 0) {
      if (!WriteHeader()) hr = failed_;
    } else {
      // The time stamps follow the frames that were written; after a failed
      // write the file is cut back to those frames first.
      const off_t end = off_t(sizeof(SerFileHeader)) + off_t(bytes_);
      if (::ftruncate(fd_, end) != 0 || ::lseek(fd_, end, SEEK_SET) != end ||
          !WriteAll(fd_, stamps_.data(), stamps_.size() * sizeof(int64_t), &error)) {
        if (!error) error = errno;
        if (SUCCEEDED(hr)) hr = HresultFromErrno(error);
      }
      header_.frameCount = int32_t(frames_);
      if (::pwrite(fd_, &header_, sizeof header_, 0) != ssize_t(sizeof header_) && SUCCEEDED(hr)) {
        hr = HresultFromErrno(errno ? errno : EIO);
      }
    }
    if (::close(fd_) != 0 && SUCCEEDED(hr)) hr = HresultFromErrno(errno);
    fd_ = -1;
    return hr;
  }

  uint64_t Bytes() const override { return sizeof(SerFileHeader) + bytes_; }

 private:
  bool WriteHeader() {
    int error = 0;
    if (::pwrite(fd_, &header_, sizeof header_, 0) != ssize_t(sizeof header_)) {
      error = errno ? errno : ENOSPC;
      failed_ = HresultFromErrno(error);
      return false;
    }
    if (::lseek(fd_, off_t(sizeof header_), SEEK_SET) < 0) {
      failed_ = HresultFromErrno(errno);
      return false;
    }
    return true;
  }

  int fd_;
  std::filesystem::path path_;
  bool raw_;
  SerFileHeader header_{};
  uint64_t frames_ = 0;
  uint64_t bytes_ = 0;
  HRESULT failed_ = S_OK;
  std::vector<uint8_t> buffer_;
  std::vector<int64_t> stamps_;
};

}  // namespace

bool WriteAll(int fd, const void* data, size_t size, int* error) {
  const auto* p = static_cast<const uint8_t*>(data);
  while (size > 0) {
    ssize_t n = ::write(fd, p, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      *error = errno;
      return false;
    }
    if (n == 0) {
      *error = ENOSPC;
      return false;
    }
    p += n;
    size -= size_t(n);
  }
  return true;
}

HRESULT HresultFromErrno(int error) {
  if (error <= 0) return E_FAIL;
  return static_cast<HRESULT>(0x80070000u | (uint32_t(error) & 0xFFFF));
}

HRESULT LostFileError(int fd, const std::filesystem::path& path) {
  struct stat file {};
  if (::fstat(fd, &file) != 0 || file.st_nlink > 0) return S_OK;
  // No name left for the open file. Some file systems count no links at
  // all: the file is lost only when its path no longer leads to it.
  struct stat named {};
  if (::stat(path.c_str(), &named) == 0 && named.st_dev == file.st_dev && named.st_ino == file.st_ino) return S_OK;
  return HresultFromErrno(ENOENT);
}

std::unique_ptr<FrameWriter> CreateSerWriter(const std::filesystem::path& path, bool raw, const std::string& instrument,
                                             HRESULT* result) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) {
    *result = HresultFromErrno(errno);
    return nullptr;
  }
  *result = S_OK;
  return std::make_unique<SerWriter>(fd, path, raw, instrument);
}

}  // namespace framix
