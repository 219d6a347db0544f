#pragma once
// The trigger camera's runs without windows: video or trigger mode, the
// Single / Loop / Sequence / Record runs of software triggering, the armed
// capture of external triggering, frames arriving, the lost-trigger
// watchdog and dark-field triggering. The trigger panel owns one and mirrors
// its mode and state for the live window; tests drive it with a recording
// stand-in for the camera. UI thread only.
#include <cstdint>
#include <string_view>

// Trigger modes and states as the live window reads them.
inline constexpr uint8_t kTriggerVideo = 0;
inline constexpr uint8_t kTriggerSoftware = 1;
inline constexpr uint8_t kTriggerExternal = 2;

inline constexpr uint8_t kTriggerIdle = 0;
inline constexpr uint8_t kTriggerSingle = 1;  // software: one frame pending; external: capture armed
inline constexpr uint8_t kTriggerLoop = 2;
inline constexpr uint8_t kTriggerLoopRecording = 3;
inline constexpr uint8_t kTriggerSequence = 4;

// The camera and capture-engine calls the runs make, in the order they make
// them. Write results are not looked at: a camera that refuses a trigger
// is caught by the watchdog.
class TriggerIo {
 public:
  virtual ~TriggerIo() = default;
  virtual void SendTrigger(uint16_t count) = 0;                // the camera's software trigger (0 stops)
  virtual void PutCameraMode(uint8_t mode) = 0;                // the camera's trigger option
  virtual void PutEngineTrigger(uint8_t mode, uint8_t state) = 0;
  virtual void PutTriggerExposure(uint32_t us) = 0;            // the exposure of triggered frames
  virtual void ApplyGain() = 0;                                // the gain slider's value, written at a start
  virtual void NotifyExposure(uint32_t us) = 0;                // the live window's exposure countdown text
  // Starts recording; true when the engine records afterwards.
  virtual bool StartRecording() = 0;
  virtual void StopRecording() = 0;
  // The live window's monotonic millisecond clock (wraps at 32 bits).
  virtual uint32_t Now() = 0;
};

enum class TriggerRun { Single, Loop, Sequence, Record };

// What a frame, a press or a watchdog tick changed, for the panel to show.
struct TriggerChange {
  bool controls = false;       // mode or state changed: update the buttons and fields
  bool sequenceDone = false;   // the sequence's last frame arrived: clear the exposure pane
  bool recording = false;      // the recording state may have changed
  bool retriggered = false;    // the watchdog sent a trigger again
};

// The watchdog's timeout for a trigger exposure: the larger of 1.02 x the
// exposure and the exposure plus 2 s, in milliseconds. 64-bit arithmetic:
// e x 102 overflows 32 bits from about 42 s on.
uint32_t TriggerWatchdogTimeoutMs(uint32_t exposureUs);

// The sequence count field: a whole number 1..65534.
enum class SequenceCountCheck { Ok, NotNumber, OutOfRange };
SequenceCountCheck ParseSequenceCount(std::string_view text, uint16_t* count);
inline constexpr uint16_t kSequenceCountMax = 65534;

class TriggerRuns {
 public:
  explicit TriggerRuns(TriggerIo& io) : io_(io) {}

  // A camera attached (its model flags) or went away: video mode, idle.
  void Attach(uint32_t modelFlags);
  void Detach();

  uint8_t Mode() const { return mode_; }
  uint8_t State() const { return state_; }
  uint32_t LastTriggerTick() const { return lastTick_; }
  uint32_t TriggerExposure() const { return exposure_; }
  uint16_t FramesDone() const { return done_; }
  uint16_t FramesTotal() const { return total_; }
  uint32_t ModelFlags() const { return flags_; }
  bool HasExternal() const;
  bool SingleFrameOnly() const;
  // A software run is going (only its own button stays enabled).
  bool RunActive() const { return mode_ == kTriggerSoftware && state_ != kTriggerIdle; }

  // "Video Mode": only from a trigger mode; a running run ends without a
  // stop trigger.
  TriggerChange EnterVideo();
  // "Trigger Mode" from video mode: external when the camera has it and the
  // source list chooses it (which arms the capture at once), else software.
  // `exposureUs` is the checked trigger exposure (0 when the fields are
  // refused: an external capture is then not armed).
  TriggerChange EnterTrigger(bool externalSource, uint32_t exposureUs, uint16_t sequenceCount);
  // The source list changed (only a camera with external triggering).
  TriggerChange ChangeSource(bool external, uint32_t exposureUs, uint16_t sequenceCount);

  // A press of a run button with the checked trigger exposure and, for a
  // sequence, the checked count. `darkFieldBusy` blocks every run. Presses
  // that do not apply in the current mode change nothing.
  TriggerChange Press(TriggerRun run, uint32_t exposureUs, uint16_t count, bool darkFieldBusy);
  // Whether a press would start the run (false: it stops it or does
  // nothing), so the panel checks the exposure only for starts.
  bool PressStarts(TriggerRun run) const;

  // Every frame that arrives while a trigger mode is set.
  TriggerChange OnFrame();
  // Timer tick of the lost-trigger watchdog.
  TriggerChange OnWatchdog();
  // A dark-field capture of `frames` starts in software mode: the first
  // trigger. The watchdog re-sends a lost frame's trigger until the
  // capture ends, so a lost frame cannot stall it.
  void StartDarkField(uint32_t exposureUs, uint32_t frames);
  bool DarkFieldTriggering() const { return darkField_; }
  // A dark-field progress report while software triggering: the next
  // frame's trigger when frames are still missing.
  void DarkFieldProgress(uint32_t done, uint32_t total);
  // The dark-field capture ended in software mode.
  void DarkFieldEnded();
  // The live video size changed: software idle, external armed again.
  TriggerChange OnSizeChanged();
  // The live window went away.
  void OnLiveClosed();

 private:
  void StartRun(uint8_t state, uint32_t exposureUs, uint16_t count);
  void Fire(uint16_t count);

  TriggerIo& io_;
  uint32_t flags_ = 0;
  uint8_t mode_ = kTriggerVideo;
  uint8_t state_ = kTriggerIdle;
  uint32_t lastTick_ = 0;
  uint32_t exposure_ = 0;
  uint16_t done_ = 0;
  uint16_t total_ = 0;
  bool darkField_ = false;
  uint32_t darkDone_ = 0;
  uint32_t darkTotal_ = 0;
};
