/*
 * Checks that edits to a magnification list stay inside the editor until they are applied or
 * exported. The tests build a small table with known names and values, hand it to an editor, and
 * compare names, values or the current index afterwards. Export and import go through real files
 * in a scratch folder, including damaged and absent ones. A refused edit or import must leave the
 * list as it was.
 */
#include "app/measure/engine/magnification_editor.h"

#include <gtest/gtest.h>

#include <memory>

#include "platform/win/utf16.h"
#include "support/test_env.h"

namespace {

// Values grow tenfold from 100 and current ends on the last entry, so {"A", "B", "C"} gives 100,
// 1000, 10000 and current 2. The tests below rely on these numbers.
std::unique_ptr<MagnificationTable> TableOf(std::initializer_list<const char*> names) {
  auto t = std::make_unique<MagnificationTable>();
  ClearMagnificationTable(t.get());
  double v = 100;
  int i = 0;
  for (const char* n : names) {
    SetMagnificationName(&t->entries[i], WideFromUtf8(n));
    t->entries[i++].value = v;
    v *= 10;
  }
  t->current = i - 1;
  return t;
}

// Reads just the first Count() entries, so comparing the result checks the length of the list as
// well as its order.
std::vector<std::string> Names(const MagnificationEditor& e) {
  std::vector<std::string> out;
  for (int i = 0; i < e.Count(); ++i) out.push_back(MagnificationName(e.Table().entries[i]));
  return out;
}

using V = std::vector<std::string>;

TEST(MagnificationEditor, MovesDeletesAndClears) {
  const auto abc = TableOf({"A", "B", "C"});
  struct Case {
    const char* what;
    std::function<bool(MagnificationEditor&)> edit;
    bool done;
    V after;
  } cases[] = {
      {"B up", [](MagnificationEditor& e) { return e.MoveUp(1); }, true, {"B", "A", "C"}},
      {"B down", [](MagnificationEditor& e) { return e.MoveDown(1); }, true, {"A", "C", "B"}},
      {"the first up", [](MagnificationEditor& e) { return e.MoveUp(0); }, false, {"A", "B", "C"}},
      {"the last down", [](MagnificationEditor& e) { return e.MoveDown(2); }, false, {"A", "B", "C"}},
      {"delete the middle", [](MagnificationEditor& e) { return e.Delete(1); }, true, {"A", "C"}},
      {"delete the last", [](MagnificationEditor& e) { return e.Delete(2); }, true, {"A", "B"}},
      {"delete past the end", [](MagnificationEditor& e) { return e.Delete(3); }, false, {"A", "B", "C"}},
      {"clear all", [](MagnificationEditor& e) { e.ClearAll(); return true; }, true, {}},
  };
  for (Case& c : cases) {
    // A fresh editor per case keeps one edit from changing the starting list of the next.
    MagnificationEditor e(*abc);
    EXPECT_EQ(c.edit(e), c.done) << c.what;
    EXPECT_EQ(Names(e), c.after) << c.what;
  }
  // Values travel with their names.
  MagnificationEditor e(*abc);
  e.MoveUp(1);
  EXPECT_EQ(e.Table().entries[0].value, 1000);
  EXPECT_EQ(e.Table().entries[1].value, 100);
}

TEST(MagnificationEditor, ButtonsFollowTheSelection) {
  // The temporary table is freed at the end of this statement, so the editor must hold its own
  // copy.
  MagnificationEditor e(*TableOf({"A", "B", "C"}));
  EXPECT_FALSE(e.CanMoveUp(0));
  EXPECT_TRUE(e.CanMoveUp(2));
  EXPECT_TRUE(e.CanMoveDown(1));
  EXPECT_FALSE(e.CanMoveDown(2));
  EXPECT_FALSE(e.CanDelete(-1));
  EXPECT_FALSE(e.CanMoveUp(-1));
  MagnificationEditor one(*TableOf({"A"}));
  EXPECT_FALSE(one.CanMoveDown(0));
  EXPECT_TRUE(one.CanDelete(0));
}

TEST(MagnificationEditor, ApplyKeepsTheTargetsIndexAndCancelLeavesItAlone) {
  auto app = TableOf({"A", "B", "C"});
  {
    MagnificationEditor cancelled(*app);
    cancelled.ClearAll();
  }
  EXPECT_EQ(UsedMagnificationCount(*app), 3);
  MagnificationEditor e(*app);
  e.ClearAll();
  e.ApplyTo(app.get());
  EXPECT_EQ(UsedMagnificationCount(*app), 0);
  // Still the 2 set by TableOf, although the list is now empty: applying replaces the entries but
  // not the target's index.
  EXPECT_EQ(app->current, 2);
}

TEST(MagnificationEditor, ExportIsReadBackWithIndexZero) {
  const auto dir = cxtest::MakeScratchDir("magn");
  MagnificationEditor e(*TableOf({"A", "B", "C"}));
  ASSERT_TRUE(e.Export(dir / "out.magn"));
  auto back = std::make_unique<MagnificationTable>();
  ASSERT_TRUE(LoadMagnificationTable(back.get(), dir / "out.magn"));
  // The exported table had current 2, so the index is not carried through the file.
  EXPECT_EQ(back->current, 0);
  EXPECT_EQ(UsedMagnificationCount(*back), 3);
  EXPECT_EQ(MagnificationName(back->entries[2]), "C");
  EXPECT_EQ(back->entries[2].value, 10000);
  // A folder that does not exist is reported, and nothing is left behind.
  EXPECT_FALSE(e.Export(dir / "missing" / "out.magn"));
  EXPECT_FALSE(std::filesystem::exists(dir / "missing"));
}

TEST(MagnificationEditor, AFailedImportKeepsTheList) {
  const auto dir = cxtest::MakeScratchDir("magn");
  cxtest::WriteFile(dir / "foreign.magn", std::string(100, 'x'));
  std::string damaged;
  {
    MagnificationEditor source(*TableOf({"X", "Y"}));
    ASSERT_TRUE(source.Export(dir / "good.magn"));
    damaged = cxtest::ReadFile(dir / "good.magn");
    // XOR with a nonzero mask always changes the byte while the file keeps its length, so the
    // import has to notice altered content, not a short file.
    damaged[10] ^= 0x55;
    cxtest::WriteFile(dir / "damaged.magn", damaged);
  }
  for (const char* name : {"foreign.magn", "damaged.magn", "missing.magn"}) {
    MagnificationEditor e(*TableOf({"A", "B"}));
    EXPECT_FALSE(e.Import(dir / name)) << name;
    EXPECT_EQ(Names(e), (V{"A", "B"})) << name;
  }
  // Starts with three entries against two in the file, so a leftover "C" would show if the import
  // merged instead of replacing.
  MagnificationEditor e(*TableOf({"A", "B", "C"}));
  ASSERT_TRUE(e.Import(dir / "good.magn"));
  EXPECT_EQ(Names(e), (V{"X", "Y"}));
}

}  // namespace
