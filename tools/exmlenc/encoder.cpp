#include "tools/exmlenc/encoder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>

namespace exmlenc {

namespace {

const std::vector<uint32_t>& SmallPrimes() {
  static const std::vector<uint32_t> primes = [] {
    constexpr uint32_t kLimit = 4096;
    std::vector<bool> composite(kLimit, false);
    std::vector<uint32_t> out;
    for (uint32_t i = 3; i < kLimit; i += 2) {
      if (composite[i]) continue;
      out.push_back(i);
      for (uint32_t j = i * i; j < kLimit; j += 2 * i) composite[j] = true;
    }
    return out;
  }();
  return primes;
}

BigNum RandomBelow(const BigNum& bound, const RandomFill& random) {
  // Bytes a little longer than the bound, reduced: the bias is negligible
  // for choosing Miller-Rabin bases.
  std::vector<uint8_t> bytes((bound.BitLength() + 7) / 8 + 8);
  random(bytes.data(), bytes.size());
  return BigNum::FromBytes(bytes.data(), bytes.size()) % bound;
}

bool MillerRabin(const BigNum& n, int rounds, const RandomFill& random) {
  const BigNum one(1), two(2);
  const BigNum nMinus1 = n - one;
  size_t s = 0;
  while (!nMinus1.Bit(s)) ++s;
  BigNum t = nMinus1;
  for (size_t i = 0; i < s; ++i) t = t / two;

  const BigNum baseRange = n - BigNum(3);  // bases 2 .. n-2
  for (int round = 0; round < rounds; ++round) {
    BigNum a = RandomBelow(baseRange, random) + two;
    BigNum x = BigNum::ModExp(a, t, n);
    if (x == one || x == nMinus1) continue;
    bool witness = true;
    for (size_t i = 1; i < s && witness; ++i) {
      x = (x * x) % n;
      if (x == nMinus1) witness = false;
    }
    if (witness) return false;
  }
  return true;
}

// A random prime of exactly `bits` bits with its top two bits set (so the
// product of two has exactly twice the bits) and p - 1 prime to e.
BigNum GeneratePrime(size_t bits, const RandomFill& random) {
  const auto& primes = SmallPrimes();
  std::vector<uint8_t> bytes(bits / 8);
  for (;;) {
    random(bytes.data(), bytes.size());
    bytes[0] |= 0xC0;
    bytes.back() |= 1;
    const BigNum start = BigNum::FromBytes(bytes.data(), bytes.size());
    std::vector<uint32_t> residues(primes.size());
    for (size_t i = 0; i < primes.size(); ++i) residues[i] = start.ModSmall(primes[i]);
    const uint32_t residueE = start.ModSmall(kPublicExponent);

    // Walk odd candidates upwards, sieving with the small-prime residues.
    for (uint32_t delta = 0; delta < 1u << 16; delta += 2) {
      bool divisible = false;
      for (size_t i = 0; i < primes.size() && !divisible; ++i)
        divisible = (residues[i] + delta) % primes[i] == 0;
      if (divisible) continue;
      if ((residueE + delta) % kPublicExponent == 1) continue;  // e would divide p - 1
      BigNum candidate = start + BigNum(delta);
      if (candidate.BitLength() != bits) break;
      if (MillerRabin(candidate, 1, random) && MillerRabin(candidate, 39, random)) return candidate;
    }
  }
}

// x^-1 mod m for a prime m and x not divisible by m.
uint64_t InverseModPrime(uint64_t x, uint64_t m) {
  uint64_t result = 1, base = x % m, exp = m - 2;
  while (exp) {
    if (exp & 1) result = result * base % m;
    base = base * base % m;
    exp >>= 1;
  }
  return result;
}

std::string Trim(std::string_view s) {
  size_t b = s.find_first_not_of(" \t\r");
  if (b == std::string_view::npos) return {};
  size_t e = s.find_last_not_of(" \t\r");
  return std::string(s.substr(b, e - b + 1));
}

}  // namespace

void UrandomFill(uint8_t* bytes, size_t length) {
  int fd = ::open("/dev/urandom", O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw std::runtime_error("cannot open /dev/urandom");
  size_t done = 0;
  while (done < length) {
    ssize_t got = ::read(fd, bytes + done, length - done);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {
      ::close(fd);
      throw std::runtime_error("cannot read /dev/urandom");
    }
    done += size_t(got);
  }
  ::close(fd);
}

bool IsProbablePrime(const BigNum& candidate, int rounds, const RandomFill& random) {
  if (Compare(candidate, BigNum(4)) < 0) return candidate == BigNum(2) || candidate == BigNum(3);
  if (!candidate.IsOdd()) return false;
  for (uint32_t p : SmallPrimes()) {
    if (candidate == BigNum(p)) return true;
    if (candidate.ModSmall(p) == 0) return false;
  }
  return MillerRabin(candidate, rounds, random);
}

PrivateKey GenerateKey(const RandomFill& random) {
  const BigNum one(1);
  for (;;) {
    BigNum p = GeneratePrime(kKeyBits / 2, random);
    BigNum q = GeneratePrime(kKeyBits / 2, random);
    if (p == q) continue;
    PrivateKey key;
    key.n = p * q;
    if (key.n.BitLength() != kKeyBits) continue;
    key.e = BigNum(kPublicExponent);
    // d = (1 + k * phi) / e with k * phi = -1 (mod e); e is prime and divides
    // neither p - 1 nor q - 1, so phi has an inverse modulo e.
    const BigNum phi = (p - one) * (q - one);
    const uint64_t phiModE = phi.ModSmall(kPublicExponent);
    const uint64_t k = kPublicExponent - InverseModPrime(phiModE, kPublicExponent);
    key.d = (BigNum(k) * phi + one) / key.e;
    return key;
  }
}

std::string FormatKeyFile(const PrivateKey& key) {
  std::ostringstream out;
  out << "# Configuration key of Corvalux (exmlenc). SECRET: it holds the private exponent;\n"
         "# whoever has it can write configuration files the program accepts.\n";
  out << "n=" << key.n.ToHex() << "\n";
  out << "e=" << key.e.ToHex() << "\n";
  out << "d=" << key.d.ToHex() << "\n";
  return out.str();
}

PrivateKey ParseKeyFile(std::string_view text) {
  std::optional<BigNum> n, e, d;
  size_t lineNo = 0;
  size_t pos = 0;
  while (pos <= text.size()) {
    size_t end = text.find('\n', pos);
    if (end == std::string_view::npos) end = text.size();
    std::string line = Trim(text.substr(pos, end - pos));
    pos = end + 1;
    ++lineNo;
    if (line.empty() || line[0] == '#') continue;
    size_t eq = line.find('=');
    if (eq == std::string::npos) throw std::runtime_error("key file line " + std::to_string(lineNo) + ": no '='");
    std::string name = Trim(line.substr(0, eq));
    std::optional<BigNum> value = BigNum::FromHex(Trim(line.substr(eq + 1)));
    if (!value) throw std::runtime_error("key file line " + std::to_string(lineNo) + ": not a hexadecimal number");
    std::optional<BigNum>* slot = name == "n" ? &n : name == "e" ? &e : name == "d" ? &d : nullptr;
    if (!slot) throw std::runtime_error("key file line " + std::to_string(lineNo) + ": unknown name '" + name + "'");
    if (*slot) throw std::runtime_error("key file line " + std::to_string(lineNo) + ": '" + name + "' given twice");
    *slot = std::move(value);
  }
  if (!n || !e || !d) throw std::runtime_error("key file: n, e and d are all required");
  if (n->BitLength() != kKeyBits) throw std::runtime_error("key file: the modulus must have exactly 1024 bits");
  if (!e->IsOdd() || Compare(*e, BigNum(3)) < 0 || !(*e < *n))
    throw std::runtime_error("key file: bad public exponent");
  if (d->IsZero() || !(*d < *n)) throw std::runtime_error("key file: bad private exponent");
  // The two halves must undo each other.
  const BigNum probe(0x1234567u);
  if (!(BigNum::ModExp(BigNum::ModExp(probe, *d, *n), *e, *n) == probe))
    throw std::runtime_error("key file: the private and public halves do not match");
  return PrivateKey{std::move(*n), std::move(*e), std::move(*d)};
}

PublicKeyBytes PublicKeyOf(const PrivateKey& key) {
  PublicKeyBytes pk;
  pk.bits = uint32_t(key.n.BitLength());
  auto m = key.n.ToBytes(kBlockLength);
  auto x = key.e.ToBytes(kBlockLength);
  if (!m || !x) throw std::invalid_argument("key too large");
  std::copy(m->begin(), m->end(), pk.modulus.begin());
  std::copy(x->begin(), x->end(), pk.exponent.begin());
  return pk;
}

std::string FormatPublicKeySource(const PrivateKey& key) {
  const PublicKeyBytes pk = PublicKeyOf(key);
  std::ostringstream out;
  auto bytes = [&out](const std::array<uint8_t, kBlockLength>& b) {
    out << "    {";
    for (size_t i = 0; i < b.size(); ++i) {
      if (i % 12 == 0) out << "\n        ";
      char buf[8];
      std::snprintf(buf, sizeof(buf), "0x%02x,", b[i]);
      out << buf << (i % 12 == 11 || i + 1 == b.size() ? "" : " ");
    }
    out << "\n    },\n";
  };
  out << "// Generated by exmlenc from the configuration key; do not edit.\n"
         "// The public half of the key with which the configuration files are decoded.\n"
         "#include \"app/services/rsa_decode.h\"\n\n"
         "const RsaPublicKeyRecord RsaPublicKey = {\n"
      << "    " << pk.bits << ",\n";
  bytes(pk.modulus);
  bytes(pk.exponent);
  out << "};\n";
  return out.str();
}

std::array<uint8_t, kBlockLength> PrivateTransform(const PrivateKey& key, std::span<const uint8_t> block) {
  if (block.size() != kBlockLength) throw std::invalid_argument("a block has 128 bytes");
  BigNum m = BigNum::FromBytes(block.data(), block.size());
  if (!(m < key.n)) throw std::invalid_argument("block not below the modulus");
  auto c = BigNum::ModExp(m, key.d, key.n).ToBytes(kBlockLength);
  std::array<uint8_t, kBlockLength> out{};
  std::copy(c->begin(), c->end(), out.begin());
  return out;
}

std::array<uint8_t, kBlockLength> EncodeBlock(const PrivateKey& key, std::span<const uint8_t> payload) {
  if (payload.size() > kMaxPayload) throw std::invalid_argument("at most 117 payload bytes per block");
  std::array<uint8_t, kBlockLength> block{};
  block[0] = 0x00;
  block[1] = 0x01;
  const size_t padEnd = kBlockLength - 1 - payload.size();
  for (size_t i = 2; i < padEnd; ++i) block[i] = 0xFF;
  block[padEnd] = 0x00;
  std::copy(payload.begin(), payload.end(), block.begin() + long(padEnd + 1));
  return PrivateTransform(key, block);
}

std::vector<uint8_t> EncodeText(const PrivateKey& key, std::span<const uint8_t> text) {
  std::vector<uint8_t> out;
  out.reserve((text.size() + kMaxPayload - 1) / kMaxPayload * kBlockLength);
  for (size_t pos = 0; pos < text.size(); pos += kMaxPayload) {
    auto block = EncodeBlock(key, text.subspan(pos, std::min(kMaxPayload, text.size() - pos)));
    out.insert(out.end(), block.begin(), block.end());
  }
  return out;
}

std::string ReadWholeFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot open " + path.string());
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) throw std::runtime_error("cannot read " + path.string());
  return bytes;
}

