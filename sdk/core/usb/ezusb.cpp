/*
 * Moves raw frames and control requests between a camera and its caller. Open attaches a device
 * and gives each slot a buffer, GrabFrame cycles those slots through bulk reads and OnGrabPacket
 * copies each packet into the caller's frame, and Close undoes it all. Every access to the device
 * goes through a counted reference from Device(), so a request already running outlives a Close.
 * The slot arrays have no mutex, so a grab has to end before Close runs. The retry budget, the
 * time-out flag and the removed flag outlast a single grab and decide how the next failure is
 * answered.
 */
#include "sdk/core/usb/ezusb.h"

#include <algorithm>
#include <cstring>
#include <random>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

void SleepMs(unsigned ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// Longest single wait while a read is pending: the stop probe is polled at
// least this often.
constexpr unsigned kPollSliceMs = 10;
// How long a close waits for cancelled reads to come back.
constexpr unsigned kReapTimeoutMs = 5000;

uint16_t MakeRequestMask() {
  // Seeded from the clock and the system's entropy: the value only has to
  // differ between camera objects.
  std::random_device rd;
  std::seed_seq seq{static_cast<uint32_t>(rd()),
                    static_cast<uint32_t>(Clock::now().time_since_epoch().count())};
  std::mt19937 gen(seq);
  return static_cast<uint16_t>(gen() & 0xFFFF);
}

}  // namespace

CEzusb::CEzusb(uint32_t transferSize_, uint8_t pipeNumber_, const CameraModelRecord* model, const char* id)
    : modelRecord(model), transferSize(transferSize_), pipeNumber(pipeNumber_), deviceId(id ? id : "") {
  // Ids are cut to 259 characters, and OpenHandle parses and opens with the cut text.
  if (deviceId.size() > 259) deviceId.resize(259);
  requestMask = MakeRequestMask();
  kernelDriver = 1;
}

CEzusb::~CEzusb() { StopAndClose(); }

std::shared_ptr<UsbDevice> CEzusb::Device() {
  std::lock_guard<std::mutex> lock(deviceMutex_);
  return device_;
}

bool CEzusb::IsOpen() const {
  std::lock_guard<std::mutex> lock(const_cast<std::mutex&>(deviceMutex_));
  return device_ != nullptr;
}

// Opens the device without allocating slot buffers: control requests work after it, but GrabFrame
// fails until Open has supplied the buffers. The recovery state is cleared first, even when the
// open then fails.
bool CEzusb::OpenHandle() {
  timeoutResetUsed = 0;
  lastRecoveryTick = {};
  removed = 0;
  unsigned number = 0;
  uint16_t pid = 0;
  if (deviceId.empty() || !ParseCameraId(deviceId, &number, &pid)) return false;
  std::unique_ptr<UsbDevice> dev = OpenUsbCamera(deviceId);
  if (!dev) {
    UsbDebugPrintf("vexolar: open error, %u\n", 2u);
    return false;
  }
  // libusb behaves as the WinUSB path: a vanished device reports itself.
  kernelDriver = 0;
  // The slow open ran outside the lock; only the hand-over of the finished device is guarded.
  std::lock_guard<std::mutex> lock(deviceMutex_);
  device_ = std::move(dev);
  return true;
}

bool CEzusb::Open() {
  retryBudget = 5;
  if (IsOpen()) Close();
  if (!OpenHandle()) return false;
  for (unsigned i = 0; i < UsbDevice::kSlots; ++i) {
    // The nothrow form turns a failed allocation into a null that the check below can undo with
    // Close.
    buffers_[i].reset(new (std::nothrow) uint8_t[transferSize ? transferSize : 1]);
    slotBusy_[i] = false;
    slotBytes_[i] = 0;
    if (!buffers_[i]) {
      Close();
      return false;
    }
  }
  return true;
}

// Collects finished reads slot by slot. Each sweep runs before the deadline is checked, so a
// time-out of 0 still collects what has already completed. Busy slots without a device report
// false, since nothing can complete them.
bool CEzusb::ReapSlots(uint32_t timeoutMs) {
  std::shared_ptr<UsbDevice> dev = Device();
  bool any = false;
  for (bool b : slotBusy_) any = any || b;
  if (!any) return true;
  if (!dev) return false;
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    bool left = false;
    for (unsigned i = 0; i < UsbDevice::kSlots; ++i) {
      if (!slotBusy_[i]) continue;
      UsbStatus st;
      uint32_t n;
      if (dev->TakeCompletion(i, &st, &n))
        slotBusy_[i] = false;
      else
        left = true;
    }
    if (!left) return true;
    if (Clock::now() >= deadline) return false;
    dev->WaitEvents(kPollSliceMs);
  }
}

