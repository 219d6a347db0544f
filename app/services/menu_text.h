#pragma once
// Menu texts made of names that come from outside the program: file names,
// window titles, device names, and the names of units, magnifications,
// targets and dyes that users type. The toolkit refuses an item with an
// empty label (and text that is no valid UTF-8 converts to an empty one), a
// tab starts a label's accelerator part and '&' marks its mnemonic; these
// rules make any name safe to show. No wx here.
#include <cstddef>
#include <string>
#include <string_view>

// The text with every byte sequence that is no UTF-8 (a stray or cut-off
// byte, an overlong form, a surrogate) replaced by U+FFFD.
std::string ValidUtf8(std::string_view text);
// The number of characters (code points) of valid UTF-8 text.
size_t Utf8Length(std::string_view text);
// The first `count` characters of valid UTF-8 text: never half of one.
std::string Utf8Prefix(std::string_view text, size_t count);

// A name as a menu item shows it: valid UTF-8, every control character (tab,
// line breaks) a blank, '&' doubled. A name that would show nothing but
// blanks gives `fallback`, made safe the same way.
std::string MenuTextOfName(std::string_view name, std::string_view fallback);

// True when a menu label shows something: once the mnemonic marks are taken
// out of the part before any tab, a character other than a blank is left.
bool MenuLabelShowsText(std::string_view label);
