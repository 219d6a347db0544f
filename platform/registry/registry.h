#pragma once
// A registry-shaped settings store: keys named by backslash-separated paths
// below HKEY_CURRENT_USER (e.g. "Software\\Nambrix\\Corvalux\\Settings"),
// each holding typed values (DWORD, QWORD, string, binary) and subkeys.
// Key and value names compare without case (ASCII) and keep the case they
// were created with. The store lives in files under $XDG_CONFIG_HOME; every
// change is written atomically (temporary file renamed over the old one).
// All functions are safe to call from several threads at once. No wx here:
// the camera SDK uses it too.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace reg {

// The folder that stands for HKEY_CURRENT_USER:
// $XDG_CONFIG_HOME/corvalux-registry. A path of "" (or only backslashes)
// names this root key itself; empty components of a path are ignored.
std::filesystem::path StoreRoot();

enum class ValueType : uint32_t { None = 0, String = 1, Binary = 3, Dword = 4, Qword = 11 };

class Key {
 public:
  // Opens an existing key; null when it does not exist.
  static std::unique_ptr<Key> Open(const std::string& path);
  // Opens a key, creating it and its parents when missing; null only when
  // the store cannot be written.
  static std::unique_ptr<Key> Create(const std::string& path);
  // Deletes a key with all its values and subkeys; true when it existed and
  // is gone.
  static bool DeleteTree(const std::string& path);
  static bool Exists(const std::string& path);

  ~Key();
  const std::string& Path() const;

  // Reads. A missing value, or one of another type, reads as missing
  // (nullopt). GetBinary with an expected size also reads a value of another
  // size as missing.
  std::optional<uint32_t> GetDword(const std::string& name) const;
  std::optional<uint64_t> GetQword(const std::string& name) const;
  std::optional<std::string> GetString(const std::string& name) const;  // UTF-8
  std::optional<std::vector<uint8_t>> GetBinary(const std::string& name,
                                                std::optional<size_t> expectedSize = std::nullopt) const;
  ValueType TypeOf(const std::string& name) const;

  // Writes; false when the store cannot be written.
  bool SetDword(const std::string& name, uint32_t value);
  bool SetQword(const std::string& name, uint64_t value);
  bool SetString(const std::string& name, const std::string& value);
  bool SetBinary(const std::string& name, const void* data, size_t size);
  // True when the value existed and is gone.
  bool DeleteValue(const std::string& name);

  // Value names in the order they were first written; subkey names sorted
  // without case. Both with the case they were created with.
  std::vector<std::string> ValueNames() const;
  std::vector<std::string> SubkeyNames() const;

  // Subkeys relative to this key.
  std::unique_ptr<Key> OpenSubkey(const std::string& relative) const;
  std::unique_ptr<Key> CreateSubkey(const std::string& relative) const;

 private:
  explicit Key(std::string path);
  std::string path_;
};

}  // namespace reg
