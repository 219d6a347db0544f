// Visual styles: colours per style, the dark-desktop choice, and windows
// re-themed after a style change.
#include <gtest/gtest.h>
#include <wx/aui/auibook.h>
#include <wx/aui/framemanager.h>
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/dcmemory.h>
#include <wx/frame.h>
#include <wx/hyperlink.h>
#include <wx/listctrl.h>
#include <wx/radiobut.h>
#include <wx/tglbtn.h>
#include <wx/panel.h>
#include <wx/textctrl.h>
#include <wx/slider.h>
#include <wx/stattext.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <vector>

#include "app/controls/theme.h"
#include "app/controls/themed_controls.h"
#include "support/gui_support.h"

// Xlib last: its macros (None, Status, ...) would clash with the names above.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace {

// A window's pixels as the X server shows them (what the user sees, toolkit
// drawing included).
wxImage ScreenPixels(wxWindow* window) {
  window->Refresh();
  window->Update();
  cxtest::PumpEvents();
  const wxRect r = window->GetScreenRect();
  wxImage image;
  Display* display = XOpenDisplay(nullptr);
  if (!display || r.width <= 0 || r.height <= 0) {
    if (display) XCloseDisplay(display);
    return image;
  }
  XImage* shot = XGetImage(display, DefaultRootWindow(display), r.x, r.y, r.width, r.height, AllPlanes, ZPixmap);
  if (shot) {
    image.Create(r.width, r.height);
    for (int y = 0; y < r.height; ++y)
      for (int x = 0; x < r.width; ++x) {
        const unsigned long pixel = XGetPixel(shot, x, y);
        image.SetRGB(x, y, (pixel >> 16) & 0xff, (pixel >> 8) & 0xff, pixel & 0xff);
      }
    XDestroyImage(shot);
  }
  XCloseDisplay(display);
  return image;
}

// Pixels within `tolerance` of `colour` in each channel.
int CountNear(const wxImage& image, const wxColour& colour, int tolerance = 24) {
  int n = 0;
  for (int y = 0; y < image.GetHeight(); ++y)
    for (int x = 0; x < image.GetWidth(); ++x)
      if (std::abs(image.GetRed(x, y) - colour.Red()) <= tolerance &&
          std::abs(image.GetGreen(x, y) - colour.Green()) <= tolerance &&
          std::abs(image.GetBlue(x, y) - colour.Blue()) <= tolerance)
        ++n;
  return n;
}

constexpr DesktopColours kLightDesktop{false, RGB(250, 250, 250), RGB(10, 10, 10)};
constexpr DesktopColours kDarkDesktop{true, RGB(40, 40, 40), RGB(220, 220, 220)};
// GTK says dark but its theme still hands out light colours.
constexpr DesktopColours kDarkPreferenceLightTheme{true, RGB(255, 255, 255), RGB(0, 0, 0)};

// Every test starts from style 0 on a known light desktop.
class ThemeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetDesktopColoursForTesting(kLightDesktop);
    SetCurrentUiStyle(0);
  }
  void TearDown() override {
    SetCurrentUiStyle(0);
    SetDesktopColoursForTesting(std::nullopt);
  }
};

