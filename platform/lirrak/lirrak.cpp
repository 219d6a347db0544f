/*
 * Looks up user-visible texts by key in a translation table and a built-in English one, and
 * rewrites dialogs and menus in place with what it finds. lirrak_init picks the language, loads
 * its file and swaps the table in; the lookup functions, and through Translation the dialog and
 * menu walkers, then read it. The shared data sits in one State behind a reader-writer lock.
 * Lookups give out raw pointers, so tables and interned strings are kept for good. Until
 * lirrak_init has run, lookups find English texts only.
 */
#include "platform/lirrak/lirrak.h"

#include <wx/bookctrl.h>
#include <wx/control.h>
#include <wx/menu.h>
#include <wx/radiobox.h>
#include <wx/sizer.h>
#include <wx/textctrl.h>
#include <wx/toplevel.h>
#include <wx/window.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <unordered_set>

#include "platform/lirrak/string_table.h"

// The application's English string table, built in (english_table.cpp is
// generated from app/resources/strings/*.txt).
extern const char kLirrakEnglishTable[];
extern const size_t kLirrakEnglishTableSize;

namespace fs = std::filesystem;

namespace {

struct KnownLanguage {
  const char* code;
  const char* name;
  const char* nativeName;
};

const KnownLanguage kKnownLanguages[] = {
    {"en", "English", "English"},
    {"de", "German", "Deutsch"},
    {"fr", "French", "Fran\u00e7ais"},
    {"es", "Spanish", "Espa\u00f1ol"},
    {"it", "Italian", "Italiano"},
    {"pt", "Portuguese", "Portugu\u00eas"},
    {"nl", "Dutch", "Nederlands"},
    {"pl", "Polish", "Polski"},
    {"cs", "Czech", "\u010ce\u0161tina"},
    {"tr", "Turkish", "T\u00fcrk\u00e7e"},
    {"ru", "Russian", "\u0420\u0443\u0441\u0441\u043a\u0438\u0439"},
    {"ja", "Japanese", "\u65e5\u672c\u8a9e"},
    {"ko", "Korean", "\ud55c\uad6d\uc5b4"},
    {"zh-CN", "Chinese (Simplified)", "\u7b80\u4f53\u4e2d\u6587"},
    {"zh-TW", "Chinese (Traditional)", "\u7e41\u9ad4\u4e2d\u6587"},
};

constexpr const char* kFileExtension = ".lang";

// Readers take `lock` shared; lirrak_init and interning take it exclusively. `translation` points
// into `tables` and is null while English is in use, and `current` points into `interned`.
struct State {
  std::shared_mutex lock;
  StringTable english;
  // The translation in use; replaced tables are kept, so that texts handed
  // out earlier stay valid.
  const StringTable* translation = nullptr;
  std::vector<std::unique_ptr<StringTable>> tables;
  std::string folder;
  const std::string* current = nullptr;
  // Keys and codes handed back as texts; node-based, so pointers are stable.
  std::unordered_set<std::string> interned;
};

// Needs the exclusive lock, except while GetState is still building the state. A text already
// present gives the same string again, so repeated lookups of one unknown key take no more memory.
const std::string& InternLocked(State& s, const std::string& text) { return *s.interned.insert(text).first; }

State& GetState() {
  static State* state = [] {
    auto* s = new State;
    ParseStringTable(std::string_view(kLirrakEnglishTable, kLirrakEnglishTableSize), s->english);
    s->current = &InternLocked(*s, "en");
    return s;
  }();
  return *state;
}

bool ReadSmallFile(const fs::path& path, std::string& out) {
  std::error_code ec;
  if (!fs::is_regular_file(path, ec)) return false;
  // The size is checked before the buffer is allocated, and a read that comes up short counts as
  // failure, so no partly read table gets parsed.
  const auto size = fs::file_size(path, ec);
  if (ec || size > kMaxStringTableBytes) return false;
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  out.resize(static_cast<size_t>(size));
  in.read(out.data(), static_cast<std::streamsize>(size));
  return static_cast<size_t>(in.gcount()) == size;
}

fs::path LanguageFile(const std::string& folder, const std::string& code) {
  return fs::path(folder) / (code + kFileExtension);
}

bool HasLanguageFile(const std::string& folder, const std::string& code) {
  if (folder.empty() || !lirrak_valid_code(code.c_str())) return false;
  std::error_code ec;
  return fs::is_regular_file(LanguageFile(folder, code), ec);
}

bool IsEnglish(const std::string& code) { return code == "en" || code == "EN" || code == "En"; }

// "de_DE.UTF-8@euro" -> candidates "de-DE", "de_DE", "de".
std::vector<std::string> CandidatesFromEnvironment() {
  std::vector<std::string> out;
  const char* value = nullptr;
  // The first variable that is set and not empty decides alone: LC_ALL=C gives no candidates, and
  // thus English, even if LANG names German.
  for (const char* var : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* v = std::getenv(var);
    if (v && *v) {
      value = v;
      break;
    }
  }
  if (!value) return out;
  std::string locale(value);
  locale = locale.substr(0, locale.find_first_of(".@"));
  if (locale.empty() || locale == "C" || locale == "POSIX") return out;
  std::string dashed = locale;
  std::replace(dashed.begin(), dashed.end(), '_', '-');
  out.push_back(dashed);
  out.push_back(locale);
  out.push_back(locale.substr(0, locale.find('_')));
  return out;
}

const std::string* FindIn(const StringTable* table, const char* key) {
  if (!table) return nullptr;
  auto it = table->find(key);
  return it == table->end() ? nullptr : &it->second;
}

// A translation-only lookup for resource texts; empty translations count as
// none.
bool Translation(const std::string& key, wxString* out) {
  State& s = GetState();
  std::shared_lock<std::shared_mutex> guard(s.lock);
  const std::string* t = FindIn(s.translation, key.c_str());
  if (!t || t->empty()) return false;
  *out = wxString::FromUTF8(t->data(), t->size());
  return true;
}

// Recursion passes `name` on unchanged, so keys are flat: a check box "grid" inside a panel of
// IDD_CURVE is still "IDD_CURVE.grid". Two controls with the same window name in one dialog share
// a key.
int TranslateChildren(wxWindow* parent, const std::string& name) {
  int count = 0;
  for (wxWindow* child : parent->GetChildren()) {
    // A nested top-level window is a dialog of its own, translated by its
    // own resource name.
    if (child->IsTopLevel()) continue;
    const std::string key = name + "." + child->GetName().utf8_string();
    wxString text;
    // Radio boxes, book controls and text controls must be tested before wxControl, since they are
    // wxControls too; otherwise the general branch would call SetLabel on them.
    if (auto* radio = dynamic_cast<wxRadioBox*>(child)) {
      if (Translation(key, &text)) {
        radio->SetLabel(text);
        ++count;
      }
      for (unsigned i = 0; i < radio->GetCount(); ++i)
        if (Translation(key + "." + std::to_string(i), &text)) {
          radio->SetString(i, text);
          ++count;
        }
    } else if (auto* book = dynamic_cast<wxBookCtrlBase*>(child)) {
      for (size_t i = 0; i < book->GetPageCount(); ++i)
        if (Translation(key + "." + std::to_string(i), &text)) {
          book->SetPageText(i, text);
          ++count;
        }
    } else if (dynamic_cast<wxTextEntry*>(child)) {
      // An entry's label is its value: not a resource text.
    } else if (auto* control = dynamic_cast<wxControl*>(child)) {
      if (Translation(key, &text)) {
        control->SetLabel(text);
        // A control placed by hand keeps the size its old text had; a
        // longer text needs the room (GTK cannot lay a check box out in
        // less than its box and label). Sizers re-measure on Layout.
        if (!control->GetContainingSizer()) {
          wxSize size = control->GetSize();
          // IncTo only enlarges: 80x20 with a best size of 120x18 becomes 120x20.
          size.IncTo(control->GetBestSize());
          control->SetSize(size);
        }
        ++count;
      }
    }
    count += TranslateChildren(child, name);
  }
  return count;
}

}  // namespace

