// The EDF engine thread, its job block, posting and cancelling, and the two
// job runners.
#include "app/multiimage/engine/edf_engine.h"

#include <fftw3.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "app/multiimage/engine/edf_entropy.h"
#include "app/multiimage/engine/edf_sync.h"
#include "app/services/fftw_planner_lock.h"
#include "platform/pixstore/pixstore.h"
#include "platform/win/dib.h"

// Jobs are handed from a posting thread to one long-lived worker thread, which runs them one at a
// time. A post takes the idle event, fills the shared job under its lock, raises the run flag and
// sets the posted event; the worker copies the job, runs it, clears the flag and sets idle again.
// Dropping the flag is how a job is stopped: the passes poll it between steps and end with -4. The
// engine must be started before a post can succeed, and stopping it joins the worker before FFTW's
// threads are cleaned up.
std::atomic<int32_t> EdfRunFlag{0};

namespace {

// Idle begins set so that the first post goes straight through, and posted begins clear so that
// the worker sleeps until then. The job is touched only under jobLock once the thread runs;
// started stays false when no thread could be had, although the engine object exists.
struct Engine {
  std::mutex jobLock;
  EdfJob job;
  EdfEvent posted{false};
  EdfEvent idle{true};
  std::thread thread;
  bool started = false;
  bool fftThreads = false;
};

Engine* g_engine = nullptr;
std::atomic<bool> g_failThreadStart{false};
std::atomic<bool> g_failResultCopy{false};

// Bytes in one 24-bit row, padded to a multiple of four: width 5 needs 15 bytes and gives ((120 +
// 31) / 32) * 4 = 16. The sum is done in 64 bits so a large width cannot overflow it.
uint64_t Stride(int32_t width) { return ((uint64_t(width) * 24 + 31) / 32) * 4; }

// Carries an input's index in the callback's data pointer. It is a number, not an address, and
// index 0 arrives as a null pointer.
void* Data(uint64_t i) { return reinterpret_cast<void*>(static_cast<uintptr_t>(i)); }

void Tell(EdfProgressFn progress, void* context, void* data, int32_t code) {
  if (progress) progress(data, 0, 0, context, code);
}

// A normal user may raise a thread's nice value but not lower it again, so
// the engine thread runs below normal for its whole life; pyramid workers and
// FFTW's threads, started from it, inherit that.
void LowerThisThreadsPriority() {
  const pid_t tid = static_cast<pid_t>(syscall(SYS_gettid));
  // -1 is a valid nice value as well as getpriority's error result, so only errno tells them
  // apart, and it has to be cleared first. A nice value of 0 becomes 4, and 17 stops at 19.
  errno = 0;
  const int current = getpriority(PRIO_PROCESS, static_cast<id_t>(tid));
  if (errno == 0 && current < 19) setpriority(PRIO_PROCESS, static_cast<id_t>(tid), std::min(current + 4, 19));
}

void EngineThread(Engine* engine) {
  LowerThisThreadsPriority();
  // The worker runs from its own copy, so jobLock is held only while copying and not for the
  // length of a job. The copy holds pointers only: the pixels or path strings behind them must
  // stay valid while the job uses them.
  auto job = std::make_unique<EdfJob>();
  for (;;) {
    engine->posted.Wait();
    {
      std::lock_guard<std::mutex> hold(engine->jobLock);
      *job = engine->job;
    }
    // Quit leaves the loop without clearing the run flag; StopEdfEngine does that after the join.
    // Code 1 matches no runner below and simply passes through to the idle event.
    if (job->code == 0) {
      engine->idle.Set();
      return;
    }
    if (job->code == 256) {
      RunEdfImageJob(reinterpret_cast<const uint8_t* const*>(job->inputs), job->count, job->width, job->height,
                     job->output, job->param, job->options, job->progress, job->context);
    } else if (job->code == 257) {
      RunEdfFileJob(reinterpret_cast<const char* const*>(job->inputs), job->count, job->param, job->options,
                    job->progress, job->context);
    }
    // The flag is cleared before idle is set. The other way round, a waiting post could raise the
    // flag for its new job and have it cleared here, which would cancel that job at once.
    EdfRunFlag.store(0, std::memory_order_relaxed);
    engine->idle.Set();
  }
}

template <typename Fill>
int Post(uint64_t count, void* context, EdfProgressFn progress, Fill fill) {
  // The count is tested before the idle event is taken: a refused post must
  // leave the engine idle for the next caller.
  if (count == 0) return -1;
  if (count > uint64_t(kEdfMaxInputs)) {
    Tell(progress, context, nullptr, -11);
    return -11;
  }
  Engine* engine = g_engine;
  if (!engine || !engine->started) {
    Tell(progress, context, nullptr, -3);
    return -3;
  }
  // Blocks until the job before has finished. Posting from a progress callback on the engine
  // thread would therefore wait forever, since that thread sets idle only after the job returns.
  engine->idle.Wait();
  {
    std::lock_guard<std::mutex> hold(engine->jobLock);
    fill(engine->job);
  }
  // Raised before the worker is woken, or the job could find the flag at 0 and report itself
  // cancelled. Relaxed order is enough because the job's data passes through jobLock, not through
  // the flag.
  EdfRunFlag.store(1, std::memory_order_relaxed);
  engine->posted.Set();
  return 0;
}

// Changes only the code and leaves the other fields of the last job in place, since no runner is
// called for code 1. Its use is the wait: it gets past idle only when the job before is over.
void PostNoOperation(Engine* engine) {
  engine->idle.Wait();
  {
    std::lock_guard<std::mutex> hold(engine->jobLock);
    engine->job.code = 1;
  }
  EdfRunFlag.store(1, std::memory_order_relaxed);
  engine->posted.Set();
}

// The two settings share one number: param 0x203 gives method 3 and alignment 2.
int32_t Method(int32_t param) { return param & 0xFF; }
int32_t Alignment(int32_t param) { return (param >> 8) & 0xF; }

bool Running() { return EdfRunFlag.load(std::memory_order_relaxed) != 0; }

// The stack method's depth code holds the image index in 8 bits: past 256
// inputs it would spill into the hole bit, so such a job is refused.
bool StackCountFits(int32_t method, uint64_t count, EdfProgressFn progress, void* context) {
  // Indices 0 to 255 fit, so exactly 256 inputs still pass.
  if (method != 3 || count <= 256) return true;
  Tell(progress, context, nullptr, -1);
  return false;
}

// The result header of a file job: the first file's, cleaned of anything
// that does not describe the block written (no colour table, true size).
void WriteResultHeader(void* block, const BITMAPINFOHEADER& first, int32_t width, int32_t height) {
  // Starting from the first file's header keeps the fields not set below, such as the resolution.
  BITMAPINFOHEADER h = first;
  h.biSize = 40;
  h.biWidth = width;
  h.biHeight = height;
  h.biPlanes = 1;
  h.biBitCount = 24;
  h.biCompression = 0;
  h.biSizeImage = static_cast<DWORD>(Stride(width) * uint64_t(height));
  h.biClrUsed = 0;
  h.biClrImportant = 0;
  std::memcpy(block, &h, sizeof h);
}

// Reports how the job ended and gives false, for the early ends of the passes.
bool EndJob(EdfPyramidFusion& f, int32_t code) {
  f.Report(nullptr, code);
  return false;
}

// The pyramid passes of one job after loading; false when the job ended
// (its error already reported).
bool RunPyramidPasses(EdfPyramidFusion& f, uint64_t count, int32_t param, const EdfOptions& options) {
  const int32_t method = Method(param);
  const int32_t alignment = Alignment(param);
  if (!Running()) return EndJob(f, -4);
  f.Report(nullptr, 20);
  // Percentage at which the fusion loop starts: 20, or 30 once alignment has taken its share.
  unsigned e = 20;
  if (alignment != 0) {
    f.EqualizeBrightness();
    bool ok = true;
    // When the job was stopped during the brightness step, ok stays true, so the end is reported
    // as -4 and not as a failed alignment.
    if (Running()) ok = alignment == 1 ? f.AlignShiftScale() : f.AlignRotation(options.maxAngle * 10);
    if (!ok) return EndJob(f, -3);
    if (!Running()) return EndJob(f, -4);
    f.Report(nullptr, 30);
    e = 30;
  }
  if (f.slotImageCount > 0 && !f.PrepareFusionBuffers()) return EndJob(f, -3);
  // The loop runs even when there are no slot images, and then only polls the flag and reports.
  // Method 3 fuses by selection here like the default method and differs only in the last step.
  for (uint64_t i = 0; i < count; ++i) {
    if (f.slotImageCount > 0) {
      const bool ok = method == 1 ? f.FuseImageByWeight(int(i)) : f.FuseImageBySelection(int(i));
      if (!ok) return EndJob(f, -3);
    }
    if (!Running()) return EndJob(f, -4);
    // With e = 30 and 4 images, image 2 reports 30 + 65 * 2 / 4 = 62. Because i stays below count,
    // the value never reaches 95.
    f.Report(nullptr, static_cast<int32_t>(e + ((95 - e) * unsigned(i)) / unsigned(count)));
  }
  bool ok;
  if (method == 1) {
    ok = f.CollapseByWeight(options.option0, options.option1, options.option2);
  } else if (method == 3) {
    ok = f.FuseDepthStack(options.option0, options.option1, options.option2, options.option3, options.option4);
  } else {
    ok = f.CollapseBySelection(options.option0, options.option1, options.option2);
  }
  // The flag is tested before the result, so a last step that gave up because of a stop is
  // reported as -4 rather than -3.
  if (!Running()) return EndJob(f, -4);
  if (!ok) return EndJob(f, -3);
  return true;
}

}  // namespace

