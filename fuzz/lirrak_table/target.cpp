// Translation files come from a folder the user (or anyone who can write
// there) controls: the table parser and the format check must take any
// bytes.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/lirrak/string_table.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  StringTable table;
  std::vector<std::string> errors;
  ParseStringTable(bytes, table, &errors);
  for (const auto& [key, text] : table) {
    if (!IsValidUtf8(key) || !IsValidUtf8(text)) __builtin_trap();
    if (text.find('\0') != std::string::npos) __builtin_trap();
    std::string signature;
    PrintfSignature(text, &signature);
  }
  PrintfSignature(bytes, nullptr);
  return 0;
}
