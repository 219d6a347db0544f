#pragma once
// liblirrak: every user-visible text of the application by key.
//
// English texts come from the application's string table, built into the
// library; a translation is a file <folder>/<code>.lang in the format of
// string_table.h. Dialogs and menus keep their English texts in their
// resources and are translated in place by key:
//   dialog caption   "<resource name>"               e.g. "IDD_CURVE"
//   control label    "<resource name>.<window name>" e.g. "IDD_CURVE.grid"
//   radio-box item / notebook page i   "<resource name>.<window name>.<i>"
//   menu label       "MENU:<label>", the resource's label with its mnemonic
//                    and without the accelerator: "MENU:&Print..."
// A translation that is missing or empty leaves the resource's text alone.
//
// Texts are UTF-8. Returned pointers stay valid for the life of the process.
// The functions may be called from any thread; lirrak_dialog and lirrak_menu
// touch windows and belong to the UI thread.
#include <string>
#include <vector>

class wxWindow;
class wxMenu;
class wxMenuBar;

// Starts the library with the folder of the translation files and a
// language code ("auto" or empty: from LC_ALL, LC_MESSAGES or LANG, else
// English). English ("en") needs no file. A code is accepted only when it is
// 1 to 16 letters, digits, '-' or '_', so it cannot name a path outside the
// folder. Returns true when the language asked for is in use; false when the
// code was refused or its file is missing or unreadable: English is used
// then. May be called again to switch languages.
bool lirrak_init(const char* folder, const char* language);

// The text of `key`: the translation, else the English text, else the key
// itself. Never null. Use lirrak_format for a text that is used as a printf
// format.
const char* lirrak_string(const char* key);

// The text of `key` for use as a printf format: the translation only when it
// asks for the same arguments in the same order as the English text (and
// holds no %n or positional argument), else the English text. A key without
// English text gives the translation or the key only when they ask for no
// argument at all, else "". Never null.
const char* lirrak_format(const char* key);

// Translates the caption of `dialog` and the labels of its controls in place
// by the dialog's resource name. Returns the number of texts replaced.
int lirrak_dialog(wxWindow* dialog, const char* name);

// Translates every label of a menu (and its submenus) in place; the menu-bar
// form also translates the titles of its menus. Returns the number of texts
// replaced.
int lirrak_menu(wxMenu* menu);
int lirrak_menu(wxMenuBar* menuBar);

// The code of the language in use ("en" for English).
const char* lirrak_current();

struct LirrakLanguage {
  std::string code;        // "de", "zh-CN"
  std::string name;        // English name, "German"
  std::string nativeName;  // "Deutsch"; may be empty
  bool available = false;  // a translation file exists (always for English)
};

// The languages the library knows, English first, then those of its table,
// then any other translation file in the folder.
std::vector<LirrakLanguage> lirrak_list();

// True for a language code lirrak_init accepts as a file name.
bool lirrak_valid_code(const char* code);
