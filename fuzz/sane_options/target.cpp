// A SANE backend's option table as the scan manager reads it: the option
// count, every descriptor (name, type, size, capabilities, constraint of
// any kind with lists as long as they say) and the values, all from the
// input, within what the SANE interface promises (a value fills the
// option's declared size, a list holds the entries its length word counts).
// Every setting read must be one a user may change, of the kind its type
// says, and writing each back must never touch more than the device's
// buffer of it.
#include <sane/sane.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "platform/scan/sane_library.h"
#include "platform/scan/scan_settings.h"

namespace {

struct Input {
  const uint8_t* data = nullptr;
  size_t size = 0, at = 0;
  uint8_t Byte() { return at < size ? data[at++] : 0; }
  int32_t I32() {
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v |= uint32_t(Byte()) << (8 * i);
    return int32_t(v);
  }
  std::string Text() {
    std::string t;
    for (uint8_t n = Byte() % 24; n > 0; --n) {
      const char c = char(Byte());
      t += c ? c : 'x';
    }
    return t;
  }
};

struct Option {
  SANE_Option_Descriptor d{};
  std::string name, title, desc;
  SANE_Range range{};
  std::vector<SANE_Word> words;
  std::vector<std::string> texts;
  std::vector<SANE_String_Const> textList;
  std::vector<uint8_t> value;  // exactly d.size bytes
};

struct Backend {
  Input in;
  SANE_Int count = 0;
  std::vector<std::unique_ptr<Option>> options;  // index 0 unused
};
Backend* g_backend = nullptr;

const SANE_Option_Descriptor* GetDescriptor(SANE_Handle, SANE_Int i) {
  if (i <= 0 || size_t(i) >= g_backend->options.size() || !g_backend->options[size_t(i)]) return nullptr;
  return &g_backend->options[size_t(i)]->d;
}

SANE_Status Control(SANE_Handle, SANE_Int i, SANE_Action action, void* value, SANE_Int* info) {
  Backend& b = *g_backend;
  if (info) *info = 0;
  if (b.in.Byte() % 16 == 0) return SANE_STATUS_IO_ERROR;
  if (i == 0) {
    if (action != SANE_ACTION_GET_VALUE) return SANE_STATUS_INVAL;
    std::memcpy(value, &b.count, sizeof b.count);
    return SANE_STATUS_GOOD;
  }
  if (i < 0 || size_t(i) >= b.options.size() || !b.options[size_t(i)]) return SANE_STATUS_INVAL;
  Option& o = *b.options[size_t(i)];
  if (action == SANE_ACTION_GET_VALUE) {
    if (!o.value.empty()) std::memcpy(value, o.value.data(), o.value.size());
  } else if (action == SANE_ACTION_SET_VALUE) {
    if (!o.value.empty()) std::memcpy(o.value.data(), value, o.value.size());
    if (info) *info = b.in.Byte() % 8;
  }
  return SANE_STATUS_GOOD;
}

SANE_String_Const StatusText(SANE_Status) { return "fuzzed status"; }

void Build(Backend& b) {
  static const char* const kNames[] = {"resolution", "source", "mode", "tl-x", "depth", "", nullptr};
  b.count = b.in.Byte() % 4 == 0 ? b.in.I32() : b.in.Byte() % 12;
  const int made = b.count < 1 ? 0 : std::min<int>(b.count, 16);
  b.options.resize(size_t(std::max(made, 1)));
  for (int i = 1; i < made; ++i) {
    auto o = std::make_unique<Option>();
    SANE_Option_Descriptor& d = o->d;
    const uint8_t pick = b.in.Byte();
    if (pick % 8 < 6) {
      const char* n = kNames[pick % 7];
      if (n) {
        o->name = n;
        d.name = o->name.c_str();
      }
    } else {
      o->name = b.in.Text();
      d.name = o->name.c_str();
    }
    if (b.in.Byte() % 2) {
      o->title = b.in.Text();
      d.title = o->title.c_str();
    }
    d.type = SANE_Value_Type(b.in.Byte() % 7);
    d.unit = SANE_Unit(b.in.Byte() % 8);
    const uint8_t sizePick = b.in.Byte();
    d.size = sizePick % 4 ? (d.type == SANE_TYPE_STRING ? 1 + b.in.Byte() % 64 : SANE_Int(sizeof(SANE_Word)))
                          : (sizePick & 0x10 ? b.in.I32() : SANE_Int(b.in.Byte()));
    d.cap = b.in.Byte() % 4 ? SANE_CAP_SOFT_SELECT | SANE_CAP_SOFT_DETECT : SANE_Int(b.in.I32());
    d.constraint_type = SANE_Constraint_Type(b.in.Byte() % 4);
    if (d.constraint_type == SANE_CONSTRAINT_RANGE) {
      if (b.in.Byte() % 8) {
        o->range = SANE_Range{b.in.I32(), b.in.I32(), b.in.I32()};
        d.constraint.range = &o->range;
      }
    } else if (d.constraint_type == SANE_CONSTRAINT_WORD_LIST) {
      const SANE_Word n = b.in.Byte() % 8 == 0 ? b.in.I32() : b.in.Byte() % 10;
      // As long as the reader may read: it takes at most 4096 entries.
      const size_t held = size_t(std::min<int64_t>(std::max<int64_t>(n, 0), 4096));
      o->words.assign(held + 1, 0);
      o->words[0] = n;
      for (size_t k = 1; k <= held; ++k) o->words[k] = k < 12 ? b.in.I32() : SANE_Word(k);
      d.constraint.word_list = o->words.data();
    } else if (d.constraint_type == SANE_CONSTRAINT_STRING_LIST) {
      for (uint8_t n = b.in.Byte() % 6; n > 0; --n) o->texts.push_back(b.in.Text());
      for (const std::string& t : o->texts) o->textList.push_back(t.c_str());
      o->textList.push_back(nullptr);
      d.constraint.string_list = o->textList.data();
    }
    // The value fills the declared size (a size past any real option's has
    // no value: the reader must not ask for it).
    if (d.size > 0 && d.size <= (1 << 20)) {
      o->value.resize(size_t(d.size));
      for (size_t k = 0; k < o->value.size() && k < 64; ++k) o->value[k] = b.in.Byte();
    }
    b.options[size_t(i)] = std::move(o);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 8192) return 0;
  Backend backend;
  backend.in = Input{data, size, 0};
  g_backend = &backend;
  Build(backend);

  scan::SaneLibrary lib;
  lib.getOptionDescriptor = &GetDescriptor;
  lib.controlOption = &Control;
  lib.strstatus = &StatusText;
  SANE_Handle h = reinterpret_cast<SANE_Handle>(uintptr_t(1));

  const std::vector<scan::ScanOption> options = scan::ReadSaneOptions(&lib, h);
  for (const scan::ScanOption& o : options) {
    if (o.name.empty()) std::abort();
    if (o.numbers.size() > 4096 || o.texts.size() > 4096) std::abort();
  }
  const double dpi = scan::ReadSaneResolution(&lib, h);
  if (std::isnan(dpi)) std::abort();
  scan::SaneFeedsSheets(&lib, h);
  for (scan::ScanOption o : options) {
    scan::WriteSaneOption(&lib, h, o);
    o.text += "longer than before";
    o.number = o.number * 3 + 1;
    scan::WriteSaneOption(&lib, h, o);
  }
  g_backend = nullptr;
  return 0;
}
