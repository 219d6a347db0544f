/*
 * Passes RGB frames from one producer to one viewer by swapping two buffers, and counts what
 * becomes of them. The producer calls BeginWrite, fills the returned memory, then calls Publish;
 * the viewer brackets its painting with Lock and Unlock. Sequence 0 marks a buffer that was never
 * published.
 */
#include "platform/framix/display_buffer.h"

#include <utility>

namespace framix {

uint8_t* DisplayBuffer::BeginWrite(int width, int height) {
  back_.width = width;
  back_.height = height;
  // Once Publish succeeds this memory belongs to the front buffer, so the returned pointer must
  // not be written through again.
  back_.rgb.resize(size_t(width) * size_t(height) * 3);
  return back_.rgb.data();
}

bool DisplayBuffer::Publish(int64_t arrivalNs) {
  std::unique_lock lock(mutex_, std::try_to_lock);
  if (!lock.owns_lock()) {
    dropped_.fetch_add(1, std::memory_order_relaxed);
    return false;
  }
  // Only frames that get through take a number, so a dropped frame leaves no gap in the sequence.
  back_.sequence = nextSequence_++;
  back_.arrivalNs = arrivalNs;
  back_.painted = false;
  // The frame being replaced never reached the screen.
  if (front_.sequence != 0 && !front_.painted) dropped_.fetch_add(1, std::memory_order_relaxed);
  std::swap(front_, back_);
  converted_.fetch_add(1, std::memory_order_relaxed);
  return true;
}

bool DisplayBuffer::ClaimNotice() { return !pending_.exchange(true, std::memory_order_acq_rel); }

bool DisplayBuffer::Lock(FramixFrameView* view) {
  // On success the mutex stays held, which keeps the pointer in the view good until Unlock; the
  // same thread must call it.
  mutex_.lock();
  if (front_.sequence == 0 || front_.rgb.empty()) {
    mutex_.unlock();
    return false;
  }
  // A frame painted several times is counted once.
  if (!front_.painted) {
    front_.painted = true;
    painted_.fetch_add(1, std::memory_order_relaxed);
  }
  if (view) {
    view->rgb = front_.rgb.data();
    view->width = front_.width;
    view->height = front_.height;
    view->stride = front_.width * 3;
    view->reserved = 0;
    view->sequence = front_.sequence;
    view->arrivalNs = front_.arrivalNs;
  }
  pending_.store(false, std::memory_order_release);
  return true;
}

void DisplayBuffer::Unlock() { mutex_.unlock(); }

bool DisplayBuffer::CopyFront(std::vector<uint8_t>* rgb, int* width, int* height, uint64_t* sequence) {
  std::lock_guard lock(mutex_);
  if (front_.sequence == 0 || front_.rgb.empty()) return false;
  *rgb = front_.rgb;
  *width = front_.width;
  *height = front_.height;
  if (sequence) *sequence = front_.sequence;
  return true;
}

void DisplayBuffer::Stats(FramixFrameStats* s) const {
  s->delivered = delivered_.load(std::memory_order_relaxed);
  s->converted = converted_.load(std::memory_order_relaxed);
  s->notified = notified_.load(std::memory_order_relaxed);
  s->painted = painted_.load(std::memory_order_relaxed);
  s->dropped = dropped_.load(std::memory_order_relaxed);
  s->recorded = recorded_.load(std::memory_order_relaxed);
}

}  // namespace framix
