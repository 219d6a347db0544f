// The folders of app/ include one another in one direction only: the order
// in app/include_order.txt. Every #include of every source under app/ is
// held against it; what still breaks the order is listed in
// app/include_order_baseline.txt, which may only shrink.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "support/test_env.h"

namespace fs = std::filesystem;

namespace {

// The rules in parsed form: ParseTable fills it and CheckIncludeOrder judges by it. A folder's
// position in order is its rank, so reordering entries changes which includes pass.
// CheckIncludeOrder doesn't look at errors, so callers assert that it is empty first.
struct OrderTable {
  std::vector<std::string> order;    // bottom first
  std::vector<std::string> outside;  // folder prefixes ending in '/', or headers
  std::vector<std::string> nowx;     // "folder/" or "*/name/"
  std::vector<std::string> errors;   // lines the table could not read
};

// Reads one keyword and exactly one value per line. Text after '#' is cut off and blank lines are
// skipped, yet both still count towards the line number. A bad line is recorded and reading goes
// on, so one pass collects every error.
OrderTable ParseTable(const std::string& text) {
  OrderTable t;
  std::istringstream in(text);
  std::string line;
  for (int number = 1; std::getline(in, line); ++number) {
    if (auto hash = line.find('#'); hash != std::string::npos) line.erase(hash);
    std::istringstream words(line);
    std::string keyword, value, extra;
    if (!(words >> keyword)) continue;
    // A lone "order" fails on the first read; "outside a b" gets past it and is caught because a
    // third word can be read.
    if (!(words >> value) || (words >> extra)) {
      t.errors.push_back("line " + std::to_string(number) + ": expected '<keyword> <value>'");
      continue;
    }
    if (keyword == "order")
      t.order.push_back(value);
    else if (keyword == "outside")
      t.outside.push_back(value);
    else if (keyword == "nowx")
      t.nowx.push_back(value);
    else
      t.errors.push_back("line " + std::to_string(number) + ": unknown keyword '" + keyword + "'");
  }
  return t;
}

// "file included-header" pairs (the line number is left out, so an edit
// above an include does not move its entry).
std::multiset<std::pair<std::string, std::string>> ParseBaseline(const std::string& text) {
  // A multiset, because each entry pays for one include: a file that includes the same header
  // twice needs the pair listed twice.
  std::multiset<std::pair<std::string, std::string>> entries;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    if (auto hash = line.find('#'); hash != std::string::npos) line.erase(hash);
    std::istringstream words(line);
    std::string kind, file, header;
    // Lines with fewer than three words or another first word are skipped without an error, unlike
    // in ParseTable.
    if (words >> kind >> file >> header && kind == "include") entries.emplace(file, header);
  }
  return entries;
}

struct Finding {
  std::string file;  // relative to the root, '/' separated
  int line = 0;
  std::string header;
  std::string why;
  std::string Text() const { return file + ":" + std::to_string(line) + ": " + why; }
};

// The comparison is case-sensitive, and files with other extensions are never opened.
bool IsSource(const fs::path& p) {
  const std::string ext = p.extension().string();
  return ext == ".cpp" || ext == ".h" || ext == ".hpp" || ext == ".inc" || ext == ".c";
}

bool InNoWxFolder(const OrderTable& t, const std::string& underApp) {
  for (const std::string& p : t.nowx) {
    if (p.rfind("*/", 0) == 0) {
      if (("/" + underApp).find("/" + p.substr(2)) != std::string::npos) return true;
    } else if (underApp.rfind(p, 0) == 0) {
      return true;
    }
  }
  return false;
}

// Every include of every source under <root>/app that breaks the table,
// less what the baseline allows; entries of the baseline that no longer
// occur are reported as stale.
struct CheckResult {
  std::vector<Finding> findings;
  std::vector<std::string> stale;
};

