/*
 * Computes MD5 digests, in one call or piece by piece. Md5Update collects input in the context's
 * 64-byte buffer and runs Md5Transform on each full block, which folds it into the four state
 * words. Md5Final pads the message through Md5Update, writes the digest and clears the context, so
 * a context must get its initial state and a zero count again before reuse.
 */
#include "app/services/md5.h"

#include <cstring>

namespace {

// n must lie in 1..31, because shifting a 32-bit value by 32 is undefined; the steps use 4 to 23.
inline uint32_t Rotl(uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }

// Selects bit by bit: y where x is set, z elsewhere. G does the same with z choosing between x and
// y.
inline uint32_t F(uint32_t x, uint32_t y, uint32_t z) { return (x & y) | (~x & z); }
inline uint32_t G(uint32_t x, uint32_t y, uint32_t z) { return (x & z) | (y & ~z); }
inline uint32_t H(uint32_t x, uint32_t y, uint32_t z) { return x ^ y ^ z; }
inline uint32_t I(uint32_t x, uint32_t y, uint32_t z) { return y ^ (x | ~z); }

template <uint32_t (*Fn)(uint32_t, uint32_t, uint32_t)>
inline void Step(uint32_t& a, uint32_t b, uint32_t c, uint32_t d, uint32_t x, int s, uint32_t t) {
  // The unsigned sums wrap modulo 2^32, which the algorithm relies on.
  a = b + Rotl(a + Fn(b, c, d) + x + t, s);
}

}  // namespace

void Md5Transform(uint32_t state[4], const uint8_t block[64]) {
  uint32_t x[16];
  for (int i = 0; i < 16; ++i) {
    const uint8_t* p = block + 4 * i;
    // Assembling the words byte by byte gives little-endian order on any host and needs no
    // alignment of the block.
    x[i] = uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
  }
  uint32_t a = state[0], b = state[1], c = state[2], d = state[3];

  // Each step changes its first argument and the next one reads that new value, so the steps
  // cannot be reordered. The variables shift roles by one place per step, and this round takes the
  // words in order.
  Step<F>(a, b, c, d, x[0], 7, 0xd76aa478);
  Step<F>(d, a, b, c, x[1], 12, 0xe8c7b756);
  Step<F>(c, d, a, b, x[2], 17, 0x242070db);
  Step<F>(b, c, d, a, x[3], 22, 0xc1bdceee);
  Step<F>(a, b, c, d, x[4], 7, 0xf57c0faf);
  Step<F>(d, a, b, c, x[5], 12, 0x4787c62a);
  Step<F>(c, d, a, b, x[6], 17, 0xa8304613);
  Step<F>(b, c, d, a, x[7], 22, 0xfd469501);
  Step<F>(a, b, c, d, x[8], 7, 0x698098d8);
  Step<F>(d, a, b, c, x[9], 12, 0x8b44f7af);
  Step<F>(c, d, a, b, x[10], 17, 0xffff5bb1);
  Step<F>(b, c, d, a, x[11], 22, 0x895cd7be);
  Step<F>(a, b, c, d, x[12], 7, 0x6b901122);
  Step<F>(d, a, b, c, x[13], 12, 0xfd987193);
  Step<F>(c, d, a, b, x[14], 17, 0xa679438e);
  Step<F>(b, c, d, a, x[15], 22, 0x49b40821);

  // The second round takes word (5i + 1) mod 16 at step i: 1, 6, 11, 0 and so on.
  Step<G>(a, b, c, d, x[1], 5, 0xf61e2562);
  Step<G>(d, a, b, c, x[6], 9, 0xc040b340);
  Step<G>(c, d, a, b, x[11], 14, 0x265e5a51);
  Step<G>(b, c, d, a, x[0], 20, 0xe9b6c7aa);
  Step<G>(a, b, c, d, x[5], 5, 0xd62f105d);
  Step<G>(d, a, b, c, x[10], 9, 0x02441453);
  Step<G>(c, d, a, b, x[15], 14, 0xd8a1e681);
  Step<G>(b, c, d, a, x[4], 20, 0xe7d3fbc8);
  Step<G>(a, b, c, d, x[9], 5, 0x21e1cde6);
  Step<G>(d, a, b, c, x[14], 9, 0xc33707d6);
  Step<G>(c, d, a, b, x[3], 14, 0xf4d50d87);
  Step<G>(b, c, d, a, x[8], 20, 0x455a14ed);
  Step<G>(a, b, c, d, x[13], 5, 0xa9e3e905);
  Step<G>(d, a, b, c, x[2], 9, 0xfcefa3f8);
  Step<G>(c, d, a, b, x[7], 14, 0x676f02d9);
  Step<G>(b, c, d, a, x[12], 20, 0x8d2a4c8a);

  // The third round takes word (3i + 5) mod 16: 5, 8, 11, 14, 1 and so on.
  Step<H>(a, b, c, d, x[5], 4, 0xfffa3942);
  Step<H>(d, a, b, c, x[8], 11, 0x8771f681);
  Step<H>(c, d, a, b, x[11], 16, 0x6d9d6122);
  Step<H>(b, c, d, a, x[14], 23, 0xfde5380c);
  Step<H>(a, b, c, d, x[1], 4, 0xa4beea44);
  Step<H>(d, a, b, c, x[4], 11, 0x4bdecfa9);
  Step<H>(c, d, a, b, x[7], 16, 0xf6bb4b60);
  Step<H>(b, c, d, a, x[10], 23, 0xbebfbc70);
  Step<H>(a, b, c, d, x[13], 4, 0x289b7ec6);
  Step<H>(d, a, b, c, x[0], 11, 0xeaa127fa);
  Step<H>(c, d, a, b, x[3], 16, 0xd4ef3085);
  Step<H>(b, c, d, a, x[6], 23, 0x04881d05);
  Step<H>(a, b, c, d, x[9], 4, 0xd9d4d039);
  Step<H>(d, a, b, c, x[12], 11, 0xe6db99e5);
  Step<H>(c, d, a, b, x[15], 16, 0x1fa27cf8);
  Step<H>(b, c, d, a, x[2], 23, 0xc4ac5665);

  // The fourth round takes word 7i mod 16: 0, 7, 14, 5 and so on.
  Step<I>(a, b, c, d, x[0], 6, 0xf4292244);
  Step<I>(d, a, b, c, x[7], 10, 0x432aff97);
  Step<I>(c, d, a, b, x[14], 15, 0xab9423a7);
  Step<I>(b, c, d, a, x[5], 21, 0xfc93a039);
  Step<I>(a, b, c, d, x[12], 6, 0x655b59c3);
  Step<I>(d, a, b, c, x[3], 10, 0x8f0ccc92);
  Step<I>(c, d, a, b, x[10], 15, 0xffeff47d);
  Step<I>(b, c, d, a, x[1], 21, 0x85845dd1);
  Step<I>(a, b, c, d, x[8], 6, 0x6fa87e4f);
  Step<I>(d, a, b, c, x[15], 10, 0xfe2ce6e0);
  Step<I>(c, d, a, b, x[6], 15, 0xa3014314);
  Step<I>(b, c, d, a, x[13], 21, 0x4e0811a1);
  Step<I>(a, b, c, d, x[4], 6, 0xf7537e82);
  Step<I>(d, a, b, c, x[11], 10, 0xbd3af235);
  Step<I>(c, d, a, b, x[2], 15, 0x2ad7d2bb);
  Step<I>(b, c, d, a, x[9], 21, 0xeb86d391);

  // Adds the block's result to the state from before it, which chains the blocks together.
  state[0] += a;
  state[1] += b;
  state[2] += c;
  state[3] += d;
  // The message words may be sensitive; do not leave them on the stack.
  std::memset(x, 0, sizeof(x));
}

