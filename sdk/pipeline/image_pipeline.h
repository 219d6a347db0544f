#pragma once
// The image pipeline of one camera at one resolution: turns raw frames into
// delivered images and keeps the camera's image settings. It comes in two
// variants that differ only in the sample type: 8-bit (one byte a sample,
// tables of 256 entries) and 16-bit (16-bit samples of the sensor's depth,
// tables of 65,536 entries). The variant is fixed at creation; every
// operation below is a static function taking the pipeline first and runs the
// member of the pipeline's variant.
//
// Threads: ProcessFrame runs on the camera's delivery thread (with 0, 1 or 3
// worker threads for the colour part), auto exposure on the grab thread,
// setters on the caller's thread. Destroy waits for a frame in progress.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

#include "platform/win/win_types.h"
#include "sdk/pipeline/defect_pixels.h"
#include "sdk/pipeline/pipeline_settings.h"
#include "sdk/pipeline/pipeline_store.h"

// Raw frame kinds.
constexpr int32_t kRawBayer = 0;
constexpr int32_t kRawYuv422 = 1;
constexpr int32_t kRawGrey8 = 2;

// Output formats (camera option 12).
constexpr int32_t kOutputRgb24 = 0;
constexpr int32_t kOutputRgb48 = 1;
constexpr int32_t kOutputRgb32 = 2;
constexpr int32_t kOutputGrey8 = 3;
constexpr int32_t kOutputGrey16 = 4;

// Demosaic methods.
constexpr int32_t kDemosaicBilinear = 0;
constexpr int32_t kDemosaicVng = 1;
constexpr int32_t kDemosaicPpg = 2;
constexpr int32_t kDemosaicAhd = 3;

enum class PipelineDepth { Bits8, Bits16 };

struct GainRange {
  uint16_t min;
  uint16_t max;
  uint16_t def;
};
struct ExposureRange {
  uint32_t min;
  uint32_t max;
  uint32_t def;
};

// Caller-installed demosaic: (fourcc, width, height, raw, out, sample bits,
// context); its result is ignored. It must fill `out` in the working-image
// layout (blue, green, red samples, rows padded to 4 samples).
using PipelineDemosaicFn = int32_t (*)(uint32_t fourcc, int32_t width, int32_t height, const void* raw, void* out,
                                       uint8_t bits, void* context);
// One-shot histogram: four tables of 256 shares (grey, red, green, blue).
using PipelineHistogramFn = void (*)(const float* grey, const float* red, const float* green, const float* blue,
                                     void* context);
// Continuous histogram: raw counts at the full sample depth and a format word.
using PipelineHistogramDataFn = void (*)(const int32_t* counts, uint32_t format, void* context);
// Auto exposure changed exposure time or gain (grab thread).
using PipelineExposureFn = void (*)(uint16_t gain, void* context);
// White-balance results (delivery thread): temperature and tint, or the three
// gains R, G, B on the interface's scale (stored value - 128).
using PipelineTempTintResultFn = void (*)(uint32_t temp, uint32_t tint, void* context);
using PipelineGainResultFn = void (*)(const int32_t* gains, void* context);
// Relays to an on-camera image processor: colour matrix (9 doubles,
// row-major), white-balance gains (R, G, B, 256 = unity) and tone table
// (2^sensor-bits 16-bit entries).
using PipelineIspMatrixFn = void (*)(const double* matrix, void* context);
using PipelineIspWbFn = void (*)(const int32_t* gains, void* context);
using PipelineIspLutFn = void (*)(const uint16_t* table, void* context);

// The creation arguments, in the order the parameter helper hands them over.
struct PipelineCreateArgs {
  int32_t rawKind = kRawBayer;
  int32_t resolutionIndex = 0;
  int32_t outputWidth = 0;
  int32_t outputHeight = 0;
  int32_t frameWidth = 0;
  int32_t frameHeight = 0;
  int32_t sensorWidth = 0;
  int32_t sensorHeight = 0;
  const char* registryPath = nullptr;  // UTF-8 key path below HKEY_CURRENT_USER; null = no persistence
  const GainRange* gainRange = nullptr;
  const ExposureRange* exposureRange = nullptr;
  uint8_t perResolutionExposure = 0;
  const PipelineSettings* settings = nullptr;  // null: restore from the registry or defaults
  uint8_t sensorBits = 8;
  uint8_t tempTintMode = 0;
  uint8_t colour = 1;
  uint8_t antiFlicker = 0;
  uint8_t highBitDepth = 0;  // 8-bit pipeline only; the 16-bit one always sets it
  uint8_t defaultHighBitDepth = 0;
  uint8_t bitDepthKey30 = 0;  // model flag 0x40
  uint8_t cameraIsp = 0;
  uint8_t curveAllowed = 0;
  uint8_t workersAllowed = 1;
  int32_t outputFormat = kOutputRgb24;
};

