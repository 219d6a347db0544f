#pragma once
// Large matrices on huge pages while a long pass runs on a thread.
// Warping and multi-band blending at full size make and drop temporaries of
// tens of megabytes for every image; on ordinary 4 KiB pages each one faults
// in page by page (and misses the processor's page-table cache all over), which costs more
// than the arithmetic on them. While a HugePageMats object lives on a
// thread, the matrix blocks of kHugePageMatMinBytes and more that the thread
// makes are mapped on their own, 2 MiB aligned, with the kernel asked for
// huge pages; they are unmapped when freed, whichever thread frees them and
// whether or not the scope still lives. Memory use stays about as it was
// (each such block rounds up to whole 2 MiB pages; none is kept). Smaller
// blocks, blocks made elsewhere, and matrices over borrowed pixels work as
// with OpenCV's own allocator. Where huge pages are not to be had, the
// blocks are ordinary mappings (or ordinary allocations if mapping fails).
#include <cstddef>

namespace cx::multiimage {

constexpr size_t kHugePageMatMinBytes = size_t(4) << 20;

class HugePageMats {
 public:
  HugePageMats();
  ~HugePageMats();
  HugePageMats(const HugePageMats&) = delete;
  HugePageMats& operator=(const HugePageMats&) = delete;
};

// Blocks mapped this way and not yet freed (for tests).
size_t HugePageMatBlocksLive();

}  // namespace cx::multiimage