bool lirrak_valid_code(const char* code) {
  if (!code) return false;
  const size_t n = std::strlen(code);
  if (n == 0 || n > 16) return false;
  for (size_t i = 0; i < n; ++i) {
    const char c = code[i];
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
    if (!ok) return false;
  }
  return true;
}

// File reading and parsing happen before the exclusive lock is taken, so lookups on other threads
// wait only for the swap of pointers.
bool lirrak_init(const char* folder, const char* language) {
  State& s = GetState();
  const std::string dir = folder ? folder : "";
  std::string wanted = language ? language : "";

  std::vector<std::string> candidates;
  const bool automatic = wanted.empty() || wanted == "auto";
  if (automatic) {
    candidates = CandidatesFromEnvironment();
  } else {
    candidates.push_back(wanted);
  }

  std::unique_ptr<StringTable> table;
  std::string code = "en";
  bool found = automatic;  // falling back to English is what "auto" means
  for (const std::string& c : candidates) {
    if (!lirrak_valid_code(c.c_str())) continue;
    // An English candidate ends the search without a table: "en-US" from LANG=en_US.UTF-8 leaves
    // `code` at "en", and no file is looked for.
    if (IsEnglish(c) || c.rfind("en-", 0) == 0 || c.rfind("en_", 0) == 0) {
      found = true;
      break;
    }
    std::string bytes;
    if (dir.empty() || !ReadSmallFile(LanguageFile(dir, c), bytes)) continue;
    table = std::make_unique<StringTable>();
    ParseStringTable(bytes, *table);
    // The code of the file really loaded is kept: with LANG=de_DE.UTF-8 and only de.lang present,
    // the third candidate matches and lirrak_current gives "de".
    code = c;
    found = true;
    break;
  }

  std::unique_lock<std::shared_mutex> guard(s.lock);
  s.folder = dir;
  // Must come before the move below, which leaves `table` null. With no table loaded this sets
  // null, and lookups go to English.
  s.translation = table.get();
  if (table) s.tables.push_back(std::move(table));
  s.current = &InternLocked(s, code);
  return found;
}

