#pragma once
// The hand-off of converted frames from a session's thread to the view.
//
// Two buffers: the engine thread fills the back buffer without a lock, then
// swaps it with the front buffer under the lock. The UI thread paints the
// front buffer under the same lock. When the UI thread holds the lock at the
// moment of the swap the new frame is dropped instead of waiting, so a slow
// screen never slows the camera. At most one repaint notice is pending: the
// engine posts the next only after the view painted or acknowledged.
#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

#include "platform/framix/framix.h"

namespace framix {

class DisplayBuffer {
 public:
  // Engine thread: the back buffer sized for a packed RGB frame.
  uint8_t* BeginWrite(int width, int height);
  // Engine thread: makes the back buffer the front one. False when the
  // frame was dropped because the view is painting.
  bool Publish(int64_t arrivalNs);
  // Engine thread: true when a notice should be posted now (none pending).
  bool ClaimNotice();

  // UI thread: locks the front buffer and describes it; false (and not
  // locked) when there is no frame yet.
  bool Lock(FramixFrameView* view);
  void Unlock();
  // UI thread: the view handled the notice.
  void Ack() { pending_.store(false, std::memory_order_release); }

  // A copy of the front frame (any thread) and, when asked, its sequence
  // number; false without a frame.
  bool CopyFront(std::vector<uint8_t>* rgb, int* width, int* height, uint64_t* sequence = nullptr);

  void Stats(FramixFrameStats* stats) const;
  void CountDelivered() { delivered_.fetch_add(1, std::memory_order_relaxed); }
  void CountNotified() { notified_.fetch_add(1, std::memory_order_relaxed); }
  void CountRecorded() { recorded_.fetch_add(1, std::memory_order_relaxed); }
  void ResetRecorded() { recorded_.store(0, std::memory_order_relaxed); }

 private:
  struct Buffer {
    std::vector<uint8_t> rgb;
    int width = 0;
    int height = 0;
    uint64_t sequence = 0;
    int64_t arrivalNs = 0;
    bool painted = false;
  };
  mutable std::mutex mutex_;
  Buffer front_;
  Buffer back_;  // engine thread only
  uint64_t nextSequence_ = 1;
  std::atomic<bool> pending_{false};
  std::atomic<uint64_t> delivered_{0}, converted_{0}, notified_{0}, painted_{0}, dropped_{0}, recorded_{0};
};

}  // namespace framix