void CEzusb::FreeBuffers() {
  for (unsigned i = 0; i < UsbDevice::kSlots; ++i) {
    if (slotBusy_[i]) {
      // A read that never came back may still write into its buffer: give
      // the buffer up rather than free memory the device could still use.
      (void)buffers_[i].release();
      slotBusy_[i] = false;
    } else {
      buffers_[i].reset();
    }
  }
}

// The order matters: cancel, wait for the reads to return, free the buffers, then drop the device.
// Freeing earlier would leave pending reads pointing at released memory.
void CEzusb::Close() {
  std::shared_ptr<UsbDevice> dev = Device();
  if (dev) {
    dev->CancelReads();
    ReapSlots(kReapTimeoutMs);
  }
  FreeBuffers();
  std::lock_guard<std::mutex> lock(deviceMutex_);
  device_.reset();
}

void CEzusb::StopAndClose() {
  ready = 0;
  if (IsOpen()) {
    // The stop request needs an open device, so it goes out before Close.
    SetStreamControl(kStreamStop);
    QueryEndOfStream();
  }
  Close();
}

bool CEzusb::VendorOrClassRequest(const UsbControlRequest& request, void* data, uint32_t length,
                                  uint32_t* returned) {
  // Set before the device check, so the caller reads 0 rather than a stale count when nothing is
  // open.
  if (returned) *returned = 0;
  std::shared_ptr<UsbDevice> dev = Device();
  if (!dev) return false;
  uint32_t n = 0;
  // The setup packet's length field is 16 bits wide, so only the low 16 bits of length are sent;
  // callers must stay below 65536.
  UsbStatus st = dev->Control(SetupRequestType(request), request.request, request.value, request.index,
                              static_cast<uint8_t*>(data), static_cast<uint16_t>(length & 0xFFFF),
                              kControlTimeoutMs, &n);
  if (returned) *returned = n;
  if (st != UsbStatus::Ok) {
    UsbDebugPrintf("vexolar: VendorOrClassRequest error, %u\n", static_cast<unsigned>(st));
    if (st == UsbStatus::NoDevice) removed = 1;
    return false;
  }
  return true;
}

// ---------------------------------------------------------------------------
// Frames

bool CEzusb::OnGrabPacket(GrabPacketContext& ctx, unsigned slot) {
  // The last packet has its own length. With nPacket 1000, nCount 3 and nLast 500, packets 0 and 1
  // must bring 1000 bytes and packet 2 must bring 500.
  const uint32_t expected = (ctx.nReaded + 1 == ctx.nCount) ? ctx.nLast : ctx.nPacket;
  const uint32_t got = ctx.bytesReturned[slot];
  UsbDebugPrintf("vexolar: OnGrabPacket, nReaded = %u, nLength = %u, nBytesReturned = %u\n", ctx.nReaded,
                 expected, got);
  if (got != expected) return false;
  // The packet's place follows from the count so far: nReaded 2 with nPacket 1000 writes at offset
  // 2000. A zero-length last packet copies nothing but is still counted.
  if (expected) std::memcpy(ctx.dest + static_cast<size_t>(ctx.nPacket) * ctx.nReaded, buffers_[slot].get(), expected);
  ++ctx.nReaded;
  return true;
}

// Only asks for cancellation. The slots stay busy until TakeCompletion has collected each read.
void CEzusb::AbortPipe() {
  UsbDebugPrintf("vexolar: AbortPipe");
  if (std::shared_ptr<UsbDevice> dev = Device()) dev->CancelReads();
}

void CEzusb::ResetPipe() {
  UsbDebugPrintf("vexolar: ResetPipe");
  if (std::shared_ptr<UsbDevice> dev = Device()) dev->ClearHalt(BulkPipeId());
}

// The removed flag is sticky: once set, here or by a control request, any status counts as a
// removal until OpenHandle clears it.
bool CEzusb::IsDeviceRemoved(UsbStatus status) {
  if (removed) return true;
  if (status != UsbStatus::NoDevice) return false;
  removed = 1;
  return true;
}

bool CEzusb::CanRecover(UsbStatus status) {
  // A generic transfer failure of a device that is still attached may be
  // recovered by the caller, at most once every 30 s and only when asked for.
  if (!recoveryEnabled || status != UsbStatus::Error) return false;
  const auto now = Clock::now();
  if (lastRecoveryTick != Clock::time_point{} && now - lastRecoveryTick <= std::chrono::seconds(30)) return false;
  lastRecoveryTick = now;
  SleepMs(200);
  // Presence is checked after the pause, so a device that dropped off just after its error is
  // marked removed instead of recoverable.
  std::shared_ptr<UsbDevice> dev = Device();
  if (!dev || !dev->IsPresent()) {
    removed = 1;
    return false;
  }
  return true;
}

