#pragma once
// Text tables of the translation layer: the application's English string
// table (app/resources/strings/*.txt, built into liblirrak) and one
// translation file per language (<folder>/<code>.lang) share one format:
//
//   # comment line
//   key<TAB>text
//
// UTF-8, one entry per line (LF or CRLF), an optional byte-order mark. The key
// is everything before the first TAB: 1 to 256 bytes, no control characters.
// The text uses C escapes: \\ \" \' \t \n \r, \xHH (two hex digits) and \uHHHH
// (a code point, written as UTF-8); no escape may produce a NUL. A line that
// breaks a rule is skipped and reported; the first entry of a key wins.
//
// Keys (see lirrak.h for who looks them up):
//   ids_<component>_<name>   message texts, looked up with lirrak_string / lirrak_format
//   <DIALOG>                 a dialog's caption, e.g. "IDD_CURVE"
//   <DIALOG>.<control>       a control's label, by the control's window name
//   <DIALOG>.<control>.<i>   item i of a radio box or page i of a notebook
//   MENU:<label>             a menu label as the resource has it, mnemonic
//                            included and accelerator left out
//   lirrak.name, lirrak.native   a translation file's language names
#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

using StringTable = std::unordered_map<std::string, std::string>;

// Largest table file read from disk; larger files are refused unread.
constexpr size_t kMaxStringTableBytes = size_t(8) << 20;
constexpr size_t kMaxStringKeyBytes = 256;

// Adds the entries of `data` to `table` (keys already present are kept).
// Returns the number of entries added; when `errors` is given, appends one
// "line N: reason" per skipped line.
size_t ParseStringTable(std::string_view data, StringTable& table, std::vector<std::string>* errors = nullptr);

// The printf argument list a text asks for when used as a format, one
// token per argument ("i" int, "li" long, "f" double, "s" text, "ls" wide
// text, "c" character, "p" pointer, ...), joined by commas. Returns false
// when the text is not a format that is safe to use: a malformed or unknown
// conversion, %n (writes through a pointer) or positional arguments (%1$s).
bool PrintfSignature(std::string_view text, std::string* signature);

// True for a UTF-8 sequence without overlongs, surrogates or values past
// U+10FFFF.
bool IsValidUtf8(std::string_view text);
