#pragma once
// RSA public-key block decoding: the configuration file is a sequence of
// 128-byte blocks, each the private-key transform of a PKCS#1 v1.5 type-1
// block; the public half built into the program turns them back into text.
#include <cstddef>
#include <cstdint>

// A public key: modulus size in bits, modulus and exponent as big-endian
// bytes (the exponent left-padded with zeros).
struct RsaPublicKeyRecord {
  uint32_t bits;
  uint8_t modulus[128];
  uint8_t exponent[128];
};
static_assert(sizeof(RsaPublicKeyRecord) == 260);

// The key built into the program (generated at build time from the
// configuration key; see tools/exmlenc).
extern const RsaPublicKeyRecord RsaPublicKey;

inline constexpr uint32_t kRsaModulusLength = 128;
// Payload bytes one block can carry: the modulus length less 0x00 0x01,
// eight 0xFF bytes and the 0x00 separator.
inline constexpr uint32_t kRsaMaxPayload = kRsaModulusLength - 11;
// The largest encoded input accepted; a configuration file is never larger.
inline constexpr size_t kRsaMaxInputLength = 1048576;

inline constexpr int kRsaErrorData = 0x401;
inline constexpr int kRsaErrorLength = 0x406;

// Decodes `length` bytes of whole 128-byte blocks. Returns 0 and a malloc'd
// block (caller frees with free) with the concatenated payloads, or -1 with
// *output null and *outputLength 0 when any block fails, the length is 0, not
// a multiple of 128 or above kRsaMaxInputLength.
int RsaDecodeBlocks(size_t length, uint8_t** output, size_t* outputLength, const uint8_t* input);
int RsaDecodeBlocks(const RsaPublicKeyRecord& key, size_t length, uint8_t** output, size_t* outputLength,
                    const uint8_t* input);

// Public-key decryption of one block of `inputLength` bytes with a modulus of
// `modulusLength` bytes. `output` must hold modulusLength - 11 bytes.
// Returns 0, kRsaErrorData (bad block or integer not below the modulus) or
// kRsaErrorLength.
int RsaPublicDecrypt(uint8_t* output, uint32_t* outputLength, const uint8_t* input, uint32_t inputLength,
                     uint32_t modulusLength, const RsaPublicKeyRecord& key = RsaPublicKey);
