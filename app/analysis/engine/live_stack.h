#pragma once
// The live-stacking engine: stacks the frames of a running camera while they
// arrive. The first frame after the start is the reference; later frames of
// its size and depth are queued, taken by one worker thread, aligned (planet:
// whole-pixel FFT correlation with an optional dense refinement; deep sky:
// star matching and a homography) and added into the stack, which goes to
// the owner's callback at once. No wx.
#include <opencv2/core.hpp>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

// Result receiver, called on the worker thread. Code 0 hands the new stack
// (`pixels` valid only until the call returns, rows without gaps); codes
// 1 (validation failed), 2 (no stars) and 3 (no matches) come with zero
// sizes and null pixels.
using LiveStackCallback = void (*)(void* user, int width, int height, int type, int code, const uint8_t* pixels);

class ipex_livestack {
 public:
  ipex_livestack(int mode, int type, LiveStackCallback callback, void* user);
  // Stops and joins the worker: a callback can never outlive the engine.
  ~ipex_livestack();
  ipex_livestack(const ipex_livestack&) = delete;
  ipex_livestack& operator=(const ipex_livestack&) = delete;

  // Sets `running` and starts the worker; false (and `running` cleared)
  // when the thread cannot be made.
  bool Start();
  // Clears `running`, joins the worker (which finishes the frame in hand and
  // its callback first), then resets the run's flags. Called on the worker
  // itself (from the callback) it only clears `running`; the engine must then
  // outlive the callback, so the owner never drops its last reference there.
  void Stop();

  // Called by the capture thread for every frame: `height` rows of `width`
  // three-channel pixels, 8 bits a channel when `bits` is 8, else 16.
  // `stride` is the distance between rows in bytes; 0 means rows padded to a
  // multiple of 4 bytes. Null pixels, sizes <= 0 and strides shorter than a
  // row are refused. True when the frame became the reference or was queued.
  bool PushFrame(const void* pixels, int width, int height, int bits, int64_t stride = 0);
  // The engine's own copy of a frame (CV_8UC3 or CV_16UC3): the first one
  // becomes the reference, later ones of its size and type are queued.
  bool AddFrame(cv::Mat frame);

  static unsigned ThreadProc(ipex_livestack* engine);

  // The alignment paths (worker thread): 0 accumulated, else the code.
  int StackPlanet(const cv::Mat& frame);
  int StackDeepSky(const cv::Mat& frame);
  // Adds an aligned frame into the stack and delivers it.
  void Accumulate(const cv::Mat& frame);
  bool IsTooBright() const;
  // Appends the stars of an 8-bit grey image (filtered in place when
  // `median_prefilter` is set).
  void ExtractStars(cv::Mat& grey, float thresholdFactor, int medianSize, int backgroundSize,
                    std::vector<cv::KeyPoint>& stars) const;
  // Bends an aligned frame onto `reference` by a dense displacement field.
  cv::Mat RefineFlow(const cv::Mat& frame);

  // Whether the first frame has been taken, and the frames waiting.
  bool HasReference() const;
  size_t QueueLength() const;

  // --- state, in the order of the design ---------------------------------
  cv::Mat reference;
  cv::Mat level_frame;
  cv::Mat level_reference;
  cv::Mat previous_dy;
  cv::Mat previous_dx;
  cv::Mat stack;
  mutable std::mutex queue_lock;
  std::deque<cv::Mat> input_queue;
  std::deque<cv::Mat> window;
  const LiveStackCallback callback;
  void* const user;
  std::atomic<bool> running{false};
  const int mode;
  const int type;
  // Options: the owner may change `align` while the worker runs, so every
  // option is atomic.
  std::atomic<bool> refine{false};
  std::atomic<bool> remove_close_stars{false};
  std::atomic<bool> median_prefilter{false};
  std::atomic<bool> retain_best{false};
  std::atomic<bool> average_started{false};
  std::atomic<bool> validate_sharpness{false};
  std::atomic<bool> check_brightness{false};
  std::atomic<bool> too_bright{false};
  std::atomic<bool> align{false};
  std::atomic<float> threshold_factor{1.0f};
  std::atomic<float> sharpness_limit{1.0f};
  float smoothness_weight = 0.0f;
  std::atomic<int> median_size{3};
  std::atomic<int> background_size{30};
  std::atomic<int> min_star_area{0};
  std::atomic<int> min_star_distance{0};
  std::atomic<int> max_stars{30};
  int field_sigma = 1;
  int gradient_sigma = 4;
  std::atomic<int> average_count{0};
  std::atomic<int> queue_limit{5};
  std::atomic<int> window_length{10};
  // The transform that aligned the last frame (frame onto reference
  // coordinates: the planet path's shift or the deep-sky homography), for
  // measuring the registration; worker only.
  cv::Mat last_transform;

