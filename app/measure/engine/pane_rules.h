#pragma once
// The rules of the measurement panes without windows: which layer commands
// are open for which row, what a layer or sheet list does for each layer
// notification, the sheet's columns from the column table, the names the
// layer dialogs accept, and the pane values of the "layerdll" key.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "app/layers/engine/layer_settings.h"

class LayerDocument;
namespace reg {
class Key;
}

// ---------------------------------------------------------------- commands

// Layer pane toolbar.
inline constexpr int kCmdPaneNewLayer = 30333;
inline constexpr int kCmdPaneRemoveLayer = 30334;
inline constexpr int kCmdPaneRenameLayer = 30335;
inline constexpr int kCmdPaneShowLayer = 30336;
inline constexpr int kCmdPaneCurrentLayer = 30337;
// Measurement pane toolbar.
inline constexpr int kCmdSheetHighlight = 30323;
inline constexpr int kCmdSheetHtml = 30327;
inline constexpr int kCmdSheetSettings = 30338;
// The layer list's context menu and the view's Layer menu.
inline constexpr int kCmdLayerNew = 30505;
inline constexpr int kCmdLayerRemove = 31105;
inline constexpr int kCmdLayerCurrent = 31106;
inline constexpr int kCmdLayerShowHide = 30200;
inline constexpr int kCmdLayerRename = 30503;
inline constexpr int kCmdLayerManage = 31104;

// Rows of the layer list: row 0 is the image, row r is layer r - 1. The row
// of the current layer (row 0 without one).
int32_t CurrentLayerRow(int32_t currentIndex);

// What the layer pane's buttons are decided on.
struct LayerPaneFacts {
  bool hasDocument = false;
  int32_t layerCount = 0;
  int32_t selectedCount = 0;  // rows selected in the list
  int32_t selectedRow = -1;   // the first of them
  int32_t currentIndex = -1;  // the document's current layer
};
bool LayerPaneCommandEnabled(int command, const LayerPaneFacts& facts);

// The context menu of the layer list, for the row under the last right
// click (-1: none).
struct LayerMenuFacts {
  bool hasDocument = false;
  int32_t layerCount = 0;
  int32_t contextRow = -1;
  int32_t currentIndex = -1;
};
bool LayerMenuItemEnabled(int command, const LayerMenuFacts& facts);

// The view's Layer menu for a layer document (null: no image).
bool LayerMenuCommandEnabled(int command, const LayerDocument* document);

// ---------------------------------------------------------------- notifications

enum class LayerListAction { kNone, kRebuild, kAppendRow, kDeleteRow, kRedrawAll };
LayerListAction LayerListActionFor(int32_t code, bool activeDocument);

enum class SheetAction { kNone, kRebuild, kRedrawAll, kAppendRows, kRemoveRows, kRedrawRows, kSyncSelection };
SheetAction SheetActionFor(int32_t code, bool activeDocument);

// The row of the most recently selected shape of the current layer when the
// selection shows its handles; -1 otherwise.
int32_t SelectedShapeRow(const LayerDocument* document);

// ---------------------------------------------------------------- sheet columns

struct SheetColumn {
  int32_t type = 0;
  int32_t width = 0;
  bool leftAligned = false;
};
// The shown columns in display order (types below 12 only), widths held to
// 4..1024, the first left aligned and the others centred.
std::vector<SheetColumn> ShownSheetColumns(const LayerDefaultsData& table);
// Takes the widths of the shown columns back into the table (display
// order, as SheetColumns gave them).
void StoreSheetColumnWidths(LayerDefaultsData& table, const std::vector<int32_t>& widths);
// The title key of a column type; null outside 0..11.
const char* SheetColumnTitleKey(int32_t type);

// ---------------------------------------------------------------- names

// Longest name the name dialog takes.
inline constexpr size_t kNameDialogMax = 62;
// The first `max` units of a name; a pair of surrogates that would be cut in
// two is left out whole.
std::u16string CutName(std::u16string_view name, size_t max);

enum class NameVerdict { kTake, kAsk };
// A name for a layer of `document`: empty, or neither a layer's name nor the
// image's, is taken; otherwise the user is asked.
NameVerdict CheckLayerName(const LayerDocument& document, std::u16string_view name);

// ---------------------------------------------------------------- stored values

// "layerdlg_width0..2": the layer list's column widths, written when the
// layer pane goes.
bool SaveLayerListColumnWidths(reg::Key& key, const int32_t widths[3]);
// "PropertyDlg.Percent": 50 when missing or of another type, else held to
// 10..90.
int32_t ReadPropertyPanePercent(const reg::Key& key);
// The same on the layer library's own key (50 / nothing without one).
bool SaveLayerListColumnWidths(const int32_t widths[3]);
int32_t ReadPropertyPanePercent();
