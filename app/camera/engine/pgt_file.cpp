#include "app/camera/engine/pgt_file.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <utility>

#include "platform/paths/paths.h"

namespace {

bool IsBlank(char16_t c) { return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n' || c == u'\v' || c == u'\f' || c == 0x3000; }
bool IsHighSurrogate(char16_t c) { return c >= 0xD800 && c <= 0xDBFF; }

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};

}  // namespace

const char* PgtErrorKey(int code) {
  switch (code) {
    case kPgtNullName: return "ids_pgt_msg_nullname";
    case kPgtSameName: return "ids_pgt_msg_samename";
    case kPgtOpenFile: return "ids_pgt_msg_openfile";
    case kPgtMalformed: return "ids_pgt_msg_fileformat";
    case kPgtOtherProduct: return "ids_pgt_msg_product";
    default: return "ids_pgt_msg_generic";
  }
}

int ReadPgtFile(const std::string& path, const char16_t* product, std::vector<ParameterGroupRecord>& list) {
  std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.c_str(), "rb"));
  if (!file) return kPgtOpenFile;
  struct stat st {};
  if (fstat(fileno(file.get()), &st) != 0 || !S_ISREG(st.st_mode)) return kPgtMalformed;
  // The size is bounded before anything is read: a wrong file chosen by
  // mistake must not be pulled into memory whole.
  if (st.st_size <= 0 || static_cast<uint64_t>(st.st_size) > kPgtMaxFileBytes) return kPgtMalformed;
  const auto size = static_cast<size_t>(st.st_size);
  std::vector<uint8_t> bytes(size);
  if (std::fread(bytes.data(), 1, size, file.get()) != size) return kPgtMalformed;
  // A file that grew while it was read is not the file whose size was taken.
  if (std::fgetc(file.get()) != EOF) return kPgtMalformed;
  // The expected product is compared over its first 32 units only.
  char16_t expected[kPgtProductUnits + 1] = {};
  if (product)
    for (size_t i = 0; i < kPgtProductUnits && product[i]; ++i) expected[i] = product[i];
  return ReadPgtImage(bytes.data(), size, expected, list);
}

int WritePgtFile(const std::string& path, const char16_t product[kPgtProductUnits],
                 const std::vector<ParameterGroupRecord>& list) {
  size_t size = 0;
  uint8_t* raw = BuildPgtImage(list, product, &size);
  if (!raw) return kPgtGeneric;
  std::unique_ptr<uint8_t, decltype(&std::free)> image(raw, &std::free);
  return paths::AtomicWriteFile(path, image.get(), size) ? 0 : kPgtOpenFile;
}

std::u16string CleanGroupName(std::u16string_view typed) {
  // A terminator inside the text ends the name there, as the field would.
  if (const size_t nul = typed.find(u'\0'); nul != std::u16string_view::npos) typed = typed.substr(0, nul);
  size_t begin = 0, end = typed.size();
  while (begin < end && IsBlank(typed[begin])) ++begin;
  while (end > begin && IsBlank(typed[end - 1])) --end;
  std::u16string name(typed.substr(begin, end - begin));
  const size_t limit = kPgtNameUnits - 1;
  if (name.size() > limit) {
    name.resize(limit);
    // A cut between the halves of a pair would leave a unit no text can
    // show; the whole character goes instead.
    if (IsHighSurrogate(name.back())) name.pop_back();
  }
  return name;
}

std::u16string GroupName(const ParameterGroupRecord& record) {
  size_t n = 0;
  while (n < kPgtNameUnits - 1 && record.name[n]) ++n;
  return std::u16string(record.name, n);
}

void SetGroupName(ParameterGroupRecord& record, std::u16string_view name) {
  std::u16string cut(name);
  if (cut.size() > kPgtNameUnits - 1) {
    cut.resize(kPgtNameUnits - 1);
    if (IsHighSurrogate(cut.back())) cut.pop_back();
  }
  std::memset(record.name, 0, sizeof record.name);
  std::memcpy(record.name, cut.data(), cut.size() * sizeof(char16_t));
}

int MoveGroupUp(std::vector<ParameterGroupRecord>& list, int index) {
  if (index <= 0 || static_cast<size_t>(index) >= list.size()) return -1;
  std::swap(list[static_cast<size_t>(index)], list[static_cast<size_t>(index) - 1]);
  return index - 1;
}

int MoveGroupDown(std::vector<ParameterGroupRecord>& list, int index) {
  if (index < 0 || static_cast<size_t>(index) + 1 >= list.size()) return -1;
  std::swap(list[static_cast<size_t>(index)], list[static_cast<size_t>(index) + 1]);
  return index + 1;
}

bool RemoveGroup(std::vector<ParameterGroupRecord>& list, int index) {
  if (index < 0 || static_cast<size_t>(index) >= list.size()) return false;
  list.erase(list.begin() + index);
  return true;
}
