#pragma once
// Video Watermark: a 24-bit picture laid over the live video with a
// transparency; the view moves and turns it with Shift and the arrow keys.
#include <wx/dialog.h>

#include "app/services/app_profile.h"
#include "platform/framix/framix.h"

class wxTextCtrl;
class CMainFrame;

class CWatermarkDlg : public wxDialog {
 public:
  CWatermarkDlg(wxWindow* parent, FramixHandle capture, AppProfile profile);
  // OK: false (and the dialog stays) when the transparency or the file is
  // refused; else the engine has the watermark and the profile the
  // transparency.
  bool TakeValues();
  wxTextCtrl* File() const { return file_; }
  wxTextCtrl* Transparency() const { return transparency_; }

 private:
  FramixHandle capture_;
  AppProfile profile_;
  wxTextCtrl* file_ = nullptr;
  wxTextCtrl* transparency_ = nullptr;
};

// Video Watermark (30985) on the main frame, for the live window's session.
void BindWatermarkCommand(CMainFrame& main);
