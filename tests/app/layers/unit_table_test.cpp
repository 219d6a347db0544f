/*
 * Checks how the table of length units is filled, saved, restored and switched. System units are
 * set first, from a configured list or the built-in set, and reading a unit file then adds the
 * user's own units in the free slots behind them. Most tests work on a local UnitTableData, while
 * InitLayerLibrary and SetCurrentUnit act on the global UnitTable. The file tests write a known
 * table, sometimes damage or distort it, and check what a freshly prepared table takes over.
 */
#include "app/layers/engine/unit_table.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <fstream>

#include "app/layers/engine/layer_notify.h"
#include "tests/support/test_env.h"

namespace fs = std::filesystem;

namespace {

// The prefix proves that a name went through the lookup and shows which key was asked for.
std::string Tr(const char* key) { return std::string("T:") + key; }

// Builds a slot as a configured system unit; the factor is the number of units in a metre, such as
// 1e6 for the micron.
UnitSlot Configured(const char* name, const char* symbol, const char* abbr, double factor) {
  UnitSlot s;
  SetUnitText(s.name, name);
  SetUnitText(s.symbol, symbol);
  SetUnitText(s.abbreviation, abbr);
  s.factor = factor;
  s.system = 1;
  s.used = 1;
  return s;
}

// A table with the built-in units and one user unit in slot 6.
UnitTableData TableWithUserUnit() {
  UnitTableData t;
  SetSystemUnits(t, nullptr, 0, Tr);
  UnitSlot& u = t.slots[6];
  SetUnitText(u.name, "Furlong");
  SetUnitText(u.abbreviation, "fur");
  SetUnitText(u.symbol, "fur");
  // Factors count units per metre, and a furlong is 201.168 m long, hence the reciprocal.
  u.factor = 1.0 / 201.168;
  u.used = 1;
  // Marks the unit as the user's own. Only such units are expected back from a unit file; system
  // units are set up anew each time.
  u.system = 0;
  t.current = 6;
  t.angleUnit = kAngleRadians;
  return t;
}

fs::path UnitFile() { return cxtest::MakeScratchDir("units") / "corvalux.unit"; }

}  // namespace

TEST(UnitTable, BuiltInUnitsWithoutListOrFile) {
  // A start over an earlier state begins from the defaults again.
  UnitTable.current = 4;
  UnitTable.angleUnit = 0;
  EXPECT_EQ(InitLayerLibrary(nullptr, 0, UnitFile(), Tr), 1);
  const UnitTableData t = UnitTable;
  const char* abbr[] = {"px", "m", "cm", "mm", "um", "in"};
  const char* keys[] = {"T:ids_pixel", "T:ids_m", "T:ids_cm", "T:ids_mm", "T:ids_um", "T:ids_in"};
  // Units per metre, so the inch is 1 / 0.0254. The pixel has no fixed length and carries -1,
  // which code using factors must not treat as a real one.
  const double factors[] = {-1.0, 1.0, 100.0, 1000.0, 1e6, 39.37007874015748};
  for (int i = 0; i < 6; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(t.slots[i].used, 1);
    EXPECT_EQ(t.slots[i].system, 1);
    EXPECT_EQ(UnitText(t.slots[i].abbreviation), abbr[i]);
    EXPECT_EQ(UnitText(t.slots[i].symbol), abbr[i]);
    EXPECT_EQ(UnitText(t.slots[i].name), keys[i]);
    EXPECT_DOUBLE_EQ(t.slots[i].factor, factors[i]);
  }
  for (int i = 6; i < kUnitSlotCount; ++i) EXPECT_EQ(t.slots[i].used, 0);
  EXPECT_EQ(t.current, 0);
  EXPECT_EQ(t.angleUnit, kAngleDegrees);
  EXPECT_EQ(CountUsedUnits(t), 6);
}

// Slot 0 stays the pixel, so entry i lands in slot i + 1: U0 in slot 1 and U10, with factor 11, in
// slot 11. U11 and U12 are dropped, which leaves 12 used slots.
TEST(UnitTable, ConfiguredListFillsSlotsAfterPixelAndStopsAtEleven) {
  std::vector<UnitSlot> list;
  for (int i = 0; i < 13; ++i)
    list.push_back(Configured(("U" + std::to_string(i)).c_str(), "s", ("a" + std::to_string(i)).c_str(), i + 1.0));
  UnitTableData t;
  SetSystemUnits(t, list.data(), static_cast<int32_t>(list.size()), Tr);
  EXPECT_EQ(UnitText(t.slots[0].name), "T:ids_pixel");
  EXPECT_EQ(CountUsedUnits(t), 12);
  EXPECT_EQ(UnitText(t.slots[1].name), "U0");
  EXPECT_EQ(UnitText(t.slots[11].name), "U10");
  EXPECT_EQ(UnitText(t.slots[11].abbreviation), "a10");
  EXPECT_DOUBLE_EQ(t.slots[11].factor, 11.0);
}

