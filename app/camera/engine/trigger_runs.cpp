/*
 * Runs the camera's trigger modes as a small state machine: mode_ is video, software or external,
 * and state_ is the run in progress. Entering a mode or pressing a run button sends settings and
 * triggers through io_; OnFrame then ends the run, counts it or fires the next trigger, and
 * OnWatchdog repeats a trigger whose frame is overdue. Dark-field capture borrows software mode
 * with its own counters while state_ stays idle. Attach must supply the model flags first, since
 * they decide on external mode and on loops. Methods returning TriggerChange tell the caller what
 * to refresh.
 */
#include "app/camera/engine/trigger_runs.h"

#include <algorithm>

#include "include/vexolar.h"

namespace {

constexpr uint32_t kAnyTrigger =
    VEXOLAR_FLAG_TRIGGER_SOFTWARE | VEXOLAR_FLAG_TRIGGER_EXTERNAL | VEXOLAR_FLAG_TRIGGER_SINGLE;

std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

}  // namespace

uint32_t TriggerWatchdogTimeoutMs(uint32_t exposureUs) {
  const uint64_t e = exposureUs;
  // The exposure in milliseconds plus 2 percent, against the exposure plus 2 seconds below. At 100
  // ms the results are 102 and 2100, so 2100 counts; at 200 s they are 204000 and 202000, so
  // 204000 does. The product needs 64 bits, as it passes 2^32 from about 42 s.
  const uint64_t scaled = e * 102 / 100000;
  const uint64_t padded = e / 1000 + 2000;
  // Both terms stay below 2^32 for any 32-bit exposure.
  return static_cast<uint32_t>(std::max(scaled, padded));
}

SequenceCountCheck ParseSequenceCount(std::string_view text, uint16_t* count) {
  text = Trim(text);
  if (text.empty()) return SequenceCountCheck::NotNumber;
  uint64_t v = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return SequenceCountCheck::NotNumber;
    // Long runs of digits stay out of range instead of wrapping.
    v = std::min<uint64_t>(v * 10 + static_cast<uint64_t>(c - '0'), 1u << 20);
  }
  if (v < 1 || v > kSequenceCountMax) return SequenceCountCheck::OutOfRange;
  *count = static_cast<uint16_t>(v);
  return SequenceCountCheck::Ok;
}

bool TriggerRuns::HasExternal() const { return (flags_ & VEXOLAR_FLAG_TRIGGER_EXTERNAL) != 0; }
bool TriggerRuns::SingleFrameOnly() const { return (flags_ & VEXOLAR_FLAG_TRIGGER_SINGLE) != 0; }

void TriggerRuns::Attach(uint32_t modelFlags) {
  flags_ = modelFlags;
  mode_ = kTriggerVideo;
  state_ = kTriggerIdle;
  done_ = total_ = 0;
  darkField_ = false;
}

void TriggerRuns::Detach() { Attach(0); }

void TriggerRuns::Fire(uint16_t count) {
  // Triggers that ask for frames go through here so that the watchdog's clock restarts; stops call
  // SendTrigger(0) directly.
  lastTick_ = io_.Now();
  io_.SendTrigger(count);
}

TriggerChange TriggerRuns::EnterVideo() {
  TriggerChange c;
  if (mode_ == kTriggerVideo) return c;
  mode_ = kTriggerVideo;
  state_ = kTriggerIdle;
  io_.PutEngineTrigger(0, 0);
  io_.PutCameraMode(0);
  c.controls = true;
  return c;
}

TriggerChange TriggerRuns::EnterTrigger(bool externalSource, uint32_t exposureUs, uint16_t sequenceCount) {
  TriggerChange c;
  if (mode_ != kTriggerVideo) return c;
  state_ = kTriggerIdle;
  if (HasExternal() && externalSource) {
    // Set before the call, because ChangeSource returns at once while the mode is still video.
    mode_ = kTriggerExternal;
    c = ChangeSource(true, exposureUs, sequenceCount);
  } else {
    mode_ = kTriggerSoftware;
    if (exposureUs) {
      io_.PutTriggerExposure(exposureUs);
      exposure_ = exposureUs;
    }
  }
  // Sends state_ and not 0: ChangeSource may already have armed an external capture, which an idle
  // state here would cancel in the engine.
  io_.PutEngineTrigger(mode_, state_);
  io_.PutCameraMode(mode_);
  c.controls = true;
  return c;
}

