#pragma once
// CListCtrlCy: a report list whose selected rows go to the clipboard as text,
// as the preference pages and the measurement panes show their tables. UI
// thread only.
#include <wx/listctrl.h>

// A report list whose Ctrl+C (Shift may be held too) copies the selected
// rows: cells joined by tabs, rows by line breaks. Other keys go on to the
// list as usual.
class CListCtrlCy : public wxListCtrl {
 public:
  CListCtrlCy(wxWindow* parent, wxWindowID id, long style);
  // The text Ctrl+C puts on the clipboard (empty: nothing selected).
  wxString CopyText() const;
  void CopySelection();
  // The window that shows the rows (and takes their clicks and keys).
  wxWindow* Rows() const;

 private:
  void OnKeyDown(wxKeyEvent& event);
};