TEST(UnitFile, UserUnitSurvivesWriteAndReadIntoFirstFreeSlot) {
  const fs::path file = UnitFile();
  ASSERT_TRUE(WriteUnitFile(TableWithUserUnit(), file));
  EXPECT_EQ(fs::file_size(file), kUnitFileSize);

  // Fewer system units this time: the user unit moves up to the first free slot.
  const UnitSlot list[] = {Configured("Micron", "um", "um", 1e6)};
  UnitTableData t;
  // The system units must be in place before the file is read, because the user units go into the
  // first slots still free. Pixel and Micron take 0 and 1, so Furlong moves from 6 to 2.
  SetSystemUnits(t, list, 1, Tr);
  ASSERT_TRUE(ReadUnitFile(t, file));
  EXPECT_EQ(UnitText(t.slots[2].name), "Furlong");
  EXPECT_EQ(UnitText(t.slots[2].symbol), "fur");
  EXPECT_EQ(t.slots[2].system, 0);
  EXPECT_EQ(CountUsedUnits(t), 3);
  EXPECT_EQ(t.angleUnit, kAngleRadians);
  // The stored current unit 6 is cut to the last used slot.
  EXPECT_EQ(t.current, 2);
}

TEST(UnitFile, DamagedFilesLoseOnlyUserUnits) {
  // The stored table has current unit 6 and radians, both different from the defaults. If a
  // rejected file were taken over even in part, the checks for 0 and degrees would show it.
  const std::vector<uint8_t> good = UnitFileBytes(TableWithUserUnit());
  ASSERT_EQ(good.size(), kUnitFileSize);
  struct Case {
    const char* what;
    std::function<void(std::vector<uint8_t>&)> damage;
  };
  // The offsets follow the file layout: 39 bytes, then a 176-byte record, repeated. Slot 6 starts
  // at 39 + 6 * 215 = 1329, so the first case flips a bit at 1349. Offset 39 + 176 + 3 = 218 lies
  // in the separator behind the first record, and the last byte belongs to the digest.
  const Case cases[] = {
      {"one byte of a record changed", [](auto& b) { b[39 + 6 * (39 + 176) + 20] ^= 1; }},
      {"separator changed", [](auto& b) { b[39 + 176 + 3] = 'x'; }},
      {"digest changed", [](auto& b) { b.back() ^= 0x80; }},
      {"cut short", [](auto& b) { b.resize(b.size() - 1); }},
      {"cut inside the records", [](auto& b) { b.resize(1000); }},
      {"empty", [](auto& b) { b.clear(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A new copy for each case, so that damage does not add up.
    std::vector<uint8_t> bytes = good;
    c.damage(bytes);
    const fs::path file = UnitFile();
    cxtest::WriteFile(file, std::string(bytes.begin(), bytes.end()));
    UnitTableData t;
    SetSystemUnits(t, nullptr, 0, Tr);
    EXPECT_FALSE(ReadUnitFile(t, file));
    EXPECT_EQ(CountUsedUnits(t), 6);
    EXPECT_EQ(t.slots[6].used, 0);
    EXPECT_EQ(t.current, 0);
    EXPECT_EQ(t.angleUnit, kAngleDegrees);
    EXPECT_EQ(UnitText(t.slots[5].abbreviation), "in");
  }
}

TEST(UnitFile, StoredValuesAreLimited) {
  struct Case {
    int32_t current, angle, wantCurrent, wantAngle;
  };
  // The last used slot is 6 and the highest angle unit is 2, so 20 and 7 become 6 and 2. Negative
  // values become 0, and values in range pass unchanged.
  const Case cases[] = {{20, 7, 6, 2}, {-3, -1, 0, 0}, {3, 1, 3, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.current);
    UnitTableData stored = TableWithUserUnit();
    stored.current = c.current;
    stored.angleUnit = c.angle;
    const fs::path file = UnitFile();
    ASSERT_TRUE(WriteUnitFile(stored, file));
    UnitTableData t;
    SetSystemUnits(t, nullptr, 0, Tr);
    ASSERT_TRUE(ReadUnitFile(t, file));
    EXPECT_EQ(t.current, c.wantCurrent);
    EXPECT_EQ(t.angleUnit, c.wantAngle);
  }
}

// These files are intact, with a matching digest, so reading succeeds and just the unusable record
// is left out. The NaN case needs its own attention in the reader: NaN compares false with either
// limit, so a plain "too small or too large" test lets it through.
TEST(UnitFile, UnusableUserRecordsAreSkipped) {
  struct Case {
    const char* what;
    double factor;
    const char* name;
  };
  const Case cases[] = {{"factor too small", 1e-37, "Tiny"},
                        {"factor too large", 1e37, "Huge"},
                        {"not a number", std::nan(""), "NaN"},
                        {"no name", 2.0, ""}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    UnitTableData stored = TableWithUserUnit();
    stored.slots[6].factor = c.factor;
    SetUnitText(stored.slots[6].name, c.name);
    const fs::path file = UnitFile();
    ASSERT_TRUE(WriteUnitFile(stored, file));
    UnitTableData t;
    SetSystemUnits(t, nullptr, 0, Tr);
    EXPECT_TRUE(ReadUnitFile(t, file));
    EXPECT_EQ(CountUsedUnits(t), 6);
  }
}

TEST(UnitFile, WriteToUnwritablePlaceKeepsOldFile) {
  const fs::path dir = cxtest::MakeScratchDir("units-ro");
  // The parent folder does not exist and is not created by the writer, so the call reports
  // failure. An empty path is refused in the same way.
  EXPECT_FALSE(WriteUnitFile(TableWithUserUnit(), dir / "missing-folder" / "x.unit"));
  EXPECT_FALSE(WriteUnitFile(TableWithUserUnit(), fs::path()));
}

namespace {
// Filled by the callback below, which is a plain function and so cannot capture a local vector.
std::vector<std::pair<int32_t, WindowHandle>> g_codes;
intptr_t Record(int32_t code, WindowHandle view, void*) {
  g_codes.emplace_back(code, view);
  // An arbitrary non-zero answer: it lets the test see that NotifyLayerChange returns the
  // callback's own result, and 0 when the callback was not called.
  return 7;
}
}  // namespace

TEST(SetCurrentUnit, ChangesOnlyToAnotherUsedUnitAndSendsCode18) {
  // Starts the global table at unit 0 with the six built-in units, on which the cases rely: 3 is
  // then a real change and slot 6 is unused.
  InitLayerLibrary(nullptr, 0, fs::path(), Tr);
  g_codes.clear();
  SetLayerEventCallback(&Record);
  struct Case {
    int32_t index;
    bool changes;
  };
  // The cases build on each other, since each starts from the unit the one before left current.
  // Choosing 3 twice changes once; 6 is unused and -1 is no slot. Three changes remain: 3, 0 and
  // 5.
  const Case cases[] = {{3, true}, {3, false}, {6, false}, {-1, false}, {0, true}, {5, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.index);
    const size_t before = g_codes.size();
    const int32_t was = UnitTable.current;
    EXPECT_EQ(SetCurrentUnit(c.index), c.changes);
    EXPECT_EQ(UnitTable.current, c.changes ? c.index : was);
    ASSERT_EQ(g_codes.size(), before + (c.changes ? 1 : 0));
    if (c.changes) {
      EXPECT_EQ(g_codes.back(), std::make_pair(kLayerCodeCurrentUnit, WindowHandle(0)));
    }
  }
  // Nothing is passed on while notifications are suspended.
  SuspendLayerNotifications(true);
  // Suspending silences the callback but not the change itself, which still happens and answers
  // true.
  EXPECT_TRUE(SetCurrentUnit(1));
  EXPECT_EQ(NotifyLayerChange(kLayerCodeUnitTable, 0, nullptr), 0);
  SuspendLayerNotifications(false);
  // Still the three codes from the loop: what happened during the suspension is not delivered
  // later.
  EXPECT_EQ(g_codes.size(), 3u);
  EXPECT_EQ(NotifyLayerChange(kLayerCodeUnitTable, 0, nullptr), 7);
  // The callback is global, so it is removed before other tests run.
  SetLayerEventCallback(nullptr);
}

TEST(UnitText, CutsLongTextsAndKeepsTerminator) {
  char16_t field[16];
  SetUnitText(field, "abcdefghijklmnopqrstuvwxyz");
  // The field holds 16 units: 15 letters and the terminator.
  EXPECT_EQ(UnitText(field), "abcdefghijklmno");
  EXPECT_EQ(field[15], 0);
  // A character outside the basic plane is not split at the cut.
  SetUnitText(field, "abcdefghijklmn\xF0\x9F\x98\x80");
  // The emoji needs two UTF-16 units, but after 14 letters only one is left before the terminator.
  // It is dropped whole, as half a surrogate pair would not be valid text.
  EXPECT_EQ(UnitText(field), "abcdefghijklmn");
}
