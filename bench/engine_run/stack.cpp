// engine-run stack -o OUT VIDEO: stacks a video file as Image Stacking does:
// the network-camera library plays it in push mode, every frame is aligned
// onto the first and added, the mean is written.
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>

#include "app/multiimage/engine/image_stacking.h"
#include "engine_run.h"
#include "multi_inputs.h"

namespace engine_run {

namespace {

// Links the player's callback to the waiting RunStack. mutex guards the two flags; the stacker is
// used outside it, by the callback during play and by RunStack after the stop.
struct Session {
  ImageStacker stacker;
  std::mutex mutex;
  std::condition_variable cv;
  bool ended = false;
  bool failed = false;
  static void OnFrame(const void* rows, const BITMAPINFOHEADER* header, void* context) {
    auto* self = static_cast<Session*>(context);
    const int code = self->stacker.OnFrame(rows, header);
    // Other codes leave the waiting thread asleep while play goes on.
    if (code != kStackingEnd && code != kStackingFailed) return;
    std::lock_guard<std::mutex> hold(self->mutex);
    (code == kStackingEnd ? self->ended : self->failed) = true;
    self->cv.notify_all();
  }
};

}  // namespace

int RunStack(const std::vector<std::string>& args) {
  OutAndInputs parsed;
  int status = 0;
  if (!ParseOutAndInputs("stack", args, 1, &parsed, &status)) return status;
  // The parser only enforced the minimum of one input; this rejects a second.
  if (parsed.inputs.size() != 1) return Fail("stack takes one video file");
  const std::string& video = parsed.inputs[0];
  // The id is the path in UTF-16 behind a "*": clip.avi becomes *clip.avi.
  const std::u16string id = u"*" + std::filesystem::path(video).u16string();
  HJorvane handle = Jorvane_Open(id.c_str());
  if (!handle) return Fail("cannot play " + video + " as a video");
  Session session;
  if (Jorvane_StartPushMode(handle, &Session::OnFrame, nullptr, &session) < 0) {
    Jorvane_Stop(handle);
    return Fail("cannot play " + video + " as a video");
  }
  {
    std::unique_lock<std::mutex> hold(session.mutex);
    // Either flag ends the wait, even if it was set before the wait began.
    session.cv.wait(hold, [&] { return session.ended || session.failed; });
  }
  // Stops play before the flags and the stacker are read without the lock, and before session,
  // which the callback points to, is destroyed.
  Jorvane_Stop(handle);
  if (session.failed) return Fail("the first frame of " + video + " cannot be stacked");
  // A single frame would only give itself back as the mean.
  if (session.stacker.FrameCount() < 2) return Fail("fewer than two frames of " + video + " could be stacked");
  PackedDib* mean = session.stacker.GetResultImage();
  if (!mean) return Fail("out of memory");
  return WriteResult(parsed.out, mean);
}

}  // namespace engine_run
