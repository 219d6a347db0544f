// The trigger camera's runs against a recording stand-in for the camera and
// the capture engine: the mode and state table, the triggers each run sends,
// frames arriving, the lost-trigger watchdog across long exposures and the
// clock's wrap, and dark-field triggering.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/camera/engine/trigger_runs.h"
#include "include/vexolar.h"

namespace {

constexpr uint32_t kSoft = VEXOLAR_FLAG_TRIGGER_SOFTWARE;
constexpr uint32_t kExt = VEXOLAR_FLAG_TRIGGER_EXTERNAL;
// Added to a camera's flags, this makes one trigger yield one frame, so loops must ask for each
// frame separately.
constexpr uint32_t kOne = VEXOLAR_FLAG_TRIGGER_SINGLE;

// A camera with trigger model flags: every call is logged as a short text.
class FakeTriggerCamera : public TriggerIo {
 public:
  // Calls of all kinds share one list, so comparing it whole checks their order as well as their
  // arguments. Tests clear it to look at a single step.
  std::vector<std::string> log;
  // Milliseconds as the watchdog sees them. Time stands still unless a test moves it, which makes
  // the timeout checks exact.
  uint32_t clock = 1000;
  bool recordingStarts = true;
  bool recording = false;
  int triggers = 0;

  void SendTrigger(uint16_t count) override {
    // A count of zero is the stop command, so it is logged but left out of the number of triggers.
    if (count) ++triggers;
    log.push_back("trigger " + std::to_string(count));
  }
  void PutCameraMode(uint8_t mode) override { log.push_back("option11 " + std::to_string(mode)); }
  void PutEngineTrigger(uint8_t mode, uint8_t state) override {
    log.push_back("engine " + std::to_string(mode) + "," + std::to_string(state));
  }
  void PutTriggerExposure(uint32_t us) override { log.push_back("expo " + std::to_string(us)); }
  void ApplyGain() override { log.push_back("gain"); }
  void NotifyExposure(uint32_t us) override { log.push_back("notify " + std::to_string(us)); }
  bool StartRecording() override {
    log.push_back("record");
    // A refused start is still logged as "record", so the log alone does not tell whether
    // recording runs.
    recording = recordingStarts;
    return recording;
  }
  void StopRecording() override {
    log.push_back("stop record");
    recording = false;
  }
  uint32_t Now() override { return clock; }
};

// The camera must be declared before the runs: members are built in that order, and the runs are
// constructed from the camera.
struct Rig {
  FakeTriggerCamera cam;
  TriggerRuns runs{cam};
  explicit Rig(uint32_t flags) { runs.Attach(flags); }
  void Software() {
    runs.EnterTrigger(false, 10000, 1);
    // Entering trigger mode makes calls of its own. They are dropped here so that a test's
    // expected log starts with its first press.
    cam.log.clear();
  }
};

TEST(TriggerRuns, ModeAndStateTable) {
  struct Step {
    const char* what;
    uint32_t flags;
    // Actions from a freshly attached camera.
    std::vector<int> actions;  // 0 video, 1 trigger(soft), 2 trigger(ext), 10+run press, 20 frame, 30 size change
    // Modes are 0 video, 1 software and 2 external. States are 0 idle, 1 single pending, 2 loop, 3
    // record and 4 sequence; an armed external capture also reads as 1.
    uint8_t mode, state;
  };
  // Run presses are shifted by 10 to keep them apart from the mode codes 0 to 2. They must also
  // stay clear of 20 and 30, which stand for a frame and a size change.
  const int S = 10 + int(TriggerRun::Single), L = 10 + int(TriggerRun::Loop), Q = 10 + int(TriggerRun::Sequence),
            R = 10 + int(TriggerRun::Record);
  const Step steps[] = {
      {"attach is video", kSoft, {}, 0, 0},
      {"trigger mode is software idle", kSoft, {1}, 1, 0},
      {"single pending", kSoft, {1, S}, 1, 1},
      {"single frame arrives", kSoft, {1, S, 20}, 1, 0},
      {"single pressed again stops", kSoft, {1, S, S}, 1, 0},
      {"loop", kSoft, {1, L}, 1, 2},
      {"loop again stops", kSoft, {1, L, L}, 1, 0},
      {"loop frames keep the loop", kSoft, {1, L, 20, 20}, 1, 2},
      {"sequence", kSoft, {1, Q}, 1, 4},
      {"sequence again stops", kSoft, {1, Q, Q}, 1, 0},
      {"record loops", kSoft, {1, R}, 1, 3},
      {"record again stops", kSoft, {1, R, R}, 1, 0},
      {"other runs ignored while one runs", kSoft, {1, L, S, Q, R}, 1, 2},
      {"video during a run", kSoft, {1, L, 0}, 0, 0},
      {"size change ends a software run", kSoft, {1, L, 30}, 1, 0},
      {"video mode ignores the run buttons", kSoft, {S, L, Q, R}, 0, 0},
      {"external source arms a capture", kSoft | kExt, {2}, 2, 1},
      {"external sequence again stays armed", kSoft | kExt, {2, Q, Q}, 2, 1},
      {"external ignores single and loop", kSoft | kExt, {2, S, L}, 2, 1},
      {"external re-armed after a size change", kSoft | kExt, {2, 30}, 2, 1},
      {"external frames keep it armed", kSoft | kExt, {2, 20, 20}, 2, 1},
      {"external back to video", kSoft | kExt, {2, 0}, 0, 0},
      {"no external trigger: software", kSoft, {2}, 1, 0},
      {"single-frame camera loops too", kSoft | kOne, {1, L, 20}, 1, 2},
  };
  for (const Step& s : steps) {
    // Each row gets a fresh camera, so a run left going by one row cannot affect the next.
    Rig rig(s.flags);
    for (int a : s.actions) {
      // Codes without a branch of their own end in the last one, which takes the 10 off again. For
      // example {1, L, 30} enters software mode, presses Loop and changes the size, ending at mode
      // 1, state 0.
      if (a == 0) rig.runs.EnterVideo();
      else if (a == 1) rig.runs.EnterTrigger(false, 10000, 1);
      else if (a == 2) rig.runs.EnterTrigger(true, 10000, 3);
      else if (a == 20) rig.runs.OnFrame();
      else if (a == 30) rig.runs.OnSizeChanged();
      else rig.runs.Press(static_cast<TriggerRun>(a - 10), 10000, 5, false);
    }
    EXPECT_EQ(rig.runs.Mode(), s.mode) << s.what;
    EXPECT_EQ(rig.runs.State(), s.state) << s.what;
  }
}

TEST(TriggerRuns, ThreeFrameSequenceSendsThreeTriggersAndReportsTheEnd) {
  Rig rig(kSoft);
  rig.Software();
  rig.runs.Press(TriggerRun::Sequence, 20000, 3, false);
  // The exposure has to be set before the trigger that uses it, and the engine must know the
  // sequence state before a frame can arrive.
  EXPECT_EQ(rig.cam.log, (std::vector<std::string>{"gain", "notify 20000", "engine 1,4", "expo 20000", "trigger 1"}));
  // Each of the first two frames sends the trigger for the next one. With the trigger from the
  // press that makes three, so the third frame ends the run without sending another.
  EXPECT_FALSE(rig.runs.OnFrame().sequenceDone);
  EXPECT_FALSE(rig.runs.OnFrame().sequenceDone);
  const TriggerChange last = rig.runs.OnFrame();
  EXPECT_TRUE(last.sequenceDone);
  EXPECT_EQ(rig.cam.triggers, 3);
  EXPECT_EQ(rig.cam.log.back(), "notify 0");
  EXPECT_EQ(rig.runs.State(), kTriggerIdle);
  // A late frame after the end sends nothing.
  rig.runs.OnFrame();
  EXPECT_EQ(rig.cam.triggers, 3);
}

TEST(TriggerRuns, LoopTriggerCountFollowsTheSingleFrameFlag) {
  // 65535 is the largest count a uint16_t holds, and the sequence field refuses it as a typed
  // count. Here it starts a loop that needs no further triggers.
  for (const auto& [flags, expected] : {std::pair{kSoft, "trigger 65535"}, std::pair{kSoft | kOne, "trigger 1"}}) {
    Rig rig(flags);
    rig.Software();
    rig.runs.Press(TriggerRun::Loop, 1000, 1, false);
    EXPECT_EQ(rig.cam.log.back(), expected);
    rig.cam.log.clear();
    rig.runs.OnFrame();
    // Only a one-frame-per-trigger camera needs a trigger per frame.
    EXPECT_EQ(rig.cam.log.size(), (flags & kOne) ? 1u : 0u);
  }
}

TEST(TriggerRuns, StopsSendTriggerZeroButVideoModeDoesNot) {
  Rig rig(kSoft);
  rig.Software();
  rig.runs.Press(TriggerRun::Loop, 1000, 1, false);
  rig.cam.log.clear();
  rig.runs.Press(TriggerRun::Loop, 1000, 1, false);
  // The second press of the same button is the stop, and it sends nothing but the zero trigger.
  EXPECT_EQ(rig.cam.log, (std::vector<std::string>{"trigger 0"}));
  // The loop is started again so that the change to video interrupts a run in progress.
  rig.runs.Press(TriggerRun::Loop, 1000, 1, false);
  rig.cam.log.clear();
  rig.runs.EnterVideo();
  EXPECT_EQ(rig.cam.log, (std::vector<std::string>{"engine 0,0", "option11 0"}));
}

TEST(TriggerRuns, RecordingThatDoesNotStartLeavesTheStateAlone) {
  Rig rig(kSoft);
  rig.Software();
  rig.cam.recordingStarts = false;
  const TriggerChange c = rig.runs.Press(TriggerRun::Record, 1000, 1, false);
  // This flag is set although nothing started, so a caller cannot read it as proof that recording
  // is running.
  EXPECT_TRUE(c.recording);
  EXPECT_EQ(rig.runs.State(), kTriggerIdle);
  EXPECT_EQ(rig.cam.triggers, 0);
  rig.cam.recordingStarts = true;
  // The same press now succeeds, so the refused start left nothing behind that blocks a later one.
  rig.runs.Press(TriggerRun::Record, 1000, 1, false);
  EXPECT_TRUE(rig.cam.recording);
  rig.runs.Press(TriggerRun::Record, 1000, 1, false);
  EXPECT_FALSE(rig.cam.recording);
  EXPECT_EQ(rig.runs.State(), kTriggerIdle);
}

TEST(TriggerRuns, DarkFieldCaptureBlocksEveryRunAndInvalidExposureStartsNothing) {
  Rig rig(kSoft);
  rig.Software();
  for (TriggerRun run : {TriggerRun::Single, TriggerRun::Loop, TriggerRun::Sequence, TriggerRun::Record}) {
    // The last argument says that a dark-field capture is under way. The next press lifts it but
    // passes an exposure of zero, so each refusal is tested by itself.
    rig.runs.Press(run, 1000, 1, true);
    rig.runs.Press(run, 0, 1, false);
  }
  EXPECT_EQ(rig.runs.State(), kTriggerIdle);
  // Even the gain must not be applied: a refused press has to return before its first call to the
  // camera.
  EXPECT_TRUE(rig.cam.log.empty());
}

TEST(TriggerRuns, ExternalSingleFrameCameraForcesACountOfOne) {
  Rig rig(kSoft | kExt | kOne);
  rig.runs.EnterTrigger(true, 1000, 7);
  EXPECT_EQ(rig.runs.FramesTotal(), 1);
  Rig plain(kSoft | kExt);
  plain.runs.EnterTrigger(true, 1000, 7);
  EXPECT_EQ(plain.runs.FramesTotal(), 7);
  EXPECT_EQ(plain.runs.Mode(), kTriggerExternal);
}

TEST(TriggerRuns, WatchdogTimeoutsIn64Bits) {
  // Each expected value is the larger of us / 1000 + 2000 and us * 102 / 100000. For 500000 us
  // these are 2500 and 510; for 200000000 us they are 202000 and 204000.
  const struct {
    uint32_t us, ms;
  } cases[] = {
      {0, 2000},
      {500000, 2500},            // the padded term is the larger
      {100000000, 102000},       // both 102,000 at 100 s
      {200000000, 204000},       // e x 102 overflows 32 bits here
      {4294967295u, 4380866},    // the longest exposure still fits
  };
  for (const auto& c : cases) EXPECT_EQ(TriggerWatchdogTimeoutMs(c.us), c.ms) << c.us;
}

TEST(TriggerRuns, WatchdogResendsALostTriggerOnlyWhileFramesAreDue) {
  struct Case {
    const char* what;
    uint32_t flags;
    TriggerRun run;
    int framesFirst;
    bool resends;
  };
  const Case cases[] = {
      {"single pending", kSoft, TriggerRun::Single, 0, true},
      {"single arrived", kSoft, TriggerRun::Single, 1, false},
      {"free-running loop", kSoft, TriggerRun::Loop, 0, false},
      {"one-frame loop", kSoft | kOne, TriggerRun::Loop, 0, true},
      {"sequence missing frames", kSoft, TriggerRun::Sequence, 1, true},
  };
  for (const Case& c : cases) {
    Rig rig(c.flags);
    rig.Software();
    // Half a second of exposure gives a timeout of 2500 ms. The count of 2 leaves the sequence one
    // frame short after its first frame.
    rig.runs.Press(c.run, 500000, 2, false);
    for (int i = 0; i < c.framesFirst; ++i) rig.runs.OnFrame();
    // Counted after the frames, because a sequence frame sends a trigger itself and that one is no
    // resend.
    const int before = rig.cam.triggers;
    // Exactly 2500 ms is still in time; the trigger counts as lost from 2501 ms on.
    rig.cam.clock = rig.runs.LastTriggerTick() + 2500;
    EXPECT_FALSE(rig.runs.OnWatchdog().retriggered) << c.what << ": not yet at the timeout";
    rig.cam.clock += 1;
    EXPECT_EQ(rig.runs.OnWatchdog().retriggered, c.resends) << c.what;
    EXPECT_EQ(rig.cam.triggers - before, c.resends ? 1 : 0) << c.what;
  }
}

TEST(TriggerRuns, WatchdogWaitsOutLongExposuresAndTheClockWrap) {
  Rig rig(kSoft);
  // 0xFFFFF000 lies 4096 ms below 2^32, so both later clock values are past the wrap and smaller
  // than the start. The elapsed time comes out right only by unsigned 32-bit subtraction.
  rig.cam.clock = 0xFFFFF000u;  // a few seconds before the wrap
  rig.Software();
  rig.runs.Press(TriggerRun::Single, 200000000, 1, false);
  const uint32_t start = rig.cam.clock;
  // 202,000 ms would be the wrapped timeout; the frame is not late then.
  rig.cam.clock = start + 203000;
  EXPECT_FALSE(rig.runs.OnWatchdog().retriggered);
  rig.cam.clock = start + 204001;
  EXPECT_TRUE(rig.runs.OnWatchdog().retriggered);
  // A resend restarts the wait, so the repeated exposure gets the full timeout again.
  EXPECT_EQ(rig.runs.LastTriggerTick(), start + 204001);
}

TEST(TriggerRuns, DarkFieldFramesAreTriggeredAndALostOneIsSentAgain) {
  Rig rig(kSoft);
  rig.Software();
  rig.runs.StartDarkField(500000, 10);
  // Although the camera was in software trigger mode, the engine is switched to 0,0 for the dark
  // field while the frames are still triggered one by one.
  EXPECT_EQ(rig.cam.log, (std::vector<std::string>{"gain", "engine 0,0", "expo 500000", "trigger 1"}));
  for (uint32_t done = 1; done <= 10; ++done) rig.runs.DarkFieldProgress(done, 10);
  // One at the start and nine from the reports 1/10 .. 9/10.
  EXPECT_EQ(rig.cam.triggers, 10);
  rig.runs.DarkFieldEnded();
  EXPECT_EQ(rig.cam.log.back(), "trigger 0");

  // A frame lost at 4/10: the watchdog asks again instead of waiting for ever.
  Rig lost(kSoft);
  lost.Software();
  lost.runs.StartDarkField(500000, 10);
  for (uint32_t done = 1; done <= 4; ++done) lost.runs.DarkFieldProgress(done, 10);
  // Five triggers have gone out by now, one at the start and one for each of the four reports. The
  // fifth frame is the one that never comes.
  const int before = lost.cam.triggers;
  lost.cam.clock = lost.runs.LastTriggerTick() + 2501;
  EXPECT_TRUE(lost.runs.OnWatchdog().retriggered);
  EXPECT_EQ(lost.cam.triggers, before + 1);
  lost.runs.DarkFieldEnded();
  // Far beyond the 2500 ms timeout, yet nothing may be sent: ending the dark field must also end
  // the watchdog's wait.
  lost.cam.clock += 10000;
  EXPECT_FALSE(lost.runs.OnWatchdog().retriggered);
}

TEST(TriggerRuns, SequenceCountField) {
  // 70000 cut to 16 bits would be 4464 and pass, so the range must be checked before narrowing.
  // The twenty-digit number exceeds 64 bits and must still count as out of range, while a minus
  // sign makes the text no number at all.
  const struct {
    const char* text;
    SequenceCountCheck check;
    uint16_t count;
  } cases[] = {
      {"1", SequenceCountCheck::Ok, 1},        {"65534", SequenceCountCheck::Ok, 65534},
      {" 12 ", SequenceCountCheck::Ok, 12},    {"0", SequenceCountCheck::OutOfRange, 0},
      {"65535", SequenceCountCheck::OutOfRange, 0}, {"70000", SequenceCountCheck::OutOfRange, 0},
      {"99999999999999999999", SequenceCountCheck::OutOfRange, 0},
      {"", SequenceCountCheck::NotNumber, 0},  {"-3", SequenceCountCheck::NotNumber, 0},
      {"3x", SequenceCountCheck::NotNumber, 0}, {"1 2", SequenceCountCheck::NotNumber, 0},
  };
  for (const auto& c : cases) {
    uint16_t count = 0;
    EXPECT_EQ(ParseSequenceCount(c.text, &count), c.check) << c.text;
    // The count is compared for accepted text only; what a refusal leaves in it is not laid down
    // here.
    if (c.check == SequenceCountCheck::Ok) {
      EXPECT_EQ(count, c.count) << c.text;
    }
  }
}

}  // namespace