// Sample-type dependent tables of one variant (T = uint8_t or uint16_t).
template <class T>
struct PipelineTables {
  std::vector<T> gain[3];   // raw white-balance gain tables R, G, B (identity at creation)
  std::vector<T> tone;      // contrast, brightness and gamma
  std::vector<T> level[4];  // blue, green, red, grey
  // Colour products P(3r+i)[v] = v * K[r][i] (K in 2^-14 units). 16-bit
  // samples times K need more than 32 bits.
  std::vector<std::conditional_t<sizeof(T) == 1, int32_t, int64_t>> product[9];
};

class IDfcBaseImpl;
class OclPipeline;

struct ImagePipeline;

// A worker's slot: the pipeline and its band index.
struct PipelineWorkerSlot {
  ImagePipeline* pipeline = nullptr;
  uint32_t index = 0;
};

// An automatic-reset event: Set wakes one waiter, the wait consumes the signal.
class AutoResetEvent {
 public:
  void Set();
  void Wait();

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  bool signalled_ = false;
};

// What the bands of the frame in progress do besides the colour stages. A
// frame takes up to two rounds of the workers: the raw stages on each
// band's raw rows (when a demosaic of the whole frame follows), then the
// demosaic and colour stages of its rows and, when nothing else reads the
// working image, its reduction into the output. With the bilinear demosaic
// in the bands the raw stages go with it, in one round. AHD takes a round
// between them: chunks of its rows up to the choice and its median pass, a
// wavefront, shared as pieces the threads take in turn. Every round hands
// out its work in pieces rather than one fixed band a thread.
struct BandFrame {
  int32_t round = 0;            // 0 the raw stages, 1 demosaic and colour, 2 the shared AHD
  void* raw = nullptr;          // raw frame of bandWidth x height samples
  void* work = nullptr;         // working image, row 0
  uint8_t* output = nullptr;    // delivered image the bands reduce into, or none
  int32_t height = 0;
  int32_t gainPhase = 0;        // Bayer phase the white-balance gains follow
  int32_t demosaicPhase = 0;    // Bayer phase of the raw frame's first sample
  bool clamp = false;           // deep samples held to the depth
  bool gains = false;           // white-balance gains
  bool rawLut = false;          // the raw lookup table
  bool demosaic = false;        // demosaic of the band's rows (bilinear, VNG or PPG)
  int32_t demosaicMethod = 0;   // which of them
  int32_t demosaicReach = 1;    // raw rows a band's demosaic reads beyond its own
  bool rawInBands = false;      // raw stages done by each band before its demosaic
  int32_t pieces = 1;           // pieces of rows the threads of a round take in turn
  int32_t pieceRows = 0;        // rows of each (the last may have fewer)
};

struct ImagePipeline {
  PipelineSettings settings{};  // first, as the block the helper exchanges

  // Worker state.
  std::atomic<uint8_t> workersRunning{0};
  uint32_t workerCount = 0;
  int32_t workerChrome = 0;
  PipelineWorkerSlot workerSlots[3];
  std::thread workerThreads[3];
  std::unique_ptr<AutoResetEvent> startEvents[3];
  std::unique_ptr<AutoResetEvent> doneEvents[3];
  void* bandStart[3] = {};
  int32_t bandRows[3] = {};
  std::atomic<int32_t> nextPiece{0};  // pieces of the current round handed out
  int32_t bandWidth = 0;     // pixels in a row of the frame being processed
  int64_t bandStride = 0;    // samples from one row of the working image to the next
  BandFrame bandFrame;