// Runs as a small state machine: Issue keeps reads in flight and takes them oldest first, Fail
// sorts out an error, Drain collects what is pending and ends with kGrabNone, and Exit cancels
// everything and returns the result. P is the packet size, F the frame size and T the time-out of
// one wait; dest must hold F bytes.
int32_t CEzusb::GrabFrame(uint8_t* dest, const StopProbe& stop, uint32_t P, uint32_t F, uint32_t T) {
  std::shared_ptr<UsbDevice> dev = Device();
  if (!dev || !dest || P == 0 || P > transferSize) return kGrabFailed;
  for (auto& b : buffers_)
    if (!b) return kGrabFailed;
  auto stopped = [&] { return stop && stop(); };

  // Reads left over from an earlier call that could not be reaped then.
  if (!ReapSlots(std::min<uint32_t>(T, kReapTimeoutMs))) {
    dev->CancelReads();
    return kGrabFailed;
  }

  // The extra packet marks the end of the frame: F 2500 with P 1000 gives 3 packets, the last of
  // 500 bytes, and F 2000 also gives 3, the last empty.
  const uint32_t N = F / P + 1;
  GrabPacketContext ctx;
  ctx.dest = dest;
  ctx.nCount = N;
  ctx.nPacket = P;
  ctx.nLast = F % P;
  ctx.bytesReturned = slotBytes_;
  // Limits how often one call may start the frame again after a packet of the wrong length.
  const uint32_t R = FieldCount();
  uint32_t restarts = 0;
  uint32_t issued = 0;
  // Busy slots in issue order (at most four).
  unsigned queue[UsbDevice::kSlots];
  unsigned qHead = 0, qSize = 0;
  auto qPush = [&](unsigned s) { queue[(qHead + qSize++) % UsbDevice::kSlots] = s; };
  auto qPop = [&] {
    unsigned s = queue[qHead];
    qHead = (qHead + 1) % UsbDevice::kSlots;
    --qSize;
    return s;
  };

  int32_t result = kGrabFailed;
  UsbStatus failure = UsbStatus::Ok;
  enum class Next { Issue, Fail, Drain, Exit } next = Next::Issue;

  auto waitFor = [&](auto done, uint32_t timeoutMs) -> int {  // 1 done, 0 time-out, -1 stop
    const bool infinite = timeoutMs == kInfiniteTimeout;
    const auto deadline = Clock::now() + std::chrono::milliseconds(infinite ? 0 : timeoutMs);
    for (;;) {
      // Completion is tested before the stop probe and the deadline, so a finished read wins over
      // both.
      if (done()) return 1;
      if (stopped()) return -1;
      unsigned slice = kPollSliceMs;
      if (!infinite) {
        auto now = Clock::now();
        if (now >= deadline) return 0;
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now).count();
        // Waits the shorter of the poll slice and the time left, but at least 1 ms. A 37 ms
        // time-out waits 10, 10, 10 and about 7 ms, and a remainder that rounds to 0 does not
        // become a busy loop.
        slice = static_cast<unsigned>(std::min<long long>(slice, std::max<long long>(1, left)));
      }
      dev->WaitEvents(slice);
    }
  };

  for (;;) {
    if (next == Next::Issue) {
      // Fills every free slot until N reads are issued. After the first round this usually refills
      // just the slot taken below.
      for (unsigned s = 0; s < UsbDevice::kSlots && issued < N; ++s) {
        if (slotBusy_[s]) continue;
        slotBytes_[s] = 0;
        UsbStatus st = dev->SubmitBulkRead(s, BulkPipeId(), buffers_[s].get(), P);
        if (st != UsbStatus::Ok) {
          UsbDebugPrintf("vexolar: grab error, err = %u, line = %d\n", static_cast<unsigned>(st), 2868);
          failure = st;
          next = Next::Fail;
          break;
        }
        slotBusy_[s] = true;
        qPush(s);
        ++issued;
      }
      if (next == Next::Fail) continue;
      // All N packets are copied, so the queue is empty and no read is in flight; the head slot
      // below would be stale.
      if (ctx.nReaded == N) return kGrabFrame;
      // Only the oldest read is awaited, because a packet's place in the frame depends on its
      // order.
      const unsigned head = queue[qHead];
      int w = waitFor([&] { return dev->IsComplete(head); }, T);
      if (w < 0) {
        result = kGrabStopped;
        next = Next::Exit;
        continue;
      }
      if (w == 0) {
        UsbDebugPrintf("vexolar: grab error, err = %u, line = %d\n", 0u, 2908);
        // The first time-out resets the pipe and ends in kGrabNone. A second one with no
        // successful read in between, even in a later call, fails the grab.
        if (timeoutResetUsed) {
          result = kGrabFailed;
          next = Next::Exit;
          continue;
        }
        timeoutResetUsed = 1;
        AbortPipe();
        SleepMs(20);
        ResetPipe();
        SleepMs(30);
        next = Next::Drain;
        continue;
      }
      UsbStatus st = UsbStatus::Error;
      uint32_t bytes = 0;
      dev->TakeCompletion(head, &st, &bytes);
      slotBusy_[head] = false;
      qPop();
      if (st != UsbStatus::Ok) {
        UsbDebugPrintf("vexolar: grab error, err = %u, line = %d\n", static_cast<unsigned>(st), 2947);
        failure = st;
        next = Next::Fail;
        continue;
      }
      // Any successful read restores both allowances, so they count failures in a row.
      retryBudget = 5;
      timeoutResetUsed = 0;
      slotBytes_[head] = bytes;
      if (OnGrabPacket(ctx, head)) continue;
      // A packet of unexpected length: it ended the previous frame, so the
      // frame starts again with the reads already in flight.
      if (restarts >= R) {
        next = Next::Drain;
        continue;
      }
      ++restarts;
      ctx.nReaded = 0;
      // The reads in flight now count as the first of the new frame. With N 6 and 3 still queued,
      // issued becomes 3 and three more follow.
      issued = qSize;
      continue;
    }

    if (next == Next::Fail) {
      // A cancelled read is not a device fault, so it costs no retry.
      if (failure == UsbStatus::Cancelled) {
        next = Next::Drain;
        continue;
      }
      if (IsDeviceRemoved(failure)) {
        result = kGrabRemoved;
        next = Next::Exit;
        continue;
      }
      // Five failures in a row each reset the pipe and end in kGrabNone; the sixth goes to
      // CanRecover.
      if (retryBudget > 0) {
        --retryBudget;
        AbortPipe();
        SleepMs(20);
        ResetPipe();
        SleepMs(50);
        // Asked again because a control request on another thread may have set the removed flag
        // during the pauses.
        if (IsDeviceRemoved(failure) || !dev->IsPresent()) {
          removed = 1;
          result = kGrabRemoved;
          next = Next::Exit;
        } else {
          next = Next::Drain;
        }
        continue;
      }
      result = CanRecover(failure) ? kGrabRecoverable : kGrabFailed;
      next = Next::Exit;
      continue;
    }

    if (next == Next::Drain) {
      // With a long or infinite time-out the pending reads are cancelled, so draining does not
      // wait T for data that may not come. Shorter time-outs let them finish.
      if (T > 5000) AbortPipe();
      for (;;) {
        bool anyBusy = false;
        for (unsigned s = 0; s < UsbDevice::kSlots; ++s) {
          if (!slotBusy_[s]) continue;
          UsbStatus st;
          uint32_t n;
          if (dev->TakeCompletion(s, &st, &n))
            slotBusy_[s] = false;
          else
            anyBusy = true;
        }
        if (!anyBusy) return kGrabNone;
        int w = waitFor(
            [&] {
              for (unsigned s = 0; s < UsbDevice::kSlots; ++s)
                if (slotBusy_[s] && dev->IsComplete(s)) return true;
              return false;
            },
            T);
        if (w < 0) {
          result = kGrabStopped;
          break;
        }
        if (w == 0) {
          result = kGrabFailed;
          break;
        }
      }
      next = Next::Exit;
      continue;
    }

    // Exit: end every read still in flight and reap it, so no buffer is
    // reused or freed while the device may still write into it.
    dev->CancelReads();
    // Reads that do not return turn any result into kGrabFailed; their slots stay busy and the
    // next call tries to reap them first.
    if (!ReapSlots(kReapTimeoutMs)) return kGrabFailed;
    return result;
  }
}

// ---------------------------------------------------------------------------
// Regions

void CEzusb::ClearRegion() {
  std::lock_guard<std::mutex> lock(deviceLock);
  regionChanged = 0;
  pendingRegion = currentRegion = deviceRegion = RegionRect{0, 0, 0, 0};
}

bool CEzusb::SetPendingRegion(const RegionRect& region) {
  std::lock_guard<std::mutex> lock(deviceLock);
  // Compared with the pending region, not the current one. An equal request returns false and
  // leaves an earlier change flag standing.
  if (RegionEquals(region, pendingRegion)) return false;
  pendingRegion = region;
  regionChanged = 1;
  return true;
}

RegionRect CEzusb::PendingRegion() {
  std::lock_guard<std::mutex> lock(deviceLock);
  return pendingRegion;
}
