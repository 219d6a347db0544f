#pragma once
// Windows and controls that follow the current visual style (theme.h).
#include <wx/dialog.h>
#include <wx/listctrl.h>
#include <wx/odcombo.h>
#include <wx/panel.h>
#include <wx/spinbutt.h>
#include <wx/weakref.h>

#include "app/controls/theme.h"

// A container that paints its background in ThemeBackColor and gives every
// child the theme's colours as it is created (the children are themed once
// their construction has finished, on the next event round) and again on
// ApplyThemeBrush after a style change.
template <class Base>
class CVmThemed : public Base {
 public:
  using Base::Base;

  // Takes the current style's colours and re-themes every child (sliders
  // repainted). Called for every panel after a style change.
  void ApplyThemeBrush() {
    Base::SetBackgroundColour(ThemeBackColour());
    Base::SetForegroundColour(ThemeTextColour());
    for (wxWindow* child : Base::GetChildren()) ThemeChildWindow(child, true);
    Base::Refresh();
  }

  void AddChild(wxWindowBase* child) override {
    Base::AddChild(child);
    if (!themedOnce_) {
      themedOnce_ = true;
      Base::SetBackgroundColour(ThemeBackColour());
      Base::SetForegroundColour(ThemeTextColour());
    }
    wxWeakRef<wxWindow> ref(static_cast<wxWindow*>(child));
    Base::CallAfter([ref] {
      if (ref) ThemeChildWindow(ref.get(), false);
    });
  }

 private:
  bool themedOnce_ = false;
};

// The themed dialog base (camera panels and option dialogs derive from it).
class CVmDialog : public CVmThemed<wxDialog> {
 public:
  CVmDialog() = default;
  CVmDialog(wxWindow* parent, wxWindowID id, const wxString& title, const wxPoint& pos = wxDefaultPosition,
            const wxSize& size = wxDefaultSize, long style = wxDEFAULT_DIALOG_STYLE);
};

// The same for a page embedded in another window (a side-bar panel is a
// child window here, not a dialog).
class CVmPanel : public CVmThemed<wxPanel> {
 public:
  CVmPanel() = default;
  CVmPanel(wxWindow* parent, wxWindowID id = wxID_ANY, const wxPoint& pos = wxDefaultPosition,
           const wxSize& size = wxDefaultSize, long style = wxTAB_TRAVERSAL);
};

// A read-only drop-down list painted in the theme: background, one-pixel
// frame in the text colour (grey when disabled, with an embossed text), the
// selected text vertically centred, and a down arrow at the right end that is
// white in the dark style, grey when disabled, black otherwise.
class CVmComboBox : public wxOwnerDrawnComboBox {
 public:
  CVmComboBox(wxWindow* parent, wxWindowID id, const wxPoint& pos = wxDefaultPosition,
              const wxSize& size = wxDefaultSize, const wxArrayString& choices = {}, long style = 0);

  // Colour of the arrow for the current style and state (tests read it).
  wxColour ArrowColour() const;
  // Paints the closed control on `dc` over `rect` (client coordinates).
  void PaintThemed(wxDC& dc, const wxRect& rect);

 private:
  void OnPaint(wxPaintEvent& event);
};

// A spin button whose face takes the theme's background.
class CVmSpinButtonCtrl : public wxSpinButton {
 public:
  CVmSpinButtonCtrl(wxWindow* parent, wxWindowID id = wxID_ANY, const wxPoint& pos = wxDefaultPosition,
                    const wxSize& size = wxDefaultSize, long style = wxSP_VERTICAL);
  void ApplyTheme();
};

// The column header of a list control: in the panel styles it draws itself
// in the theme's colours (the toolkit's own header face stays light, and
// light text on it could not be read); otherwise the default header.
class CVmHeaderCtrl {
 public:
  // Finds the list's header window; false when it has none (not in report
  // view).
  bool Attach(wxListCtrl* list);
  void ApplyTheme();
  wxWindow* Header() const { return header_; }

 private:
  void OnPaint(wxPaintEvent& event);
  wxListCtrl* list_ = nullptr;
  wxWindow* header_ = nullptr;
};
