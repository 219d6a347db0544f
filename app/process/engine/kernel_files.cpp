/*
 * Turns the morphological and convolution kernel lists into bytes and back, and moves those bytes
 * to and from disk. Loading runs from ReadKernelFile through DecodeKernelFile to DecodeRecord,
 * which pulls one field after another from a Reader; saving runs through EncodeKernelFile and
 * WriteKernelFile. No field carries a tag, so encoder and decoder must keep exactly the same order
 * and widths. Decoding appends to the caller's list as it goes, which is why kernels ahead of a
 * damaged record survive. Built-in kernels stand in for a file that cannot be opened.
 */
#include "app/process/engine/kernel_files.h"

#include <cstring>
#include <fstream>
#include <iterator>
#include <system_error>

#include "platform/paths/paths.h"
#include "platform/win/utf16.h"

namespace fs = std::filesystem;

namespace {

// A usable kernel count is not negative, so the first integer alone tells the two file forms
// apart.
constexpr int32_t kUnicodeMarker = -1;
// Six integers, the name length: a record without cells and name.
constexpr size_t kMinRecordSize = 28;

// These strings go unchanged to FindBuiltinKernel, and their order here is the order of the
// default list.
const char16_t* const kDefaultMorphology[] = {u"Circle 5x5", u"Circle 7x7", u"Colomn 1x3",
                                              u"Cross 3x3",  u"Ring 3x3",   u"Ring 5x5",
                                              u"Ring 7x7",   u"Row 3x1",    u"Square 2x2"};
const char16_t* const kDefaultConvolution[] = {
    u"higauss 5x5",  u"higauss 7x7",  u"higauss 9x9",  u"hipass 3x3",   u"hipass 5x5",  u"hipass 7x7",
    u"horzedge 3x3", u"horzedge 5x5", u"horzedge 7x7", u"laplace 3x3",  u"laplace 5x5", u"laplace 7x7",
    u"sculpt ",      u"tophat 3x3",   u"tophat 5x5",   u"tophat 7x7",   u"unsharp 3x3", u"unsharp 5x5",
    u"unsharp 7x7",  u"vertedge 3x3", u"vertedge 5x5", u"vertedge 7x7", u"well 3x3",    u"well 5x5",
    u"well 7x7"};

// A forward cursor over bytes it does not own. pos_ never passes size_, so Remaining cannot wrap,
// and a failed read leaves the position where it was.
class Reader {
 public:
  Reader(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  size_t Remaining() const { return size_ - pos_; }
  // Builds the value byte by byte, so neither host byte order nor alignment matters. The bytes are
  // widened to unsigned first, since shifting a high byte by 24 in a signed int could overflow.
  bool Int(int32_t* v) {
    if (Remaining() < 4) return false;
    *v = int32_t(uint32_t(data_[pos_]) | uint32_t(data_[pos_ + 1]) << 8 | uint32_t(data_[pos_ + 2]) << 16 |
                 uint32_t(data_[pos_ + 3]) << 24);
    pos_ += 4;
    return true;
  }
  // The result points into the caller's buffer and lives only as long as that does.
  const uint8_t* Take(size_t n) {
    if (Remaining() < n) return nullptr;
    const uint8_t* p = data_ + pos_;
    pos_ += n;
    return p;
  }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t pos_ = 0;
};

// Least significant byte first, the mirror of Reader::Int: 258 becomes 2, 1, 0, 0 and -1 becomes
// four bytes of 255.
void PutInt(std::vector<uint8_t>* out, int32_t v) {
  const uint32_t u = uint32_t(v);
  out->push_back(uint8_t(u));
  out->push_back(uint8_t(u >> 8));
  out->push_back(uint8_t(u >> 16));
  out->push_back(uint8_t(u >> 24));
}

// Counts UTF-16 units, not characters, so a surrogate pair counts as two; a null name counts as
// empty.
size_t NameUnits(const FilterKernel& k) { return k.name ? std::char_traits<char16_t>::length(k.name) : 0; }

// Names of the older form are 8-bit text: taken as UTF-8 when they are
// well-formed UTF-8, otherwise as Windows-1252, the code page such files
// were written in.
bool IsWellFormedUtf8(const uint8_t* b, size_t n) {
  for (size_t i = 0; i < n;) {
    const uint8_t c = b[i];
    size_t extra;
    uint32_t cp;
    if (c < 0x80) extra = 0, cp = c;
    else if (c >= 0xC2 && c <= 0xDF) extra = 1, cp = c & 0x1Fu;
    else if ((c & 0xF0) == 0xE0) extra = 2, cp = c & 0x0Fu;
    else if (c >= 0xF0 && c <= 0xF4) extra = 3, cp = c & 0x07u;
    else return false;
    // The lead byte and its continuation bytes must all fit: with two bytes left, a lead that
    // needs two more is refused before anything past the end is read.
    if (n - i <= extra) return false;
    for (size_t k = 1; k <= extra; ++k) {
      if ((b[i + k] & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (b[i + k] & 0x3Fu);
    }
    // Refuses three-byte forms of values that fit in two bytes, and surrogates, which UTF-8 may
    // not carry.
    if (extra == 2 && (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF))) return false;
    if (extra == 3 && (cp < 0x10000 || cp > 0x10FFFF)) return false;
    i += extra + 1;
  }
  return true;
}

std::u16string DecodeNarrowName(const uint8_t* bytes, size_t n) {
  if (IsWellFormedUtf8(bytes, n)) return WideFromUtf8(std::string_view(reinterpret_cast<const char*>(bytes), n));
  static const char16_t k1252[32] = {0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                     0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
                                     0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                     0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};
  std::u16string out;
  for (size_t k = 0; k < n; ++k) {
    const uint8_t b = bytes[k];
    // Windows-1252 equals Latin-1 outside 0x80..0x9F, so only that range needs the table. A lone
    // byte 0xE9 fails the UTF-8 test and becomes U+00E9, while 0x80 becomes U+20AC.
    out.push_back(b >= 0x80 && b < 0xA0 ? k1252[b - 0x80] : char16_t(b));
  }
  return out;
}

// One record; false with a reason when it is damaged.
bool DecodeRecord(Reader& in, bool unicode, FilterKernelPtr* out, std::string* why) {
  // The fields are read in file order, and *out is assigned only once the whole record has been
  // accepted.
  int32_t width, height, xOffset, yOffset, count, boost;
  if (!in.Int(&width) || !in.Int(&height) || !in.Int(&xOffset) || !in.Int(&yOffset) || !in.Int(&count) ||
      !in.Int(&boost)) {
    *why = "the file ends inside a kernel's header";
    return false;
  }
  // Checked first because later steps rely on it: with both sides at most 9, width * height cannot
  // overflow and is at most 81.
  if (width < 1 || width > kMaxKernelGrid || height < 1 || height > kMaxKernelGrid) {
    *why = "a kernel's grid is not 1 to 9 columns and rows";
    return false;
  }
  if (xOffset < 0 || xOffset >= width || yOffset < 0 || yOffset >= height) {
    *why = "a kernel's anchor lies outside its grid";
    return false;
  }
  // The sign test must precede the cast to size_t. Each cell takes 12 bytes, 8 for its offsets and
  // 4 for its weight, so the count is bounded by the data before memory is allocated.
  if (count < 0 || count > width * height || size_t(count) * 12 > in.Remaining()) {
    *why = "a kernel's cell count is impossible";
    return false;
  }
  std::vector<POINT> cells;
  cells.resize(size_t(count));
  for (auto& c : cells) {
    int32_t dx = 0, dy = 0;
    in.Int(&dx);  // the count check above keeps both inside the data
    in.Int(&dy);
    // Offsets are relative to the anchor, with dy growing against the row number. A 5x5 grid
    // anchored at 1, 1 allows dx from -1 to 3 and dy from -3 to 1.
    if (dx < -xOffset || dx > width - 1 - xOffset || dy > yOffset || dy < yOffset - (height - 1)) {
      *why = "a kernel's cell lies outside its grid";
      return false;
    }
    c = POINT{dx, dy};
  }
  int32_t length;
  if (!in.Int(&length) || length < 0) {
    *why = "a kernel's name length is impossible";
    return false;
  }
  // Widened before doubling, so that a huge length does not overflow int32; Take then refuses what
  // the data cannot hold.
  const size_t nameBytes = unicode ? size_t(length) * 2 : size_t(length);
  const uint8_t* nameData = in.Take(nameBytes);
  if (!nameData) {
    *why = "the file ends inside a kernel's name";
    return false;
  }
  std::u16string name;
  if (unicode) {
    name.resize(size_t(length));
    for (size_t k = 0; k < name.size(); ++k) name[k] = char16_t(nameData[2 * k] | nameData[2 * k + 1] << 8);
  } else {
    name = DecodeNarrowName(nameData, nameBytes);
  }
  // The record keeps the name up to its first NUL, as a terminated text does.
  name.resize(std::char_traits<char16_t>::length(name.c_str()));
  // The count check did not set the name's bytes apart, so a long name can still leave too few for
  // the weights, and each read is tested.
  std::vector<int32_t> weights(size_t(count), 0);
  for (auto& w : weights) {
    if (!in.Int(&w)) {
      *why = "the file ends inside a kernel's weights";
      return false;
    }
  }
  // The kernel is created with its cell count, and its cells and weights are copied in below. The
  // smart pointer owns it from here on.
  FilterKernelPtr k(CreateFilterKernel(width, height, xOffset, yOffset, count, boost, name));
  if (!k) {
    *why = "out of memory";
    return false;
  }
  // An empty vector may hand out a null pointer, which memcpy must not be given even for zero
  // bytes.
  if (count) {
    std::memcpy(k->cells, cells.data(), cells.size() * sizeof(POINT));
    std::memcpy(k->values, weights.data(), weights.size() * sizeof(int32_t));
  }
  *out = std::move(k);
  return true;
}

// Clones the built-in kernels, so the list owns what it holds; a name that yields no clone is
// skipped.
void AppendDefaults(FilterKernelList* list, const char16_t* const* names, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    FilterKernelPtr k(CloneFilterKernel(FindBuiltinKernel(names[i])));
    if (k) list->push_back(std::move(k));
  }
}

void Note(std::vector<std::string>* errors, std::string text) {
  if (errors) errors->push_back(std::move(text));
}

}  // namespace

fs::path KernelFolder(const std::string& company, const std::string& application) {
  fs::path dir = paths::UserDataDir(company, application, true);
  std::error_code ec;
  // The error_code overload reports failure as false instead of throwing. If the executable's
  // folder is unknown too, the first choice is returned although it may not exist.
  if (fs::is_directory(dir, ec)) return dir;
  if (auto exe = paths::ExecutableDir()) return *exe;
  return dir;
}

// Must agree with what EncodeKernelFile writes per kernel: 9 cells and a 10-unit name take 28 +
// 108 + 20 = 156 bytes. The marker and count at the head of a file are not included.
size_t KernelRecordSize(const FilterKernel& k) {
  const size_t n = k.count > 0 ? size_t(k.count) : 0;
  return kMinRecordSize + 12 * n + 2 * NameUnits(k);
}

std::vector<uint8_t> EncodeKernelFile(const FilterKernelList& kernels) {
  std::vector<uint8_t> out;
  PutInt(&out, kUnicodeMarker);
  PutInt(&out, int32_t(kernels.size()));
  for (const auto& k : kernels) {
    // A negative count is written as 0, and the same n drives both loops below, so the stored
    // count matches the cells and weights that follow.
    const int32_t n = k->count > 0 ? k->count : 0;
    PutInt(&out, k->width);
    PutInt(&out, k->height);
    PutInt(&out, k->xOffset);
    PutInt(&out, k->yOffset);
    PutInt(&out, n);
    PutInt(&out, k->boost);
    for (int32_t i = 0; i < n; ++i) {
      PutInt(&out, k->cells[i].x);
      PutInt(&out, k->cells[i].y);
    }
    const size_t units = NameUnits(*k);
    // The length is in units, not bytes; DecodeRecord doubles it for the marked form.
    PutInt(&out, int32_t(units));
    for (size_t i = 0; i < units; ++i) {
      out.push_back(uint8_t(k->name[i]));
      out.push_back(uint8_t(k->name[i] >> 8));
    }
    // Weights follow the name rather than sitting beside their cells, and the decoder depends on
    // that place.
    for (int32_t i = 0; i < n; ++i) PutInt(&out, k->values[i]);
  }
  return out;
}

bool DecodeKernelFile(const uint8_t* data, size_t size, FilterKernelList* out, std::string* error) {
  // Null data is treated as empty, whatever size says, and so ends as too short.
  Reader in(data, data ? size : 0);
  int32_t first;
  if (!in.Int(&first)) {
    if (error) *error = "the file is too short";
    return false;
  }
  // Without the marker, the integer just read is itself the kernel count, so no second one is
  // taken.
  const bool unicode = first == kUnicodeMarker;
  int32_t count = first;
  if (unicode && !in.Int(&count)) {
    if (error) *error = "the file ends before the kernel count";
    return false;
  }
  if (count < 0) return true;
  // The count comes from the file, so the reservation is capped by what the remaining bytes could
  // hold. A marked file of 64 bytes has 56 left here and reserves at most 2 more places, even if
  // it claims a billion kernels.
  out->reserve(out->size() + std::min(size_t(count), in.Remaining() / kMinRecordSize));
  for (int32_t i = 0; i < count; ++i) {
    FilterKernelPtr k;
    std::string why;
    if (!DecodeRecord(in, unicode, &k, &why)) {
      if (error) *error = "kernel " + std::to_string(i + 1) + " of " + std::to_string(count) + ": " + why;
      return false;
    }
    out->push_back(std::move(k));
  }
  // Bytes after the last counted record are ignored.
  return true;
}

KernelFileResult ReadKernelFile(const fs::path& path, FilterKernelList* out, std::string* error) {
  std::ifstream file(path, std::ios::binary);
  // Missing covers any file that cannot be opened, including one that exists; LoadKernelFiles
  // tells the two apart before it writes.
  if (!file) return KernelFileResult::Missing;
  // The extra parentheses keep this from being parsed as a function declaration. An empty file
  // gives an empty vector, which the decoder reports as damaged.
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  if (file.bad()) {
    if (error) *error = path.string() + ": the file cannot be read";
    return KernelFileResult::Damaged;
  }
  std::string why;
  if (!DecodeKernelFile(bytes.data(), bytes.size(), out, &why)) {
    if (error) *error = path.string() + ": " + why;
    return KernelFileResult::Damaged;
  }
  return KernelFileResult::Read;
}

bool WriteKernelFile(const fs::path& path, const FilterKernelList& kernels, std::string* error) {
  // The whole file is encoded in memory before the disk is touched.
  const std::vector<uint8_t> bytes = EncodeKernelFile(kernels);
  std::string why;
  if (!paths::AtomicWriteFile(path, bytes.data(), bytes.size(), &why)) {
    if (error) *error = path.string() + ": " + why;
    return false;
  }
  return true;
}

// Appends without clearing, so a second call on the same lists would double the defaults.
void LoadDefaultKernels(KernelLists* lists) {
  AppendDefaults(&lists->morphological, kDefaultMorphology, std::size(kDefaultMorphology));
  AppendDefaults(&lists->convolution, kDefaultConvolution, std::size(kDefaultConvolution));
}

bool LoadKernelFiles(KernelLists* lists, const fs::path& folder, bool firstOpen, std::vector<std::string>* errors) {
  KernelLists defaults;
  LoadDefaultKernels(&defaults);
  // Only a failed write clears this. A file that is already there, even damaged or unreadable,
  // needs no seeding and does not hold back completion.
  bool seeded = true;
  const auto load = [&](const char* fileName, FilterKernelList* list, FilterKernelList* fallback) {
    const fs::path path = folder / fileName;
    std::string error;
    switch (ReadKernelFile(path, list, &error)) {
      case KernelFileResult::Read: return;
      case KernelFileResult::Damaged:
        // The kernels before the damage stay; the file itself is left as it
        // is until the user saves the list.
        Note(errors, error);
        return;
      case KernelFileResult::Missing:
        // The defaults are local to this call, so their kernels are moved rather than cloned
        // again. The write below stores the caller's list, which equals the defaults only if it
        // came in empty.
        for (auto& k : *fallback) list->push_back(std::move(k));
        if (firstOpen) {
          std::error_code ec;
          if (fs::exists(path, ec)) return;  // there but unreadable: never written over
          if (!WriteKernelFile(path, *list, &error)) {
            Note(errors, error);
            seeded = false;
          }
        }
        return;
    }
  };
  load(kMorphologyKernelFile, &lists->morphological, &defaults.morphological);
  load(kConvolutionKernelFile, &lists->convolution, &defaults.convolution);
  // False whenever firstOpen is false, even if both files loaded well, so this is not a general
  // success result.
  return firstOpen && seeded;
}

bool SaveKernelFiles(const KernelLists& lists, const fs::path& folder, std::vector<std::string>* errors) {
  std::error_code ec;
  // The error is not examined here: if the folder cannot be made, the writes below fail and give
  // the messages.
  fs::create_directories(folder, ec);
  bool ok = true;
  for (const auto& [name, list] : {std::pair{kMorphologyKernelFile, &lists.morphological},
                                   std::pair{kConvolutionKernelFile, &lists.convolution}}) {
    std::string error;
    if (!WriteKernelFile(folder / name, *list, &error)) {
      Note(errors, error);
      ok = false;
    }
  }
  return ok;
}
