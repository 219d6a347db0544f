#pragma once
// The windows of the scan source manager: the source chooser (a list of the
// SANE devices) and a source's own interface (Scan, Cancel, Close). They are
// the manager's, not the application's, and speak plain English.
#include <wx/dialog.h>

#include <string>
#include <vector>

#include "platform/scan/scan_manager.h"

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
// disabled); closing it asks the source to close.
class SourceDialog : public wxDialog {
 public:
  SourceDialog(wxWindow* parent, const ScanDeviceInfo& device, ScanSourceControl& control);
  void SetScanning(bool scanning);
  void ShowStatus(const std::string& text);
  wxButton* ScanButton() const { return scan_; }
  wxButton* CancelButton() const { return cancel_; }
  wxButton* CloseButton() const { return close_; }
  wxString StatusText() const;

 private:
  ScanSourceControl& control_;
  wxStaticText* status_ = nullptr;
  wxButton* scan_ = nullptr;
  wxButton* cancel_ = nullptr;
  wxButton* close_ = nullptr;
};

}  // namespace scan