void Md5Update(Md5Context* context, const void* input, size_t length) {
  const uint8_t* in = static_cast<const uint8_t*>(input);
  // Bytes already waiting in the buffer.
  size_t index = (context->count[0] >> 3) & 0x3F;

  // The bit count is kept modulo 2^64, as RFC 1321 defines it.
  uint64_t bits = (uint64_t(context->count[1]) << 32) | context->count[0];
  bits += uint64_t(length) << 3;
  context->count[0] = uint32_t(bits);
  context->count[1] = uint32_t(bits >> 32);

  // With 60 bytes waiting and 10 new ones, partLen is 4: those complete a block, and the other 6
  // bytes start the empty buffer again.
  size_t partLen = 64 - index;
  size_t i = 0;
  if (length >= partLen) {
    std::memcpy(&context->buffer[index], in, partLen);
    Md5Transform(context->state, context->buffer);
    // Whole blocks are hashed straight from the input without passing through the buffer.
    for (i = partLen; i + 63 < length; i += 64) Md5Transform(context->state, in + i);
    index = 0;
  }
  // Skipped when nothing is left, so memcpy is not called for an empty input.
  if (length > i) std::memcpy(&context->buffer[index], in + i, length - i);
}

void Md5Final(uint8_t digest[16], Md5Context* context) {
  uint8_t bits[8];
  // The length must be saved before padding, because Md5Update counts the padding bytes too.
  for (int i = 0; i < 4; ++i) {
    bits[i] = uint8_t(context->count[0] >> (8 * i));
    bits[i + 4] = uint8_t(context->count[1] >> (8 * i));
  }
  // Pad to 56 bytes modulo 64, then append the length.
  static const uint8_t kPadding[64] = {0x80};
  size_t index = (context->count[0] >> 3) & 0x3F;
  // At least one padding byte is needed. An index of 3 gives 53 bytes up to 56; an index of 60
  // gives 60 bytes up to 120, as the length no longer fits in that block.
  size_t padLen = index < 56 ? 56 - index : 120 - index;
  Md5Update(context, kPadding, padLen);
  // These 8 bytes end exactly on a block boundary, so the last transform has run before the state
  // is read.
  Md5Update(context, bits, 8);

  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) digest[4 * i + j] = uint8_t(context->state[i] >> (8 * j));
  std::memset(context, 0, sizeof(*context));
}

void Md5Digest(const void* data, size_t length, uint8_t digest[16]) {
  Md5Context context{};
  // The braces above zero the bit count; the state has to be set before the first update.
  std::memcpy(context.state, kMd5InitialState, sizeof(context.state));
  Md5Update(&context, data, length);
  Md5Final(digest, &context);
}