void SetEdfThreadStartFailureForTesting(bool fail) { g_failThreadStart.store(fail); }
void SetEdfResultCopyFailureForTesting(bool fail) { g_failResultCopy.store(fail); }

bool EdfEngineStarted() { return g_engine && g_engine->started; }

// A second call does nothing. FFTW's thread setup is process-wide planner state, hence the planner
// lock, and fftThreads records that it succeeded so that only then is it cleaned up.
void StartEdfEngine() {
  if (g_engine) return;
  g_engine = new Engine;
  if (EdfProcessorCount() >= 2) {
    std::lock_guard<std::mutex> hold(FftwPlannerLock());
    if (fftwf_init_threads()) {
      fftwf_plan_with_nthreads(EdfProcessorCount());
      g_engine->fftThreads = true;
    }
  }
  g_engine->job = EdfJob{};
  g_engine->job.code = 1;
  if (g_failThreadStart.load()) return;
  try {
    g_engine->thread = std::thread(EngineThread, g_engine);
    // Set only after the thread has been constructed, so a throw leaves it false.
    g_engine->started = true;
  } catch (const std::system_error&) {
    // Without a thread the posts report -3 and stop/cancel have nothing to wait for.
  }
}

// Stops the running job, waits for it, then posts quit and joins. The engine is deleted last
// because the worker uses its lock and events until it returns.
void StopEdfEngine() {
  Engine* engine = g_engine;
  if (!engine) return;
  if (engine->started) {
    EdfRunFlag.store(0, std::memory_order_relaxed);
    engine->idle.Wait();
    {
      std::lock_guard<std::mutex> hold(engine->jobLock);
      engine->job.code = 0;
    }
    EdfRunFlag.store(1, std::memory_order_relaxed);
    engine->posted.Set();
    engine->thread.join();
    EdfRunFlag.store(0, std::memory_order_relaxed);
  }
  // A cancelled frequency job may have left an alignment finishing on its own.
  WaitForEdfAlignHelpers();
  if (engine->fftThreads) {
    // After the engine's own FFTW use has stopped, and never while another
    // thread makes or destroys a plan.
    std::lock_guard<std::mutex> hold(FftwPlannerLock());
    fftwf_cleanup_threads();
  }
  g_engine = nullptr;
  delete engine;
}

