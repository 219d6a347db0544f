// AVI recordings with MJPG frames through OpenCV's writer.
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/videoio.hpp>

#include <system_error>

#include "platform/framix/frame_writer.h"

namespace framix {

namespace {

class AviWriter final : public FrameWriter {
 public:
  AviWriter(std::filesystem::path path, std::unique_ptr<cv::VideoWriter> writer, int width, int height)
      : path_(std::move(path)), writer_(std::move(writer)), width_(width), height_(height) {}
  ~AviWriter() override {
    if (writer_) Finish();
  }

  HRESULT Write(const RecordInput& f) override {
    if (!writer_) return E_UNEXPECTED;
    if (!f.rgb) return E_POINTER;
    // The stream's size is fixed when the file is made.
    if (f.width != width_ || f.height != height_) return E_UNEXPECTED;
    try {
      cv::Mat rgb(f.height, f.width, CV_8UC3, const_cast<uint8_t*>(f.rgb));
      cv::cvtColor(rgb, bgr_, cv::COLOR_RGB2BGR);
      writer_->write(bgr_);
    } catch (const cv::Exception&) {
      return E_FAIL;
    }
    ++frames_;
    // The writer does not report failed writes: the file must grow.
    if (frames_ % 32 == 0) {
      std::error_code ec;
      uint64_t size = std::filesystem::file_size(path_, ec);
      if (ec) return E_FAIL;
      bytes_ = size;
    }
    return S_OK;
  }

  HRESULT Finish() override {
    if (!writer_) return E_UNEXPECTED;
    try {
      writer_->release();
    } catch (const cv::Exception&) {
      writer_.reset();
      return E_FAIL;
    }
    writer_.reset();
    std::error_code ec;
    uint64_t size = std::filesystem::file_size(path_, ec);
    if (!ec) bytes_ = size;
    return ec ? E_FAIL : S_OK;
  }

  uint64_t Bytes() const override { return bytes_; }

 private:
  std::filesystem::path path_;
  std::unique_ptr<cv::VideoWriter> writer_;
  int width_, height_;
  cv::Mat bgr_;
  uint64_t frames_ = 0;
  uint64_t bytes_ = 0;
};

}  // namespace

std::unique_ptr<FrameWriter> CreateAviWriter(const std::filesystem::path& path, double fps, int width, int height,
                                             HRESULT* result) {
  *result = E_FAIL;
  if (width <= 0 || height <= 0) return nullptr;
  if (!(fps > 0.5 && fps < 1000)) fps = 25;
  auto writer = std::make_unique<cv::VideoWriter>();
  try {
    if (!writer->open(path.string(), cv::CAP_FFMPEG, cv::VideoWriter::fourcc('M', 'J', 'P', 'G'), fps,
                      cv::Size(width, height), true) &&
        !writer->open(path.string(), cv::VideoWriter::fourcc('M', 'J', 'P', 'G'), fps, cv::Size(width, height), true)) {
      return nullptr;
    }
  } catch (const cv::Exception&) {
    return nullptr;
  }
  *result = S_OK;
  return std::make_unique<AviWriter>(path, std::move(writer), width, height);
}

}  // namespace framix