  // Fixed properties.
  bool sixteenBit = false;
  uint8_t sampleBits = 8;
  uint8_t sensorBits = 8;
  int32_t rawKind = kRawBayer;
  uint8_t bitDepthKey30 = 0;
  uint8_t cameraIsp = 0;
  uint8_t colour = 1;
  uint8_t antiFlicker = 0;
  uint8_t highBitDepth = 0;
  uint8_t tempTintMode = 0;
  uint8_t curveAllowed = 0;
  uint8_t workersAllowed = 1;

  int32_t bayerPhase = 0;  // set by the parameter helper after creation
  int32_t videoDemosaic = 0;
  int32_t stillDemosaic = 0;

  uint8_t perResolutionExposure = 0;
  int32_t outputFormat = kOutputRgb24;
  uint8_t bytesPerPixel = 3;
  std::string registryPath;  // empty = no persistence
  int32_t resolutionIndex = 0;

  int32_t outputWidth = 0;
  int32_t outputHeight = 0;
  int32_t frameWidth = 0;
  int32_t frameHeight = 0;
  int32_t sensorWidth = 0;
  int32_t sensorHeight = 0;

  // Working image: samples per pixel (3, or 4 for RGB32) and whether the
  // demosaic writes straight into the caller's output buffer.
  int32_t workStep = 3;
  bool workInOutput = true;

  // OpenCL change marks: tone, colour, level, gain, raw.
  uint8_t oclChanged[5] = {};
  bool oclActive = false;
  // Guards the marks (and the tables while the OpenCL path is on) against
  // the setters' threads; a leaf in the lock order beside frameLock: a
  // marked table is copied under it and uploaded after it is released.
  std::mutex tableLock;
  OclPipeline* ocl = nullptr;  // the OpenCL path, owned; null on the CPU path
  // Bayer phase the kernel was built for, and the statistics read back.
  int32_t oclPhase = 0;
  std::vector<uint32_t> oclStats;

  IDfcBaseImpl* dfc = nullptr;  // dark-field engine, owned

  const void* rawLut = nullptr;  // one entry per raw sample value, not owned

