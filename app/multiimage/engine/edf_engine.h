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
#include <atomic>
#include <cstdint>

#include "app/multiimage/engine/edf_pyramid.h"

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

// Run on the engine thread (callable directly from a test or the bench
// harness, which then reads EdfRunFlag as set).
void RunEdfImageJob(const uint8_t* const* inputs, uint64_t count, int32_t width, int32_t height, uint8_t* output,
                    int32_t param, const EdfOptions& options, EdfProgressFn progress, void* context);
void RunEdfFileJob(const char* const* paths, uint64_t count, int32_t param, const EdfOptions& options,
                   EdfProgressFn progress, void* context);

// Method 2: frequency-domain fusion; true when the output is written.
bool FuseEdfFrequency(const uint8_t* const* inputs, uint64_t count, int32_t width, int32_t height, uint8_t* output,
                      EdfProgressFn progress, void* context, int span);

// Makes StartEdfEngine behave as if the thread could not be created.
void SetEdfThreadStartFailureForTesting(bool fail);