int PostEdfImageJob(const uint8_t* const* inputs, uint64_t count, int32_t width, int32_t height, int32_t param,
                    const EdfOptions& options, uint8_t* output, void* context, EdfProgressFn progress) {
  return Post(count, context, progress, [&](EdfJob& job) {
    job.code = 256;
    job.progress = progress;
    job.context = context;
    // Post has already checked count against kEdfMaxInputs before it calls this, so the loop stays
    // inside the array.
    for (uint64_t i = 0; i < count; ++i) job.inputs[i] = inputs[i];
    job.count = count;
    job.width = width;
    job.height = height;
    job.param = param;
    job.options = options;
    job.output = output;
  });
}

int PostEdfFileJob(const char* const* paths, uint64_t count, int32_t param, const EdfOptions& options, void* context,
                   EdfProgressFn progress) {
  return Post(count, context, progress, [&](EdfJob& job) {
    job.code = 257;
    job.progress = progress;
    job.context = context;
    for (uint64_t i = 0; i < count; ++i) job.inputs[i] = paths[i];
    job.count = count;
    // The size comes from the files, and the result block is asked for through progress, so there
    // is no size or output to pass.
    job.width = 0;
    job.height = 0;
    job.param = param;
    job.options = options;
    job.output = nullptr;
  });
}