// The baseline is taken by value because the check uses it up: matched entries are erased, and
// what is left at the end is stale.
CheckResult CheckIncludeOrder(const fs::path& root, const OrderTable& table,
                              std::multiset<std::pair<std::string, std::string>> baseline) {
  CheckResult result;
  std::map<std::string, size_t> rank;
  for (size_t i = 0; i < table.order.size(); ++i) rank[table.order[i]] = i;
  const fs::path app = root / "app";

  std::vector<fs::path> files;
  for (const auto& entry : fs::recursive_directory_iterator(app)) {
    // Only direct children of app/ need a place in the table; deeper folders are judged by the top
    // folder they lie in.
    if (entry.is_directory() && entry.path().parent_path() == app) {
      const std::string folder = entry.path().filename().string();
      if (!rank.count(folder))
        result.findings.push_back({"app/" + folder, 0, "", "folder missing from app/include_order.txt"});
    }
    if (entry.is_regular_file() && IsSource(entry.path())) files.push_back(entry.path());
  }
  // Directory iteration has no fixed order. Sorting makes the file findings come out in path
  // order, which the tests below index into.
  std::sort(files.begin(), files.end());

  // Group 1 is the opening quote or bracket, group 2 the path. Matching is done on the text of
  // single lines, so an include in an inactive #if branch counts as well.
  static const std::regex include(R"(^\s*#\s*include\s*([<"])([^">]+)[">])");
  for (const fs::path& path : files) {
    const std::string rel = fs::relative(path, root).generic_string();
    // Drops the four characters of "app/": "app/view/ui/a.cpp" becomes "view/ui/a.cpp", and its
    // folder is "view".
    const std::string underApp = rel.substr(4);
    const std::string folder = underApp.substr(0, underApp.find('/'));
    if (underApp.find('/') == std::string::npos) continue;  // files beside the table
    const bool noWx = InNoWxFolder(table, underApp);
    std::ifstream in(path);
    std::string line;
    for (int number = 1; std::getline(in, line); ++number) {
      std::smatch m;
      if (!std::regex_search(line, m, include)) continue;
      const std::string header = m[2];
      std::string why;
      // Tested before the bracket check below, so that both <wx/...> and "wx/..." are caught.
      // Other bracketed headers are then skipped as system headers.
      if (header.rfind("wx/", 0) == 0) {
        if (noWx) why = "includes <" + header + ">, but app/" + folder + " code there includes no wx";
      } else if (m[1] != "\"") {
        continue;
      } else if (header.rfind("app/", 0) == 0) {
        // For "app/view/ui/x.h" the next slash is at 8, so four characters from position 4 give
        // "view".
        const std::string target = header.substr(4, header.find('/', 4) - 4);
        if (!rank.count(target))
          why = "includes " + header + " from a folder missing from app/include_order.txt";
        else if (rank.count(folder) && rank[target] > rank[folder])
          why = "includes " + header + ", but " + target + " stands above " + folder +
                " in app/include_order.txt";
      } else if (header.find('/') != std::string::npos) {
        // An entry ending in '/' allows everything below it; any other entry must equal the header
        // exactly. A quoted name without a slash, such as "local.h", never gets here and passes.
        const bool allowed = std::any_of(table.outside.begin(), table.outside.end(), [&](const std::string& o) {
          return header == o || (o.back() == '/' && header.rfind(o, 0) == 0);
        });
        if (!allowed) why = "includes " + header + ", which app/include_order.txt allows no folder of app/";
      }
      if (why.empty()) continue;
      // Erasing by iterator removes a single entry, so a second identical include in the same file
      // is still reported.
      if (auto it = baseline.find({rel, header}); it != baseline.end()) {
        baseline.erase(it);
        continue;
      }
      result.findings.push_back({rel, number, header, why});
    }
  }
  for (const auto& [file, header] : baseline) result.stale.push_back("include " + file + " " + header);
  return result;
}

std::string Lines(const std::vector<Finding>& findings) {
  std::string out;
  for (const Finding& f : findings) out += f.Text() + "\n";
  return out;
}

// A scratch tree with its own table, for planted includes.
class IncludeOrderTree : public ::testing::Test {
 protected:
  // The planted files obey the table, so each test's findings come only from what it adds.
  // Included headers need not exist: only the text of the files is read, and
  // "app/camera/ui/panel.h" is never written here.
  void SetUp() override {
    root_ = cxtest::MakeScratchDir("include_order");
    table_ = ParseTable(
        "order services\norder controls\norder view\norder camera\norder shell\n"
        "outside platform/\noutside include/vexolar.h\n"
        "nowx services/\nnowx */engine/\n");
    ASSERT_TRUE(table_.errors.empty());
    Write("app/services/profile.h", "#pragma once\n#include <string>\n#include \"platform/win/win_types.h\"\n");
    Write("app/controls/theme.h", "#pragma once\n#include <wx/window.h>\n#include \"app/services/profile.h\"\n");
    Write("app/view/engine/zoom.h", "#pragma once\n#include \"app/services/profile.h\"\n");
    Write("app/view/ui/scope_view.cpp",
          "#include \"app/view/ui/scope_view.h\"\n#include \"app/controls/theme.h\"\n#include \"include/vexolar.h\"\n");
    Write("app/camera/ui/panel.cpp", "#include \"app/view/ui/scope_view.h\"\n");
    Write("app/shell/ui/main_frame.cpp", "#include \"app/camera/ui/panel.h\"\n#include \"app/view/ui/scope_view.h\"\n");
  }
  void Write(const std::string& rel, const std::string& text) {
    fs::create_directories((root_ / rel).parent_path());
    cxtest::WriteFile(root_ / rel, text);
  }
  CheckResult Check(std::multiset<std::pair<std::string, std::string>> baseline = {}) {
    return CheckIncludeOrder(root_, table_, std::move(baseline));
  }
  fs::path root_;
  OrderTable table_;
};

TEST_F(IncludeOrderTree, DownwardIncludesPass) {
  const CheckResult r = Check();
  EXPECT_TRUE(r.findings.empty()) << Lines(r.findings);
  EXPECT_TRUE(r.stale.empty());
}

