/*
 * Holds the current visual style as an index into a fixed table and turns it into colours for
 * windows, docking art and tabs. A style change goes through SetCurrentUiStyle first; the Apply
 * and Theme functions then read the new state, so calling them earlier would paint the old style
 * again. Panel styles answer from the table, desktop styles from the toolkit's system colours, and
 * both paths meet in ResolveThemeColours. Colours are worked out as COLORREF and become wxColour
 * only when handed to a window or an art object.
 */
#include "app/controls/theme.h"

#include <wx/aui/auibook.h>
#include <wx/aui/dockart.h>
#include <wx/aui/framemanager.h>
#include <wx/aui/tabart.h>
#include <wx/bmpbuttn.h>
#include <wx/button.h>
#include <wx/hyperlink.h>
#include <wx/listctrl.h>
#include <wx/settings.h>
#include <wx/slider.h>
#include <wx/spinbutt.h>
#include <wx/tglbtn.h>
#include <wx/toplevel.h>

#include <algorithm>

#include "app/controls/black_tab_art.h"
#include "platform/ui/disabled_look.h"

namespace {

using F = UiStyleFamily;

// Index = Settings/UIStyle. Desktop styles differ in how bars are drawn;
// panel styles carry their own client-area and text colours.
const UiStyle kStyles[kUiStyleCount] = {
    {0, "classic", F::kDesktop, 0, 0, false, false},
    {1, "glass", F::kDesktop, 0, 0, false, false},
    {2, "flat-steel", F::kDesktop, 0, 0, true, false},
    {3, "soft-blue", F::kPanel, RGB(0xD5, 0xE4, 0xF2), RGB(0x15, 0x42, 0x8B), true, false},
    {4, "midnight", F::kPanel, RGB(0x44, 0x44, 0x44), RGB(0xF0, 0xF0, 0xF0), true, true},
    {5, "pale-teal", F::kPanel, RGB(0xC9, 0xDB, 0xDD), RGB(0x1F, 0x3A, 0x4D), true, false},
    {6, "brushed-grey", F::kPanel, RGB(0xDD, 0xE0, 0xE6), RGB(0x32, 0x32, 0x3C), true, false},
    {7, "flat-grey", F::kDesktop, 0, 0, true, false},
    {8, "banded", F::kDesktop, 0, 0, true, false},
    {9, "thin-line", F::kDesktop, 0, 0, false, false},
    {10, "plain", F::kDesktop, 0, 0, false, false},
};

// Stays within 0..kUiStyleCount - 1: SetCurrentUiStyle is its only writer and clamps first.
// CurrentUiStyleInfo relies on this and indexes the table without a check.
int g_currentStyle = kDefaultUiStyle;
std::optional<DesktopColours> g_testDesktop;

// Fallback pair for a dark desktop whose toolkit colours are still light.
constexpr COLORREF kDarkDesktopBack = RGB(0x2B, 0x2B, 0x2B);
constexpr COLORREF kDarkDesktopText = RGB(0xE6, 0xE6, 0xE6);

// Perceived brightness from 0 (black) to 255 (white); the weights add up to 1000, so a grey keeps
// its own value, as 0x2B gives 43.
int Luma(COLORREF c) { return (GetRValue(c) * 299 + GetGValue(c) * 587 + GetBValue(c) * 114) / 1000; }

// Blends per channel with integer division, so fractions are cut off; percentB must stay within
// 0..100 or a channel could leave the byte range. For soft-blue, 15 percent of the text in the
// background gives red (213 * 85 + 21 * 15) / 100 = 184, green 203 and blue 226.
COLORREF Mix(COLORREF a, COLORREF b, int percentB) {
  auto m = [&](int x, int y) { return static_cast<BYTE>((x * (100 - percentB) + y * percentB) / 100); };
  return RGB(m(GetRValue(a), GetRValue(b)), m(GetGValue(a), GetGValue(b)), m(GetBValue(a), GetBValue(b)));
}

}  // namespace

// An index from outside may be anything: -1 becomes 0 and 99 becomes 10.
int ClampUiStyle(int index) { return std::clamp(index, 0, kUiStyleCount - 1); }
const UiStyle& UiStyleAt(int index) { return kStyles[ClampUiStyle(index)]; }

int SetCurrentUiStyle(int index) {
  g_currentStyle = ClampUiStyle(index);
  return g_currentStyle;
}
int CurrentUiStyle() { return g_currentStyle; }
const UiStyle& CurrentUiStyleInfo() { return kStyles[g_currentStyle]; }

bool IsPanelStyle() { return CurrentUiStyleInfo().family == F::kPanel; }
bool IsDarkPanelStyle() { return IsPanelStyle() && CurrentUiStyleInfo().darkFrame; }

wxColour ToWxColour(COLORREF c) { return wxColour(GetRValue(c), GetGValue(c), GetBValue(c)); }
// An invalid colour turns into kDefaultColorRef instead of being read channel by channel; alpha is
// dropped.
COLORREF FromWxColour(const wxColour& c) {
  if (!c.IsOk()) return kDefaultColorRef;
  return RGB(c.Red(), c.Green(), c.Blue());
}

