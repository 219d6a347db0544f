#pragma once
// The foot of a dialog: OK and Cancel at the right end of a button row.
#include <wx/button.h>
#include <wx/sizer.h>

// Ends `row` (which may already hold buttons of its own at the left) with OK,
// the default button, and Cancel pushed to the right, and puts the row at the
// foot of `top`. Returns the OK button.
inline wxButton* AddOkCancelRow(wxWindow* parent, wxSizer* top, wxBoxSizer* row) {
  row->AddStretchSpacer();
  auto* ok = new wxButton(parent, wxID_OK, "OK");
  ok->SetDefault();
  row->Add(ok, 0, wxRIGHT, 6);
  row->Add(new wxButton(parent, wxID_CANCEL, "Cancel"));
  top->Add(row, 0, wxEXPAND | wxALL, 10);
  return ok;
}
