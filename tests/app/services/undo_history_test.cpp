/*
 * Drives the undo service through a fake pane and a fake image owner, so a step can be checked
 * both in the stored items and in the rows a user would see. Open pushes a base item and commits
 * numbered images on top of it. Stepping, jumping or removing then makes the service call the
 * owner's callbacks, which copy the value byte of a block into shown. The fixture sets the size
 * function, the cap and the pane, then registers the owner and makes it current, because
 * UndoBackward, UndoForward and SelectUndoItem take no owner argument.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "app/services/undo_history.h"

namespace {

using undo::UndoHistory;

// The pane list as rows of (checked, number, label).
struct FakePane : undo::UndoPaneList {
  struct Row {
    bool checked = false;
    std::string number, label;
  };
  std::vector<Row> rows;
  void DeleteAllRows() override { rows.clear(); }
  void InsertRow(int row, const std::string& n, const std::string& l) override {
    // A row equal to the current row count appends. New rows start unchecked, so a star in Labels
    // proves that the service called SetChecked.
    rows.insert(rows.begin() + row, Row{false, n, l});
  }
  void DeleteRow(int row) override { rows.erase(rows.begin() + row); }
  void SetRowNumber(int row, const std::string& n) override { rows[row].number = n; }
  void SetChecked(int row, bool c) override { rows[row].checked = c; }
  int RowCount() const override { return static_cast<int>(rows.size()); }

  // Joins the rows into one string with a star before a checked one and a blank after each, as in
  // "1:open *2:step1 ". Expected strings therefore end in a blank.
  std::string Labels() const {
    std::string s;
    for (const auto& r : rows) s += (r.checked ? "*" : "") + r.number + ":" + r.label + " ";
    return s;
  }
};

// An owner whose "image" is a small block: byte 0 is its size, byte 1 the
// value shown, so the service can be tested without real images.
struct FakeOwner {
  int shown = 0;
  // Makes restoreItem report failure; restoreImageBlock does not look at it.
  bool failRestore = false;
  // Item indexes that restoreItem accepted, so a test can prove that nothing was restored.
  std::vector<int> restoredIndexes;
  std::vector<int32_t> removedPositions;
};

// The size must lie between 2 and 255, because it is kept in one byte and byte 1 holds the value.
// The memory comes from malloc, so it has to be released with free.
void* Block(int value, size_t size = 16) {
  auto* p = static_cast<unsigned char*>(std::malloc(size));
  std::memset(p, 0, size);
  p[0] = static_cast<unsigned char>(size);
  p[1] = static_cast<unsigned char>(value);
  return p;
}

class UndoHistoryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    history.SetBlockSizeFunction([](const void* p) { return uint64_t(static_cast<const unsigned char*>(p)[0]); });
    // This is 1,048,576 bytes, or 65,536 blocks of 16, so the cap plays no part until a test
    // lowers it.
    history.SetMemoryCap(1 << 20);
    history.SetPaneList(&pane);
    Register(&owner);
  }

  // The callbacks keep the raw pointer, so the owner must stay alive as long as the service may
  // call them.
  void Register(FakeOwner* o) {
    undo::UndoCallbacks cb;
    cb.restoreItem = [o](void*, const std::string&, const void* data, uint64_t, int32_t kind, int32_t, int32_t,
                         int32_t index) {
      // Refuses before noting the index, so a failed restore leaves no trace in restoredIndexes.
      if (o->failRestore) return 0;
      o->restoredIndexes.push_back(index);
      // Count items carry no block; they succeed without touching shown.
      if (kind == undo::kImageState) {
        if (!data) return 0;
        o->shown = static_cast<const unsigned char*>(data)[1];
      }
      return 1;
    };
    cb.restoreImageBlock = [o](void*, const void* data, uint64_t) {
      if (!data) return 0;
      o->shown = static_cast<const unsigned char*>(data)[1];
      return 1;
    };
    cb.copyImageBlock = [o](void*, uint64_t* size) {
      *size = 16;
      return Block(o->shown);
    };
    cb.restoreSegmentation = [o](void*, int32_t, const int32_t* pos, int32_t n) {
      o->removedPositions.assign(pos, pos + n);
    };
    history.RegisterUndoClient("image.png", o, cb);
    history.SetCurrentOwner(o);
  }

  // Opens an image showing value 0 and records `steps` changes 1..steps.
  void Open(int steps) {
    void* base = Block(0);
    ASSERT_EQ(history.PushUndoStep(&owner, "open", base, undo::kImageState), 1);
    for (int v = 1; v <= steps; ++v) {
      // The pushed base item holds no data of its own. Storing the unchanged image there before
      // the change is committed gives a later step back to row 0 something to show.
      history.SetUndoBaseImage(&owner, base);
      void* img = Block(v);
      ASSERT_EQ(history.CommitStep(&owner, "step" + std::to_string(v), img), 1);
      // Freed at once: later restores still show v, so the service must hold its own copy.
      std::free(img);
      owner.shown = v;
    }
    std::free(base);
  }

  // Valid only while the owner is registered, since FindClient gives null for an unknown one.
  const undo::UndoClient& Client() { return *history.FindClient(&owner); }

  UndoHistory history;
  FakePane pane;
  FakeOwner owner;
};

// A lone base item offers no step in either direction, and its bytes are stored only once
// SetUndoBaseImage supplies them.
TEST_F(UndoHistoryTest, FreshImageHasOneCheckedRowAndNoBaseCopy) {
  Open(0);
  EXPECT_EQ(pane.Labels(), "*1:open ");
  EXPECT_EQ(history.UndoBackward(), 0);
  EXPECT_EQ(history.UndoForward(), 0);
  EXPECT_EQ(Client().items[0].data, nullptr);
  void* img = Block(7);
  history.SetUndoBaseImage(&owner, img);
  std::free(img);
  ASSERT_NE(Client().items[0].data, nullptr);
}

TEST_F(UndoHistoryTest, NewStepAfterSteppingBackDropsRedoRows) {
  Open(3);  // rows 1..4, row 4 current
  EXPECT_EQ(history.UndoBackward(), 1);
  EXPECT_EQ(history.UndoBackward(), 1);
  EXPECT_EQ(owner.shown, 1);
  EXPECT_EQ(history.CanUndoForward(), 1);
  // Item 1 is current here, so the commit discards step2 and step3 and the new item takes row 3.
  void* img = Block(9);
  EXPECT_EQ(history.CommitStep(&owner, "new", img), 1);
  std::free(img);
  EXPECT_EQ(pane.Labels(), "1:open 2:step1 *3:new ");
  EXPECT_EQ(history.CanUndoForward(), 0);
}

TEST_F(UndoHistoryTest, BackForwardAndJumpRestoreTheRightStates) {
  Open(3);
  struct Step {
    char op;  // b back, f forward, j jump
    int row;
    int result, shown, current;
  } steps[] = {
      {'b', 0, 1, 2, 2}, {'b', 0, 1, 1, 1}, {'b', 0, 1, 0, 0}, {'b', 0, 0, 0, 0},
      {'f', 0, 1, 1, 1}, {'j', 3, 1, 3, 3}, {'f', 0, 0, 3, 3}, {'j', 3, 1, 3, 3},
      {'j', 0, 1, 0, 0}, {'j', 9, 0, 0, 0},
  };
  // Item v holds value v, so shown and current agree throughout. Jumping to the row that is
  // already current succeeds, while row 9 is refused and changes nothing.
  for (const auto& s : steps) {
    int r = s.op == 'b' ? history.UndoBackward() : s.op == 'f' ? history.UndoForward() : history.SelectUndoItem(s.row);
    EXPECT_EQ(r, s.result) << s.op << s.row;
    EXPECT_EQ(owner.shown, s.shown) << s.op << s.row;
    EXPECT_EQ(Client().current, s.current) << s.op << s.row;
    EXPECT_TRUE(pane.rows[Client().current].checked);
  }
}

// The current index and the check mark may move only after the owner has confirmed the restore;
// otherwise the pane would name a state that is not on screen.
TEST_F(UndoHistoryTest, FailedRestoreDoesNotMoveTheHistory) {
  Open(2);
  owner.failRestore = true;
  EXPECT_EQ(history.UndoBackward(), 0);
  EXPECT_EQ(history.SelectUndoItem(0), 0);
  EXPECT_EQ(Client().current, 2);
  EXPECT_TRUE(pane.rows[2].checked);
  EXPECT_FALSE(pane.rows[0].checked);
  history.UndoStep(&owner);  // cannot show the earlier state: nothing is dropped
  EXPECT_EQ(Client().items.size(), 3u);
}

TEST_F(UndoHistoryTest, UndoStepDropsOnlyTheLastItem) {
  Open(0);
  history.UndoStep(&owner);  // the base always stays
  EXPECT_EQ(Client().items.size(), 1u);

  Open(2);  // same owner: the history goes on
  // current is last: the previous item becomes current and is restored
  history.UndoStep(&owner);
  EXPECT_EQ(owner.shown, 1);
  EXPECT_EQ(Client().current, static_cast<int>(Client().items.size()) - 1);
  // with an earlier current item only the redo item goes, nothing is restored
  ASSERT_EQ(history.SelectUndoItem(1), 1);
  // SelectUndoItem has just restored item 1, and that entry would spoil the emptiness check below.
  owner.restoredIndexes.clear();
  const size_t before = Client().items.size();
  history.UndoStep(&owner);
  EXPECT_EQ(Client().items.size(), before - 1);
  EXPECT_EQ(Client().current, 1);
  EXPECT_TRUE(owner.restoredIndexes.empty());
}

TEST_F(UndoHistoryTest, RemovingImageRows) {
  struct Case {
    // Zero-based item indexes, whereas the pane numbers from 1: index 4 is the row "5:step4".
    std::vector<int> selected;
    int currentBefore;
    std::string rowsAfter;
    int shown;
  } cases[] = {
      // removing the current row restores the state before it
      {{4}, 4, "1:open 2:step1 3:step2 *4:step3 ", 3},
      // rows before the current one: same state shown, rows renumbered
      {{1, 2}, 4, "1:open 2:step3 *3:step4 ", 4},
      // row 0 is never removed
      {{0, 1}, 4, "1:open 2:step2 3:step3 *4:step4 ", 4},
      // the current row and the one before it: the nearest survivor shows
      {{3, 4}, 4, "1:open 2:step1 *3:step2 ", 2},
  };
  for (const auto& c : cases) {
    // Registering a known owner keeps its history, so each case has to unregister first to start
    // from an empty one.
    history.UnregisterUndoClient(&owner);
    pane.rows.clear();
    Register(&owner);
    Open(4);
    ASSERT_EQ(history.SelectUndoItem(c.currentBefore), 1);
    history.RemoveSelectedItems(&owner, c.selected);
    EXPECT_EQ(pane.Labels(), c.rowsAfter);
    EXPECT_EQ(owner.shown, c.shown);
  }
}

TEST_F(UndoHistoryTest, RemovingCountRowsPassesPositionsDescending) {
  history.UnregisterUndoClient(&owner);
  Register(&owner);
  ASSERT_EQ(history.PushUndoStep(&owner, "count", nullptr, undo::kCountState), 1);
  for (int i = 0; i < 4; ++i) ASSERT_EQ(history.PushUndoStep(&owner, "split", nullptr, undo::kCountState), 1);
  // A position is the item index less one, as the base is no split: items 2 and 4 become 1 and 3.
  // The higher goes first, so removing it does not shift the one still to come.
  history.RemoveSelectedItems(&owner, {2, 4});
  EXPECT_EQ(owner.removedPositions, (std::vector<int32_t>{3, 1}));
  EXPECT_EQ(Client().items.size(), 3u);
  EXPECT_EQ(pane.rows.size(), 3u);
}

// The refusal has to come before the redo rows are dropped. With item 1 of four current, a late
// check would already have lost step2 and step3.
TEST_F(UndoHistoryTest, RefusedStepLeavesHistoryUnchanged) {
  Open(3);
  ASSERT_EQ(history.SelectUndoItem(1), 1);
  // A block whose size cannot be determined is refused before anything goes.
  history.SetBlockSizeFunction([](const void*) { return uint64_t(0); });
  void* img = Block(5);
  EXPECT_EQ(history.CommitStep(&owner, "x", img), 0);
  std::free(img);
  EXPECT_EQ(Client().items.size(), 4u);
  EXPECT_EQ(Client().current, 1);
  EXPECT_EQ(history.PushUndoStep(&owner, "y", nullptr, undo::kImageState), 0);
}

TEST_F(UndoHistoryTest, MemoryCapDropsOldestStepsButNeverBaseOrCurrent) {
  // Seven states of 16 bytes would need 112 bytes against this cap of 48, so steps in the middle
  // have to go.
  history.SetMemoryCap(16 * 3);  // three image copies of 16 bytes
  Open(6);
  const auto& c = Client();
  EXPECT_LE(history.HeldBytes(&owner), 48u);
  ASSERT_GE(c.items.size(), 2u);
  EXPECT_EQ(c.items[0].label, "open");
  EXPECT_EQ(c.items.back().label, "step6");
  EXPECT_EQ(c.current, static_cast<int>(c.items.size()) - 1);
  EXPECT_EQ(pane.rows.size(), c.items.size());
  for (size_t i = 0; i < pane.rows.size(); ++i) EXPECT_EQ(pane.rows[i].number, std::to_string(i + 1));
  // The base was given a copy, so the opened state is still reachable.
  EXPECT_EQ(history.SelectUndoItem(0), 1);
  EXPECT_EQ(owner.shown, 0);
}

TEST_F(UndoHistoryTest, UnregisterFreesAndForgetsTheOwner) {
  Open(2);
  FakeOwner other;
  Register(&other);
  // Registering the second owner made that one current, so the first must be chosen again for the
  // check that unregistering clears the current owner.
  history.SetCurrentOwner(&owner);
  history.UnregisterUndoClient(&owner);
  EXPECT_EQ(history.FindClient(&owner), nullptr);
  EXPECT_EQ(history.CurrentOwner(), nullptr);
  EXPECT_EQ(history.UndoBackward(), 0);
  // registering again starts afresh; registering twice keeps the history
  Register(&owner);
  Open(1);
  Register(&owner);
  EXPECT_EQ(Client().items.size(), 2u);
  history.UnregisterUndoClient(&other);
  history.UnregisterUndoClient(&owner);
  EXPECT_TRUE(pane.rows.empty());
}

TEST_F(UndoHistoryTest, RestoreImageHandsBackTheCurrentBlock) {
  Open(2);
  owner.shown = 42;  // a preview changed the image
  EXPECT_EQ(history.RestoreImage(&owner), 1);
  // The current item is step2, so its value 2 replaces the preview's 42 without a step being added
  // or removed.
  EXPECT_EQ(owner.shown, 2);
  FakeOwner stranger;
  EXPECT_EQ(history.RestoreImage(&stranger), 0);
}

TEST_F(UndoHistoryTest, FillBaseAsksTheOwnerForACopy) {
  Open(0);
  // Differs from the pushed base value 0, so finding 3 in the item proves that the bytes came from
  // copyImageBlock.
  owner.shown = 3;
  history.FillUndoBaseImage(history.FindClient(&owner));
  ASSERT_NE(Client().items[0].data, nullptr);
  EXPECT_EQ(static_cast<const unsigned char*>(Client().items[0].data)[1], 3);
}

}  // namespace
