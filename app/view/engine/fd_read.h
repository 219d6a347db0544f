#pragma once
// Reading an open file whole, shared by the thumbnail cache and the browser's
// worker.
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <vector>

// Fills `out` (sized by the caller) from fd, going on after interrupted
// reads, and shrinks it to the bytes read when the file ends early or a read
// fails.
inline void ReadFdInto(int fd, std::vector<uint8_t>& out) {
  size_t got = 0;
  while (got < out.size()) {
    const ssize_t n = ::read(fd, out.data() + got, out.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += size_t(n);
  }
  out.resize(got);
}
