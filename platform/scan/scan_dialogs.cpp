#include "platform/scan/scan_dialogs.h"

#include <wx/button.h>
#include <wx/listbox.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/weakref.h>

#include "platform/ui/window_message.h"

namespace scan {

SelectSourceDialog::SelectSourceDialog(wxWindow* parent, const std::vector<ScanDeviceInfo>& devices, int current)
    : wxDialog(parent, wxID_ANY, "Select Source", wxDefaultPosition, wxDefaultSize,
               wxDEFAULT_DIALOG_STYLE | wxRESIZE_BORDER) {
  SetName("selectsource");
  auto* sizer = new wxBoxSizer(wxVERTICAL);
  sizer->Add(new wxStaticText(this, wxID_ANY, devices.empty() ? "No scan sources found." : "Sources:"), 0,
             wxALL, 8);
  list_ = new wxListBox(this, wxID_ANY, wxDefaultPosition, wxSize(360, 160));
  list_->SetName("sources");
  for (const ScanDeviceInfo& d : devices) list_->Append(wxString::FromUTF8(d.DisplayName()));
  if (current >= 0 && current < static_cast<int>(devices.size())) list_->SetSelection(current);
  sizer->Add(list_, 1, wxEXPAND | wxLEFT | wxRIGHT, 8);
  wxStdDialogButtonSizer* buttons = CreateStdDialogButtonSizer(wxOK | wxCANCEL);
  sizer->Add(buttons, 0, wxEXPAND | wxALL, 8);
  SetSizerAndFit(sizer);
  ok_ = dynamic_cast<wxButton*>(FindWindow(wxID_OK));
  const auto update = [this] {
    if (ok_) ok_->Enable(list_->GetSelection() != wxNOT_FOUND);
  };
  update();
  list_->Bind(wxEVT_LISTBOX, [update](wxCommandEvent&) { update(); });
  list_->Bind(wxEVT_LISTBOX_DCLICK, [this](wxCommandEvent&) {
    if (list_->GetSelection() != wxNOT_FOUND) EndModal(wxID_OK);
  });
}

int SelectSourceDialog::Selection() const { return list_->GetSelection(); }

SourceDialog::SourceDialog(wxWindow* parent, const ScanDeviceInfo& device, ScanSourceControl& control)
    : wxDialog(parent, wxID_ANY, wxString::FromUTF8(device.DisplayName())), control_(control) {
  SetName("scansource");
  auto* sizer = new wxBoxSizer(wxVERTICAL);
  status_ = new wxStaticText(this, wxID_ANY, "Ready.", wxDefaultPosition, wxSize(300, -1));
  sizer->Add(status_, 0, wxEXPAND | wxALL, 10);
  auto* row = new wxBoxSizer(wxHORIZONTAL);
  scan_ = new wxButton(this, wxID_ANY, "&Scan");
  cancel_ = new wxButton(this, wxID_ANY, "&Cancel");
  close_ = new wxButton(this, wxID_ANY, "C&lose");
  for (wxButton* b : {scan_, cancel_, close_}) row->Add(b, 0, wxRIGHT, 6);
  sizer->Add(row, 0, wxALL, 10);
  SetSizerAndFit(sizer);
  cancel_->Disable();
  scan_->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { control_.RequestScan(); });
  cancel_->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { control_.RequestCancel(); });
  close_->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { control_.RequestClose(); });
  // The source decides when its window goes; closing it is a request.
  Bind(wxEVT_CLOSE_WINDOW, [this](wxCloseEvent& event) {
    if (event.CanVeto()) {
      event.Veto();
      control_.RequestClose();
    } else {
      event.Skip();
    }
  });
}

void SourceDialog::SetScanning(bool scanning) {
  scan_->Enable(!scanning);
  cancel_->Enable(scanning);
}

void SourceDialog::ShowStatus(const std::string& text) { status_->SetLabel(wxString::FromUTF8(text)); }

wxString SourceDialog::StatusText() const { return status_->GetLabel(); }

namespace {

class SourceWindow final : public ScanSourceInterface {
 public:
  explicit SourceWindow(SourceDialog* dialog) : dialog_(dialog) {}
  ~SourceWindow() override {
    if (dialog_) dialog_->Destroy();
  }
  void SetScanning(bool scanning) override {
    if (dialog_) dialog_->SetScanning(scanning);
  }
  void ShowStatus(const std::string& text) override {
    if (dialog_) dialog_->ShowStatus(text);
  }

 private:
  wxWeakRef<SourceDialog> dialog_;
};

}  // namespace

void InstallScanDialogs() {
  ScanUiHooks hooks;
  hooks.chooseSource = [](WindowHandle parent, const std::vector<ScanDeviceInfo>& devices, int current) {
    SelectSourceDialog dialog(WindowFromHandle(parent), devices, current);
    return dialog.ShowModal() == wxID_OK ? dialog.Selection() : -1;
  };
  hooks.showSource = [](WindowHandle parent, const ScanDeviceInfo& device,
                        ScanSourceControl& control) -> std::unique_ptr<ScanSourceInterface> {
    auto* dialog = new SourceDialog(WindowFromHandle(parent), device, control);
    dialog->Show();
    return std::make_unique<SourceWindow>(dialog);
  };
  SetUiHooks(std::move(hooks));
}

}  // namespace scan
