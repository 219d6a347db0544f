/*
 * Opens a local video file or network stream through OpenCV's FFmpeg input and pushes its frames
 * to a callback from a thread of its own. OpenSource checks the id with ParseSourceId, opens the
 * capture and notes its size and frame count; StartPush then starts Run, which reads, converts and
 * delivers until the stream ends or the destructor sets stop_. From then on only Run touches
 * capture_, while the still slot is shared under stillMutex_. CloseSource joins the thread, so it
 * must not be called from a callback.
 */
#include "platform/jorvane/jorvane_source.h"

#include <opencv2/imgproc.hpp>
#include <opencv2/videoio.hpp>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <vector>

#include "platform/win/utf16.h"

namespace fs = std::filesystem;

namespace jorvane {

namespace {

// Opening and reading a stream give up after this long, so a dead camera
// never holds a caller (or Stop, which waits for the reader) for long.
constexpr int kTimeoutMs = 10000;

// Held while the environment variable is adjusted and across the open that reads it, so two opens
// wanting different transports cannot mix. Opens therefore run one at a time.
std::mutex g_openMutex;


bool HasScheme(const std::string& s, std::string_view scheme) {
  if (s.size() <= scheme.size()) return false;
  for (size_t i = 0; i < scheme.size(); ++i) {
    char c = s[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != scheme[i]) return false;
  }
  return true;
}

}  // namespace

std::optional<SourceTarget> ParseSourceId(std::u16string_view id) {
  if (id.empty() || id.find(u'\0') != std::u16string_view::npos) return std::nullopt;
  if (id[0] == u'*') {
    std::string path = Utf8FromWide(id.substr(1));
    if (path.empty()) return std::nullopt;
    std::error_code ec;
    fs::path abs = fs::absolute(path, ec);
    if (ec || !fs::is_regular_file(abs, ec)) return std::nullopt;
    return SourceTarget{SourceTarget::File, abs.lexically_normal().string()};
  }
  std::string url = Utf8FromWide(id);
  // Bytes are taken as unsigned so that UTF-8 bytes from 0x80 up pass; as signed chars they would
  // be negative and fall below 0x21.
  for (unsigned char c : url) {
    if (c < 0x21 || c == 0x7F) return std::nullopt;  // no spaces or control characters in a URL
  }
  for (std::string_view scheme : {"rtsp://", "rtsps://", "http://", "https://"}) {
    if (HasScheme(url, scheme)) return SourceTarget{SourceTarget::Url, url};
  }
  return std::nullopt;
}

Source* OpenSource(const char16_t* id, bool rtpOverRtsp) {
  if (!id) return nullptr;
  std::u16string_view view(id);
  auto target = ParseSourceId(view);
  if (!target) return nullptr;
  std::unique_ptr<Source> s(new Source);
  s->target_ = *target;
  s->capture_ = std::make_unique<cv::VideoCapture>();
  // The "file:" protocol keeps FFmpeg from reading protocol prefixes out of
  // a file's name.
  std::string location = target->kind == SourceTarget::File ? "file:" + target->location : target->location;
  std::vector<int> params = {cv::CAP_PROP_OPEN_TIMEOUT_MSEC, kTimeoutMs, cv::CAP_PROP_READ_TIMEOUT_MSEC, kTimeoutMs};
  {
    std::lock_guard lock(g_openMutex);
    // OpenCV takes FFmpeg's options only from its environment variable.
    static constexpr const char* kOptions = "OPENCV_FFMPEG_CAPTURE_OPTIONS";
    static constexpr const char* kTcp = "rtsp_transport;tcp";
    const char* current = std::getenv(kOptions);
    bool ours = current && std::strcmp(current, kTcp) == 0;
    // A value other than the TCP option is left alone in both directions: only an unset variable
    // is filled, and only that exact option is removed.
    if (rtpOverRtsp && !current) {
      ::setenv(kOptions, kTcp, 1);
    } else if (!rtpOverRtsp && ours) {
      ::unsetenv(kOptions);
    }
    try {
      if (!s->capture_->open(location, cv::CAP_FFMPEG, params)) return nullptr;
    } catch (const cv::Exception&) {
      return nullptr;
    }
  }
  s->width_ = static_cast<int>(s->capture_->get(cv::CAP_PROP_FRAME_WIDTH));
  s->height_ = static_cast<int>(s->capture_->get(cv::CAP_PROP_FRAME_HEIGHT));
  if (target->kind == SourceTarget::File) {
    double frames = s->capture_->get(cv::CAP_PROP_FRAME_COUNT);
    // Zero, negative or too large counts leave frameCount_ at -1, and Duration then answers
    // E_NOTIMPL.
    if (frames > 0 && frames < 2147483647.0) s->frameCount_ = static_cast<int32_t>(frames);
  }
  return s.release();
}

void CloseSource(Source* s) { delete s; }

Source::~Source() {
  // The flag must be set before the join, or Run would go on to the end of the stream. A read in
  // progress is waited for, and the join has to finish before the members Run uses are destroyed.
  stop_ = true;
  if (worker_.joinable()) worker_.join();
}

HRESULT Source::StartPush(JorvaneFrameCallback fn, void* context) {
  // The thread stays joinable after Run has returned, so a handle cannot be pushed a second time
  // even once its stream has ended.
  if (worker_.joinable()) return E_UNEXPECTED;  // one push per handle
  try {
    worker_ = std::thread(&Source::Run, this, fn, context);
  } catch (const std::system_error&) {
    return E_OUTOFMEMORY;
  }
  return S_OK;
}

void Source::Run(JorvaneFrameCallback fn, void* context) {
  cv::Mat frame, bgr;
  std::vector<uint8_t> rows;
  while (!stop_) {
    bool ok = false;
    try {
      ok = capture_->read(frame) && !frame.empty();
    } catch (const cv::Exception&) {
      ok = false;
    }
    if (!ok) break;
    if (frame.depth() != CV_8U) break;
    if (frame.channels() == 1) cv::cvtColor(frame, bgr, cv::COLOR_GRAY2BGR);
    else if (frame.channels() == 4) cv::cvtColor(frame, bgr, cv::COLOR_BGRA2BGR);
    else if (frame.channels() == 3) bgr = frame;
    else break;
    // A packed-DIB frame: 24-bit rows padded to 4 bytes, bottom row first.
    const size_t stride = (static_cast<size_t>(bgr.cols) * 3 + 3) & ~size_t(3);
    // For 641 columns a row holds 1923 bytes and stride is 1924; filling with zeros gives the
    // padding byte a defined value.
    rows.assign(stride * static_cast<size_t>(bgr.rows), 0);
    for (int y = 0; y < bgr.rows; ++y) {
      std::memcpy(rows.data() + stride * static_cast<size_t>(bgr.rows - 1 - y), bgr.ptr(y),
                  static_cast<size_t>(bgr.cols) * 3);
    }
    BITMAPINFOHEADER h{};
    h.biSize = sizeof h;
    h.biWidth = bgr.cols;
    h.biHeight = bgr.rows;
    h.biPlanes = 1;
    h.biBitCount = 24;
    h.biSizeImage = static_cast<DWORD>(rows.size());
    ++position_;
    fn(rows.data(), &h, context);
    // The still shares the buffer of the pushed frame, which the next frame overwrites, so the
    // callback must copy what it wants to keep.
    if (auto [still, stillContext] = TakeStill(); still) still(stillContext, rows.data(), h.biSizeImage, &h);
  }
  // The end of the stream is announced, also to a still still waiting; a
  // Stop is not (its caller is gone).
  if (!stop_) {
    fn(nullptr, nullptr, context);
    if (auto [still, stillContext] = TakeStill(); still) still(stillContext, nullptr, 0, nullptr);
  }
}

std::pair<JorvaneStillCallback, void*> Source::TakeStill() {
  // Emptying the slot under the lock serves each request once. Run calls the callback after the
  // lock is released, so that callback may itself request another still.
  std::lock_guard lock(stillMutex_);
  std::pair<JorvaneStillCallback, void*> taken{stillFn_, stillContext_};
  stillFn_ = nullptr;
  stillContext_ = nullptr;
  return taken;
}

HRESULT Source::RequestStill(JorvaneStillCallback fn, void* context) {
  if (!worker_.joinable() || stop_) return E_UNEXPECTED;
  std::lock_guard lock(stillMutex_);
  if (stillFn_) return E_UNEXPECTED;
  stillFn_ = fn;
  stillContext_ = context;
  return S_OK;
}

HRESULT Source::Duration(int32_t* frames) const {
  if (frameCount_ < 0) return E_NOTIMPL;
  *frames = frameCount_;
  return S_OK;
}

HRESULT Source::Position(int32_t* frames) const {
  *frames = position_.load();
  return S_OK;
}

HRESULT Source::Size(int* width, int* height) const {
  // Taken at opening and not updated by Run, whose headers carry each frame's own size.
  if (width_ <= 0 || height_ <= 0) return E_FAIL;
  *width = width_;
  *height = height_;
  return S_OK;
}

}  // namespace jorvane
