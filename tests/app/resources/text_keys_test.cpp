// Every text key the program can look up has an English text, so no screen
// ever shows a raw key such as "ids_framerate". The keys are read from the
// sources themselves: every string literal under app/ and platform/ that is
// a key, wherever it sits (a call of the translation layer, a table of
// tooltip keys, a menu or dialog resource). Keys the program builds at run
// time from a prefix are expanded from the lists the program builds them
// from. A new source folder is scanned without any change here.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "app/services/exml_config.h"
#include "platform/lirrak/string_table.h"
#include "support/test_env.h"

namespace fs = std::filesystem;

namespace {

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

struct Literal {
  std::string text;  // as written, escapes left alone
  std::string where;  // file:line
};

// The string literals of a C++ source, comments and character literals
// skipped; raw strings are taken whole. Adjacent literals stay separate.
std::vector<Literal> StringLiterals(const std::string& src, const std::string& file) {
  std::vector<Literal> out;
  int line = 1;
  size_t i = 0;
  const size_t n = src.size();
  auto count = [&](size_t from, size_t to) { line += static_cast<int>(std::count(src.begin() + from, src.begin() + to, '\n')); };
  while (i < n) {
    const char c = src[i];
    if (c == '\n') {
      ++line;
      ++i;
    } else if (c == '/' && i + 1 < n && src[i + 1] == '/') {
      while (i < n && src[i] != '\n') ++i;
    } else if (c == '/' && i + 1 < n && src[i + 1] == '*') {
      const size_t end = src.find("*/", i + 2);
      const size_t stop = end == std::string::npos ? n : end + 2;
      count(i, stop);
      i = stop;
    } else if (c == 'R' && i + 1 < n && src[i + 1] == '"' &&
               (i == 0 || !(std::isalnum(static_cast<unsigned char>(src[i - 1])) || src[i - 1] == '_') ||
                src[i - 1] == '8' || src[i - 1] == 'u' || src[i - 1] == 'U' || src[i - 1] == 'L')) {
      const size_t open = src.find('(', i + 2);
      if (open == std::string::npos) break;
      const std::string close = ")" + src.substr(i + 2, open - i - 2) + "\"";
      const size_t end = src.find(close, open + 1);
      const size_t stop = end == std::string::npos ? n : end + close.size();
      out.push_back({src.substr(open + 1, (end == std::string::npos ? n : end) - open - 1),
                     file + ":" + std::to_string(line)});
      count(i, stop);
      i = stop;
    } else if (c == '"' || c == '\'') {
      // A digit separator (1'000) is no character literal.
      if (c == '\'' && i > 0 && std::isxdigit(static_cast<unsigned char>(src[i - 1]))) {
        ++i;
        continue;
      }
      size_t j = i + 1;
      std::string text;
      while (j < n && src[j] != c && src[j] != '\n') {
        if (src[j] == '\\' && j + 1 < n) text += src[j++];
        text += src[j++];
      }
      if (c == '"') out.push_back({text, file + ":" + std::to_string(line)});
      i = j < n && src[j] == '\n' ? j : j + 1;
    } else {
      ++i;
    }
  }
  return out;
}

bool IsSourceFile(const fs::path& path) {
  static const std::set<std::string> kExtensions = {".cpp", ".cc", ".cxx", ".h", ".hpp", ".inc", ".ipp"};
  return kExtensions.count(path.extension().string()) != 0;
}

// Every string literal of the sources under the given folders of the tree.
std::vector<Literal> SourceLiterals(const std::vector<std::string>& folders, size_t* files) {
  std::vector<Literal> out;
  const fs::path root = cxtest::SourceDir();
  for (const std::string& folder : folders) {
    for (const fs::directory_entry& e : fs::recursive_directory_iterator(root / folder)) {
      if (!e.is_regular_file() || !IsSourceFile(e.path())) continue;
      ++*files;
      const std::vector<Literal> found =
          StringLiterals(ReadFile(e.path()), fs::relative(e.path(), root).generic_string());
      out.insert(out.end(), found.begin(), found.end());
    }
  }
  return out;
}

// The English tables as the library builds them in.
struct EnglishTables {
  StringTable table;
  std::vector<std::string> problems;  // skipped lines and keys given twice
};

EnglishTables ReadEnglishTables() {
  EnglishTables t;
  std::vector<fs::path> files;
  for (const fs::directory_entry& e : fs::directory_iterator(cxtest::SourceDir() / "app/resources/strings"))
    if (e.is_regular_file() && e.path().extension() == ".txt") files.push_back(e.path());
  std::sort(files.begin(), files.end());
  std::map<std::string, std::string> firstFile;
  for (const fs::path& file : files) {
    const std::string name = file.filename().string();
    StringTable own;
    std::vector<std::string> errors;
    ParseStringTable(ReadFile(file), own, &errors);
    for (const std::string& e : errors) t.problems.push_back(name + ": " + e);
    for (const auto& [key, text] : own) {
      auto [it, added] = firstFile.emplace(key, name);
      if (!added) t.problems.push_back(key + " is in " + it->second + " and in " + name);
      t.table.emplace(key, text);
    }
  }
  return t;
}

bool IsWholeKey(const std::string& s) { return std::regex_match(s, std::regex("ids_[a-z0-9_]*[a-z0-9]")); }

// Units of both editions' configuration files, as the program reads them.
std::vector<ExmlUnitSource> ConfiguredUnits() {
  std::vector<ExmlUnitSource> units;
  for (const char* edition : {"microscopy", "astronomy"}) {
    const fs::path file = cxtest::SourceDir() / "app/resources/config" / (std::string("corvalux-") + edition + ".xml");
    const ExmlReadResult r = ReadExmlConfigXml(ReadFile(file));
    EXPECT_TRUE(r.config.has_value()) << file << ": " << r.error;
    if (r.config) units.insert(units.end(), r.config->unitSources.begin(), r.config->unitSources.end());
  }
  return units;
}

// Keys the program builds at run time: the literal it builds them from and
// every key that can come of it. A key that may lack a text (the program
// falls back to something else then) is listed as optional.
struct BuiltKeys {
  std::vector<std::string> required;
  std::vector<std::string> optional;
};

std::map<std::string, BuiltKeys> RunTimeKeys() {
  std::map<std::string, BuiltKeys> m;
  // The measurement options: seven decimal choices, five unit-list columns.
  for (int i = 0; i <= 6; ++i) m["ids_layerdll_decimal%d"].required.push_back("ids_layerdll_decimal" + std::to_string(i));
  for (int c = 0; c < 5; ++c) m["ids_layerdll_unit%d"].required.push_back("ids_layerdll_unit" + std::to_string(c));
  // A configured unit's name; its symbol falls back to the abbreviation.
  for (const ExmlUnitSource& u : ConfiguredUnits()) {
    m["ids_"].required.push_back("ids_" + u.abbr);
    m["ids_abbr_"].optional.push_back("ids_abbr_" + u.abbr);
  }
  return m;
}

}  // namespace

