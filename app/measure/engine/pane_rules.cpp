/*
 * Holds the decisions behind the layer list, the layer menus and the measurement sheet as
 * functions of plain facts: which commands are enabled, how a list reacts to a change code, and
 * which columns it shows. Layer rows are one more than layer indices, because row 0 stands for
 * having no current layer index. The sheet column functions depend on each other: widths are
 * stored back by walking the columns in the same way as they were listed.
 */
#include "app/measure/engine/pane_rules.h"

#include <algorithm>

#include "app/layers/engine/layer_defaults.h"
#include "app/layers/engine/layer_document.h"
#include "app/layers/engine/layer_events.h"
#include "platform/registry/registry.h"

// Index 0 gives row 1 and index 2 gives row 3; any negative index gives row 0.
int32_t CurrentLayerRow(int32_t currentIndex) { return currentIndex < 0 ? 0 : currentIndex + 1; }

bool LayerPaneCommandEnabled(int command, const LayerPaneFacts& f) {
  if (!f.hasDocument) return false;
  const bool one = f.selectedCount == 1;
  const int32_t row = f.selectedRow;
  switch (command) {
    case kCmdPaneNewLayer: return true;
    case kCmdPaneRemoveLayer:
    case kCmdPaneShowLayer:
      // The current layer's row is refused: with 3 layers and current index 1, rows 1 and 3 pass
      // but row 2 does not.
      return f.layerCount > 0 && one && row >= 1 && row <= f.layerCount && row != CurrentLayerRow(f.currentIndex);
    case kCmdPaneRenameLayer: return f.layerCount > 0 && one && row >= 1 && row <= f.layerCount;
    // Row 0 is allowed here, even with no layers, which is how the current layer can be given up
    // again.
    case kCmdPaneCurrentLayer: return one && row >= 0 && row <= f.layerCount;
    default: return false;
  }
}

// Judges the row the menu was opened on, not the selection, so the number of selected rows plays
// no part. Showing or hiding is allowed on the current layer's row too, unlike in the pane command
// above.
bool LayerMenuItemEnabled(int command, const LayerMenuFacts& f) {
  const int32_t r = f.contextRow, n = f.layerCount;
  switch (command) {
    case kCmdLayerNew: return f.hasDocument;
    case kCmdLayerRemove: return f.hasDocument && r >= 1 && r <= n && r != CurrentLayerRow(f.currentIndex);
    case kCmdLayerCurrent: return f.hasDocument && r >= 0 && r <= n;
    case kCmdLayerShowHide:
    case kCmdLayerRename: return f.hasDocument && r >= 1 && r <= n;
    default: return false;
  }
}

bool LayerMenuCommandEnabled(int command, const LayerDocument* d) {
  if (!d) return false;
  switch (command) {
    case kCmdLayerNew: return true;
    case kCmdLayerRemove:
    case kCmdLayerCurrent:
    case kCmdLayerManage: return d->LayerCount() > 0;
    // Renaming has no row to go by and so needs a valid current index; having layers is not
    // enough, since the index may be -1.
    case kCmdLayerRename: return d->LayerCount() > 0 && d->currentIndex >= 0 && d->currentIndex < d->LayerCount();
    default: return false;
  }
}

// A rebuild is asked for whether or not the change concerns the active document; the row-level
// actions need it to be active, as they would otherwise alter the rows of another document.
LayerListAction LayerListActionFor(int32_t code, bool active) {
  switch (code) {
    case kLayerCodeAllDeleted:
    case kLayerCodeLoaded: return LayerListAction::kRebuild;
    case kLayerCodeLayerAdded: return active ? LayerListAction::kAppendRow : LayerListAction::kNone;
    case kLayerCodeLayerRemoved: return active ? LayerListAction::kDeleteRow : LayerListAction::kNone;
    case kLayerCodeLayerVisible:
    case kLayerCodeCurrentLayer: return active ? LayerListAction::kRedrawAll : LayerListAction::kNone;
    default: return LayerListAction::kNone;
  }
}

// The first switch holds the codes that matter even when active is false, so it must run before
// the active test. Codes it does not know fall through to the second switch.
SheetAction SheetActionFor(int32_t code, bool active) {
  switch (code) {
    case kLayerCodeAllDeleted:
    case kLayerCodeLoaded:
    case kLayerCodeCurrentLayer: return SheetAction::kRebuild;
    case kLayerCodeShapeName:
    case kLayerCodeUnitTable:
    case kLayerCodeCurrentUnit:
    case kLayerCodeAngleUnit:
    case kLayerCodeGeneralOptions: return SheetAction::kRedrawAll;
    default: break;
  }
  if (!active) return SheetAction::kNone;
  switch (code) {
    case kLayerCodeShapesAdded: return SheetAction::kAppendRows;
    case kLayerCodeShapeRemoved: return SheetAction::kRemoveRows;
    case kLayerCodeCalibration:
    case kLayerCodeShapeOrder:
    case kLayerCodeShifted: return SheetAction::kRedrawAll;
    case kLayerCodeGeometry: return SheetAction::kRedrawRows;
    case kLayerCodeSelection: return SheetAction::kSyncSelection;
    default: return SheetAction::kNone;
  }
}

