/*
 * Counts incoming frames and, when a limit is set, decides which of them are delivered. Time is
 * cut into slots of 10 ticks, and history_ keeps one bit per slot with bit 0 as the current one,
 * so a past delivery is a set bit that moves left as slots go by. The frame is counted before the
 * decision, so held-back frames still show in Report, which takes its figures from widely spaced
 * samples in a ring.
 */
#include "sdk/core/frame_rate.h"

#include <bit>

#include "sdk/core/core_util.h"

namespace {

uint64_t LowBits(uint32_t n) {
  if (n == 0) return 0;
  if (n >= 64) return ~0ull;
  return (1ull << n) - 1;
}

}  // namespace

CFrameRate::CFrameRate() = default;

// Takes no lock itself: ShouldDeliverAt calls it with lock_ held, and that mutex is not recursive.
void CFrameRate::CountFrame(uint32_t tick) {
  if (firstTick_ == 0) firstTick_ = tick;
  total_ += 1;
  if (count_ == 0 || tick - ring_[(next_ + 9) % 10].tick > 3000u) {
    ring_[next_] = {tick, total_.load()};
    next_ = (next_ + 1) % 10;
    if (count_ < 10) {
      ++count_;
    } else {
      oldest_ = (oldest_ + 1) % 10;
    }
  }
}

bool CFrameRate::ShouldDeliver() { return ShouldDeliverAt(vx::TickCount()); }

bool CFrameRate::ShouldDeliverAt(uint32_t tick) {
  std::lock_guard<std::mutex> lock(lock_);
  CountFrame(tick);
  if (noLimit_ || limit_ == 0) return true;
  uint32_t slot = tick / 10;
  uint32_t elapsed = slot - lastSlot_;
  lastSlot_ = slot;
  if (interval_ > 64) {
    // A limit of 1 frame per second needs a 100-slot distance, more than the
    // 64-slot history holds: compare with the slot of the last delivery.
    history_ = elapsed >= 64 ? 0 : history_ << elapsed;
    if (haveDelivery_ && slot - lastDeliverSlot_ < interval_) return false;
    haveDelivery_ = true;
    lastDeliverSlot_ = slot;
    history_ |= 1;
    return true;
  }
  if (elapsed >= 64) {
    history_ = 1;
    return true;
  }
  history_ <<= elapsed;
  if ((history_ & LowBits(interval_)) == 0) {
    history_ |= 1;
    return true;
  }
  // Past this line the last delivery was exactly interval_ - 1 slots ago. With limit 20, interval_
  // is 5 and the window 7, so a delivery 4 slots back lets this frame through if slots 5 and 6
  // back are empty.
  if ((history_ & LowBits(interval_ - 1)) != 0) return false;
  // One slot early only when the previous delivery is the only one within
  // the window (at most the 64 slots the history holds).
  uint32_t window = 200 / limit_ >= 3 ? 200 / limit_ - 3 : 0;
  if (std::popcount(history_ & LowBits(window)) == 1) {
    history_ |= 1;
    return true;
  }
  return false;
}

void CFrameRate::Report(unsigned* frames, unsigned* milliseconds, unsigned* total) {
  if (total) *total = total_.load();
  std::lock_guard<std::mutex> lock(lock_);
  unsigned f;
  unsigned ms;
  if (count_ > 1) {
    const Sample& newest = ring_[(next_ + 9) % 10];
    const Sample& oldest = ring_[oldest_];
    f = newest.total - oldest.total;
    ms = newest.tick - oldest.tick;
  } else {
    f = total_.load();
    ms = vx::TickCount() - firstTick_.load();
  }
  if (frames) *frames = f;
  if (milliseconds) *milliseconds = ms;
}

void CFrameRate::Reset() {
  firstTick_ = 0;
  total_ = 0;
  std::lock_guard<std::mutex> lock(lock_);
  oldest_ = next_ = count_ = 0;
}

void CFrameRate::SetLimit(uint32_t limit) {
  std::lock_guard<std::mutex> lock(lock_);
  limit_ = limit;
  interval_ = limit ? 100 / limit : 0;
  // With lastSlot_ at 0 the next frame normally sees 64 or more elapsed slots and is delivered at
  // once.
  lastSlot_ = 0;
  history_ = 0;
  haveDelivery_ = false;
  lastDeliverSlot_ = 0;
}