TEST_F(ThemeTest, ColoursOfEveryStyle) {
  const struct {
    int style;
    bool panel;
    bool dark;
    COLORREF back;
    COLORREF text;
  } cases[] = {
      {0, false, false, RGB(250, 250, 250), RGB(10, 10, 10)},
      {1, false, false, RGB(250, 250, 250), RGB(10, 10, 10)},
      {2, false, false, RGB(250, 250, 250), RGB(10, 10, 10)},
      {3, true, false, RGB(0xD5, 0xE4, 0xF2), RGB(0x15, 0x42, 0x8B)},
      {4, true, true, RGB(0x44, 0x44, 0x44), RGB(0xF0, 0xF0, 0xF0)},
      {5, true, false, RGB(0xC9, 0xDB, 0xDD), RGB(0x1F, 0x3A, 0x4D)},
      {6, true, false, RGB(0xDD, 0xE0, 0xE6), RGB(0x32, 0x32, 0x3C)},
      {7, false, false, RGB(250, 250, 250), RGB(10, 10, 10)},
      {8, false, false, RGB(250, 250, 250), RGB(10, 10, 10)},
      {9, false, false, RGB(250, 250, 250), RGB(10, 10, 10)},
      {10, false, false, RGB(250, 250, 250), RGB(10, 10, 10)},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(SetCurrentUiStyle(c.style), c.style);
    EXPECT_EQ(IsPanelStyle(), c.panel) << c.style;
    EXPECT_EQ(IsDarkPanelStyle(), c.dark) << c.style;
    EXPECT_EQ(ThemeBackColor(), c.back) << c.style;
    EXPECT_EQ(ThemeTextColor(), c.text) << c.style;
    EXPECT_EQ(BlackStyleBackColor(), c.dark ? RGB(0, 0, 0) : kDefaultColorRef) << c.style;
    EXPECT_EQ(BlackStyleTextColor(), c.dark ? c.text : kDefaultColorRef) << c.style;
  }
}

TEST_F(ThemeTest, StyleIndexIsClampedAndNamesAreDistinct) {
  EXPECT_EQ(SetCurrentUiStyle(42), 10);
  EXPECT_EQ(CurrentUiStyle(), 10);
  EXPECT_EQ(SetCurrentUiStyle(-3), 0);
  for (int i = 0; i < kUiStyleCount; ++i) {
    EXPECT_EQ(UiStyleAt(i).index, i);
    for (int j = 0; j < i; ++j) EXPECT_STRNE(UiStyleAt(i).name, UiStyleAt(j).name);
  }
  // Bars are flat in styles 2, 7, 8 and all panel styles.
  for (int i = 0; i < kUiStyleCount; ++i)
    EXPECT_EQ(UiStyleAt(i).flatBars, i == 2 || (i >= 3 && i <= 6) || i == 7 || i == 8) << i;
}

TEST_F(ThemeTest, DarkDesktopChoice) {
  const struct {
    int style;
    DesktopColours desktop;
    COLORREF back;
    COLORREF text;
  } cases[] = {
      // Desktop styles follow the desktop, dark or not.
      {0, kLightDesktop, RGB(250, 250, 250), RGB(10, 10, 10)},
      {0, kDarkDesktop, RGB(40, 40, 40), RGB(220, 220, 220)},
      {9, kDarkDesktop, RGB(40, 40, 40), RGB(220, 220, 220)},
      // A dark preference with light toolkit colours still gives dark windows.
      {0, kDarkPreferenceLightTheme, RGB(0x2B, 0x2B, 0x2B), RGB(0xE6, 0xE6, 0xE6)},
      // Panel styles keep their own palette: the user chose them.
      {3, kDarkDesktop, RGB(0xD5, 0xE4, 0xF2), RGB(0x15, 0x42, 0x8B)},
      {4, kLightDesktop, RGB(0x44, 0x44, 0x44), RGB(0xF0, 0xF0, 0xF0)},
  };
  for (const auto& c : cases) {
    SetDesktopColoursForTesting(c.desktop);
    SetCurrentUiStyle(c.style);
    EXPECT_EQ(ThemeBackColor(), c.back) << c.style;
    EXPECT_EQ(ThemeTextColor(), c.text) << c.style;
  }
}

TEST_F(ThemeTest, RealDesktopIsAskedWhenNotPretended) {
  SetDesktopColoursForTesting(std::nullopt);
  const DesktopColours d = QueryDesktopColours();
  EXPECT_EQ(d.dark, wxSystemSettings::GetAppearance().IsDark());
  EXPECT_EQ(ThemeBackColor(), ResolveThemeColours(UiStyleAt(0), d).back);
}