void RequestEdfStop() {
  Engine* engine = g_engine;
  if (engine && engine->started) EdfRunFlag.store(0, std::memory_order_relaxed);
}

bool EdfEngineIdle() {
  Engine* engine = g_engine;
  return !engine || !engine->started || engine->idle.IsSet();
}

// The first post waits out the cancelled job, and the second returns only after the worker has
// taken and finished the first empty job.
void CancelEdfJob() {
  Engine* engine = g_engine;
  if (!engine || !engine->started) return;
  EdfRunFlag.store(0, std::memory_order_relaxed);
  PostNoOperation(engine);
  PostNoOperation(engine);
}

void RunEdfImageJob(const uint8_t* const* inputs, uint64_t count, int32_t width, int32_t height, uint8_t* output,
                    int32_t param, const EdfOptions& options, EdfProgressFn progress, void* context) {
  if (count == 0 || count > uint64_t(kEdfMaxInputs)) {
    Tell(progress, context, nullptr, count == 0 ? -1 : -11);
    return;
  }
  const int32_t method = Method(param);
  if (!StackCountFits(method, count, progress, context)) return;
  if (method == 2) {
    // A copy of the pointer list, so moving the reference to the front leaves the caller's order
    // alone. A rank of 3 swaps places 0 and 3; a rank of 0 or a negative failure changes nothing.
    std::vector<const uint8_t*> order(inputs, inputs + count);
    if (options.option0 != 0) {
      const int k = TryImageEntropyRank(order.data(), int(count), width, height);
      if (k > 0 && uint64_t(k) < count) std::swap(order[0], order[size_t(k)]);
    }
    if (FuseEdfFrequency(order.data(), count, width, height, output, progress, context, 100)) {
      if (progress) progress(output, uint32_t(width), uint32_t(height), context, 0);
    }
    return;
  }
  EdfPyramidFusion f;
  f.Init(method == 3, progress, context, &EdfRunFlag);
  if (f.LoadImages(inputs, int(count), width, height) && RunPyramidPasses(f, count, param, options)) {
    f.Report(nullptr, 100);
    // The copy comes after the 100 percent report, so a receiver can still get -3 after 100 and
    // must wait for the done report.
    if (g_failResultCopy.load() || !f.CopyResult(output)) {
      f.Report(nullptr, -3);
    } else if (progress) {
      progress(output, uint32_t(width), uint32_t(height), context, 0);
    }
  }
  f.Shutdown();
}

