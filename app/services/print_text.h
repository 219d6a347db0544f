#pragma once
// The header and footer lines of a printed picture, from their templates:
// "&p" the page, "&P" the page count, "&f" the file name, and date-and-time
// codes ("%Y-%m-%d", "%%" for a percent sign) of the print time. No wx here.
#include <ctime>
#include <string>

inline constexpr size_t kPrintHeaderMax = 127;

// The first "&p", "&P" and "&f" are replaced (the file name is the part of
// `path` after its last '/', empty for an untitled picture), the date codes
// are filled from `printTime` in local time, and the line is cut to 127
// bytes at a character boundary. The file name goes in after the date codes
// are filled, so a name such as "img%d.png" prints as it is.
std::string FormatPrintHeaderText(const std::string& pattern, std::time_t printTime, const std::string& path, int page,
                                  int pageCount);
