#pragma once
// A throwaway configuration key for the tests: made once per test process
// with the encoder library and never written anywhere.
#include <algorithm>
#include <span>
#include <string_view>
#include <vector>

#include "app/services/rsa_decode.h"
#include "tools/exmlenc/encoder.h"

namespace cxtest {

inline const exmlenc::PrivateKey& ThrowawayKey() {
  static const exmlenc::PrivateKey key = exmlenc::GenerateKey();
  return key;
}

inline RsaPublicKeyRecord ToRecord(const exmlenc::PrivateKey& key) {
  const exmlenc::PublicKeyBytes pk = exmlenc::PublicKeyOf(key);
  RsaPublicKeyRecord r{};
  r.bits = pk.bits;
  std::copy(pk.modulus.begin(), pk.modulus.end(), r.modulus);
  std::copy(pk.exponent.begin(), pk.exponent.end(), r.exponent);
  return r;
}

inline const RsaPublicKeyRecord& ThrowawayPublicKey() {
  static const RsaPublicKeyRecord record = ToRecord(ThrowawayKey());
  return record;
}

inline std::span<const uint8_t> Bytes(std::string_view s) {
  return {reinterpret_cast<const uint8_t*>(s.data()), s.size()};
}

// The text encoded with the throwaway key.
inline std::vector<uint8_t> EncodeWithThrowawayKey(std::string_view text) {
  return exmlenc::EncodeText(ThrowawayKey(), Bytes(text));
}

}  // namespace cxtest
