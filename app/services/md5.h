#pragma once
// MD5 message digest (RFC 1321). The own files carry MD5 checksums, the
// thumbnail cache names its files by digest and the updater checks downloads.
//
// There is no init call: a caller starts a context by copying kMd5InitialState
// into `state` and zeroing `count`, then feeds bytes with Md5Update and ends
// with Md5Final (which wipes the context).
#include <cstddef>
#include <cstdint>

struct Md5Context {
  uint32_t state[4];   // A, B, C, D
  uint32_t count[2];   // message length in bits, low word first
  uint8_t buffer[64];  // bytes of the block being collected
};

inline constexpr uint32_t kMd5InitialState[4] = {0x67452301u, 0xefcdab89u, 0x98badcfeu, 0x10325476u};

// Adds `length` bytes to the message.
void Md5Update(Md5Context* context, const void* input, size_t length);

// Pads the message, writes the 16-byte digest and zeroes the context.
void Md5Final(uint8_t digest[16], Md5Context* context);

// The compression of one 64-byte block into the four state words.
void Md5Transform(uint32_t state[4], const uint8_t block[64]);

// The digest of one buffer in one call.
void Md5Digest(const void* data, size_t length, uint8_t digest[16]);
