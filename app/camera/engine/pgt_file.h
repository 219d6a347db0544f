#pragma once
// Parameter-group files (.pgt) and the working list the group manager edits:
// one list image of the camera SDK per file, read with the image's checks
// and written through a temporary file. Only the group names are looked at
// here; every other byte of a group travels unchanged. No wx here.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "sdk/core/params/pgt_image.h"

// Result codes of the group operations (the camera's and the files').
enum : int {
  kPgtGeneric = -1,     // no pipeline, out of memory, registry failure, bad index
  kPgtNullName = -2,    // the camera refuses an empty name
  kPgtSameName = -3,    // the camera holds a group of that name
  kPgtOpenFile = -4,    // the file cannot be opened, created or written
  // -5 kPgtMalformed and -6 kPgtOtherProduct come from the image reader.
};

// The largest file taken as a group file: far above any real list, so a
// wrong file picked by mistake is refused before it is read into memory.
inline constexpr uint64_t kPgtMaxFileBytes = kPgtOverhead + 400ull * 16384;

// The message key of a negative result.
const char* PgtErrorKey(int code);

// 0 after `list` became the file's groups; -4 when the file cannot be
// opened, -5 when it is empty, larger than kPgtMaxFileBytes, cannot be read
// whole or is no list image; -6 for another product. `product` is compared
// over at most kPgtProductUnits units. The list is unchanged on failure.
int ReadPgtFile(const std::string& path, const char16_t* product, std::vector<ParameterGroupRecord>& list);

// 0 after the file holds the list's image in the current version; -1 when
// the image cannot be built, -4 when the file cannot be written (an older
// file of that name is then left as it was).
int WritePgtFile(const std::string& path, const char16_t product[kPgtProductUnits],
                 const std::vector<ParameterGroupRecord>& list);

// A group name as typed: blanks at both ends removed, then cut to 127 units
// without leaving half of a surrogate pair at the end.
std::u16string CleanGroupName(std::u16string_view typed);
// The name field of a record up to its terminator (at most 127 units).
std::u16string GroupName(const ParameterGroupRecord& record);
// Writes `name` (cut as CleanGroupName cuts) with its terminator and zeroes
// the rest of the field.
void SetGroupName(ParameterGroupRecord& record, std::u16string_view name);

// The manager's moves on its working list. Each returns the row to select
// afterwards, or -1 when nothing changed (first row up, last row down,
// index outside the list).
int MoveGroupUp(std::vector<ParameterGroupRecord>& list, int index);
int MoveGroupDown(std::vector<ParameterGroupRecord>& list, int index);
bool RemoveGroup(std::vector<ParameterGroupRecord>& list, int index);
