#pragma once
// The EDF engine: one background thread for the life of the application
// that runs one focus-fusion job at a time. A job is posted (images in
// memory or image files), reports through its progress callback on the
// engine thread and can be cancelled from the posting thread.
//
// Progress codes: 0..100 percent; 1000 (file jobs) asks the callback for the
// result block of width x height (40-byte header plus padded 24-bit rows) and
// takes the pointer it returns; 1001 (image jobs of the pyramid methods)
// says input `data` is copied and may be freed; 0 with non-null data is the
// done report; negative codes are errors: -1 fusion failed, -3 out of memory,
// -4 cancelled, -8 file `data` unreadable, -9 file `data` of another size,
// -10 a file not 24-bit, -11 more than 512 inputs.
//
// The block a callback gives for code 1000 stays the callback's: the engine
// never frees it. It goes back either with the done report (the receiver
// owns it from then on) or, when the job fails after asking for it, with
// code 1002 (`kEdfResultBlockUnused`, data = the block), which follows the
// error report and posts nothing; the callback frees it then.
#include <atomic>
#include <cstdint>

#include "app/multiimage/engine/edf_pyramid.h"

inline constexpr int32_t kEdfResultBlockUnused = 1002;

// 1 while a posted job may run, 0 when it is to stop. Every long step reads it.
extern std::atomic<int32_t> EdfRunFlag;

struct EdfJob {
  int32_t code = 1;  // 0 quit, 1 nothing, 256 image job, 257 file job
  void* context = nullptr;
  int32_t width = 0;
  int32_t height = 0;
  int32_t param = 0;  // bits 0-7 method, bits 8-11 alignment mode
  EdfOptions options;
  EdfProgressFn progress = nullptr;
  const void* inputs[kEdfMaxInputs] = {};
  uint8_t* output = nullptr;
  uint64_t count = 0;
};

void StartEdfEngine();
void StopEdfEngine();
bool EdfEngineStarted();

// Results of the posts: 0 posted; -1 no inputs (nothing posted, nothing
// reported); -11 more than 512 inputs and -3 no engine thread (both also
// reported through `progress` on this thread; nothing posted). A post waits
// until the engine is idle.
int PostEdfImageJob(const uint8_t* const* inputs, uint64_t count, int32_t width, int32_t height, int32_t param,
                    const EdfOptions& options, uint8_t* output, void* context, EdfProgressFn progress);
int PostEdfFileJob(const char* const* paths, uint64_t count, int32_t param, const EdfOptions& options, void* context,
                   EdfProgressFn progress);
// Stops a running job and returns when the engine is idle.
void CancelEdfJob();
// Asks a running job to stop at its next check and returns at once; the
// engine is idle again when EdfEngineIdle says so. A window that must not
// block while the job winds down asks here, waits for idle while it goes on
// painting, and then calls CancelEdfJob, which no longer has to wait.
void RequestEdfStop();
// True when no job is pending or running (also without an engine thread).
bool EdfEngineIdle();

// Run on the engine thread (callable directly from a test or the bench
// harness, which then reads EdfRunFlag as set).
void RunEdfImageJob(const uint8_t* const* inputs, uint64_t count, int32_t width, int32_t height, uint8_t* output,
                    int32_t param, const EdfOptions& options, EdfProgressFn progress, void* context);
void RunEdfFileJob(const char* const* paths, uint64_t count, int32_t param, const EdfOptions& options,
                   EdfProgressFn progress, void* context);

// Method 2: frequency-domain fusion; true when the output is written.
bool FuseEdfFrequency(const uint8_t* const* inputs, uint64_t count, int32_t width, int32_t height, uint8_t* output,
                      EdfProgressFn progress, void* context, int span);

// The frequency method's feature alignment (AlignImagesCovered unless a
// test sets another; null restores it): `coverage` (width x height bytes,
// 255 each when it comes) tells how much of each aligned pixel the moved
// image covers. It runs on a helper thread that a stopped job no longer
// waits for; WaitForEdfAlignHelpers returns once every helper has finished
// (StopEdfEngine waits so, before the program goes on to end).
using EdfAligner = int (*)(uint8_t* pixels, const uint8_t* reference, int width, int height, uint8_t* coverage);
void SetEdfFrequencyAlignerForTesting(EdfAligner aligner);
void WaitForEdfAlignHelpers();

// Makes StartEdfEngine behave as if the thread could not be created.
void SetEdfThreadStartFailureForTesting(bool fail);
// Makes a pyramid job fail to copy its result out (as when the result
// buffers cannot be had): -3 after progress 100.
void SetEdfResultCopyFailureForTesting(bool fail);
