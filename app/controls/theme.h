#pragma once
// Visual styles: one table of the eleven UI styles (Settings/UIStyle 0..10),
// the two colour functions every window that paints its own background or
// text asks, and the re-theming of windows, AUI docking art and tab art after
// a style change. UI thread only: nothing here is locked.
//
// Most styles take their colours from the desktop (GTK) theme, so they follow
// its dark mode by themselves; the four "panel" styles (3..6) bring their own
// palette, one of them dark.
#include <wx/colour.h>

#include <optional>

#include "platform/win/win_types.h"

class wxAuiManager;
class wxAuiTabArt;
class wxAuiNotebook;
class wxWindow;

constexpr int kUiStyleCount = 11;
constexpr int kDefaultUiStyle = 0;
// The "use the default colour" answer of BlackStyleBackColor and
// BlackStyleTextColor (a COLORREF of -1).
constexpr COLORREF kDefaultColorRef = 0xFFFFFFFFu;

enum class UiStyleFamily {
  kDesktop,  // colours of the desktop theme (window and window text)
  kPanel,    // the style's own client-area and text colours
};

struct UiStyle {
  int index;
  const char* name;  // describes the look; used in logs and tests only
  UiStyleFamily family;
  COLORREF panelBack;   // kPanel only: the main client-area colour
  COLORREF panelText;   // kPanel only: the normal text colour
  bool flatBars;        // bars and toolbars drawn without gradient
  bool darkFrame;       // dark captions and frames (0x101010), light text on tabs
};

// The table entry of a style; an index outside 0..10 is clamped.
const UiStyle& UiStyleAt(int index);
int ClampUiStyle(int index);

// Makes a style current (its colours are what ThemeBackColor and
// ThemeTextColor answer from now on). Windows created before keep their
// colours until they are re-themed (ThemeWindowTree, the panes' own
// ApplyThemeColors). Returns the clamped index.
int SetCurrentUiStyle(int index);
int CurrentUiStyle();
const UiStyle& CurrentUiStyleInfo();

// True for the panel styles 3..6; true for the dark panel style only.
bool IsPanelStyle();
bool IsDarkPanelStyle();

// What the desktop reports: whether it is dark, and its window colours.
struct DesktopColours {
  bool dark = false;
  COLORREF window = RGB(255, 255, 255);
  COLORREF windowText = RGB(0, 0, 0);
};
DesktopColours QueryDesktopColours();
// Tests pretend a desktop; nullopt asks the real one again.
void SetDesktopColoursForTesting(std::optional<DesktopColours> colours);

struct ThemeColours {
  COLORREF back;
  COLORREF text;
};
// The colours of a style on a given desktop. A desktop style on a dark
// desktop whose reported window colours are still light (a dark preference
// the toolkit theme does not carry) gets a dark pair, so our own windows do
// not stay bright beside dark native ones.
ThemeColours ResolveThemeColours(const UiStyle& style, const DesktopColours& desktop);

// The current style's background and text colours, computed on every call.
COLORREF ThemeBackColor();
COLORREF ThemeTextColor();
// For controls that take kDefaultColorRef as "default": black and the
// theme's text colour in the dark panel style, else the default.
COLORREF BlackStyleBackColor();
COLORREF BlackStyleTextColor();

// Caption and frame colour of the dark panel style.
constexpr COLORREF kDarkFrameColor = RGB(0x10, 0x10, 0x10);

wxColour ToWxColour(COLORREF c);
COLORREF FromWxColour(const wxColour& c);
inline wxColour ThemeBackColour() { return ToWxColour(ThemeBackColor()); }
inline wxColour ThemeTextColour() { return ToWxColour(ThemeTextColor()); }
// The colour of links (the camera pane's device list): the style's text
// colour in the panel styles, where the toolkit's blue and purple would sit
// on the style's own background; the desktop's link colour otherwise.
wxColour ThemeLinkColour();

// The text colour of a disabled control on `back` whose enabled text is
// `text`: part way from the background to the text, so it reads as greyed
// on light and dark backgrounds alike.
constexpr int kDisabledTextPercent = 50;
wxColour DisabledTextColour(const wxColour& back, const wxColour& text);

// Colours the main frame's docking art after the current style: pane
// background, sash, borders, captions (flat for the flat-bar styles, dark
// for the dark style) and gripper. The manager is updated.
void ApplyThemeToAuiManager(wxAuiManager& manager);
// Colours a tab art (base and active tab colours).
void ApplyThemeToAuiTabArt(wxAuiTabArt* art);
// A notebook's tab art and the notebook's own colours, then a redraw.
void ApplyThemeToAuiNotebook(wxAuiNotebook* notebook);

// Themes one child window the way a themed dialog does: push buttons take
// the theme's colours in the panel styles and their defaults otherwise;
// sliders are repainted when `refreshSliders`; every other control takes
// the theme's text and background colours. Containers are entered.
void ThemeChildWindow(wxWindow* child, bool refreshSliders);
// Themes a window that paints its own background and all its children.
void ThemeWindowTree(wxWindow* root);
