// The live-stacking engine: frame hand-off, queue, worker and accumulation.
#include "app/analysis/engine/live_stack.h"

#include <opencv2/imgproc.hpp>

#include <chrono>
#include <climits>
#include <exception>

namespace {

cv::Mat Grey(const cv::Mat& image) {
  if (image.channels() <= 1) return image;
  cv::Mat grey;
  cv::cvtColor(image, grey, cv::COLOR_RGB2GRAY);
  return grey;
}

// Energy of the differences two columns apart. The 8-bit measure is summed
// in single precision as the design fixes; 16-bit samples would lose too
// much in a float sum, so they add up in double (the limit is only compared
// with ratios of frames of the same depth).
double DifferenceEnergy(const cv::Mat& grey) {
  if (grey.depth() == CV_8U) {
    float sum = 0.0f;
    for (int y = 0; y < grey.rows; ++y) {
      const uint8_t* row = grey.ptr<uint8_t>(y);
      for (int j = 0; j + 2 < grey.cols; ++j) {
        const float d = float(row[j + 2]) - float(row[j]);
        sum += d * d;
      }
    }
    return sum;
  }
  cv::Mat wide;
  grey.convertTo(wide, CV_64F);
  double sum = 0.0;
  for (int y = 0; y < wide.rows; ++y) {
    const double* row = wide.ptr<double>(y);
    for (int j = 0; j + 2 < wide.cols; ++j) sum += (row[j + 2] - row[j]) * (row[j + 2] - row[j]);
  }
  return sum;
}

}  // namespace

float SharpnessRatio(const cv::Mat& image) {
  const cv::Mat grey = Grey(image);
  cv::Mat blurred;
  cv::GaussianBlur(grey, blurred, cv::Size(0, 0), 2.0, 0, cv::BORDER_DEFAULT);
  double divisor = DifferenceEnergy(grey);
  if (divisor == 0) divisor = 1;
  return float(DifferenceEnergy(blurred) / divisor);
}

ipex_livestack::ipex_livestack(int mode, int type, LiveStackCallback callback, void* user)
    : callback(callback), user(user), mode(mode), type(type) {}

ipex_livestack::~ipex_livestack() { Stop(); }

bool ipex_livestack::Start() {
  if (thread_.joinable()) return running;
  running = true;
  try {
    thread_ = std::thread(&ipex_livestack::ThreadProc, this);
  } catch (const std::exception&) {
    running = false;
    return false;
  }
  return true;
}

void ipex_livestack::Stop() {
  running = false;
  {
    // Wakes a worker waiting for frames; the lock orders the flag before its wait.
    std::lock_guard<std::mutex> hold(queue_lock);
    queue_ready_.notify_all();
  }
  if (thread_.joinable()) {
    if (thread_.get_id() == std::this_thread::get_id()) {
      // Stopped from a callback: the worker leaves its loop on its own.
      thread_.detach();
      return;
    }
    thread_.join();
  }
  // Only after the join: the worker may still have been accumulating.
  average_started = false;
  too_bright = false;
}

bool ipex_livestack::PushFrame(const void* pixels, int width, int height, int bits, int64_t stride) {
  if (!running) return false;
  if (!pixels || width <= 0 || height <= 0 || stride < 0) return false;
  const int64_t channelBytes = bits == 8 ? 1 : 2;
  const int64_t rowBytes = int64_t(width) * 3 * channelBytes;
  // cv::Mat counts a row's elements in an int.
  if (int64_t(width) * 3 > INT_MAX) return false;
  const int64_t step = stride ? stride : (rowBytes + 3) / 4 * 4;
  if (step < rowBytes) return false;
  cv::Mat frame;
  try {
    const cv::Mat rows(height, width, bits == 8 ? CV_8UC3 : CV_16UC3, const_cast<void*>(pixels), size_t(step));
    frame = rows.clone();
  } catch (const std::exception&) {
    return false;  // no memory for the copy: the frame is lost, the capture goes on
  }
  return AddFrame(std::move(frame));
}

