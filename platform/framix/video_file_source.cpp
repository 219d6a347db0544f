/*
 * Decodes video files and network streams with OpenCV and hands out BGR frames one Read at a time.
 * Open checks the name, opens the decoder and, for a file, decodes the first frame ahead; Read
 * then paces files by a due time on the monotonic clock, while streams go straight to the decoder.
 * Seek and Pause steer that pacing through showNow_ and dueNs_. The mutex covers only interrupted_
 * and position_ is atomic, so the other state needs calls that do not overlap.
 */
#include "platform/framix/video_file_source.h"

#include <opencv2/core.hpp>
#include <opencv2/videoio.hpp>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <filesystem>
#include <mutex>

namespace framix {

namespace {

class VideoFileSource final : public FrameSource {
 public:
  VideoFileSource(std::string path, bool stream) : path_(std::move(path)), stream_(stream) {}
  ~VideoFileSource() override { Close(); }

  HRESULT Open() override {
    if (const HRESULT checked = CheckVideoSourceName(path_, stream_); checked != S_OK) return checked;
    try {
      if (stream_) {
        // A stream that does not answer must not hang the start.
        capture_.open(path_, cv::CAP_FFMPEG, {cv::CAP_PROP_OPEN_TIMEOUT_MSEC, 5000, cv::CAP_PROP_READ_TIMEOUT_MSEC, 5000});
      } else {
        capture_.open(path_, cv::CAP_FFMPEG);
      }
      if (!capture_.isOpened()) return stream_ ? kFramixErrNotFound : kFramixErrFileFormat;
      fps_ = capture_.get(cv::CAP_PROP_FPS);
      capWidth_ = int(capture_.get(cv::CAP_PROP_FRAME_WIDTH));
      capHeight_ = int(capture_.get(cv::CAP_PROP_FRAME_HEIGHT));
      // Written as a negation so that NaN is caught too. A file needs a usable rate, since Read
      // and the duration divide by it; for a stream 0 stands for unknown.
      if (!(fps_ > 0.1 && fps_ < 1000)) fps_ = stream_ ? 0 : 25;
      if (!stream_) {
        const double frames = capture_.get(cv::CAP_PROP_FRAME_COUNT);
        // In 100 ns units: 250 frames at 25 fps are 10 s, so 100000000.
        if (frames > 0) duration_ = int64_t(std::llround(frames / fps_ * 1e7));
        // A file whose first frame cannot be decoded is refused here.
        if (!capture_.read(mat_) || mat_.empty()) return kFramixErrNoDecoder;
        // The test frame stays in mat_ and the first Read delivers it, so the file does not start
        // one frame late.
        havePeek_ = true;
      }
    } catch (const cv::Exception&) {
      return stream_ ? kFramixErrNotFound : kFramixErrFileFormat;
    }
    return S_OK;
  }

  ReadResult Read(SourceFrame* frame, std::chrono::milliseconds timeout) override {
    if (!capture_.isOpened()) return ReadResult::Ended;
    if (!stream_) {
      // Pace the file: the next frame is due one period after the last.
      const int64_t period = int64_t(1e9 / fps_);
      const int64_t now = MonotonicNs();
      if (dueNs_ == 0 || showNow_) dueNs_ = now;
      if (dueNs_ > now) {
        std::unique_lock lock(mutex_);
        const int64_t wait = std::min<int64_t>(dueNs_ - now, timeout.count() * 1'000'000);
        // Interrupt ends the wait early, and one that came beforehand ends it at once. If the
        // frame is still not due, Timeout leaves dueNs_ alone and the next Read resumes the same
        // wait.
        cv_.wait_for(lock, std::chrono::nanoseconds(wait), [&] { return interrupted_; });
        interrupted_ = false;
        if (MonotonicNs() < dueNs_) return ReadResult::Timeout;
      }
      showNow_ = false;
      // Counts from the due time, not from now, so small delays do not add up: at 25 fps a frame
      // taken 5 ms late is followed by one due 35 ms later.
      dueNs_ += period;
      if (MonotonicNs() - dueNs_ > 10 * period) dueNs_ = MonotonicNs();  // fell far behind: do not rush
    }
    try {
      if (havePeek_) {
        havePeek_ = false;
      } else if (!capture_.read(mat_) || mat_.empty()) {
        return stream_ ? ReadResult::Lost : ReadResult::Ended;
      }
      if (!stream_) {
        position_ = int64_t(std::llround(capture_.get(cv::CAP_PROP_POS_MSEC) * 1e4));
      }
    } catch (const cv::Exception&) {
      return stream_ ? ReadResult::Lost : ReadResult::Ended;
    }
    if (mat_.type() != CV_8UC3) return ReadResult::Timeout;
    frame->kind = PixelKind::Bgr24;
    frame->width = mat_.cols;
    frame->height = mat_.rows;
    frame->stride = mat_.step[0];
    frame->size = mat_.step[0] * size_t(mat_.rows);
    frame->bottomUp = false;
    // The frame borrows mat_'s pixels, so they must be used or copied before the next Read decodes
    // over them.
    frame->data = mat_.data;
    frame->arrivalNs = MonotonicNs();
    return ReadResult::Frame;
  }

