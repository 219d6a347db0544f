#pragma once
// The colour button with its popup colour bar and the translated colour
// dialog, and the edit box that reports Return to its parent. Every text is
// looked up by key through lirrak.
#include <wx/button.h>
#include <wx/colordlg.h>
#include <wx/panel.h>
#include <wx/popupwin.h>
#include <wx/textctrl.h>

#include <functional>
#include <vector>

#include "platform/win/win_types.h"

class CMFCColorPopupMenuEx;

// The colour dialog of the program: title and buttons translated (unless the
// language is English), custom labels translated always.
class CMFCColorDialogEx : public wxColourDialog {
 public:
  CMFCColorDialogEx(wxWindow* parent, COLORREF initial);
  COLORREF GetColor() const;
};

// Label translation of the custom-colour controls (static labels whose text
// is exactly one of the class library's English labels).
class CMFCCustomColorsPropertyPageEx {
 public:
  // Returns the number of labels replaced under `page`.
  static int TranslateLabels(wxWindow* page);
};

// The grid of colour cells inside the popup, with the automatic button on
// top and the other-colour button below.
class CMFCColorBarEx : public wxPanel {
 public:
  using PickHandler = std::function<void(COLORREF colour, bool automatic)>;

  CMFCColorBarEx(wxWindow* parent, const std::vector<COLORREF>& colours, COLORREF current,
                 const wxString& automaticText, const wxString& otherText, int columns, COLORREF automatic,
                 PickHandler onPick);

  int CellCount() const { return static_cast<int>(colours_.size()); }
  wxRect CellRect(int index) const;
  // The cell under a point of the bar, or -1.
  int HitTest(const wxPoint& point) const;
  wxButton* AutomaticButton() const { return automaticButton_; }
  wxButton* OtherButton() const { return otherButton_; }

  // The other-colour choice: the program's colour dialog with `initial`;
  // true with the chosen colour on OK.
  static bool OpenColorDialog(wxWindow* parent, COLORREF initial, COLORREF& chosen);

 private:
  void OnPaint(wxPaintEvent& event);
  void OnLeftUp(wxMouseEvent& event);
  void OnOther(wxCommandEvent& event);

  std::vector<COLORREF> colours_;
  COLORREF current_;
  COLORREF automatic_;
  int columns_;
  int gridTop_ = 0;
  wxButton* automaticButton_ = nullptr;
  wxButton* otherButton_ = nullptr;
  PickHandler onPick_;
};

// The popup window that carries one colour bar.
class CMFCColorPopupMenuEx : public wxPopupTransientWindow {
 public:
  CMFCColorPopupMenuEx(wxWindow* parent, const std::vector<COLORREF>& colours, COLORREF current,
                       const wxString& automaticText, const wxString& otherText, int columns, COLORREF automatic,
                       CMFCColorBarEx::PickHandler onPick, std::function<void()> onDismiss);
  CMFCColorBarEx* Bar() const { return bar_; }
  // Hides the popup and tells its owner, as a click outside does.
  void Close() { DismissAndNotify(); }

 protected:
  void OnDismiss() override;

 private:
  CMFCColorBarEx* bar_;
  std::function<void()> onDismiss_;
};

// A button that shows its colour and opens a colour popup. A pick changes
// the colour and sends wxEVT_COLOURPICKER_CHANGED to the button's handlers
// (it propagates to the parent).
class CColorButton : public wxButton {
 public:
  // `automatic`: the colour of the translated "Default" choice; `columns`:
  // colour columns of the popup.
  CColorButton(wxWindow* parent, wxWindowID id, COLORREF automatic, int columns = 8,
               const wxPoint& pos = wxDefaultPosition, const wxSize& size = wxDefaultSize);
  ~CColorButton() override;

  // kDefaultColorRef (-1) when the automatic choice is selected.
  COLORREF GetColor() const { return colour_; }
  // The colour shown: the automatic colour when automatic.
  COLORREF GetShownColor() const;
  void SetColor(COLORREF colour);
  COLORREF GetAutomaticColor() const { return automatic_; }
  void SetColumnsNumber(int columns) { columns_ = columns; }
  // Colours of the popup's cells; empty means the default palette.
  void SetPalette(const std::vector<COLORREF>& colours) { colours_ = colours; }

  // Opens the popup at the button's bottom-left corner, or closes it when it
  // is open.
  void ShowPopup();
  CMFCColorPopupMenuEx* Popup() const { return popup_; }

  static std::vector<COLORREF> DefaultColours();

 private:
  void Pick(COLORREF colour, bool automatic);
  void UpdateSwatch();

  COLORREF colour_ = 0;
  COLORREF automatic_;
  int columns_;
  std::vector<COLORREF> colours_;
  CMFCColorPopupMenuEx* popup_ = nullptr;
};

// An edit box that sends `message` (wParam 0, lParam 0) to its parent,
// synchronously, when Return is pressed; Return never reaches the dialog's
// default button. Every other key keeps its usual editing.
class CMFCEditWithReturn : public wxTextCtrl {
 public:
  CMFCEditWithReturn(wxWindow* parent, wxWindowID id, UINT message, const wxString& value = wxString(),
                     const wxPoint& pos = wxDefaultPosition, const wxSize& size = wxDefaultSize, long style = 0);
  UINT Message() const { return message_; }
  void SetMessage(UINT message) { message_ = message; }

 private:
  void OnKeyDown(wxKeyEvent& event);
  UINT message_;
};