bool ipex_livestack::AddFrame(cv::Mat frame) {
  if (frame.empty() || (frame.type() != CV_8UC3 && frame.type() != CV_16UC3)) return false;
  std::lock_guard<std::mutex> hold(queue_lock);
  if (!have_reference_) {
    try {
      sharpness_limit = SharpnessRatio(frame);
    } catch (const std::exception&) {
      return false;
    }
    reference = frame;
    average_started = false;
    reference_size_ = frame.size();
    reference_type_ = frame.type();
    have_reference_ = true;
    return true;
  }
  // A frame of another size (or depth) cannot be stacked onto this reference.
  if (frame.size() != reference_size_ || frame.type() != reference_type_) return false;
  const size_t limit = size_t(std::max(0, queue_limit.load()));
  while (input_queue.size() > limit) input_queue.pop_front();
  input_queue.push_back(std::move(frame));
  queue_ready_.notify_one();
  return true;
}

bool ipex_livestack::HasReference() const {
  std::lock_guard<std::mutex> hold(queue_lock);
  return have_reference_;
}

size_t ipex_livestack::QueueLength() const {
  std::lock_guard<std::mutex> hold(queue_lock);
  return input_queue.size();
}

unsigned ipex_livestack::ThreadProc(ipex_livestack* engine) {
  while (engine->running) {
    cv::Mat frame;
    {
      std::unique_lock<std::mutex> hold(engine->queue_lock);
      if (engine->input_queue.empty()) {
        engine->queue_ready_.wait_for(hold, std::chrono::milliseconds(100));
        continue;
      }
      frame = std::move(engine->input_queue.front());
      engine->input_queue.pop_front();
    }
    if (engine->type != 1 && engine->type != 2) continue;
    int code;
    try {
      code = engine->type == 1 ? engine->StackPlanet(frame) : engine->StackDeepSky(frame);
    } catch (const std::exception&) {
      // cv::Exception and everything else (no memory above all) end this
      // frame only; the worker goes on with the next.
      code = engine->type == 1 ? 1 : 3;
    }
    if (code != 0 && engine->callback) engine->callback(engine->user, 0, 0, 0, code, nullptr);
  }
  return 0;
}

void ipex_livestack::Accumulate(const cv::Mat& frame) {
  if (mode == 1) {
    const size_t length = size_t(std::max(0, window_length.load()));
    if (!window.empty() && (window.size() > length || too_bright)) window.pop_front();
    window.push_back(frame.clone());
    // The sum in double, back to the frames' type: no division, saturated.
    cv::Mat sum;
    window.front().convertTo(sum, CV_MAKETYPE(CV_64F, window.front().channels()), 1.0);
    cv::Mat next;
    for (size_t i = 1; i < window.size(); ++i) {
      window[i].convertTo(next, sum.type(), 1.0);
      sum += next;
    }
    sum.convertTo(stack, window.front().type(), 1.0);
    if (check_brightness) too_bright = IsTooBright();
  } else {
    if (!average_started) {
      reference.convertTo(average_, CV_MAKETYPE(CV_32F, reference.channels()));
      average_started = true;
      average_count = 0;
    }
    const int n = ++average_count;
    cv::Mat wide;
    frame.convertTo(wide, average_.type());
    cv::addWeighted(average_, double(n) / (n + 1), wide, 1.0 / (n + 1), 0, average_);
    // Rounded and saturated only on delivery.
    average_.convertTo(stack, frame.type());
    reference = stack.clone();
  }
  Deliver();
}

void ipex_livestack::Deliver() {
  if (running && callback && stack.isContinuous())
    callback(user, stack.cols, stack.rows, stack.type(), 0, stack.ptr<uint8_t>());
}

bool ipex_livestack::IsTooBright() const {
  const cv::Mat grey = Grey(stack);
  const double m = cv::mean(grey)[0];
  double low = 0, high = 0;
  cv::minMaxLoc(grey, &low, &high);
  return m > (high - low) * 0.5 + low;
}