  double colorMatrix[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  uint8_t matrixOn = 0;
  double hsMatrix[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};  // hue and saturation, row-major

  std::atomic<int32_t> awbPending{0};
  const RegionRect* currentRoi = nullptr;

  RECT aeRectPx{};
  RECT awbRectPx{};

  int32_t markerFrameCount = 0;
  int32_t aeMarker = 0;

  int32_t wbGain[3] = {256, 256, 256};
  int32_t appliedGain[3] = {256, 256, 256};
  int32_t gainsActive = 0;

  // Exposure and gain state.
  uint16_t lastGain = 0;
  uint16_t gainMin = 0, gainMax = 0, gainDefault = 0;
  uint16_t aeGainMin = 0, aeGainMax = 0;
  uint32_t expMin = 0, expMax = 0, expDefault = 0;
  uint32_t aeExpMin = 0, aeExpMax = 0;
  uint32_t lastExposure = 0;
  int32_t aeFrameCount = 0;
  int32_t aeState = 0;
  int32_t s1 = 0, s2 = 0;
  uint32_t e1 = 0, e2 = 0;
  int32_t g1 = 0, g2 = 0;
  int32_t lastBrightness = 0;

  mutable std::mutex settingsLock;
  std::mutex histogramLock;

  // The picture's look as the side bar's sliders move it: white-balance
  // temperature and tint, hue, saturation, brightness, contrast, gamma.
  enum LookField { kLookTemp, kLookTint, kLookHue, kLookSaturation, kLookBrightness, kLookContrast, kLookGamma,
                   kLookFields };
  // Values asked for while a frame held frameLock. A slider moved during a
  // frame would otherwise wait out the whole frame (a full-size frame takes
  // longer than a slider step); its value waits here instead, and the next
  // frame, or the setter itself when no frame runs, takes it over between
  // frames. Guarded by settingsLock.
  int32_t pendingLook[kLookFields] = {};
  uint32_t pendingLookMask = 0;
  // Keeps the white balance (temperature and tint, or the RGB gains) as a
  // slider or a one-push result changes it, off the frame lock and off the
  // caller's thread (made on first use; flushed in Destroy before the last
  // save).
  std::unique_ptr<DeferredDwordWriter> lookStore;
  std::once_flag lookStoreOnce;

  std::atomic<uint32_t> histogramMode{0};
  int32_t histogramThisFrame = 0;

  // Callbacks.
  PipelineExposureFn exposureChanged = nullptr;
  void* exposureContext = nullptr;
  PipelineHistogramFn histogramCallback = nullptr;
  void* histogramContext = nullptr;
  // Installed by the caller's thread while the processing thread reads them
  // once a frame.
  std::atomic<PipelineHistogramDataFn> histogramDataCallback{nullptr};
  std::atomic<void*> histogramDataContext{nullptr};
  PipelineDemosaicFn demosaicCallback = nullptr;
  void* demosaicContext = nullptr;
  PipelineTempTintResultFn tempTintResult = nullptr;
  void* tempTintResultContext = nullptr;
  PipelineGainResultFn gainResult = nullptr;
  void* gainResultContext = nullptr;
  PipelineIspMatrixFn ispSetMatrix = nullptr;
  PipelineIspWbFn ispSetWb = nullptr;
  PipelineIspLutFn ispSetLut = nullptr;
  void* ispContext = nullptr;

  std::vector<int32_t> vignetteDistance;  // one per frame pixel
  std::vector<uint8_t> resampleBuffer;    // working image when not built in the output
  std::vector<double> vignetteGain;       // one per whole radius

  int32_t ispMatrix[9] = {};

  // Histogram: shares (grey, then the colour channels), the delivery
  // thread's counts and one count set per worker.
  float histShares[4][256] = {};
  int32_t histCounts[4][256] = {};
  int32_t workerHistCounts[3][4][256] = {};

  PipelineTables<uint8_t> tables8;
  PipelineTables<uint16_t> tables16;

  std::vector<double> luma[3];     // 0.299 v, 0.587 v, 0.114 v
  std::vector<int32_t> yuvTable;   // (v - 16) * 1.164 truncated

  // Lock order, the same on the CPU path, the OpenCL path and in the setters
  // (outermost first; a thread holding one takes only those below it):
  //   1. useLock (shared by every user, exclusive in Destroy)
  //   2. frameLock (one frame or still; every setter of what frames read)
  //   3. OclPipeline::FrameLock() (one OpenCL frame: parameters, run, statistics)
  //   4. settingsLock, tableLock, histogramLock: leaves, held for a copy or a
  //      mark only; none is held while another lock is taken, a callback
  //      runs or OpenCL is called
  //   5. OclPipeline's own run lock, taken inside its calls and held across
  //      the OpenCL calls that need the queue and the kernel to themselves;
  //      the OpenCL runtime and its compiler take their locks below it.
  // One frame or still at a time (bands, demosaic work buffers). The
  // setters of what the bands read (switches, tables, rectangles) take it
  // too, so a change lands between frames. Recursive because the frame's own
  // callbacks (white-balance results) may call a setter on that thread.
  std::recursive_mutex frameLock;
  // Held while a setter changes a field that both the frames and the grab
  // thread's exposure step read (option bits, flicker mode): frame lock
  // first, as the frames take them.
  struct SettingsChange {
    explicit SettingsChange(ImagePipeline* p) : frame(p->frameLock), grab(p->settingsLock) {}
    std::lock_guard<std::recursive_mutex> frame;
    std::lock_guard<std::mutex> grab;
  };
  // Every frame, still and defect repair holds this shared; Destroy takes it
  // exclusively, so the pipeline never disappears under a thread using it.
  std::shared_mutex useLock;

  // Work buffers of the adaptive homogeneity demosaic (method 3), made on
  // its first frame for the sensor's size and kept: rows of the two
  // candidates and of their luma/chroma, rows of the median pass and its
  // order statistics, the two whole-frame homogeneity maps.
  // Guarded by frameLock like every frame's work.
  std::vector<uint8_t> ahdWork[8];
  // The same method shared by the delivery thread and the workers: the
  // frame in progress, each thread's rows and median buffers, and the
  // pieces of work the threads take in turn (chunks of rows up to the
  // choice, units of row groups of each column strip of the median pass)
  // with how far each has got.
  struct AhdShare {
    int32_t phase = 0, width = 0, height = 0;
    const void* raw = nullptr;
    void* out = nullptr;
    int64_t stride = 0;
    int32_t lanes = 0;            // rows of a median group on the chosen vector path
    bool shortLanes = false;      // the AVX2 median pass in int16 lanes (samples and width allow)
    int32_t strips = 0;           // column strips of the median pass
    int32_t groups = 0;           // row groups of the median pass
    int32_t units = 0;            // units of groups a strip's piece of work covers
    int32_t chunkRows = 0;        // rows of a chunk up to the choice
    int32_t chunks = 0;           // such chunks in the frame
    size_t threadBytes = 0;       // one thread's part of `threadWork`
    int64_t stripSteps = 0;       // steps the widest strip's buffers hold
    std::vector<uint8_t> threadWork[4];
    std::unique_ptr<std::atomic<int32_t>[]> stripDone;  // units each strip has finished
    std::unique_ptr<std::atomic<int32_t>[]> stripNext;  // units each strip has handed out
    int32_t stripCapacity = 0;
    std::unique_ptr<std::atomic<int32_t>[]> chunkDone;  // 1 once a chunk's rows are chosen
    int32_t chunkCapacity = 0;
    std::atomic<int32_t> nextChunk{0};    // chunks handed out
    std::atomic<uint32_t> progress{0};    // pieces finished: what an idle thread waits on
    // Test hook: the thread that takes chunk `holdChunk`, or unit `holdUnit`
    // of strip `holdStrip`, sleeps `holdMilliseconds` first, as a thread the
    // system put aside would; `holds` counts the times it happened.
    int32_t holdChunk = -1, holdStrip = -1, holdUnit = -1, holdMilliseconds = 0;
    std::atomic<int32_t> holds{0};
  } ahdShare;

  // ---- creation, settings, persistence ----
  static ImagePipeline* Create(PipelineDepth depth, const PipelineCreateArgs& args);
  // Shutdown + Free. A pipeline other threads may still hold is shut down
  // when it is replaced and freed when the last hold goes.
  static void Destroy(ImagePipeline* p);
  // Waits for the frame in progress, stops the workers and OpenCL and saves
  // the settings. The pipeline stays readable; what is set on it afterwards
  // goes nowhere but its own store.
  static void Shutdown(ImagePipeline* p);
  static void Free(ImagePipeline* p);
  static int GetSettings(const ImagePipeline* p, PipelineSettings* out);
  static int ApplySettings(ImagePipeline* p, const PipelineSettings* in);
  static int SaveSettings(ImagePipeline* p);
  static int RestoreSettings(ImagePipeline* p);
  static int RebuildTables(ImagePipeline* p, bool unpackGains);
  // With an on-camera image processor only: installs its three relays and
  // hands it the current colour matrix, tone table and white-balance gains.
  static void AttachCameraIsp(ImagePipeline* p, PipelineIspMatrixFn matrix, PipelineIspWbFn wb,
                              PipelineIspLutFn lut, void* context);

  // ---- setters ----
  static int SetRawLut(ImagePipeline* p, const void* table);
  static int SetColorMatrix(ImagePipeline* p, const double* matrix);
  static int SetAERect(ImagePipeline* p, const RECT* rect);
  static int SetAWBRect(ImagePipeline* p, const RECT* rect);
  static int SetAuxRect(ImagePipeline* p, const RECT* rect);
  static int GetAERect(const ImagePipeline* p, RECT* rect);
  static int GetAWBRect(const ImagePipeline* p, RECT* rect);
  static int SetContrastGamma(ImagePipeline* p, int32_t contrast, int32_t gamma);
  static void SetLevelRange(ImagePipeline* p, const uint8_t* low, const uint8_t* high);
  static int SetVignette(ImagePipeline* p, double amount, double midPoint);
  static int SetTempTint(ImagePipeline* p, int32_t temp, int32_t tint);
  static int SetWhiteBalanceGain(ImagePipeline* p, const int32_t* gains);
  static int SetHueSaturationBrightness(ImagePipeline* p, const int32_t* hsb);
  // Sets the look values whose bits (1 << LookField) are in `fields`, from
  // values[field], clamped to their ranges; the others stay. Does not wait
  // for a frame in progress: the change lands before the next frame reads a
  // table. Temperature and tint are not written to the store here.
  static void SetLook(ImagePipeline* p, uint32_t fields, const int32_t* values);
  // A look value as last asked for (a pending one, else the settings').
  static int32_t LookValue(const ImagePipeline* p, LookField field);
  // Takes the pending look values over into the settings and rebuilds the
  // tables they feed. Expects frameLock held.
  static void ApplyPendingLook(ImagePipeline* p);
  static int SetAutoExposure(ImagePipeline* p, int32_t enable, PipelineExposureFn fn, void* context);
  static int SetAutoExpoTarget(ImagePipeline* p, int32_t target);
  static int SetExpoTime(ImagePipeline* p, uint32_t microseconds);
  static int SetExpoAGain(ImagePipeline* p, uint32_t gain);
  static int CopyHistogram(ImagePipeline* p, float* grey, float* red, float* green, float* blue);

  // ---- auto exposure (grab thread) ----
  // One step on a raw frame (bytes or uint16 samples by variant); region:
  // the frame's region of interest in top-down rows, or null for the whole
  // frame. Reports a changed time or gain through exposureChanged.
  static int AutoExposureStep(ImagePipeline* p, void* raw, const RECT* region);
  template <class T>
  static void AutoExposureCore(ImagePipeline* p, const T* raw, const RECT* region);
  // Both expect settingsLock held.
  static void AePredict(ImagePipeline* p, uint32_t* newTime, uint16_t* newGain, bool gainAllowed);
  static int AeNeedsRestart(ImagePipeline* p, int32_t brightness, bool gainAllowed);
  // A manual exposure time brought to whole mains-flicker periods; the
  // one-argument form rounds the pipeline's own exposure time.
  static uint32_t RoundExpoTime(ImagePipeline* p, uint32_t microseconds);
  static uint32_t RoundExpoTime(ImagePipeline* p);

  // ---- table builders (stage contents filled in by their own stages) ----
  static void BuildLevelTables(ImagePipeline* p);
  static void UpdateWhiteBalance(ImagePipeline* p);
  static void BuildColorTables(ImagePipeline* p);
  static void BuildToneTable(ImagePipeline* p);
  static void BuildVignetteTable(ImagePipeline* p, int32_t width, int32_t height);
  // Tables of another size (a still): `distances` width * height entries,
  // `gains` gainEntries >= round(sqrt((width/2)^2 + (height/2)^2)) + 1.
  static void BuildVignetteTable(const ImagePipeline* p, int32_t width, int32_t height, int32_t* distances,
                                 double* gains, size_t gainEntries);

  // ---- white balance ----
  // One-push measurement of the white-balance rectangle on a raw frame
  // (bytes or uint16 samples by variant; region size when region is set).
  static void MeasureWhiteBalance(ImagePipeline* p, const void* raw, const RegionRect* region);
  // Gains R, G, B (256 = unity, green always 256) that bring channel sums
  // of `count` samples each to grey under the model's preset gains; the
  // neutral triple when a channel is empty or the quotients make no gain.
  static void GainsFromSums(const ImagePipeline* p, double sumR, double sumG, double sumB, uint32_t countR,
                            uint32_t countG, uint32_t countB, int32_t gains[3]);
  // GainsFromSums, then ApplyWhiteBalanceResult with its triple.
  static void ComputeWhiteBalance(ImagePipeline* p, double sumR, double sumG, double sumB, uint32_t countR,
                                  uint32_t countG, uint32_t countB);
  static void ApplyWhiteBalanceResult(ImagePipeline* p, const int32_t* gains);
  // Hands one white-balance value to lookStore; nothing without a
  // registry path. Never waits for the store, so it may run under frameLock.
  static void KeepWhiteBalance(ImagePipeline* p, const char* name, int32_t value);
  static void ReportWhiteBalance(ImagePipeline* p);

  // ---- histogram and marker (working image of width x rows) ----
  static void ComputeHistogram(ImagePipeline* p, int32_t mono, const void* band, int32_t width, int32_t rows,
                               int64_t stride, bool normalise, int32_t (*counts)[256]);
  static void SendLiveHistogram(ImagePipeline* p, const void* image, int32_t width, int32_t rows, int64_t stride,
                                int32_t mono, PipelineHistogramDataFn fn, void* context);
  static void DrawAeMarker(ImagePipeline* p, void* image, int32_t width, int32_t rows, int64_t stride,
                           const RegionRect* region);

  // ---- vignette on a band; firstRow is its first memory row ----
  static void ApplyVignette(ImagePipeline* p, void* image, int32_t width, int32_t rows, int64_t stride,
                            int32_t firstRow);

  // ---- per frame ----
  // sharedTexture: the 16-byte record of the start mode, or null.
  // logicalProcessors: the machine's count; 0 or less asks the system.
  static void Start(ImagePipeline* p, const uint8_t* sharedTexture, int32_t logicalProcessors = 0);
  // raw: bytes (8-bit pipeline) or uint16 samples (16-bit); changed in place.
  static void ProcessFrame(ImagePipeline* p, void* raw, void* output, const RegionRect* region);
  static int ProcessStill(ImagePipeline* p, void* raw, void* output, int32_t outWidth, int32_t outHeight,
                          int32_t rawWidth, int32_t rawHeight);
  static int RepairDefectPixels(ImagePipeline* p, int32_t count, const DefectPixel* list, int32_t width,
                                int32_t height, void* raw, const RegionRect* region);
  static int WorkerThread(PipelineWorkerSlot* slot);

  // ---- OpenCL path (ocl_frame.cpp) ----
  // Brings the OpenCL path up from a 16-byte start record (a cl_device_id,
  // then a VexolarOclTarget*); false leaves the pipeline on the CPU.
  static bool StartOcl(ImagePipeline* p, const uint8_t* record);
  static void StopOcl(ImagePipeline* p);
  // One frame from a device raw buffer of the region's size (region in raw
  // frame coordinates: left, bottom, right, top; never null): 1, or 0 when
  // the kernel could not run.
  static int ProcessFrameOcl(ImagePipeline* p, void* rawBuffer, const RegionRect* region);
  static void UploadOclTables(ImagePipeline* p);
  // Raw upload into a device buffer of the pipeline and its buffers.
  static bool UploadOclRaw(ImagePipeline* p, void* buffer, const void* data, int32_t width, int32_t height);
  static void* OclRawBuffer(ImagePipeline* p, int32_t index);

  // ---- demosaic dispatch ----
  // Raw frame (uint8 or uint16 by variant) to the working image with `step`
  // samples a pixel and rows of `stride` samples (0: the kernels' own stride).
  static void Demosaic(ImagePipeline* p, int32_t phase, int32_t method, int32_t width, int32_t height,
                       const void* raw, void* out, int64_t stride = 0);
  static void ExpandGrey(ImagePipeline* p, int32_t width, int32_t height, const void* raw, void* out,
                         int64_t stride = 0);
  // Method 3 on the pipeline's work images (samples of the variant's type).
  static void DemosaicAhd(ImagePipeline* p, int32_t phase, int32_t width, int32_t height, const void* raw,
                          void* out, int32_t step, int64_t stride = 0);
  // Method 3 shared by `threads` threads: AhdShareBegin (one thread) does
  // the border and makes the buffers, false when the frame is too small or
  // memory short (then DemosaicAhd does the whole frame); then every thread
  // runs AhdShareRun with its index (below `threads`), taking pieces of the
  // frame until none is left, and the frame is done when all have
  // returned. The image is the one DemosaicAhd makes.
  static bool AhdShareBegin(ImagePipeline* p, int32_t phase, int32_t width, int32_t height, const void* raw,
                            void* out, int64_t stride, uint32_t threads);
  static void AhdShareRun(ImagePipeline* p, uint32_t thread);

  // Largest sample value of the pipeline's depth.
  static uint32_t MaxSample(const ImagePipeline* p) { return (1u << p->sampleBits) - 1u; }
};

// Owns a pipeline made by ImagePipeline::Create.
struct PipelineDeleter {
  void operator()(ImagePipeline* p) const { ImagePipeline::Destroy(p); }
};
using PipelinePtr = std::unique_ptr<ImagePipeline, PipelineDeleter>;

// Stride helpers: a DIB row of `bitsPerPixel` in bytes, and a working-image
// row in samples.
inline int64_t DibStride(int32_t width, int32_t bitsPerPixel) {
  return ((static_cast<int64_t>(width) * bitsPerPixel + 31) / 32) * 4;
}

// 16-bit samples to bytes: dst[i] = low byte of (src[i] >> (bits - 8)). The
// destination may be the source itself (in place, front to back).
void ShiftTo8Bit(const uint16_t* src, uint8_t* dst, int64_t count, int32_t bits);

// Resampling of the working image to the output size (only shrinking the
// width by an integer factor and stretching the height are defined).
void ResampleFrame(int32_t outWidth, int32_t outHeight, int32_t inWidth, int32_t inHeight, uint8_t* output,
                   uint8_t* input, int32_t bytesPerPixel);
