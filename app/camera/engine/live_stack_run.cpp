/*
 * Runs one stacking engine between two callbacks: frames from the capture session are counted and
 * pushed into the engine, and its reports come back on the worker, where images go to the sink and
 * status changes to the panel. Start publishes the engine before it registers for frames; Stop
 * goes the other way, unregistering first and joining the worker before it clears what the
 * callbacks use. The engine pointer is shared under a mutex, the counters and status are atomics.
 */
#include "app/camera/engine/live_stack_run.h"

#include <cctype>
#include <cstdlib>
#include <exception>

#include "app/analysis/engine/live_stack.h"

const char* LiveStackStatusKey(int code, bool withImage) {
  switch (code) {
    case 0:
      return withImage ? "ids_livestack_normal" : nullptr;
    case 1:
      return "ids_livestack_valfail";
    case 2:
      return "ids_livestack_nostars";
    case 3:
      return "ids_livestack_nomatches";
    default:
      return nullptr;
  }
}

bool ParseLiveStackNumber(const char* text, int* number) {
  if (!text) return false;
  while (std::isspace(static_cast<unsigned char>(*text))) ++text;
  if (!std::isdigit(static_cast<unsigned char>(*text))) return false;
  long value = 0;
  while (std::isdigit(static_cast<unsigned char>(*text))) {
    value = value * 10 + (*text++ - '0');
    // Tested at each digit, so a long run of digits cannot overflow; leading zeros pass, and "007"
    // gives 7.
    if (value > 99) return false;
  }
  while (std::isspace(static_cast<unsigned char>(*text))) ++text;
  if (*text || value < 1) return false;
  *number = static_cast<int>(value);
  return true;
}

LiveStackRun::LiveStackRun(RegisterFn registerFn, std::function<void()> statusChanged)
    : register_(registerFn), statusChanged_(std::move(statusChanged)) {}

LiveStackRun::~LiveStackRun() { Stop(); }

std::shared_ptr<ipex_livestack> LiveStackRun::Engine() const {
  std::lock_guard lock(engineMutex_);
  return engine_;
}

// Tells that an engine is held, which is also the case when its worker could not start or
// registration failed.
bool LiveStackRun::Running() const { return Engine() != nullptr; }

void LiveStackRun::ResetCounters() {
  input_ = 0;
  output_ = 0;
}

bool LiveStackRun::Start(FramixHandle handle, int mode, int type, bool align, int number) {
  // Ends an earlier run, so two engines never report to this object at once; with nothing running
  // it just clears the state.
  Stop();
  std::shared_ptr<ipex_livestack> engine;
  try {
    engine = std::make_shared<ipex_livestack>(mode, type, &LiveStackRun::StatusCallback, this);
  } catch (const std::exception&) {
    return false;
  }
  engine->align = align;
  // A number outside 1..99 leaves the engine's own window length in place and does not fail the
  // start.
  if (number >= 1 && number <= 99) engine->window_length = number;
  {
    std::lock_guard lock(engineMutex_);
    engine_ = engine;
  }
  // A worker that cannot start leaves the run flag clear: frames are then
  // refused by the engine itself.
  engine->Start();
  if (register_ && handle) {
    sink_ = {nullptr, nullptr};
    // The handle is kept only on success, so Stop unregisters nothing that was never registered. A
    // failed registration still returns true.
    if (SUCCEEDED(register_(handle, &LiveStackRun::FrameCallback, this, &sink_))) registered_ = handle;
  }
  return true;
}

void LiveStackRun::Stop() {
  // No frame arrives once the capture engine has let go of the callback.
  if (registered_ && register_) register_(registered_, nullptr, nullptr, nullptr);
  registered_ = 0;
  std::shared_ptr<ipex_livestack> engine;
  {
    // The lock covers just the swap; held through the join, it would block Engine() until the
    // worker had finished.
    std::lock_guard lock(engineMutex_);
    engine.swap(engine_);
  }
  // The join comes before the sink is forgotten: the worker reads it in the
  // status callback.
  if (engine) engine->Stop();
  sink_ = {nullptr, nullptr};
  // Reset after the join, since a last report from the worker could still raise the output count
  // or set the status.
  ResetCounters();
  status_ = nullptr;
}

void LiveStackRun::SetAlign(bool align) {
  if (auto engine = Engine()) engine->align = align;
}

void LiveStackRun::SetNumber(int number) {
  if (number < 1 || number > 99) return;
  if (auto engine = Engine()) engine->window_length = number;
}

void LiveStackRun::FrameCallback(void* context, const void* pixels, int width, int height, int bits) {
  auto* run = static_cast<LiveStackRun*>(context);
  if (!run) return;
  if (auto engine = run->Engine()) {
    // Counted before the push, so frames the engine refuses are included.
    run->input_.fetch_add(1);
    engine->PushFrame(pixels, width, height, bits);
  }
}

void LiveStackRun::StatusCallback(void* user, int width, int height, int type, int code, const uint8_t* pixels) {
  if (user) static_cast<LiveStackRun*>(user)->OnStackStatus(width, height, type, code, pixels);
}

void LiveStackRun::OnStackStatus(int width, int height, int type, int code, const uint8_t* pixels) {
  const bool image = code == 0 && pixels;
  if (image) {
    // Counts images the engine produced, whether or not a sink is there to take them.
    output_.fetch_add(1);
    if (sink_.function && sink_.data) sink_.function(sink_.data, width, height, type, pixels);
  }
  const char* key = LiveStackStatusKey(code, image);
  if (!key) return;
  // Keys are compared by address, not by text, so they must keep coming from the literals in
  // LiveStackStatusKey. Repeated reports of one status then notify once.
  if (status_.exchange(key) != key && statusChanged_) statusChanged_();
}