const char* lirrak_string(const char* key) {
  if (!key) return "";
  State& s = GetState();
  {
    std::shared_lock<std::shared_mutex> guard(s.lock);
    if (const std::string* t = FindIn(s.translation, key)) return t->c_str();
    if (const std::string* e = FindIn(&s.english, key)) return e->c_str();
  }
  // The block above has released the shared lock, since a shared_mutex cannot be upgraded and
  // locking it twice on one thread can deadlock. Interning gives the key a lifetime independent of
  // the caller's buffer.
  std::unique_lock<std::shared_mutex> guard(s.lock);
  return InternLocked(s, key).c_str();
}

const char* lirrak_format(const char* key) {
  if (!key) return "";
  State& s = GetState();
  std::string wanted;
  {
    std::shared_lock<std::shared_mutex> guard(s.lock);
    const std::string* english = FindIn(&s.english, key);
    const std::string* translated = FindIn(s.translation, key);
    std::string sigT;
    // The signatures decide whether a translation may be used. If the English text is "%d frames"
    // and the translation holds "%s" instead, they differ and the English text is returned,
    // because a mismatched argument is undefined behaviour in printf.
    const bool translatedOk = translated && PrintfSignature(*translated, &sigT);
    if (english) {
      std::string sigE;
      if (translatedOk && PrintfSignature(*english, &sigE) && sigE == sigT) return translated->c_str();
      return english->c_str();
    }
    if (translatedOk && sigT.empty()) return translated->c_str();
    std::string sigK;
    // A key that asks for arguments, or whose format is not accepted, leaves `wanted` empty, and
    // the caller gets "".
    if (PrintfSignature(key, &sigK) && sigK.empty()) wanted = key;
  }
  std::unique_lock<std::shared_mutex> guard(s.lock);
  return InternLocked(s, wanted).c_str();
}

const char* lirrak_current() {
  State& s = GetState();
  std::shared_lock<std::shared_mutex> guard(s.lock);
  return s.current->c_str();
}