TriggerChange TriggerRuns::ChangeSource(bool external, uint32_t exposureUs, uint16_t sequenceCount) {
  TriggerChange c;
  if (!HasExternal() || mode_ == kTriggerVideo) return c;
  state_ = kTriggerIdle;
  mode_ = external ? kTriggerExternal : kTriggerSoftware;
  io_.PutEngineTrigger(mode_, 0);
  io_.PutCameraMode(mode_);
  c.controls = true;
  // External triggering arms its capture at once.
  if (external && exposureUs) Press(TriggerRun::Sequence, exposureUs, sequenceCount, false);
  return c;
}

bool TriggerRuns::PressStarts(TriggerRun run) const {
  if (mode_ == kTriggerExternal) return run == TriggerRun::Sequence;
  if (mode_ != kTriggerSoftware) return false;
  switch (run) {
    case TriggerRun::Single: return state_ == kTriggerIdle;
    case TriggerRun::Loop: return state_ == kTriggerIdle;
    case TriggerRun::Sequence: return state_ == kTriggerIdle;
    case TriggerRun::Record: return state_ == kTriggerIdle;
  }
  return false;
}

// Sets up gain, engine state and exposure before firing, so the trigger comes last. exposure_ is
// kept for the watchdog's timeout.
void TriggerRuns::StartRun(uint8_t state, uint32_t exposureUs, uint16_t count) {
  state_ = state;
  io_.ApplyGain();
  io_.NotifyExposure(mode_ == kTriggerExternal ? 0 : exposureUs);
  io_.PutEngineTrigger(mode_, state_);
  io_.PutTriggerExposure(exposureUs);
  exposure_ = exposureUs;
  Fire(count);
}

TriggerChange TriggerRuns::Press(TriggerRun run, uint32_t exposureUs, uint16_t count, bool darkFieldBusy) {
  TriggerChange c;
  if (darkFieldBusy || mode_ == kTriggerVideo) return c;
  // Models that take one frame per trigger get 1, and OnFrame fires again for each further loop
  // frame; the others get 0xFFFF once.
  const uint16_t repeat = SingleFrameOnly() ? 1 : 0xFFFF;
  if (mode_ == kTriggerExternal) {
    if (run != TriggerRun::Sequence || exposureUs == 0) return c;
    if (SingleFrameOnly()) count = 1;
    done_ = 0;
    // The capture is armed once, and OnFrame counts the incoming frames up to this total. A total
    // of 0 turns the counting off.
    total_ = count;
    StartRun(kTriggerSingle, exposureUs, 1);
    c.controls = true;
    return c;
  }
  // Software mode: a run's own button stops it; the buttons of the other
  // runs are disabled while one runs.
  uint8_t own = kTriggerIdle;
  switch (run) {
    case TriggerRun::Single: own = kTriggerSingle; break;
    case TriggerRun::Loop: own = kTriggerLoop; break;
    case TriggerRun::Sequence: own = kTriggerSequence; break;
    case TriggerRun::Record: own = kTriggerLoopRecording; break;
  }
  // Tested before the exposure, so a run can be stopped even when exposureUs is 0.
  if (state_ == own) {
    io_.SendTrigger(0);
    if (run == TriggerRun::Record) {
      io_.StopRecording();
      c.recording = true;
    }
    state_ = kTriggerIdle;
    c.controls = true;
    return c;
  }
  if (state_ != kTriggerIdle || exposureUs == 0) return c;
  switch (run) {
    case TriggerRun::Single:
      StartRun(kTriggerSingle, exposureUs, 1);
      break;
    case TriggerRun::Loop:
      StartRun(kTriggerLoop, exposureUs, repeat);
      break;
    case TriggerRun::Sequence:
      if (count < 1) return c;
      done_ = 0;
      total_ = count;
      StartRun(kTriggerSequence, exposureUs, 1);
      break;
    case TriggerRun::Record:
      // Set before the attempt, so a failed start is still reported to the caller while state_
      // stays idle and no trigger is sent.
      c.recording = true;
      if (!io_.StartRecording()) return c;
      StartRun(kTriggerLoopRecording, exposureUs, repeat);
      break;
  }
  c.controls = true;
  return c;
}