int32_t SelectedShapeRow(const LayerDocument* d) {
  if (!d || !d->currentLayer || !d->selection) return -1;
  const LayerSelection& s = *d->selection;
  if (!s.handlesShown || s.selected.empty()) return -1;
  // With several shapes selected, the one at the back of the list decides the row.
  return d->currentLayer->IndexOf(s.selected.back());
}

std::vector<SheetColumn> ShownSheetColumns(const LayerDefaultsData& t) {
  std::vector<SheetColumn> columns;
  for (int p = 0; p < 12; ++p) {
    const int32_t type = t.columnOrder[p];
    // Hidden columns and types outside 0..11 are skipped; the type check also guards the width
    // lookup, which goes by type and not by position.
    if (!t.columnVisible[p] || type < 0 || type >= 12) continue;
    columns.push_back({type, std::clamp(t.columnWidth[type], 4, 1024), p == 0});
  }
  return columns;
}

// Expects widths in the order ShownSheetColumns gave, with order and visibility unchanged since.
// If only positions 0, 2 and 5 are shown, widths[1] belongs to the type at position 2. A short
// list leaves the remaining widths alone.
void StoreSheetColumnWidths(LayerDefaultsData& t, const std::vector<int32_t>& widths) {
  size_t column = 0;
  for (int p = 0; p < 12 && column < widths.size(); ++p) {
    const int32_t type = t.columnOrder[p];
    // Must skip exactly what ShownSheetColumns skips, or each later width would land on the wrong
    // column.
    if (!t.columnVisible[p] || type < 0 || type >= 12) continue;
    t.columnWidth[type] = widths[column++];
  }
}

// Indexed by column type, so titles follow their columns when the order changes. The result is
// null for a type out of range.
const char* SheetColumnTitleKey(int32_t type) {
  static const char* const kKeys[12] = {"ids_index",           "ids_name",            "ids_layerdll_sheet2",
                                        "ids_layerdll_sheet3", "ids_layerdll_sheet4", "ids_layerdll_sheet5",
                                        "ids_layerdll_angle",  "ids_layerdll_sheet7", "ids_layerdll_sheet8",
                                        "ids_layerdll_sheet9", "ids_width",           "ids_height"};
  return type >= 0 && type < 12 ? kKeys[type] : nullptr;
}

// The limit counts UTF-16 units: two letters followed by a surrogate pair, cut at 3, come out as
// the 2 letters alone.
std::u16string CutName(std::u16string_view name, size_t max) {
  if (name.size() <= max) return std::u16string(name);
  size_t n = max;
  // A high surrogate as the last unit kept would lose its partner.
  if (n > 0 && name[n - 1] >= 0xD800 && name[n - 1] <= 0xDBFF) --n;
  return std::u16string(name.substr(0, n));
}

NameVerdict CheckLayerName(const LayerDocument& d, std::u16string_view name) {
  if (name.empty()) return NameVerdict::kTake;
  int32_t index = 0;
  // The index is read even when the search fails, so its start value of 0 means an ordinary miss.
  if (d.FindLayerByName(name, index)) return NameVerdict::kAsk;
  // Not found: -1 tells that the name is the image's.
  return index == -1 ? NameVerdict::kAsk : NameVerdict::kTake;
}

bool SaveLayerListColumnWidths(reg::Key& key, const int32_t widths[3]) {
  bool ok = true;
  // Goes on after a failed write, so the other widths still get saved.
  for (int i = 0; i < 3; ++i) ok &= key.SetDword("layerdlg_width" + std::to_string(i), uint32_t(widths[i]));
  return ok;
}

int32_t ReadPropertyPanePercent(const reg::Key& key) {
  const auto v = key.GetDword("PropertyDlg.Percent");
  if (!v) return 50;
  // Clamped while unsigned, so 0xFFFFFFFF gives 90; converted first it would be -1 and give 10.
  return int32_t(std::clamp<uint32_t>(*v, 10, 90));
}

bool SaveLayerListColumnWidths(const int32_t widths[3]) {
  reg::Key* key = LayerDefaultsKey();
  // Without a key nothing is written and the result is false.
  return key && SaveLayerListColumnWidths(*key, widths);
}

int32_t ReadPropertyPanePercent() {
  const reg::Key* key = LayerDefaultsKey();
  return key ? ReadPropertyPanePercent(*key) : 50;
}