TEST_F(ThemeTest, DialogThemesChildrenAsCreatedAndAgainAfterStyleChange) {
  SetCurrentUiStyle(4);
  auto* dlg = new CVmDialog(nullptr, wxID_ANY, "themed");
  auto* label = new wxStaticText(dlg, wxID_ANY, "label");
  auto* button = new wxButton(dlg, wxID_OK, "OK");
  auto* check = new wxCheckBox(dlg, wxID_ANY, "check");
  auto* slider = new wxSlider(dlg, wxID_ANY, 5, 0, 10);
  cxtest::PumpEvents();
  const wxColour back = ToWxColour(ThemeBackColor());
  const wxColour text = ToWxColour(ThemeTextColor());
  EXPECT_EQ(dlg->GetBackgroundColour(), back);
  EXPECT_EQ(label->GetForegroundColour(), text);
  EXPECT_EQ(label->GetBackgroundColour(), back);
  EXPECT_EQ(check->GetForegroundColour(), text);
  EXPECT_EQ(button->GetBackgroundColour(), back);  // push buttons themed in panel styles
  EXPECT_EQ(button->GetForegroundColour(), text);

  // Back to a desktop style: push buttons return to their defaults, the
  // rest takes the desktop colours; sliders repaint with them.
  SetCurrentUiStyle(0);
  dlg->ApplyThemeBrush();
  const wxColour back0 = ToWxColour(ThemeBackColor());
  EXPECT_EQ(dlg->GetBackgroundColour(), back0);
  EXPECT_EQ(label->GetBackgroundColour(), back0);
  EXPECT_EQ(slider->GetBackgroundColour(), back0);
  EXPECT_FALSE(button->UseBgCol());
  EXPECT_FALSE(button->UseForegroundColour());
  dlg->Destroy();
}

TEST_F(ThemeTest, AuiManagerAndTabsTakeTheStyle) {
  auto* frame = new wxFrame(nullptr, wxID_ANY, "aui", wxDefaultPosition, wxSize(400, 300));
  wxAuiManager mgr(frame);
  auto* book = new wxAuiNotebook(frame);
  book->AddPage(new wxPanel(book), "one");
  mgr.AddPane(book, wxAuiPaneInfo().CenterPane());

  SetCurrentUiStyle(4);
  ApplyThemeToAuiManager(mgr);
  ApplyThemeToAuiNotebook(book);
  wxAuiDockArt* art = mgr.GetArtProvider();
  EXPECT_EQ(art->GetColour(wxAUI_DOCKART_BACKGROUND_COLOUR), ToWxColour(ThemeBackColor()));
  EXPECT_EQ(art->GetColour(wxAUI_DOCKART_ACTIVE_CAPTION_COLOUR), ToWxColour(kDarkFrameColor));
  EXPECT_EQ(art->GetColour(wxAUI_DOCKART_ACTIVE_CAPTION_TEXT_COLOUR), ToWxColour(ThemeTextColor()));
  EXPECT_EQ(art->GetMetric(wxAUI_DOCKART_GRADIENT_TYPE), wxAUI_GRADIENT_NONE);

  // A desktop style with gradient bars leaves no panel colour behind.
  SetCurrentUiStyle(1);
  ApplyThemeToAuiManager(mgr);
  art = mgr.GetArtProvider();
  EXPECT_NE(art->GetColour(wxAUI_DOCKART_ACTIVE_CAPTION_COLOUR), ToWxColour(kDarkFrameColor));
  EXPECT_NE(art->GetMetric(wxAUI_DOCKART_GRADIENT_TYPE), wxAUI_GRADIENT_NONE);
  mgr.UnInit();
  frame->Destroy();
  cxtest::PumpEvents();
}

