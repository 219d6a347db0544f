/*
 * Runs one frame source from opening to closing and feeds everything that wants its pictures. A
 * worker thread reads frames and takes each, as top-down RGB, through dark field, switches,
 * recording, live stack, stills, overlay, broadcast and preview, editing one display buffer in
 * place so that the order of the steps decides who sees what. State changes, seeks and resumes are
 * left as wishes under controlMutex_ and carried out by the worker at the top of its loop.
 * Recorder, hooks, stacked picture, still, clean copy and server each have their own mutex. Start
 * has to succeed before frames flow, and Stop joins the worker before it closes the source.
 */
#include "platform/framix/session.h"

#include <algorithm>
#include <cstring>

#include "platform/framix/frame_convert.h"
#include "platform/framix/marker_store.h"
#include "platform/framix/messages.h"
#include "platform/framix/mjpeg_server.h"
#include "platform/win/dib.h"

namespace framix {

namespace {
// Bounds each read and each idle wait, so time limits and finished stills are still looked at when
// no frame arrives.
constexpr auto kReadTimeout = std::chrono::milliseconds(100);
constexpr int64_t kGreyPeriodNs = 500'000'000;
}  // namespace

Session::Session(uintptr_t frameWindow, uintptr_t viewWindow, int kind, std::u16string id,
                 std::unique_ptr<FrameSource> source)
    : kind_(kind), id_(std::move(id)), source_(std::move(source)), frameWindow_(frameWindow), viewWindow_(viewWindow) {}

Session::~Session() { Stop(); }

// A zero frameWindow keeps the one given to the constructor. A failed open closes the source and
// leaves started_ false, so no thread exists for Stop to join.
HRESULT Session::Start(uintptr_t frameWindow, UINT msgStill) {
  if (started_) return E_UNEXPECTED;
  if (!source_) return E_NOTIMPL;
  if (frameWindow) frameWindow_ = frameWindow;
  msgStill_ = msgStill;
  HRESULT hr = source_->Open();
  if (FAILED(hr)) {
    source_->Close();
    return hr;
  }
  // Both are set before the thread exists: the worker may reach the end of the source at once and
  // set state 3, which a later assignment here would overwrite.
  started_ = true;
  state_ = 1;
  thread_ = std::thread([this] { Run(); });
  return S_OK;
}

// Works on a session that was not started too, which is why the destructor can call it
// unconditionally.
void Session::Stop() {
  if (started_) {
    stopping_ = true;
    {
      // Taking the mutex after setting the flag means the worker has either seen it or is already
      // waiting, so the wake-up cannot fall between its test and its sleep.
      std::lock_guard lock(controlMutex_);
      controlCv_.notify_all();
    }
    source_->Interrupt();
    if (thread_.joinable()) thread_.join();
    started_ = false;
  }
  StopBroadcast();
  {
    // The worker is gone by now, so no frame can reach the writer, but other threads may still ask
    // for Recording(). The file is completed before the source closes, without a state message.
    std::lock_guard lock(recMutex_);
    if (writer_) {
      writer_->Finish();
      writer_.reset();
      rec_.active = false;
    }
  }
  if (source_) source_->Close();
  state_ = 0;
}

// Accepts 1 (run) or 2 (pause) and returns before the change has happened; state_ follows once the
// worker has paused or resumed the source.
HRESULT Session::SetState(int state) {
  if (!started_) return E_UNEXPECTED;
  if (state != 1 && state != 2) return E_INVALIDARG;
  std::lock_guard lock(controlMutex_);
  wantedState_ = state;
  // Needed besides wantedState_: after the end of a file that was running, wanted and current are
  // both 1, so the loop would see no change and would not rewind.
  if (state == 1) resume_ = true;
  controlCv_.notify_all();
  source_->Interrupt();
  return S_OK;
}

// False until a first frame has been converted; the outputs are then left untouched.
bool Session::VideoSize(int* width, int* height) const {
  const int w = videoWidth_.load(), h = videoHeight_.load();
  if (w <= 0 || h <= 0) return false;
  *width = w;
  *height = h;
  return true;
}

void Session::PostState(uintptr_t wParam, intptr_t lParam) { Post(viewWindow_, Messages().state, wParam, lParam); }

void Session::Run() {
  // The state last applied to the source, as opposed to wantedState_, which callers may change at
  // any moment.
  int current = 1;
  SourceFrame frame;
  while (!stopping_) {
    int wanted;
    int64_t seekTo;
    bool resume;
    {
      // Copies the wishes and clears the one-shot ones, so each is acted on once and the last of
      // several quick seeks wins. The lock is released before the source is called, so callers
      // don't wait for a read.
      std::unique_lock lock(controlMutex_);
      wanted = wantedState_;
      seekTo = seekTo_;
      seekTo_ = -1;
      resume = resume_;
      resume_ = false;
    }
    // Comes before the resume step: a seek after the end clears ended_, so a resume in the same
    // turn doesn't rewind and lose the new position.
    if (seekTo >= 0 && source_->Seekable()) {
      source_->Seek(seekTo);
      if (ended_) {
        ended_ = false;
        state_ = current;
      }
      // A paused file shows the frame it was moved to.
      if (current == 2 && source_->Read(&frame, kReadTimeout) == ReadResult::Frame) OnFrame(frame);
    }
    if (resume && ended_ && source_->Seekable() && source_->Rewind()) {
      // Run again after the end: a file starts over, a stream stays ended.
      ended_ = false;
      state_ = current;
    }
    if (wanted != current) {
      source_->Pause(wanted == 2);
      current = wanted;
      // After the end the source is still told to pause or run, but state_ stays 3 until a seek or
      // rewind revives it.
      if (!ended_) state_ = current;
    }
    // Without reads the loop still ends a recording whose time is up and collects a still asked
    // for earlier. The wait ends early on any new wish.
    if (ended_ || current == 2) {
      CheckTimeLimit();
      TakeReadyStill();
      std::unique_lock lock(controlMutex_);
      controlCv_.wait_for(lock, kReadTimeout, [&] { return stopping_ || wantedState_ != current || seekTo_ >= 0 || resume_; });
      continue;
    }
    ReadResult r = source_->Read(&frame, kReadTimeout);
    switch (r) {
      case ReadResult::Frame: OnFrame(frame); break;
      case ReadResult::Timeout: break;
      case ReadResult::Ended:
      case ReadResult::Lost: EndOfSource(r); break;
    }
    CheckTimeLimit();
    TakeReadyStill();
  }
}

// Marks the end but keeps the worker alive, so a seek or a resume can revive a seekable source. An
// open recording is completed first; a lost device also sends 129 and tells the main window that
// the devices changed.
void Session::EndOfSource(ReadResult result) {
  ended_ = true;
  state_ = 3;
  {
    std::lock_guard lock(recMutex_);
    if (writer_) EndRecordingLocked(kFramixStateChanged, S_OK);
  }
  PostDarkProgress(dark_.Cancel());
  if (result == ReadResult::Lost) {
    PostState(kFramixSourceEnded, 129);
    const EngineMessages m = Messages();
    Post(m.mainWindow, m.devicesChanged, 0, 0);
  } else {
    PostState(kFramixSourceEnded, 0);
  }
}

void Session::OnFrame(const SourceFrame& f) {
  display_.CountDelivered();
  int width = f.width, height = f.height;
  if (f.kind == PixelKind::Jpeg && !JpegSize(f, &width, &height)) return;
  // The bound keeps sizes sane, yet 32768 x 32768 x 3 bytes is beyond a 32-bit int, so buffer
  // sizes below are computed in size_t.
  if (width <= 0 || height <= 0 || width > 32768 || height > 32768) return;
  const int64_t now = f.arrivalNs ? f.arrivalNs : MonotonicNs();

  // Measured rate over about a second, for the status texts and AVI files.
  if (rateWindowStart_ == 0) rateWindowStart_ = now;
  ++rateWindowFrames_;
  // Divides by the time really elapsed, since slow sources overshoot the second: 25 frames in
  // 1,250,000,000 ns give 20.0.
  if (now - rateWindowStart_ >= 1'000'000'000) {
    frameRate_ = double(rateWindowFrames_) * 1e9 / double(now - rateWindowStart_);
    rateWindowStart_ = now;
    rateWindowFrames_ = 0;
  }

  uint8_t* rgb = display_.BeginWrite(width, height);
  SourceFrame sized = f;
  sized.width = width;
  sized.height = height;
  if (!ConvertToRgb(sized, &scratch_, rgb)) return;
  // The dark field comes off before anything else touches the picture.
  PostDarkProgress(dark_.Process(rgb, width, height));
  const int flips = flipBits.load();
  const bool toGrey = grey.load(), toNegative = negative.load();
  if (flips || toGrey || toNegative) ApplySwitches(rgb, width, height, flips, toGrey, toNegative);
  // Counts converted frames, including those the preview limit further down holds back.
  framesShown_.fetch_add(1, std::memory_order_relaxed);

  // The new size is stored before the message is posted, so a receiver that calls VideoSize in
  // answer finds it.
  if (width != videoWidth_.load() || height != videoHeight_.load()) {
    videoWidth_ = width;
    videoHeight_ = height;
    Post(viewWindow_, Messages().videoSize, 1, 0);
  }

  // Placed after the dark field and switches but before the stack and overlay, so colour
  // recordings contain neither of those two.
  WriteRecording(rgb, width, height, now);

  {
    // The callback runs under this lock, so once SetLiveStack has returned, the old callback is no
    // longer running with its context. ShowStacked uses stackMutex_ instead, which lets the
    // callback hand back a result from inside the call.
    std::lock_guard lock(hookMutex_);
    if (liveStack_) {
      // Rows padded to 4 bytes, as the stacking side reads them.
      const size_t stride = DibStride(width, 24);
      // Width 5 needs 15 bytes and gets a 16-byte row; the fill leaves the padding byte 0.
      liveStackBgr_.assign(stride * size_t(height), 0);
      RgbToBgr(rgb, width, height, liveStackBgr_.data(), stride);
      liveStack_(liveStackContext_, liveStackBgr_.data(), width, height, 8);
    }
    if (greyWindow_ && now - lastGreyNs_ >= kGreyPeriodNs) {
      lastGreyNs_ = now;
      MeasureGrey(rgb, width, height);
    }
  }
  {
    // Past the recording, the stack takes the camera frame's place.
    std::lock_guard lock(stackMutex_);
    // The sizes must match because the whole stack is copied over the frame; after a size change
    // the camera picture shows until a stack of the new size arrives.
    if (stackRegistered_ && stackWidth_ == width && stackHeight_ == height && !stackRgb_.empty())
      std::memcpy(rgb, stackRgb_.data(), stackRgb_.size());
  }

  {
    std::lock_guard lock(stillMutex_);
    if (stillFromNextFrame_) {
      stillFromNextFrame_ = false;
      stillWidth_ = width;
      stillHeight_ = height;
      stillDib_.resize(size_t(DibStride(width, 24)) * size_t(height));
      RgbToDibRows(rgb, width, height, stillDib_.data());
      Post(frameWindow_, msgStill_, 0, 0);
    }
  }

  if (overlay_.Active()) {
    {
      std::lock_guard lock(cleanMutex_);
      // Kept because the overlay is drawn into the display buffer itself; Grab needs a picture
      // without it.
      clean_.assign(rgb, rgb + size_t(width) * size_t(height) * 3);
      cleanWidth_ = width;
      cleanHeight_ = height;
      cleanValid_ = true;
    }
    overlay_.Stamp(rgb, width, height, false, RECT{0, 0, width, height});
  } else if (cleanValid_) {
    std::lock_guard lock(cleanMutex_);
    cleanValid_ = false;
  }

  {
    std::lock_guard lock(broadcastMutex_);
    if (server_) server_->Offer(rgb, width, height);
  }

  // Frame-rate limit of the preview: frames over the limit are recorded but
  // not shown.
  const uint32_t limit = frameRateLimit.load();
  // Zero means no limit. With 15 the gap is 66,666,666 ns: a frame 33,333,333 ns after the last
  // shown one is held back, one 66,666,666 ns after it passes.
  if (limit > 0 && lastShownNs_ != 0 && now - lastShownNs_ < int64_t(1'000'000'000 / limit)) return;
  if (display_.Publish(now)) {
    lastShownNs_ = now;
    // Limits the pipeline messages waiting in the window's queue: a notice has to be claimed
    // before it is posted, and a failed post gives the claim back.
    if (display_.ClaimNotice()) {
      if (Post(viewWindow_, Messages().pipeline, 0, 0)) {
        display_.CountNotified();
      } else {
        display_.Ack();  // nobody to tell: do not block the next notice
      }
    }
  }
}

// Can post twice for one frame: progress with the total as lParam, then the end, marked by lParam
// 0.
void Session::PostDarkProgress(const DarkProgress& progress) {
  if (!progress.report) return;
  const UINT message = Messages().dfcProgress;
  if (progress.total) Post(frameWindow_, message, progress.done, intptr_t(progress.total));
  if (progress.ended) Post(frameWindow_, message, progress.done, 0);
}

// Called with hookMutex_ held, which guards the rectangle and target window. The rectangle is cut
// to the frame here because it is set without knowing the frame size; if nothing is left, no
// message goes out.
void Session::MeasureGrey(const uint8_t* rgb, int width, int height) {
  const int left = std::clamp<int>(greyRect_.left, 0, width), right = std::clamp<int>(greyRect_.right, 0, width);
  const int top = std::clamp<int>(greyRect_.top, 0, height), bottom = std::clamp<int>(greyRect_.bottom, 0, height);
  if (left >= right || top >= bottom) return;
  uint64_t sum = 0;
  for (int y = top; y < bottom; ++y) {
    const uint8_t* p = rgb + (size_t(y) * size_t(width) + size_t(left)) * 3;
    for (int x = left; x < right; ++x, p += 3) sum += uint64_t(299 * p[0] + 587 * p[1] + 114 * p[2]);
  }
  const uint64_t count = uint64_t(right - left) * uint64_t(bottom - top);
  // Average grey in tenths: the weights sum to 1000, so /100 gives x 10.
  Post(greyWindow_, greyMessage_, uintptr_t((sum / count + 50) / 100), 0);
}

// Polled by the worker. stillMutex_ is not held while the source delivers, and the result is
// dark-corrected before it is stored, so Grab finds a finished picture. If the still isn't ready
// the request stays set for the next turn.
void Session::TakeReadyStill() {
  {
    std::lock_guard lock(stillMutex_);
    if (!stillAsked_) return;
  }
  if (!source_->StillReady()) return;
  std::vector<uint8_t> dib;
  int w = 0, h = 0;
  if (!source_->TakeStill(&dib, &w, &h)) return;
  dark_.CorrectDibRows(dib.data(), w, h);
  std::lock_guard lock(stillMutex_);
  stillAsked_ = false;
  stillDib_ = std::move(dib);
  stillWidth_ = w;
  stillHeight_ = h;
  Post(frameWindow_, msgStill_, 0, 0);
}

// Mode 1 asks for sensor samples, which need a source that has them and capture format 1, the
// setting that makes the source keep them.
bool Session::CanGrab(int mode) {
  if (!started_ || videoWidth_.load() <= 0) return false;
  if (mode == 1) return source_->HasRaw() && captureFormat_.load() == 1;
  return true;
}

// Either the source takes its own still, collected later by TakeReadyStill, or OnFrame copies the
// next live frame. The second way needs state 1, as a paused or ended source brings no next frame.
// Both announce the result with msgStill_.
bool Session::RequestStill() {
  if (!started_ || state_.load() == 0) return false;
  if (source_->RequestStill()) {
    std::lock_guard lock(stillMutex_);
    stillAsked_ = true;
    return true;
  }
  // Sources without stills of their own give the next frame.
  if (state_.load() != 1) return false;
  std::lock_guard lock(stillMutex_);
  stillFromNextFrame_ = true;
  return true;
}

void Session::SetCaptureFormat(int format) {
  captureFormat_ = format == 1 ? 1 : 0;
  std::lock_guard lock(recMutex_);
  // A raw recording in progress keeps the samples coming even when the format is switched away;
  // the lock stops the writer from changing meanwhile.
  if (source_) source_->KeepRaw(format == 1 || (writer_ && writer_->WantsRaw()));
}

// The caller supplies a 24-bit bottom-up header with the exact picture size, followed by room for
// all padded rows. Mode 1 fills that room with sensor samples and rewrites the header to describe
// them; otherwise it receives BGR rows.
bool Session::Grab(BITMAPINFOHEADER* dib, int mode, bool still, int left, int top, int right, int bottom) {
  if (!dib || dib->biSize < 40 || dib->biBitCount != 24 || dib->biWidth <= 0 || dib->biHeight <= 0) return false;
  const int W = dib->biWidth, H = dib->biHeight;
  uint8_t* bits = reinterpret_cast<uint8_t*>(dib) + dib->biSize;
  const size_t stride = DibStride(W, 24);
  if (mode == 1) {
    if (!CanGrab(1)) return false;
    RawFrame raw;
    // A still of its own size brings its own samples; one of the live size
    // was a live frame.
    const bool got = still ? source_->StillRaw(&raw) || source_->LatestRaw(&raw) : source_->LatestRaw(&raw);
    if (!got || raw.width != W || raw.height != H) return false;
    const size_t bytes = raw.data.size();
    // The room was sized for 24-bit rows: at 1000 x 1000 that is 3,000,000 bytes, and 16-bit
    // samples need 2,000,000.
    if (bytes > stride * size_t(H)) return false;
    std::memcpy(bits, raw.data.data(), bytes);
    dib->biBitCount = WORD(raw.bits);
    dib->biCompression = raw.fourcc ? raw.fourcc : 0x59595959;  // 'YYYY'
    dib->biSizeImage = DWORD(bytes);
    return true;
  }
  std::vector<uint8_t> rgb;
  int w = 0, h = 0;
  if (still) {
    std::lock_guard lock(stillMutex_);
    if (stillDib_.empty() || stillWidth_ != W || stillHeight_ != H) return false;
    // Stills are kept as DIB rows already; overlays need them as RGB.
    if (!marker_get_captureafter() || !overlay_.Active()) {
      std::memcpy(bits, stillDib_.data(), std::min(stillDib_.size(), stride * size_t(H)));
      return true;
    }
    rgb.resize(size_t(W) * size_t(H) * 3);
    // Undoes the DIB layout, bottom row first and BGR, because the overlay is stamped on top-down
    // RGB.
    for (int y = 0; y < H; ++y) {
      const uint8_t* s = stillDib_.data() + size_t(H - 1 - y) * stride;
      uint8_t* d = rgb.data() + size_t(y) * size_t(W) * 3;
      for (int x = 0; x < W; ++x) {
        d[3 * x] = s[3 * x + 2];
        d[3 * x + 1] = s[3 * x + 1];
        d[3 * x + 2] = s[3 * x];
      }
    }
    w = W;
    h = H;
  } else {
    bool haveClean = false;
    {
      std::lock_guard lock(cleanMutex_);
      // Preferred to the front buffer, which already carries the overlay and would get it a second
      // time below.
      if (cleanValid_) {
        rgb = clean_;
        w = cleanWidth_;
        h = cleanHeight_;
        haveClean = true;
      }
    }
    if (!haveClean && !display_.CopyFront(&rgb, &w, &h)) return false;
    if (w != W || h != H) return false;
  }
  if (marker_get_captureafter() && overlay_.Active()) {
    // right and bottom are margins from the far edges: with W 640, left 10 and right 20 the box
    // spans 10 to 620. An empty box falls back to the whole picture.
    const RECT box{std::clamp(left, 0, W), std::clamp(top, 0, H), std::clamp(W - right, 0, W),
                   std::clamp(H - bottom, 0, H)};
    overlay_.Stamp(rgb.data(), W, H, still, box.left < box.right && box.top < box.bottom ? box : RECT{0, 0, W, H});
  }
  RgbToDibRows(rgb.data(), W, H, bits);
  return true;
}

// Allowed while paused but not after the end. recMutex_ is held throughout, so the worker can't
// write a frame before status, limits and counters are reset.
HRESULT Session::StartRecording(const std::filesystem::path& path, uint32_t timeLimit, uint32_t frameLimit) {
  if (!started_ || state_.load() == 0 || state_.load() == 3) return E_UNEXPECTED;
  std::lock_guard lock(recMutex_);
  if (writer_) return E_UNEXPECTED;
  std::string ext = path.extension().string();
  // Goes through unsigned char because tolower is undefined for negative values, which non-ASCII
  // bytes in a name can be.
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return char(std::tolower(c)); });
  HRESULT hr = E_FAIL;
  std::unique_ptr<FrameWriter> writer;
  if (ext == ".ser") {
    // SER is the raw planetary format: cameras with sensor frames record
    // those, other sources their colour frames.
    const bool raw = source_->HasRaw();
    if (raw) source_->KeepRaw(true);
    writer = CreateSerWriter(path, raw, "", &hr);
  } else {
    int w = 0, h = 0;
    // AVI is opened with a fixed size, so a first frame must have been converted; SER takes its
    // size from the first frame written.
    if (!VideoSize(&w, &h)) return E_UNEXPECTED;
    double fps = source_->FrameRate();
    if (fps <= 0) fps = frameRate_.load();
    writer = CreateAviWriter(path, fps, w, h, &hr);
  }
  if (!writer) return FAILED(hr) ? hr : E_FAIL;
  writer_ = std::move(writer);
  rec_ = RecordStatus{};
  rec_.active = true;
  rec_.startTick = TickCount();
  rec_.timeLimit = timeLimit;
  rec_.frameLimit = frameLimit;
  rec_.path = path;
  recStartNs_ = MonotonicNs();
  // Zero lets a sensor frame already held by the source count as new.
  lastRawNs_ = 0;
  display_.ResetRecorded();
  PostState(kFramixStateChanged, 0);
  return S_OK;
}

void Session::StopRecording() {
  std::lock_guard lock(recMutex_);
  if (writer_) EndRecordingLocked(kFramixStateChanged, S_OK);
}

// Needs recMutex_ held and writer_ set. Finish comes before Bytes so the size covers the completed
// file; path and frame count stay in rec_ for Recording() afterwards.
void Session::EndRecordingLocked(uintptr_t reason, HRESULT detail) {
  HRESULT hr = writer_->Finish();
  rec_.bytes = writer_->Bytes();
  writer_.reset();
  rec_.active = false;
  if (source_) source_->KeepRaw(captureFormat_.load() == 1);
  // A file that could not be completed (or was removed) is a failure
  // however the recording came to its end.
  if (reason != kFramixRecordingFailed && FAILED(hr)) {
    reason = kFramixRecordingFailed;
    detail = hr;
  }
  PostState(reason, detail);
}

RecordStatus Session::Recording() {
  std::lock_guard lock(recMutex_);
  RecordStatus s = rec_;
  if (writer_) s.bytes = writer_->Bytes();
  return s;
}

void Session::WriteRecording(const uint8_t* rgb, int width, int height, int64_t arrivalNs) {
  std::lock_guard lock(recMutex_);
  if (!writer_) return;
  RecordInput in;
  in.rgb = rgb;
  in.width = width;
  in.height = height;
  in.arrivalNs = arrivalNs;
  if (writer_->WantsRaw()) {
    // The arrival time identifies a sensor frame; without this test a colour frame arriving before
    // new samples would record the old ones twice.
    if (!source_->LatestRaw(&raw_) || raw_.arrivalNs == lastRawNs_) return;  // no new sensor frame
    lastRawNs_ = raw_.arrivalNs;
    in.raw = &raw_;
  }
  HRESULT hr = writer_->Write(in);
  // The writer had nothing to store, so the frame doesn't count towards the limit.
  if (hr == S_FALSE) return;
  if (FAILED(hr)) {
    EndRecordingLocked(kFramixRecordingFailed, hr);
    return;
  }
  ++rec_.frames;
  display_.CountRecorded();
  // Tested after counting, so a limit of 100 ends the recording with the 100th frame in the file;
  // 0 means no limit.
  if (rec_.frameLimit && rec_.frames >= rec_.frameLimit) EndRecordingLocked(kFramixRecordingLimit, 0);
}

void Session::CheckTimeLimit() {
  std::lock_guard lock(recMutex_);
  if (!writer_ || rec_.timeLimit == 0) return;
  // The limit is in seconds and runs on during a pause. It is widened first, since 5 x
  // 1,000,000,000 would wrap in 32 bits.
  if (MonotonicNs() - recStartNs_ >= int64_t(rec_.timeLimit) * 1'000'000'000) {
    EndRecordingLocked(kFramixRecordingLimit, 0);
  }
}

HRESULT Session::StartBroadcast(const std::string& address, uint16_t port) {
  if (!started_) return E_UNEXPECTED;
  std::lock_guard lock(broadcastMutex_);
  // A second start keeps the running server and ignores the new address and port.
  if (server_) return S_FALSE;
  HRESULT hr = E_FAIL;
  server_ = MjpegServer::Start(address, port, &hr);
  if (!server_) return hr;
  PostState(kFramixStateChanged, 0);
  return S_OK;
}

void Session::StopBroadcast() {
  std::unique_ptr<MjpegServer> server;
  {
    std::lock_guard lock(broadcastMutex_);
    // Taken out under the lock but destroyed outside it, so OnFrame isn't held up while the server
    // shuts down.
    server = std::move(server_);
  }
  if (server) {
    server.reset();
    PostState(kFramixStateChanged, 0);
  }
}

bool Session::Broadcasting() {
  std::lock_guard lock(broadcastMutex_);
  return server_ != nullptr;
}

uint16_t Session::BroadcastPort() {
  std::lock_guard lock(broadcastMutex_);
  return server_ ? server_->Port() : 0;
}

// started_ is tested first because Start refuses a null source, which makes source_ usable here.
int64_t Session::Duration() { return started_ && source_->Seekable() ? source_->Duration() : 0; }

int64_t Session::Position() { return started_ && source_->Seekable() ? source_->Position() : 0; }

HRESULT Session::Seek(int64_t position) {
  if (!started_ || !source_->Seekable()) return E_UNEXPECTED;
  const int64_t duration = source_->Duration();
  std::lock_guard lock(controlMutex_);
  // Raising a negative duration to 0 keeps the clamp's upper bound from falling below its lower
  // one. With a duration of 1000, a request for 1500 becomes 1000. A later call replaces a seek
  // not yet carried out.
  seekTo_ = std::clamp<int64_t>(position, 0, std::max<int64_t>(duration, 0));
  controlCv_.notify_all();
  source_->Interrupt();
  return S_OK;
}

// Takes the two locks one after the other, not nested. Dropping the old stack lets the camera
// picture through until ShowStacked brings a new one.
void Session::SetLiveStack(FramixLiveStackCallback callback, void* context) {
  {
    std::lock_guard lock(hookMutex_);
    liveStack_ = callback;
    liveStackContext_ = callback ? context : nullptr;
  }
  std::lock_guard lock(stackMutex_);
  stackRegistered_ = callback != nullptr;
  stackRgb_.clear();
  stackWidth_ = stackHeight_ = 0;
}

// Expects tightly packed BGR pixels without row padding, 8 or 16 bits a channel, and silently
// ignores other types and bad sizes.
void Session::ShowStacked(int width, int height, int type, const void* pixels) {
  constexpr int kType8 = 16, kType16 = 18;  // CV_8UC3, CV_16UC3
  if (!pixels || width <= 0 || height <= 0 || width > 32768 || height > 32768 || (type != kType8 && type != kType16))
    return;
  const size_t count = size_t(width) * size_t(height);
  std::lock_guard lock(stackMutex_);
  // A result that arrives after the callback was removed is dropped.
  if (!stackRegistered_) return;
  stackRgb_.resize(count * 3);
  uint8_t* out = stackRgb_.data();
  if (type == kType8) {
    RgbToBgr(static_cast<const uint8_t*>(pixels), width, height, out);  // the swap is its own inverse
  } else {
    const auto* in = static_cast<const uint16_t*>(pixels);
    for (size_t i = 0; i < count; ++i, in += 3, out += 3) {
      // Keeps the high byte and swaps red and blue: 51400 becomes 200.
      out[0] = uint8_t(in[2] >> 8);
      out[1] = uint8_t(in[1] >> 8);
      out[2] = uint8_t(in[0] >> 8);
    }
  }
  stackWidth_ = width;
  stackHeight_ = height;
}

// A missing window or an empty rectangle switches the measurement off.
void Session::SetGreyMeasure(const RECT* rect, uintptr_t window, UINT message) {
  std::lock_guard lock(hookMutex_);
  if (!rect || !window || rect->left >= rect->right || rect->top >= rect->bottom) {
    greyWindow_ = 0;
    return;
  }
  greyRect_ = *rect;
  greyWindow_ = window;
  greyMessage_ = message;
  // Makes the next frame count as due instead of waiting out the half second.
  lastGreyNs_ = 0;
}

}  // namespace framix