void WriteFileAtomic(const std::filesystem::path& path, std::string_view bytes, unsigned mode) {
  std::filesystem::path dir = path.parent_path();
  if (dir.empty()) dir = ".";
  std::string tmpl = (dir / ("." + path.filename().string() + ".XXXXXX")).string();
  std::vector<char> name(tmpl.begin(), tmpl.end());
  name.push_back('\0');
  int fd = ::mkstemp(name.data());
  if (fd < 0) throw std::runtime_error("cannot create a temporary file in " + dir.string() + ": " + std::strerror(errno));
  auto fail = [&](const std::string& what) {
    int err = errno;
    ::close(fd);
    ::unlink(name.data());
    throw std::runtime_error(what + " " + path.string() + ": " + std::strerror(err));
  };
  if (::fchmod(fd, mode) != 0) fail("cannot set the permissions of");
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t put = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) fail("cannot write");
    done += size_t(put);
  }
  if (::fsync(fd) != 0) fail("cannot flush");
  if (::close(fd) != 0) {
    int err = errno;
    ::unlink(name.data());
    throw std::runtime_error("cannot write " + path.string() + ": " + std::strerror(err));
  }
  if (::rename(name.data(), path.c_str()) != 0) {
    int err = errno;
    ::unlink(name.data());
    throw std::runtime_error("cannot replace " + path.string() + ": " + std::strerror(err));
  }
}

}  // namespace exmlenc