TEST_F(IncludeOrderTree, PlantedBackIncludeIsReportedWithFileAndLine) {
  Write("app/view/ui/scope_view.cpp",
        "#include \"app/view/ui/scope_view.h\"\n#include \"app/controls/theme.h\"\n"
        "#include \"app/shell/ui/main_frame.h\"\n");
  Write("app/controls/theme.cpp", "#include \"app/controls/theme.h\"\n\n  #  include \"app/camera/ui/panel.h\"\n");
  const CheckResult r = Check();
  ASSERT_EQ(r.findings.size(), 2u) << Lines(r.findings);
  EXPECT_EQ(r.findings[0].Text(),
            "app/controls/theme.cpp:3: includes app/camera/ui/panel.h, but camera stands above controls in "
            "app/include_order.txt");
  EXPECT_EQ(r.findings[1].Text(),
            "app/view/ui/scope_view.cpp:3: includes app/shell/ui/main_frame.h, but shell stands above view in "
            "app/include_order.txt");
}

TEST_F(IncludeOrderTree, WxInAFolderWithoutWxIsReported) {
  Write("app/view/engine/zoom.cpp", "#include \"app/view/engine/zoom.h\"\n#include <wx/gdicmn.h>\n");
  Write("app/services/profile.cpp", "#include \"wx/string.h\"\n");
  const CheckResult r = Check();
  ASSERT_EQ(r.findings.size(), 2u) << Lines(r.findings);
  EXPECT_EQ(r.findings[0].file, "app/services/profile.cpp");
  EXPECT_EQ(r.findings[0].line, 1);
  EXPECT_EQ(r.findings[1].file, "app/view/engine/zoom.cpp");
  EXPECT_EQ(r.findings[1].line, 2);
}

TEST_F(IncludeOrderTree, OnlyListedOutsidePathsAndFoldersPass) {
  Write("app/view/ui/reader.cpp",
        "#include \"platform/paths/paths.h\"\n#include \"include/vexolar.h\"\n#include \"sdk/core/camera.h\"\n"
        "#include \"tests/support/test_env.h\"\n#include \"local.h\"\n#include <vector>\n");
  Write("app/extra/thing.h", "#pragma once\n");
  Write("app/camera/ui/uses_extra.cpp", "#include \"app/extra/thing.h\"\n");
  const CheckResult r = Check();
  std::vector<std::string> texts;
  for (const Finding& f : r.findings) texts.push_back(f.file + ":" + std::to_string(f.line));
  EXPECT_EQ(texts, (std::vector<std::string>{"app/extra:0", "app/camera/ui/uses_extra.cpp:1",
                                             "app/view/ui/reader.cpp:3", "app/view/ui/reader.cpp:4"}))
      << Lines(r.findings);
}

TEST_F(IncludeOrderTree, BaselineCoversOneIncludeEachAndReportsStaleEntries) {
  Write("app/view/ui/a.cpp", "#include \"app/shell/ui/main_frame.h\"\n");
  Write("app/view/ui/b.cpp", "#include \"app/shell/ui/main_frame.h\"\n#include \"app/camera/ui/panel.h\"\n");
  const CheckResult r = Check(ParseBaseline(
      "# today's\ninclude app/view/ui/a.cpp app/shell/ui/main_frame.h\n"
      "include app/view/ui/b.cpp app/camera/ui/panel.h\n"
      "include app/view/ui/gone.cpp app/shell/ui/scope_app.h\n"));
  ASSERT_EQ(r.findings.size(), 1u) << Lines(r.findings);
  EXPECT_EQ(r.findings[0].Text().substr(0, 21), "app/view/ui/b.cpp:1: ");
  EXPECT_EQ(r.stale, (std::vector<std::string>{"include app/view/ui/gone.cpp app/shell/ui/scope_app.h"}));
}

// The three errors are an unknown keyword, a missing value and an extra word; the commented-out
// line adds neither an entry nor an error.
TEST(IncludeOrderTable, BadLinesAreReported) {
  const OrderTable t = ParseTable("order view\nbelow camera\norder\noutside a b\n# order shell\n");
  EXPECT_EQ(t.order, std::vector<std::string>{"view"});
  EXPECT_EQ(t.errors.size(), 3u);
}

// The tree itself.
TEST(IncludeOrder, AppFollowsTheTable) {
  const fs::path root = cxtest::SourceDir();
  const OrderTable table = ParseTable(cxtest::ReadFile(root / "app/include_order.txt"));
  // The streamed message is evaluated only when the assertion fails, so front() is never called on
  // an empty list.
  ASSERT_TRUE(table.errors.empty()) << table.errors.front();
  ASSERT_FALSE(table.order.empty());
  EXPECT_EQ(table.order.back(), "shell");
  const CheckResult r = CheckIncludeOrder(root, table, ParseBaseline(cxtest::ReadFile(root / "app/include_order_baseline.txt")));
  EXPECT_TRUE(r.findings.empty()) << "includes against the order of app/include_order.txt:\n" << Lines(r.findings);
  std::string stale;
  for (const std::string& s : r.stale) stale += s + "\n";
  // Stale entries fail the test too, so whoever removes a listed include must also delete its
  // baseline line.
  EXPECT_TRUE(r.stale.empty()) << "no longer needed; remove from app/include_order_baseline.txt:\n" << stale;
}

}  // namespace