int lirrak_dialog(wxWindow* dialog, const char* name) {
  if (!dialog || !name || !*name) return 0;
  int count = 0;
  wxString text;
  if (dialog->IsTopLevel() && Translation(name, &text)) {
    static_cast<wxTopLevelWindow*>(dialog)->SetTitle(text);
    ++count;
  }
  count += TranslateChildren(dialog, name);
  // Texts of another length: let the dialog's sizers place them anew; a
  // window fitted to the English texts grows to hold longer ones.
  if (count > 0 && dialog->GetSizer()) {
    if (dialog->IsTopLevel()) {
      const wxSize need = dialog->GetSizer()->ComputeFittingWindowSize(dialog);
      wxSize min = dialog->GetMinSize();
      // A minimum counts only when both its width and height are set. It is raised per axis:
      // 300x200 with a need of 340x180 becomes 340x200.
      if (min.IsFullySpecified() && (need.x > min.x || need.y > min.y)) {
        min.IncTo(need);
        dialog->SetMinSize(min);
      }
      wxSize size = dialog->GetSize();
      if (need.x > size.x || need.y > size.y) {
        size.IncTo(need);
        dialog->SetSize(size);
      }
    }
    dialog->Layout();
  }
  return count;
}

// Keys come from the labels as they stand, so the menu must still carry its resource texts: one
// already translated is looked up by its translated label.
int lirrak_menu(wxMenu* menu) {
  if (!menu) return 0;
  int count = 0;
  for (wxMenuItem* item : menu->GetMenuItems()) {
    if (item->IsSeparator()) continue;
    const wxString label = item->GetItemLabel();
    const int tab = label.Find('\t');
    // "&Print...\tCtrl+P" is split into "&Print..." for the key and "\tCtrl+P"; the tab stays with
    // the accelerator, so appending it restores the label's form.
    const wxString text = tab == wxNOT_FOUND ? label : label.Left(tab);
    const wxString accel = tab == wxNOT_FOUND ? wxString() : label.Mid(tab);
    wxString translated;
    if (Translation("MENU:" + text.utf8_string(), &translated)) {
      item->SetItemLabel(translated + accel);
      ++count;
    }
    if (item->IsSubMenu()) count += lirrak_menu(item->GetSubMenu());
  }
  return count;
}

int lirrak_menu(wxMenuBar* menuBar) {
  if (!menuBar) return 0;
  int count = 0;
  for (size_t i = 0; i < menuBar->GetMenuCount(); ++i) {
    wxString translated;
    // GetMenuLabel keeps the mnemonic, which the key needs; GetMenuLabelText would strip it, and
    // no key with '&' would match.
    if (Translation("MENU:" + menuBar->GetMenuLabel(i).utf8_string(), &translated)) {
      menuBar->SetMenuLabel(i, translated);
      ++count;
    }
    count += lirrak_menu(menuBar->GetMenu(i));
  }
  return count;
}

std::vector<LirrakLanguage> lirrak_list() {
  std::string folder;
  {
    State& s = GetState();
    std::shared_lock<std::shared_mutex> guard(s.lock);
    // Copied so that the file checks and the directory scan run without the lock.
    folder = s.folder;
  }
  std::vector<LirrakLanguage> out;
  std::unordered_set<std::string> known;
  for (const KnownLanguage& k : kKnownLanguages) {
    known.insert(k.code);
    out.push_back({k.code, k.name, k.nativeName, IsEnglish(k.code) || HasLanguageFile(folder, k.code)});
  }
  // Other translation files: named by their own lirrak.name / lirrak.native.
  std::vector<LirrakLanguage> extra;
  std::error_code ec;
  if (!folder.empty()) {
    // A missing or unreadable folder sets `ec` and ends the scan; the languages of the built-in
    // list are still returned.
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
      const fs::path& p = it->path();
      if (p.extension() != kFileExtension) continue;
      const std::string code = p.stem().string();
      if (!lirrak_valid_code(code.c_str()) || known.count(code) || !HasLanguageFile(folder, code)) continue;
      std::string bytes;
      StringTable table;
      if (ReadSmallFile(p, bytes)) ParseStringTable(bytes, table);
      LirrakLanguage lang{code, code, "", true};
      if (auto n = table.find("lirrak.name"); n != table.end() && !n->second.empty()) lang.name = n->second;
      if (auto n = table.find("lirrak.native"); n != table.end()) lang.nativeName = n->second;
      extra.push_back(std::move(lang));
    }
  }
  // Directory order is unspecified; sorting by code gives the extra languages a stable order from
  // call to call.
  std::sort(extra.begin(), extra.end(), [](const auto& a, const auto& b) { return a.code < b.code; });
  out.insert(out.end(), extra.begin(), extra.end());
  return out;
}