TEST_F(ThemeTest, ComboBoxArrowAndPaint) {
  const struct {
    int style;
    bool enabled;
    wxColour arrow;
  } cases[] = {
      {4, true, *wxWHITE},
      {3, true, *wxBLACK},
      {0, true, *wxBLACK},
      {4, false, wxSystemSettings::GetColour(wxSYS_COLOUR_GRAYTEXT)},
  };
  auto* frame = new wxFrame(nullptr, wxID_ANY, "combo", wxDefaultPosition, wxSize(300, 120));
  wxArrayString items;
  items.Add("first");
  items.Add("second");
  auto* combo = new CVmComboBox(frame, wxID_ANY, wxPoint(10, 10), wxSize(160, 28), items);
  combo->SetSelection(1);
  for (const auto& c : cases) {
    SetCurrentUiStyle(c.style);
    combo->Enable(c.enabled);
    EXPECT_EQ(combo->ArrowColour(), c.arrow) << c.style;
    // Paint into a bitmap and look at the fill and the arrow's tip.
    wxBitmap bmp(160, 28);
    {
      wxMemoryDC dc(bmp);
      combo->PaintThemed(dc, wxRect(0, 0, 160, 28));
    }
    wxImage img = bmp.ConvertToImage();
    const wxColour back = ToWxColour(ThemeBackColor());
    EXPECT_EQ(wxColour(img.GetRed(5, 5), img.GetGreen(5, 5), img.GetBlue(5, 5)), back) << c.style;
    const int cx = 2 + (156 - 24) + 12;  // centre of the arrow square
    EXPECT_EQ(wxColour(img.GetRed(cx, 14), img.GetGreen(cx, 14), img.GetBlue(cx, 14)), c.arrow) << c.style;
  }
  SetCurrentUiStyle(4);
  combo->Enable();
  frame->Show();
  cxtest::PumpEvents();
  cxtest::SaveScreenshot(frame, "themed_combo_dark");
  frame->Destroy();
  cxtest::PumpEvents();
}

TEST_F(ThemeTest, DarkStyleListHeaderAndLinksCanBeRead) {
  SetCurrentUiStyle(4);
  ASSERT_TRUE(IsDarkPanelStyle());
  // Declared before the frame: the header's painting refers to it until the
  // frame is gone.
  CVmHeaderCtrl header;
  struct FrameGuard {
    wxFrame* frame;
    ~FrameGuard() {
      frame->Destroy();
      cxtest::PumpEvents();
    }
  } guard{new wxFrame(nullptr, wxID_ANY, "dark", wxDefaultPosition, wxSize(380, 240))};
  wxFrame* frame = guard.frame;
  auto* list = new wxListCtrl(frame, wxID_ANY, wxPoint(0, 0), wxSize(380, 120), wxLC_REPORT);
  list->InsertColumn(0, "Current", wxLIST_FORMAT_CENTRE, 80);
  list->InsertColumn(1, "Operation", wxLIST_FORMAT_LEFT, 240);
  ASSERT_TRUE(header.Attach(list));
  auto* link = new wxGenericHyperlinkCtrl(frame, wxID_ANY, "VarnC camera", wxString(), wxPoint(10, 140));
  auto* toggle = new wxToggleButton(frame, wxID_ANY, "toggle", wxPoint(10, 180));
  auto* push = new wxButton(frame, wxID_ANY, "push", wxPoint(150, 180));
  ThemeWindowTree(frame);
  header.ApplyTheme();
  frame->Show();
  cxtest::PumpEvents();

  const wxColour back = ThemeBackColour(), text = ThemeTextColour();
  EXPECT_EQ(link->GetNormalColour(), text);
  EXPECT_EQ(link->GetVisitedColour(), text);
  EXPECT_EQ(link->GetHoverColour(), text);
  // The header's face is the style's background and its captions are drawn
  // in the style's text colour.
  const wxImage shot = ScreenPixels(header.Header());
  ASSERT_TRUE(shot.IsOk());
  const int area = shot.GetWidth() * shot.GetHeight();
  EXPECT_GT(CountNear(shot, back), area / 2) << "header face";
  EXPECT_GT(CountNear(shot, text, 40), 10) << "header captions";
  cxtest::SaveScreenshot(frame, "themed_header_dark");

  // Back to a desktop style: only the real push button returns to the
  // toolkit's colours; a toggle button met on the way is not taken for one.
  SetCurrentUiStyle(0);
  ThemeWindowTree(frame);
  EXPECT_FALSE(push->UseBgCol());
  EXPECT_TRUE(toggle->UseBgCol());
  EXPECT_EQ(toggle->GetBackgroundColour(), ThemeBackColour());
  EXPECT_NE(link->GetNormalColour(), ThemeBackColour());
}

}  // namespace

