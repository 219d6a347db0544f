#pragma once
// Numbers typed into the measurement dialogs: read with a full stop as the
// decimal point whatever the locale, and formatted without a fixed buffer.
#include <string>
#include <string_view>

// The text without white space at either end.
std::string_view TrimSpaces(std::string_view text);

// Reads the whole of `text` (already trimmed) as a decimal number: optional
// sign, digits with an optional full stop, optional exponent. An empty text
// reads as 0. False when anything is left after the number or no number
// starts the text; `value` is then untouched. A number past the range of a
// double reads as an infinity (or 0 for a vanishing one).
bool ReadWholeNumber(std::string_view text, double* value);

// printf("%.*f") into a string that grows to whatever the value needs.
std::string FormatFixed(double value, int decimals);
