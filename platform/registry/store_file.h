#pragma once
// The on-disk form of one key of the settings store.
//
// The store keeps one folder per key below its root; the folder's name is the
// key's name folded to lower case and escaped (so no name can form "..", a
// slash or a hidden file), and it holds the key's values in the text file
// ".values":
//
//   corvalux-registry 1
//   key<TAB><key name as created>
//   dword<TAB><name><TAB><decimal>
//   qword<TAB><name><TAB><decimal>
//   string<TAB><name><TAB><text>
//   binary<TAB><name><TAB><hex bytes>
//
// Names and text escape '%', tab, line ends and other control bytes as %XX.
// A reader skips any line it cannot understand, so a damaged file loses only
// what is damaged.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/registry/registry.h"

namespace reg::detail {

inline constexpr std::string_view kValuesFileName = ".values";
inline constexpr std::string_view kHeader = "corvalux-registry 1";

struct StoredValue {
  std::string name;
  ValueType type = ValueType::None;
  uint64_t number = 0;  // Dword, Qword
  std::string bytes;    // String (UTF-8), Binary
};

struct KeyFile {
  std::string keyName;  // the key's name with the case it was created with
  std::vector<StoredValue> values;

  // Lookup without case (ASCII).
  const StoredValue* Find(std::string_view name) const;
  StoredValue* Find(std::string_view name);
};

// A file without the header, or an empty one, reads as a key without values.
// Of two values whose names differ only in case the first is kept.
KeyFile ParseKeyFile(std::string_view text);
std::string FormatKeyFile(const KeyFile& file);

std::string FoldCase(std::string_view s);
bool EqualsNoCase(std::string_view a, std::string_view b);

std::string EscapeField(std::string_view raw);
std::optional<std::string> UnescapeField(std::string_view escaped);

// The folder name of a key name: folded, escaped, never starting with '.',
// and kept short enough for any file system (long names end in a hash).
std::string FolderNameFor(std::string_view keyName);
// The key name a folder name stands for, when the name was not shortened.
std::optional<std::string> KeyNameFromFolder(std::string_view folderName);

// A key path split into its names (empty components dropped).
std::vector<std::string> SplitKeyPath(std::string_view path);
// The folder of a key below StoreRoot().
std::filesystem::path KeyFolder(std::string_view path);

}  // namespace reg::detail