TriggerChange TriggerRuns::OnFrame() {
  TriggerChange c;
  if (mode_ == kTriggerExternal) {
    if (total_ != 0 && done_ < total_) {
      ++done_;
      c.controls = done_ == total_;
    }
    return c;
  }
  if (mode_ != kTriggerSoftware) return c;
  switch (state_) {
    case kTriggerSingle:
      state_ = kTriggerIdle;
      c.controls = true;
      break;
    case kTriggerLoop:
    case kTriggerLoopRecording:
      // Cameras that take one frame per trigger need the next one; others
      // loop by themselves.
      if (SingleFrameOnly()) Fire(1);
      break;
    case kTriggerSequence:
      // With a count of 3, Press fires the first trigger, frames 1 and 2 fire the next two, and
      // frame 3 ends the run.
      ++done_;
      if (done_ >= total_) {
        state_ = kTriggerIdle;
        io_.NotifyExposure(0);
        c.controls = true;
        c.sequenceDone = true;
      } else {
        Fire(1);
      }
      break;
    default:
      break;
  }
  return c;
}

TriggerChange TriggerRuns::OnWatchdog() {
  TriggerChange c;
  // External mode is left out: its frames come at the pace of the outside signal, so a late one is
  // no sign of a lost trigger.
  if (mode_ != kTriggerSoftware || !(flags_ & kAnyTrigger)) return c;
  const bool waiting = state_ == kTriggerSingle ||
                       ((state_ == kTriggerLoop || state_ == kTriggerLoopRecording) && SingleFrameOnly()) ||
                       (state_ == kTriggerSequence && done_ < total_) ||
                       (state_ == kTriggerIdle && darkField_ && darkDone_ < darkTotal_);
  if (!waiting) return c;
  // Unsigned difference: right across the clock's 32-bit wrap.
  if (io_.Now() - lastTick_ > TriggerWatchdogTimeoutMs(exposure_)) {
    // Fire also resets lastTick_, so another repeat needs a full timeout again. The frame counters
    // do not move.
    Fire(1);
    c.retriggered = true;
  }
  return c;
}

void TriggerRuns::StartDarkField(uint32_t exposureUs, uint32_t frames) {
  if (mode_ != kTriggerSoftware || exposureUs == 0) return;
  io_.ApplyGain();
  // The engine hands the frames to the dark-field capture, not to the runs.
  io_.PutEngineTrigger(0, 0);
  io_.PutTriggerExposure(exposureUs);
  exposure_ = exposureUs;
  darkField_ = true;
  darkDone_ = 0;
  darkTotal_ = frames;
  Fire(1);
}

void TriggerRuns::DarkFieldProgress(uint32_t done, uint32_t total) {
  if (mode_ != kTriggerSoftware) return;
  darkDone_ = done;
  darkTotal_ = total;
  // One trigger for each frame still to come; the report with done equal to total sends none.
  if (done < total) Fire(1);
}

void TriggerRuns::DarkFieldEnded() {
  // Remembered before it is cleared, so a capture still gets its stop when the mode has gone back
  // to video meanwhile.
  const bool was = darkField_;
  darkField_ = false;
  darkDone_ = darkTotal_ = 0;
  if (mode_ == kTriggerSoftware || was) io_.SendTrigger(0);
}

TriggerChange TriggerRuns::OnSizeChanged() {
  TriggerChange c;
  if (mode_ == kTriggerVideo) {
    state_ = kTriggerIdle;
    return c;
  }
  // A software run ends with the size change, while external mode returns to its armed state.
  state_ = mode_ == kTriggerSoftware ? kTriggerIdle : kTriggerSingle;
  io_.PutEngineTrigger(mode_, state_);
  io_.PutCameraMode(mode_);
  c.controls = true;
  return c;
}

void TriggerRuns::OnLiveClosed() {
  // Sends nothing to the camera and keeps flags_, unlike Detach, so trigger mode can be entered
  // again without a new Attach.
  mode_ = kTriggerVideo;
  state_ = kTriggerIdle;
  darkField_ = false;
}