namespace {

void RunFrequencyFileJob(const char* const* paths, uint64_t count, const EdfOptions& options, EdfProgressFn progress,
                         void* context) {
  // Owns the opened images, while rows only points into them; they are freed after the fusion or
  // by fail, which each early return goes through.
  std::vector<PackedDib*> opened;
  auto fail = [&](void* data, int32_t code) {
    Tell(progress, context, data, code);
    for (PackedDib* d : opened) Pixstore_Free(d);
  };
  int32_t width = 0, height = 0;
  BITMAPINFOHEADER first{};
  std::vector<const uint8_t*> rows;
  for (uint64_t i = 0; i < count; ++i) {
    PackedDib* dib = OpenEdfImageFile(paths[i]);
    if (!dib) return fail(Data(i), -8);
    // Recorded before the checks, so that fail frees a rejected image too.
    opened.push_back(dib);
    if (dib->biBitCount != 24) return fail(nullptr, -10);
    // Runs before the row pointer is formed and the header copied, as both rely on a header of at
    // least 40 bytes. Negative heights are refused, which also keeps the pixel product meaningful.
    if (dib->biSize < 40 || dib->biWidth <= 0 || dib->biHeight <= 0 || dib->biCompression != 0 ||
        uint64_t(dib->biWidth) * uint64_t(dib->biHeight) > kMaxDibPixels)
      return fail(Data(i), -8);
    if (i == 0) {
      width = dib->biWidth;
      height = dib->biHeight;
      std::memcpy(&first, dib, sizeof first);
    } else if (dib->biWidth != width || dib->biHeight != height) {
      return fail(Data(i), -9);
    }
    rows.push_back(reinterpret_cast<const uint8_t*>(dib) + dib->biSize + DibPaletteSize(dib));
    if (!Running()) return fail(nullptr, -4);
    // Loading takes the first 10 percent: four files report 2, 5, 7 and 10. The fusion below is
    // given the other 90.
    Tell(progress, context, nullptr, static_cast<int32_t>((10 * (i + 1)) / count));
  }
  // Without a callback there is no block and the job ends with -3, so past the next line progress
  // is known to be non-null and is called untested.
  void* block = progress ? progress(nullptr, uint32_t(width), uint32_t(height), context, 1000) : nullptr;
  if (!block) return fail(nullptr, -3);
  WriteResultHeader(block, first, width, height);
  uint8_t* out = static_cast<uint8_t*>(block) + 40;
  if (options.option0 != 0) {
    const int k = TryImageEntropyRank(rows.data(), int(count), width, height);
    if (k > 0 && uint64_t(k) < count) std::swap(rows[0], rows[size_t(k)]);
  }
  if (FuseEdfFrequency(rows.data(), count, width, height, out, progress, context, 90)) {
    progress(block, uint32_t(width), uint32_t(height), context, 0);
  } else {
    // The block is the callback's, which may have filed it away: it goes
    // back to be freed there, never here as well.
    progress(block, uint32_t(width), uint32_t(height), context, kEdfResultBlockUnused);
  }
  for (PackedDib* d : opened) Pixstore_Free(d);
}

}  // namespace

void RunEdfFileJob(const char* const* paths, uint64_t count, int32_t param, const EdfOptions& options,
                   EdfProgressFn progress, void* context) {
  if (count == 0 || count > uint64_t(kEdfMaxInputs)) {
    Tell(progress, context, nullptr, count == 0 ? -1 : -11);
    return;
  }
  const int32_t method = Method(param);
  if (!StackCountFits(method, count, progress, context)) return;
  if (method == 2) return RunFrequencyFileJob(paths, count, options, progress, context);
  // Each path from here reaches Shutdown, whether loading, a pass or the copy fails. The block is
  // requested only after the passes succeed, so a cancelled or failed fusion has none to hand
  // back.
  EdfPyramidFusion f;
  f.Init(method == 3, progress, context, &EdfRunFlag);
  if (f.LoadFiles(paths, int(count)) && RunPyramidPasses(f, count, param, options)) {
    f.Report(nullptr, 100);
    const int32_t width = f.width, height = f.height;
    void* block = progress ? progress(nullptr, uint32_t(width), uint32_t(height), context, 1000) : nullptr;
    if (!block) {
      f.Report(nullptr, -3);
    } else {
      WriteResultHeader(block, f.header, width, height);
      if (!g_failResultCopy.load() && f.CopyResult(static_cast<uint8_t*>(block) + 40)) {
        progress(block, uint32_t(width), uint32_t(height), context, 0);
      } else {
        // The error goes out before the block is returned, the order the receiver relies on.
        f.Report(nullptr, -3);
        progress(block, uint32_t(width), uint32_t(height), context, kEdfResultBlockUnused);
      }
    }
  }
  f.Shutdown();
}
