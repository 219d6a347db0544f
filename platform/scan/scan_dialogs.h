#pragma once
// The windows of the scan source manager: the source chooser (a list of the
// SANE devices) and a source's own interface (Scan, Cancel, Close). They are
// the manager's, not the application's, and speak plain English.
#include <wx/dialog.h>

#include <string>
#include <vector>

#include "platform/scan/scan_manager.h"
#include "platform/scan/scan_settings.h"

class wxListBox;
class wxStaticText;
class wxButton;

namespace scan {

// Installs the two windows as the manager's hooks (UI thread).
void InstallScanDialogs();

// The chooser: OK with a device selected, or Cancel.
class SelectSourceDialog : public wxDialog {
 public:
  SelectSourceDialog(wxWindow* parent, const std::vector<ScanDeviceInfo>& devices, int current);
  // The chosen index after OK.
  int Selection() const;
  wxListBox* List() const { return list_; }

 private:
  wxListBox* list_ = nullptr;
  wxButton* ok_ = nullptr;
};

// A source's interface: modeless, owned by the source (destroyed when it is
// disabled); closing it asks the source to close. It shows the source's
// settings (scan mode, resolution and area first, the others after them in
// the device's order, each by its kind); Scan hands the changed ones to the
// source before it scans.
class SourceDialog : public wxDialog {
 public:
  SourceDialog(wxWindow* parent, const ScanDeviceInfo& device, ScanSourceControl& control);
  void SetScanning(bool scanning);
  void ShowStatus(const std::string& text);
  wxButton* ScanButton() const { return scan_; }
  wxButton* CancelButton() const { return cancel_; }
  wxButton* CloseButton() const { return close_; }
  wxString StatusText() const;
  // The control of a setting by its device name, null when not shown.
  wxWindow* SettingControl(const std::string& name) const;
  // The names of the settings shown, in their order.
  std::vector<std::string> SettingNames() const;
  // Hands the settings the user changed to the source; false (and the
  // reason in the status line) when the source refused one. The controls
  // then show what the source holds.
  bool ApplySettings();

 private:
  void BuildSettings(wxWindow* parent, wxSizer* sizer);
  void ShowValues();
  // The value a control holds, as the option it stands for; false when
  // the text in it is no number.
  bool ReadControl(const ScanOption& option, ScanOption* out) const;
  ScanSourceControl& control_;
  ScanSourceSettings* settings_ = nullptr;  // null: the source has no settings
  std::vector<ScanOption> options_;
  std::vector<wxWindow*> controls_;
  wxStaticText* status_ = nullptr;
  wxButton* scan_ = nullptr;
  wxButton* cancel_ = nullptr;
  wxButton* close_ = nullptr;
};

}  // namespace scan