 private:
  void Deliver();

  std::thread thread_;
  std::condition_variable queue_ready_;
  // Fixed by the first frame, under queue_lock: the worker's rewrites of
  // `reference` never make a queued frame look like a first one.
  bool have_reference_ = false;
  cv::Size reference_size_;
  int reference_type_ = 0;
  // The running average in float: rounding the mean at every step would let
  // a frame stop moving it once the count exceeds twice its deviation.
  cv::Mat average_;
  // The BRISK describer of the deep-sky path, made on the first frame that
  // needs it: making one builds its sampling tables, which costs far more
  // than describing a frame's stars.
  cv::Ptr<cv::Algorithm> describer_;
};

// Sharpness measure: energy of two-pixel differences after a Gaussian blur
// over the energy before it; small for sharp images, near 1 for blurred ones.
float SharpnessRatio(const cv::Mat& image);
// Translation of frame G against reference R (64-bit float grey images of
// equal size): G's content at (x, y) lies in R at (x + dx, y + dy).
std::pair<int, int> CorrelationShift(const cv::Mat& R, const cv::Mat& G);
// Copies F into Q moved by (dx, dy); pixels no source reaches keep Q's.
void ShiftImage(const cv::Mat& F, cv::Mat& Q, int dx, int dy);
// Keypoint size of a star at distance d from the nearest edge.
float StarSizeForMargin(float d);
// Drops both stars of every pair closer than `distance`.
void RemoveCloseStars(std::vector<cv::KeyPoint>& stars, int distance);
// Resamples S through the fields: output (y, x) samples S at
// (y + DY(y, x), x + DX(y, x)); bilinear, or the averaged row/column cubic
// spline for 8-bit three-channel frames.
cv::Mat WarpByFlow(const cv::Mat& S, const cv::Mat& DY, const cv::Mat& DX, bool spline);
// Central differences inside, one-sided at the edges.
void ImageGradients(const cv::Mat& I, cv::Mat& IX, cv::Mat& IY);
// One pyramid level of the dense refinement: scale, blur sigma, kernel side.
struct FlowLevel {
  float scale;
  float sigma;
  int side;
};
// The levels, coarsest first, for a frame of that size (none below 16 pixels).
std::vector<FlowLevel> FlowLevels(int width, int height);
// Whether a homography from the deep-sky matching can be warped with:
// finite, not degenerate and not mirroring.
bool UsableHomography(const cv::Mat& h);
// Far from the reference most star matches are false, and a few of them can
// agree on a homography by chance. One is taken only when at least this many
// matches support it and it moves the field as a telescope does: a usable
// homography whose linear part is within 10 % of a rotation and whose
// perspective changes the scale across `frame` by less than 5 %.
inline constexpr int kMinFieldInliers = 10;
bool PlausibleFieldMotion(const cv::Mat& h, int inliers, cv::Size frame);
void PackFlow(const cv::Mat& DY, const cv::Mat& DX, double* x);
void UnpackFlow(const double* x, cv::Mat& DY, cv::Mat& DX);
// Objective and gradient of the dense refinement (libLBFGS evaluate).
double LiveStackLbfgsEvaluate(void* instance, const double* x, double* g, int n, double step);
