#pragma once
// CFrameRate: counts the frames a camera delivers (for the frame-rate display)
// and limits the delivered rate to a number of frames per second, in 10 ms
// slots with a 64-slot delivery history.
#include <atomic>
#include <cstdint>
#include <mutex>

class CFrameRate {
 public:
  CFrameRate();

  // Counts the frame taken at `tick` (milliseconds) and decides whether it is
  // delivered or held back by the limit.
  bool ShouldDeliver();
  bool ShouldDeliverAt(uint32_t tick);

  void CountFrame(uint32_t tick);
  void Report(unsigned* frames, unsigned* milliseconds, unsigned* total);
  void Reset();

  // Camera option 17: 0..63 frames per second, 0 = no limit.
  void SetLimit(uint32_t limit);
  uint32_t Limit() const { return limit_; }
  void SetNoLimit(uint8_t noLimit) { noLimit_ = noLimit; }
  uint8_t NoLimit() const { return noLimit_.load(); }

 private:
  struct Sample {
    uint32_t tick;
    uint32_t total;
  };

  std::atomic<uint8_t> noLimit_{0};
  uint32_t limit_ = 0;
  uint32_t interval_ = 0;
  uint32_t lastSlot_ = 0;
  uint64_t history_ = 0;
  bool haveDelivery_ = false;  // limit 1 only
  uint32_t lastDeliverSlot_ = 0;
  // Read without the lock by Report, hence atomic.
  std::atomic<uint32_t> firstTick_{0};
  std::atomic<uint32_t> total_{0};
  std::mutex lock_;
  Sample ring_[10] = {};
  uint32_t oldest_ = 0;
  uint32_t next_ = 0;
  uint32_t count_ = 0;
};