DesktopColours QueryDesktopColours() {
  // The test desktop replaces the whole answer, the dark flag included, so the toolkit is not
  // asked at all while one is set.
  if (g_testDesktop) return *g_testDesktop;
  DesktopColours d;
  d.dark = wxSystemSettings::GetAppearance().IsDark();
  d.window = FromWxColour(wxSystemSettings::GetColour(wxSYS_COLOUR_WINDOW));
  d.windowText = FromWxColour(wxSystemSettings::GetColour(wxSYS_COLOUR_WINDOWTEXT));
  return d;
}

void SetDesktopColoursForTesting(std::optional<DesktopColours> colours) { g_testDesktop = colours; }

// The panel test comes first, so a panel style ignores the desktop entirely. The brightness limit
// is 128: a dark desktop reporting a white window (255) gets the fallback pair, while one
// reporting 0x2D2D2D (45) already has dark colours and keeps them.
ThemeColours ResolveThemeColours(const UiStyle& style, const DesktopColours& desktop) {
  if (style.family == F::kPanel) return {style.panelBack, style.panelText};
  if (desktop.dark && Luma(desktop.window) >= 128) return {kDarkDesktopBack, kDarkDesktopText};
  return {desktop.window, desktop.windowText};
}

COLORREF ThemeBackColor() { return ResolveThemeColours(CurrentUiStyleInfo(), QueryDesktopColours()).back; }
COLORREF ThemeTextColor() { return ResolveThemeColours(CurrentUiStyleInfo(), QueryDesktopColours()).text; }
// This is pure black, not the dark style's own background that ThemeBackColor returns.
COLORREF BlackStyleBackColor() { return IsDarkPanelStyle() ? RGB(0, 0, 0) : kDefaultColorRef; }
COLORREF BlackStyleTextColor() { return IsDarkPanelStyle() ? ThemeTextColor() : kDefaultColorRef; }

void ApplyThemeToAuiManager(wxAuiManager& manager) {
  const UiStyle& style = CurrentUiStyleInfo();
  // A fresh art starts from the desktop's colours, so leaving a panel style
  // leaves none of its colours behind.
  auto* art = new wxAuiDefaultDockArt;
  // The manager owns the art from here on and deletes the one it had, so pointers to the former
  // art must not be kept. The local pointer stays valid for the settings below.
  manager.SetArtProvider(art);
  if (style.flatBars) art->SetMetric(wxAUI_DOCKART_GRADIENT_TYPE, wxAUI_GRADIENT_NONE);
  if (style.family == F::kPanel) {
    const COLORREF back = ThemeBackColor();
    const COLORREF text = ThemeTextColor();
    // In the light panel styles the active caption takes more of the text colour than the inactive
    // one (15 against 8 percent), which sets the active pane apart. In the dark style both get the
    // same frame colour.
    const COLORREF caption = style.darkFrame ? kDarkFrameColor : Mix(back, text, 15);
    const COLORREF inactive = style.darkFrame ? kDarkFrameColor : Mix(back, text, 8);
    art->SetColour(wxAUI_DOCKART_BACKGROUND_COLOUR, ToWxColour(back));
    art->SetColour(wxAUI_DOCKART_SASH_COLOUR, ToWxColour(back));
    art->SetColour(wxAUI_DOCKART_BORDER_COLOUR, ToWxColour(style.darkFrame ? kDarkFrameColor : Mix(back, text, 30)));
    art->SetColour(wxAUI_DOCKART_GRIPPER_COLOUR, ToWxColour(back));
    art->SetColour(wxAUI_DOCKART_ACTIVE_CAPTION_COLOUR, ToWxColour(caption));
    // Both ends of the gradient get the same colour, so a caption is even whatever gradient type
    // the art uses.
    art->SetColour(wxAUI_DOCKART_ACTIVE_CAPTION_GRADIENT_COLOUR, ToWxColour(caption));
    art->SetColour(wxAUI_DOCKART_INACTIVE_CAPTION_COLOUR, ToWxColour(inactive));
    art->SetColour(wxAUI_DOCKART_INACTIVE_CAPTION_GRADIENT_COLOUR, ToWxColour(inactive));
    art->SetColour(wxAUI_DOCKART_ACTIVE_CAPTION_TEXT_COLOUR, ToWxColour(text));
    art->SetColour(wxAUI_DOCKART_INACTIVE_CAPTION_TEXT_COLOUR, ToWxColour(text));
  }
  // A manager that has no window yet has nothing to lay out; it just keeps the new art.
  if (manager.GetManagedWindow()) manager.Update();
}

