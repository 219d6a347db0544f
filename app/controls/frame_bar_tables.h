#pragma once
// What the main frame's bars hold, as data the windows are built from:
// toolbar contents, tooltip keys, status-bar layouts, and the small text and
// selection rules of the toolbar's combo boxes. No wx here, so the rules are
// tested without a display.
#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// Control ids of the bars.
inline constexpr int kStatusBarId = 59393;
inline constexpr int kMenuBarId = 59398;
inline constexpr int kToolBarId = 59392;

// Command ids of the toolbar's combo boxes and the buttons with own rules.
inline constexpr int kZoomComboId = 30980;
inline constexpr int kUnitComboId = 30229;
inline constexpr int kMagnificationComboId = 31075;
inline constexpr int kTargetComboId = 31456;
inline constexpr int kTargetGoButtonId = 31457;

// Toolbar resources: 128 microscopy, 129 astronomy. 0 is a separator.
std::span<const int> ToolbarButtons(int resourceId);

// Command id -> translation key of its tooltip (46 pairs).
const std::map<int, std::string>& ToolbarTooltipKeyTable();

// The icon of a toolbar command (an icon name of app/resources/icons), or
// nullptr for a command without one.
const char* ToolbarIconName(int command);

// Menu buttons of the toolbar: command id -> menu resource whose first
// submenu drops down from it.
struct ToolbarMenuButton {
  int command;
  int menuResource;
};
std::span<const ToolbarMenuButton> ToolbarMenuButtons(bool astronomy);

// Status-bar layouts.
inline constexpr int kStatusLayoutDefault = 0;
inline constexpr int kStatusLayoutImage = 1;
inline constexpr int kStatusLayoutLive = 2;
inline constexpr int kStatusLayoutBrowse = 3;

struct StatusPaneSpec {
  int id;            // string-resource id that names the pane
  const char* text;  // the resource's text (the first text the pane shows)
  int width;         // in 1024ths, in share weights or (default layout) pixels
  int icon;          // icon resource, 0 none, -1 the application icon
};

// The drawing a pane's icon resource shows (an icon name of
// app/resources/icons), or nullptr for none and for the application icon.
const char* StatusPaneIconName(int iconResource);

enum class StatusWidthRule { Pixels, Per1024, Share };

struct StatusLayoutSpec {
  std::vector<StatusPaneSpec> panes;
  StatusWidthRule rule = StatusWidthRule::Pixels;
  bool startEmpty = false;  // live layouts: every pane starts with no text
};

// The layout's panes for the edition; an unknown layout gives the default.
const StatusLayoutSpec& StatusLayout(int layout, bool astronomy);

// Widths of the panes in pixels for a maximized window `screenWidth` wide:
// "/1024" widths are (width * screenWidth) >> 10, shares are weight over the
// sum of weights times screenWidth, the default layout's widths are pixels.
// The first pane stretches; its entry is the minimum width.
std::vector<int> StatusPaneWidths(const StatusLayoutSpec& layout, int screenWidth);

// The text a zoom combo box holds, taken as a zoom request: a percentage
// (leading blanks and tabs skipped, then digits, optional blanks, at most one
// '%' and blanks), or one of the three fit texts giving -1, -2, -3.
// nullopt when the text is to be ignored. 0 % and percentages that do not
// fit an int are ignored as well: a zoom of 0 cannot be undone by dividing.
std::optional<int> ParseZoomComboText(std::string_view text, const std::array<std::string, 3>& fitTexts);

// "%u%%" of numerator * 100 / denominator; nullopt for a denominator of 0.
std::optional<std::string> ZoomPercentText(uint32_t numerator, uint32_t denominator);

// The fixed items of the zoom combo box before the three fit texts.
std::span<const char* const> ZoomComboPercentItems();

// Magnification combo: the names up to the first empty one (at most 1024);
// the item to select for `current` (the "NA" item, at index names.size(),
// when current is out of range or names an empty entry).
std::vector<std::string> MagnificationComboNames(const std::vector<std::string>& table);
int MagnificationComboSelection(const std::vector<std::string>& table, int current);

// Target combo: the item to select for the current target: its index in the
// list, or the last item ("NA", at names.size()) when the target is "NA" or
// not in the list.
int TargetComboSelection(const std::vector<std::string>& names, const std::string& current);

// Unit combo: item texts for the unit slots in use; slot 0 shows its name
// only, the others "name (symbol)". Slots past the first unused one are not
// shown.
struct UnitSlotText {
  std::string name;
  std::string symbol;
  bool used = false;
};
std::vector<std::string> UnitComboTexts(const std::vector<UnitSlotText>& slots);

// A menu item whose text changes with its state (Start/Stop Record) keeps
// its key: the toolkit binds a menu item's key from the "\t" part of its
// text, so a new text without one unbinds it. The new text's own key wins;
// without one, the key of the current label is carried over.
std::string LabelKeepingAccelerator(std::string_view text, std::string_view currentLabel);