TEST(TextKeysTest, EveryKeyTheSourcesNameHasAnEnglishText) {
  const EnglishTables english = ReadEnglishTables();
  for (const std::string& p : english.problems) ADD_FAILURE() << "English table: " << p;
  ASSERT_FALSE(english.table.empty());

  size_t files = 0;
  const std::vector<Literal> literals = SourceLiterals({"app", "platform"}, &files);
  const std::map<std::string, BuiltKeys> built = RunTimeKeys();

  std::set<std::string> wholeKeys;
  std::set<std::string> missing;
  for (const Literal& l : literals) {
    if (l.text.rfind("ids_", 0) != 0) continue;
    if (IsWholeKey(l.text)) {
      wholeKeys.insert(l.text);
      if (!english.table.count(l.text) && missing.insert(l.text).second)
        ADD_FAILURE() << l.where << ": " << l.text << " has no English text in app/resources/strings";
      continue;
    }
    // Anything else that starts like a key is the start or the pattern of a
    // key made at run time; its keys must be known here.
    auto it = built.find(l.text);
    if (it == built.end()) {
      ADD_FAILURE() << l.where << ": \"" << l.text
                    << "\" builds text keys at run time; list the keys it can give in RunTimeKeys()";
      continue;
    }
    EXPECT_FALSE(it->second.required.empty() && it->second.optional.empty()) << l.text << " gives no key";
    for (const std::string& key : it->second.required)
      if (!english.table.count(key) && missing.insert(key).second)
        ADD_FAILURE() << l.where << ": " << key << " (from \"" << l.text << "\") has no English text";
  }

  // The scan must have seen the program: both trees, and keys of every kind
  // of place a key is named in (a window's own text, a tooltip table, a
  // message of an engine).
  EXPECT_GT(files, 300u);
  for (const char* known : {"ids_corvalux_nodevice", "ids_toolbar_select", "ids_corvalux_savefilefail2"})
    EXPECT_TRUE(wholeKeys.count(known)) << known << " was not found by the scan";
}

// The literal scanner itself: keys in comments are no keys, raw strings and
// escapes are read whole, character literals and digit separators do not
// start a string.
TEST(TextKeysTest, TheScannerReadsLiteralsAsTheCompilerDoes) {
  const std::string src =
      "// \"ids_in_a_comment\"\n"
      "/* \"ids_in_a_block\"\n \"ids_still_in_it\" */\n"
      "const char q = '\"'; int big = 1'000'000;\n"
      "f(\"ids_one\", \"a \\\"quoted\\\" ids_two\");\n"
      "g(R\"x(ids_raw \"inside\")x\", \"ids_after_raw\");\n";
  std::vector<std::string> texts;
  int lastLine = 0;
  for (const Literal& l : StringLiterals(src, "f.cpp")) {
    texts.push_back(l.text);
    lastLine = std::stoi(l.where.substr(l.where.find(':') + 1));
  }
  EXPECT_EQ(texts, (std::vector<std::string>{"ids_one", "a \\\"quoted\\\" ids_two", "ids_raw \"inside\"", "ids_after_raw"}));
  EXPECT_EQ(lastLine, 6);
  EXPECT_TRUE(IsWholeKey("ids_layerdll_sheet7"));
  EXPECT_FALSE(IsWholeKey("ids_abbr_"));
  EXPECT_FALSE(IsWholeKey("ids_layerdll_unit%d"));
}
