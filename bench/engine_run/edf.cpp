// engine-run edf --method M [--align A] -o OUT IN...: fuses a focus series of
// equally sized 24-bit image files with the EDF engine (a file job on its
// thread, as the browser's EDF command posts it) and writes the result.
// Neutral pyramid gains, the stack method's default settings, automatic
// reference for the frequency method, 1.0 degree first rotation step.
// EDF_WORKERS (0, 2 or 4) fixes the number of pyramid workers.
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "app/multiimage/engine/edf_engine.h"
#include "engine_run.h"
#include "platform/pixstore/pixstore.h"

namespace engine_run {

namespace {

// Carries the job's result from the engine's callback to RunEdf. The callback writes the fields
// under mutex, and finished turns true only with the call that ends the job.
struct Outcome {
  std::mutex mutex;
  std::condition_variable cv;
  bool finished = false;
  int32_t code = 0;
  intptr_t data = 0;
  void* block = nullptr;
};

// Serves two kinds of call. Code 1000 wants memory for the result picture; a negative code, or
// code 0 with non-null data, ends the job and wakes RunEdf. Code 0 with null data does neither and
// just returns null.
void* Progress(void* data, uint32_t width, uint32_t height, void* context, int32_t code) {
  auto* o = static_cast<Outcome*>(context);
  if (code == 1000) {
    // Room for a 40-byte header and 24-bit rows padded to 4 bytes: width 5 gives 120 bits, (120 +
    // 31) / 32 = 4 words, so 16 bytes a row. The 64-bit cast keeps large sizes from wrapping.
    // RunEdf releases the block with free().
    void* block = std::malloc(40 + ((uint64_t(width) * 24 + 31) / 32) * 4 * height);
    std::lock_guard<std::mutex> hold(o->mutex);
    o->block = block;
    return block;
  }
  if (code < 0 || (code == 0 && data)) {
    std::lock_guard<std::mutex> hold(o->mutex);
    o->finished = true;
    o->code = code;
    // With codes -8 and -9 this value is not an address but the index of the input at fault, which
    // RunEdf turns into a file name.
    o->data = reinterpret_cast<intptr_t>(data);
    o->cv.notify_all();
  }
  return nullptr;
}

// Leaves *out untouched on failure. The *end test rejects trailing characters such as "2x"; empty
// text needs its own test, since strtol would read it as 0.
bool ParseInt(const std::string& text, int low, int high, int* out) {
  char* end = nullptr;
  const long v = std::strtol(text.c_str(), &end, 10);
  if (text.empty() || *end || v < low || v > high) return false;
  *out = int(v);
  return true;
}

}  // namespace

int RunEdf(const std::vector<std::string>& args) {
  int method = -1, align = 0;
  std::string out;
  std::vector<std::string> inputs;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    const bool hasValue = i + 1 < args.size();
    if (a == "--method") {
      if (!hasValue || !ParseInt(args[++i], 0, 3, &method)) return Fail("--method takes 0, 1, 2 or 3");
    } else if (a == "--align") {
      if (!hasValue || !ParseInt(args[++i], 0, 2, &align)) return Fail("--align takes 0, 1 or 2");
    } else if (a == "-o") {
      if (!hasValue) return Fail("-o takes the output file");
      out = args[++i];
    } else if (a.size() > 1 && a[0] == '-') {
      return Fail("unknown option " + a);
    } else {
      inputs.push_back(a);
    }
  }
  if (method < 0) return Fail("edf needs --method M");
  if (out.empty()) return Fail("edf needs -o OUT");
  if (inputs.empty()) return Fail("edf needs input images");
  if (inputs.size() > 512) return Fail("at most 512 input images");
  if (const char* w = std::getenv("EDF_WORKERS")) {
    int workers = -1;
    // The remainder test drops 1 and 3 from the range.
    if (!ParseInt(w, 0, 4, &workers) || workers % 2) return Fail("EDF_WORKERS takes 0, 2 or 4");
    SetEdfWorkerOverride(workers);
  }
  EdfOptions options;
  if (method == 3) {
    options.option0 = 3, options.option1 = 5, options.option2 = 250, options.option3 = 750, options.option4 = 5;
  } else if (method == 2) {
    options.option0 = 1;
  } else {
    options.option0 = options.option1 = options.option2 = 100;
  }
  options.maxAngle = 10;
  std::vector<const char*> paths;
  // These pointers reach into the strings of inputs, so inputs must not change while the job runs.
  for (const auto& p : inputs) paths.push_back(p.c_str());
  Outcome outcome;
  StartEdfEngine();
  // The method sits in the low byte and the alignment above it: align 2 with method 3 gives 0x203.
  const int posted = PostEdfFileJob(paths.data(), paths.size(), (align << 8) | method, options, &outcome, Progress);
  if (posted == 0) {
    std::unique_lock<std::mutex> hold(outcome.mutex);
    // The predicate also covers a job that finished before the wait began.
    outcome.cv.wait(hold, [&] { return outcome.finished; });
  }
  // Comes before outcome is read without its lock and before it goes out of scope.
  StopEdfEngine();
  if (posted != 0) return Fail(posted == -3 ? "the engine thread could not be started" : "the job was refused");
  auto name = [&](intptr_t i) { return i >= 0 && size_t(i) < inputs.size() ? inputs[size_t(i)] : std::string("?"); };
  int status = 0;
  switch (outcome.code) {
    case 0: {
      ImageOptions io;
      std::memset(&io, 0, sizeof io);
      if (!Pixstore_Save(out.c_str(), static_cast<PackedDib*>(outcome.block), &io))
        status = Fail("cannot write " + out);
      break;
    }
    case -8: status = Fail("cannot read " + name(outcome.data) + " as an image"); break;
    case -9: status = Fail(name(outcome.data) + " differs in size from " + inputs[0]); break;
    case -10: status = Fail("the inputs must be 24-bit colour images"); break;
    case -3: status = Fail("out of memory"); break;
    case -4: status = Fail("cancelled"); break;
    default: status = Fail("the fusion failed (code " + std::to_string(outcome.code) + ")"); break;
  }
  // The block may exist even when the job failed later, and free() accepts null.
  std::free(outcome.block);
  return status;
}

}  // namespace engine_run
