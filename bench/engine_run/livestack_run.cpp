// The live-stacking runner behind `engine-run planet` and `engine-run deepsky`.
#include "livestack_run.h"

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <unistd.h>

#include "app/analysis/engine/live_stack.h"
#include "engine_run.h"

namespace engine_run {

namespace {

// Shared between Receive and RunLiveStack under mutex. answered counts every call of Receive,
// stacked only those that brought a picture, so the two differ by the frames that gave no stack.
struct Answers {
  std::mutex mutex;
  std::condition_variable cv;
  int answered = 0;
  int stacked = 0;
  cv::Mat last;  // the last stack, channel 0 red
};

// Keeps a copy of the newest stack and reports that one more frame is dealt with, whether or not
// it could be stacked.
void Receive(void* user, int width, int height, int type, int code, const uint8_t* pixels) {
  auto* a = static_cast<Answers*>(user);
  cv::Mat copy;
  // The Mat built here only borrows the engine's pixels; clone() gives it memory of its own that
  // outlasts the call. Copying before the lock is taken keeps the locked part short.
  if (code == 0 && pixels) copy = cv::Mat(height, width, type, const_cast<uint8_t*>(pixels)).clone();
  std::lock_guard<std::mutex> hold(a->mutex);
  if (!copy.empty()) {
    a->last = copy;
    ++a->stacked;
  }
  // Counted for failures too, or the wait in RunLiveStack would never end after a frame without a
  // stack.
  ++a->answered;
  a->cv.notify_all();
}

// 8- or 16-bit colour with red first, as frames reach the engine.
bool LoadFrame(const std::string& path, cv::Mat* frame) {
  // Without IMREAD_ANYDEPTH a 16-bit file would be reduced to 8 bits.
  cv::Mat image = cv::imread(path, cv::IMREAD_ANYDEPTH | cv::IMREAD_ANYCOLOR);
  if (image.empty()) return false;
  if (image.depth() != CV_8U && image.depth() != CV_16U) return false;
  // imread delivers colour with blue first. Each branch ends with three channels, red first, so
  // frames can later differ only in size and depth.
  if (image.channels() == 1) cv::cvtColor(image, image, cv::COLOR_GRAY2RGB);
  else if (image.channels() == 4) cv::cvtColor(image, image, cv::COLOR_BGRA2RGB);
  else if (image.channels() == 3) cv::cvtColor(image, image, cv::COLOR_BGR2RGB);
  else return false;
  *frame = image;
  return true;
}

// Written beside the target under a temporary name, then renamed over it.
bool Save(const std::string& out, const cv::Mat& rgb) {
  cv::Mat bgr;
  // imwrite expects blue first, so the swap made in LoadFrame is undone.
  cv::cvtColor(rgb, bgr, cv::COLOR_RGB2BGR);
  const size_t slash = out.find_last_of('/');
  const std::string dir = slash == std::string::npos ? "" : out.substr(0, slash + 1);
  const std::string base = slash == std::string::npos ? out : out.substr(slash + 1);
  const size_t dot = base.find_last_of('.');
  const std::string ext = dot == std::string::npos ? "" : base.substr(dot);
  // For "/tmp/a.png" in process 42 this gives "/tmp/.a.png.partial-42.png". The extension is
  // repeated at the end because imwrite picks the format from it, and the shared directory keeps
  // the rename within one file system.
  const std::string temp = dir + "." + base + ".partial-" + std::to_string(getpid()) + ext;
  bool written = false;
  try {
    // imwrite can throw, for instance on an extension it has no encoder for; that counts as a
    // failed write.
    written = cv::imwrite(temp, bgr);
  } catch (const cv::Exception&) {
    written = false;
  }
  if (!written || std::rename(temp.c_str(), out.c_str()) != 0) {
    std::remove(temp.c_str());
    return false;
  }
  return true;
}

}  // namespace

// Passes type on to the engine and uses name only in messages. After the first frame it pushes
// one, waits for its answer, then pushes the next.
int RunLiveStack(const std::vector<std::string>& args, int type, const char* name) {
  std::string out;
  std::vector<std::string> inputs;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "-o") {
      if (i + 1 >= args.size()) return Fail("-o takes the output file");
      out = args[++i];
    } else if (a.size() > 1 && a[0] == '-') {
      return Fail("unknown option " + a);
    } else {
      inputs.push_back(a);
    }
  }
  if (out.empty()) return Fail(std::string(name) + " needs -o OUT");
  if (inputs.size() < 2) return Fail(std::string(name) + " needs at least two input images");
  // Every frame is read and checked before the engine sees any.
  std::vector<cv::Mat> frames;
  for (const std::string& path : inputs) {
    cv::Mat frame;
    if (!LoadFrame(path, &frame)) return Fail("cannot read " + path + " as an 8- or 16-bit image");
    if (!frames.empty() && (frame.size() != frames[0].size() || frame.depth() != frames[0].depth()))
      return Fail(path + " differs in size or depth from " + inputs[0]);
    frames.push_back(frame);
  }
  Answers answers;
  ipex_livestack engine(2, type, &Receive, &answers);
  engine.align = true;
  if (!engine.Start()) return Fail("the stacking thread could not be started");
  int pushed = 0;
  for (const cv::Mat& f : frames) {
    // The step is passed along because rows of a Mat may be longer than their pixels.
    if (!engine.PushFrame(f.data, f.cols, f.rows, f.depth() == CV_8U ? 8 : 16, int64_t(f.step))) {
      engine.Stop();
      return Fail("the engine refused a frame");
    }
    if (pushed++ == 0) continue;  // the reference brings no answer
    std::unique_lock<std::mutex> hold(answers.mutex);
    // The first frame is not counted: after the second push pushed is 2 and one answer is due,
    // after the third two.
    answers.cv.wait(hold, [&] { return answers.answered >= pushed - 1; });
  }
  // The answers are read without the lock from here on, so the engine has to be stopped first.
  engine.Stop();
  if (answers.stacked == 0) return Fail("no frame could be aligned onto the first");
  if (!Save(out, answers.last)) return Fail("cannot write " + out);
  // The first frame is the reference, hence one less in the total.
  std::printf("stacked %d of %d frames onto %s\n", answers.stacked, int(frames.size()) - 1, inputs[0].c_str());
  return 0;
}

}  // namespace engine_run