  void Close() override {
    if (capture_.isOpened()) capture_.release();
  }

  void Interrupt() override {
    std::lock_guard lock(mutex_);
    interrupted_ = true;
    cv_.notify_all();
  }

  std::vector<VideoFormatCaps> Capabilities() override {
    if (capWidth_ <= 0 || capHeight_ <= 0) return {};
    return {VideoFormatCaps{capWidth_, capHeight_, 0, uint32_t(fps_ * 1000)}};
  }

  // Pausing stops nothing here; the caller has to stop reading. Without the reset, a pause of five
  // periods would be followed by a burst of late frames.
  void Pause(bool paused) override {
    // The clock restarts at the next frame after a pause.
    if (!paused) dueNs_ = 0;
  }

  bool Seekable() override { return !stream_ && duration_ > 0; }
  int64_t Duration() override { return duration_; }
  int64_t Position() override { return position_.load(); }
  bool Seek(int64_t position) override {
    position = std::clamp<int64_t>(position, 0, duration_);
    try {
      // By frame number: more exact than by time for most containers.
      const double frameIndex = std::floor(double(position) / 1e7 * fps_);
      if (!capture_.set(cv::CAP_PROP_POS_FRAMES, frameIndex)) return false;
    } catch (const cv::Exception&) {
      return false;
    }
    // A frame decoded ahead belongs to the old place and must not be shown. showNow_ makes the
    // next Read deliver without waiting for the old due time.
    havePeek_ = false;
    showNow_ = true;
    position_ = position;
    return true;
  }

  double FrameRate() override { return fps_; }

 private:
  std::string path_;
  bool stream_;
  cv::VideoCapture capture_;
  cv::Mat mat_;
  bool havePeek_ = false;
  double fps_ = 0;
  int capWidth_ = 0, capHeight_ = 0;
  int64_t duration_ = 0;
  std::atomic<int64_t> position_{0};
  int64_t dueNs_ = 0;
  bool showNow_ = false;
  std::mutex mutex_;
  std::condition_variable cv_;
  bool interrupted_ = false;
};

}  // namespace

HRESULT CheckVideoSourceName(const std::string& path, bool stream) {
  // The decoder takes the name up to its first zero byte: so does the check.
  const std::string name(path.c_str());
  if (!stream) {
    std::error_code ec;
    return !name.empty() && std::filesystem::is_regular_file(name, ec) ? S_OK : kFramixErrNotFound;
  }
  // Only network addresses: a "URL" must not reach local devices or
  // FFmpeg's other protocols.
  for (const char* scheme : {"http://", "https://", "rtsp://", "rtmp://", "udp://", "tcp://"})
    if (name.rfind(scheme, 0) == 0) return S_OK;
  return kFramixErrNotFound;
}

std::unique_ptr<FrameSource> MakeVideoFileSource(std::string path, bool stream) {
  return std::make_unique<VideoFileSource>(std::move(path), stream);
}

}  // namespace framix