void ApplyThemeToAuiTabArt(wxAuiTabArt* art) {
  if (!art) return;
  // The tab image brings its own colours.
  if (dynamic_cast<CBlackTabArt*>(art)) return;
  if (IsPanelStyle()) {
    const COLORREF back = ThemeBackColor();
    // Inactive tabs are shaded 10 percent towards the text, while the active tab has the plain
    // background and so blends into its page.
    art->SetColour(ToWxColour(IsDarkPanelStyle() ? kDarkFrameColor : Mix(back, ThemeTextColor(), 10)));
    art->SetActiveColour(ToWxColour(back));
  } else {
    // The desktop colours are set explicitly because the same art object may still carry those of
    // a panel style: a notebook's art is replaced only on entering or leaving the dark style.
    art->SetColour(wxSystemSettings::GetColour(wxSYS_COLOUR_3DFACE));
    art->SetActiveColour(wxSystemSettings::GetColour(wxSYS_COLOUR_WINDOW));
  }
}

void ApplyThemeToAuiNotebook(wxAuiNotebook* notebook) {
  if (!notebook) return;
  // The dark style draws its tabs from the tab image; every other style
  // goes back to the plain tabs.
  const bool black = dynamic_cast<CBlackTabArt*>(notebook->GetArtProvider()) != nullptr;
  if (IsDarkPanelStyle() && !black)
    notebook->SetArtProvider(new CBlackTabArt);
  else if (!IsDarkPanelStyle() && black)
    notebook->SetArtProvider(new wxAuiDefaultTabArt);
  // The art is fetched again because the notebook deletes its former art when it is given a new
  // one.
  ApplyThemeToAuiTabArt(notebook->GetArtProvider());
  notebook->SetBackgroundColour(ThemeBackColour());
  notebook->SetForegroundColour(ThemeTextColour());
  notebook->Refresh();
}

namespace {

bool IsPushButton(wxWindow* w) {
  // Toggle buttons, check boxes and radio buttons are left as they are.
  if (dynamic_cast<wxToggleButton*>(w)) return false;
  return dynamic_cast<wxButton*>(w) != nullptr;
}

// Passing wxNullColour for both colours hands the control back to the toolkit's defaults and also
// clears the disabled text colour, since there is then nothing to blend.
void SetColours(wxWindow* w, const wxColour& back, const wxColour& text) {
  w->SetBackgroundColour(back);
  w->SetForegroundColour(text);
  // A text colour of our own holds in every state; a disabled control
  // would look like an enabled one without a colour of its own.
  cxui::SetDisabledTextColour(w, back.IsOk() && text.IsOk() ? DisabledTextColour(back, text) : wxNullColour);
  w->Refresh();
}

}  // namespace

// Both colours must be valid, which SetColours checks before it calls. For midnight the red
// channel lies halfway between 68 and 240, at 154.
wxColour DisabledTextColour(const wxColour& back, const wxColour& text) {
  return ToWxColour(Mix(FromWxColour(back), FromWxColour(text), kDisabledTextPercent));
}

wxColour ThemeLinkColour() {
  if (IsPanelStyle()) return ThemeTextColour();
  const wxColour link = wxSystemSettings::GetColour(wxSYS_COLOUR_HOTLIGHT);
  return link.IsOk() ? link : *wxBLUE;
}

// The order of the tests matters: links, sliders and push buttons each return before the general
// case at the end, which colours the control and enters its children. Top-level windows are
// skipped because a dialog also appears among its parent's children, yet is themed on its own.
void ThemeChildWindow(wxWindow* child, bool refreshSliders) {
  if (!child || child->IsTopLevel()) return;
  const wxColour back = ThemeBackColour();
  const wxColour text = ThemeTextColour();
  if (auto* link = dynamic_cast<wxGenericHyperlinkCtrl*>(child)) {
    // A link draws in its own colours, not the foreground: all three states
    // follow the style.
    const wxColour colour = ThemeLinkColour();
    link->SetNormalColour(colour);
    link->SetVisitedColour(colour);
    link->SetHoverColour(colour);
    link->SetBackgroundColour(back);
    link->Refresh();
    return;
  }
  if (dynamic_cast<wxSlider*>(child)) {
    // A slider paints its background only when it redraws itself whole.
    if (refreshSliders) SetColours(child, back, text);
    return;
  }
  if (IsPushButton(child)) {
    // Null colours undo what a panel style set earlier, so the button looks native again after a
    // change back to a desktop style.
    if (IsPanelStyle())
      SetColours(child, back, text);
    else
      SetColours(child, wxNullColour, wxNullColour);
    return;
  }
  SetColours(child, back, text);
  // The list control's header and body are children of it; they follow.
  for (wxWindow* grandChild : child->GetChildren()) ThemeChildWindow(grandChild, refreshSliders);
}

void ThemeWindowTree(wxWindow* root) {
  if (!root) return;
  // The root is coloured directly rather than through ThemeChildWindow, which would return at once
  // for a top-level window.
  SetColours(root, ThemeBackColour(), ThemeTextColour());
  for (wxWindow* child : root->GetChildren()) ThemeChildWindow(child, true);
}
