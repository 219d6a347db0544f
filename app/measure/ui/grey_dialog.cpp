/*
 * Shows the average grey that the capture engine sends as window messages. The constructor
 * registers the rectangle, the window and the message number, SetMeasuredRect registers again with
 * a new rectangle, and the destructor withdraws the registration before it tells the owner.
 */
#include "app/measure/ui/grey_dialog.h"

#include <wx/button.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include "platform/lirrak/lirrak.h"
#include "platform/ui/window_message.h"

CGreycalibrationDlg* CGreycalibrationDlg::Open(wxWindow* owner, const RECT& rect, FramixHandle capture,
                                               std::function<void()> onGone, Registration registration) {
  auto* dialog = new CGreycalibrationDlg(owner, rect, capture, std::move(onGone), std::move(registration));
  dialog->Show();
  return dialog;
}

CGreycalibrationDlg::CGreycalibrationDlg(wxWindow* owner, const RECT& rect, FramixHandle capture,
                                         std::function<void()> onGone, Registration registration)
    : wxDialog(owner, wxID_ANY, "Gray Calibration"),
      rect_(rect),
      capture_(capture),
      onGone_(std::move(onGone)),
      registration_(registration ? std::move(registration) : Registration(&framix_set_greycalibration)) {
  SetName("IDD_GREYCALIBRATION");
  auto* top = new wxBoxSizer(wxVERTICAL);
  auto* row = new wxBoxSizer(wxHORIZONTAL);
  row->Add(new wxStaticText(this, wxID_ANY, "Average Gray:"), 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, 6);
  value_ = new wxTextCtrl(this, 1039, wxString(), wxDefaultPosition, wxSize(100, -1), wxTE_READONLY);
  row->Add(value_, 1);
  top->Add(row, 0, wxEXPAND | wxALL, 10);
  auto* ok = new wxButton(this, wxID_OK, "OK");
  ok->SetDefault();
  top->Add(ok, 0, wxALIGN_RIGHT | wxLEFT | wxRIGHT | wxBOTTOM, 10);
  SetSizerAndFit(top);
  // Bound before the registration below, so that the first report already finds its handler.
  BindWindowMessage(this, WM_GREY_VALUE, [this](uintptr_t wp, intptr_t) {
    // The level arrives in tenths: 1234 is shown as 123.4.
    value_->ChangeValue(wxString::Format("%.1f", static_cast<double>(wp) / 10.0));
    return intptr_t(0);
  });
  // Destroy puts off the deletion until pending events are done. OK and the close box both end in
  // the destructor, where onGone_ runs.
  const auto close = [this] { Destroy(); };
  Bind(wxEVT_BUTTON, [close](wxCommandEvent&) { close(); }, wxID_OK);
  Bind(wxEVT_CLOSE_WINDOW, [close](wxCloseEvent&) { close(); });
  registration_(capture_, &rect_, GetWindowHandle(this), WM_GREY_VALUE);
  lirrak_dialog(this, "IDD_GREYCALIBRATION");
}

void CGreycalibrationDlg::SetMeasuredRect(const RECT& rect) {
  // Copied first, so the pointer handed over is to the dialog's own rectangle and not to the
  // caller's.
  rect_ = rect;
  registration_(capture_, &rect_, GetWindowHandle(this), WM_GREY_VALUE);
}

CGreycalibrationDlg::~CGreycalibrationDlg() {
  // The engine reports to no window once this one is gone.
  const RECT none{0, 0, 0, 0};
  registration_(capture_, &none, 0, 0);
  // The dialog is already being destroyed here, so the callback may only forget its pointer, not
  // use it.
  if (onGone_) onGone_();
}