namespace {

// How far a control's drawing stands out from its own background in a
// picture of its parent: the largest difference in grey level from the
// median grey over the control's rectangle.
int Contrast(const wxImage& picture, wxWindow* control) {
  const wxRect r = control->GetRect();
  std::vector<int> greys;
  for (int y = std::max(0, r.y); y < std::min(r.GetBottom() + 1, picture.GetHeight()); ++y)
    for (int x = std::max(0, r.x); x < std::min(r.GetRight() + 1, picture.GetWidth()); ++x)
      greys.push_back((picture.GetRed(x, y) * 299 + picture.GetGreen(x, y) * 587 + picture.GetBlue(x, y) * 114) / 1000);
  if (greys.empty()) return 0;
  std::vector<int> sorted = greys;
  std::nth_element(sorted.begin(), sorted.begin() + sorted.size() / 2, sorted.end());
  int most = 0;
  for (int g : greys) most = std::max(most, std::abs(g - sorted[sorted.size() / 2]));
  return most;
}

}  // namespace

// A themed control's text colour would hold in every state: in every style,
// a disabled label, check box, radio button and text field draw their text
// closer to their background than their enabled twins, and still readable.
TEST_F(ThemeTest, DisabledControlsLookDisabledInEveryStyle) {
  auto* frame = new wxFrame(nullptr, wxID_ANY, "disabled", wxDefaultPosition, wxSize(420, 260));
  auto* panel = new wxPanel(frame);
  struct Pair {
    const char* kind;
    wxWindow* enabled;
    wxWindow* disabled;
  };
  std::vector<Pair> pairs;
  const auto add = [&](const char* kind, auto make) {
    const int y = 10 + 40 * static_cast<int>(pairs.size());
    pairs.push_back({kind, make(wxPoint(10, y)), make(wxPoint(210, y))});
    pairs.back().disabled->Disable();
  };
  add("label", [&](wxPoint at) { return new wxStaticText(panel, wxID_ANY, "Number:", at, wxSize(120, 24)); });
  add("check box", [&](wxPoint at) { return new wxCheckBox(panel, wxID_ANY, "Align Frames", at, wxSize(160, 28)); });
  add("radio button",
      [&](wxPoint at) { return new wxRadioButton(panel, wxID_ANY, "Additive", at, wxSize(160, 28), wxRB_SINGLE); });
  add("text field", [&](wxPoint at) { return new wxTextCtrl(panel, wxID_ANY, "42", at, wxSize(80, 32)); });
  frame->Show();
  for (int style = 0; style < kUiStyleCount; ++style) {
    SCOPED_TRACE(UiStyleAt(style).name);
    SetCurrentUiStyle(style);
    ThemeWindowTree(panel);
    cxtest::PumpEvents();
    const wxImage picture = cxtest::ScreenImage(panel);
    for (const Pair& p : pairs) {
      const int on = Contrast(picture, p.enabled), off = Contrast(picture, p.disabled);
      EXPECT_LE(off * 10, on * 8) << p.kind << ": enabled " << on << ", disabled " << off;
      EXPECT_GE(off * 5, on) << p.kind << " cannot be read disabled: enabled " << on << ", disabled " << off;
    }
    if (style == 0 || style == 4) cxtest::SaveScreenshot(panel, "theme_disabled_controls_style" + std::to_string(style));
  }
  SetCurrentUiStyle(kDefaultUiStyle);
  frame->Destroy();
  cxtest::PumpEvents();
}
