// exmlenc: makes the configuration key and encodes configuration files.
//
//   exmlenc keygen <keyfile>                 new key pair (refuses to overwrite)
//   exmlenc pubkey <keyfile> <out.cpp>       C++ source of the built-in public key
//   exmlenc encode <keyfile> <in.xml> <out.exml>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <string>
#include <vector>

#include "tools/exmlenc/encoder.h"

namespace {

int Usage() {
  std::fprintf(stderr,
               "usage: exmlenc keygen <keyfile>\n"
               "       exmlenc pubkey <keyfile> <out.cpp>\n"
               "       exmlenc encode <keyfile> <in.xml> <out.exml>\n");
  return 2;
}

exmlenc::PrivateKey LoadKey(const std::filesystem::path& path) {
  return exmlenc::ParseKeyFile(exmlenc::ReadWholeFile(path));
}

int Run(const std::vector<std::string>& args) {
  if (args.empty()) return Usage();
  const std::string& cmd = args[0];
  if (cmd == "keygen" && args.size() == 2) {
    const std::filesystem::path out = args[1];
    // A key is never replaced by accident: files encoded with it would be lost.
    if (std::filesystem::exists(out)) {
      std::fprintf(stderr, "exmlenc: %s already exists; not replacing a key\n", out.c_str());
      return 1;
    }
    exmlenc::PrivateKey key = exmlenc::GenerateKey();
    exmlenc::WriteFileAtomic(out, exmlenc::FormatKeyFile(key), 0600);
    return 0;
  }
  if (cmd == "pubkey" && args.size() == 3) {
    exmlenc::PrivateKey key = LoadKey(args[1]);
    exmlenc::WriteFileAtomic(args[2], exmlenc::FormatPublicKeySource(key));
    return 0;
  }
  if (cmd == "encode" && args.size() == 4) {
    exmlenc::PrivateKey key = LoadKey(args[1]);
    const std::string text = exmlenc::ReadWholeFile(args[2]);
    if (text.empty()) {
      std::fprintf(stderr, "exmlenc: %s is empty\n", args[2].c_str());
      return 1;
    }
    const size_t blocks = (text.size() + exmlenc::kMaxPayload - 1) / exmlenc::kMaxPayload;
    if (blocks * exmlenc::kBlockLength > exmlenc::kMaxEncodedLength) {
      std::fprintf(stderr, "exmlenc: %s is too large; the encoded file would exceed %zu bytes\n", args[2].c_str(),
                   exmlenc::kMaxEncodedLength);
      return 1;
    }
    std::vector<uint8_t> encoded = exmlenc::EncodeText(
        key, std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
    exmlenc::WriteFileAtomic(args[3], std::string_view(reinterpret_cast<const char*>(encoded.data()), encoded.size()));
    return 0;
  }
  return Usage();
}

}  // namespace

int main(int argc, char** argv) {
  try {
    return Run(std::vector<std::string>(argv + 1, argv + argc));
  } catch (const std::exception& e) {
    std::fprintf(stderr, "exmlenc: %s\n", e.what());
    return 1;
  }
}
