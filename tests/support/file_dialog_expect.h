// The toolkit's file chooser reads its folder in the background from the
// moment it is made. One destroyed before that read ends is called back
// after its views are gone, and GTK prints assertions (in whatever test runs
// then). A user never closes a chooser that fast; a test that answers it
// through wxTEST_DIALOG does, so these helpers let the read end first.
#pragma once

#include <wx/filedlg.h>
#include <wx/testing.h>

namespace cxtest {

// Pumps events for a moment so a file chooser's folder read can end.
void LetFileChooserSettle();

// wxExpectModal<wxFileDialog> that lets the chooser settle before answering.
class ExpectFileDialog : public wxExpectModal<wxFileDialog> {
 public:
  using wxExpectModal<wxFileDialog>::wxExpectModal;

 protected:
  int OnInvoked(wxFileDialog* dlg) const override {
    const int answer = wxExpectModal<wxFileDialog>::OnInvoked(dlg);
    LetFileChooserSettle();
    return answer;
  }
};

// Answers a file chooser as a user who takes what it proposes: nothing typed,
// then `id`. The folder it opened in and the name it proposed are kept in
// `folder` and `name` for the test.
class AcceptFileDialogProposal : public wxExpectModalBase<wxFileDialog> {
 public:
  AcceptFileDialogProposal(wxString* folder, wxString* name, int id = wxID_OK)
      : folder_(folder), name_(name), id_(id) {}

 protected:
  int OnInvoked(wxFileDialog* dlg) const override {
    if (folder_) *folder_ = dlg->GetDirectory();
    if (name_) *name_ = dlg->GetFilename();
    LetFileChooserSettle();
    return id_;
  }

 private:
  wxString* folder_;
  wxString* name_;
  int id_;
};

// For a chooser a test makes and destroys without showing it.
struct FileChooserSettleGuard {
  ~FileChooserSettleGuard() { LetFileChooserSettle(); }
};

}  // namespace cxtest
