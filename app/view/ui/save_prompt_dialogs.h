#pragma once
// Small modal dialogs around saving and background jobs: the progress window
// a job thread runs under, the prompt shown before several modified images
// close, the rename dialogs of quick save and recording, and the reminder
// that a format without layers drops the measurements.
#include <wx/dialog.h>

#include <atomic>
#include <functional>
#include <string>

#include "app/view/engine/progress_job.h"
#include "platform/ui/window_handle.h"

class wxGauge;
class wxTextCtrl;
class wxButton;
class wxCheckBox;

class CProgressDlg : public wxDialog {
 public:
  // Takes one reference to the job, released when the dialog is destroyed.
  CProgressDlg(wxWindow* parent, ProgressJob* job);
  ~CProgressDlg() override;
  // Translates, publishes the progress window and resumes the worker.
  bool TransferDataToWindow() override;
  // The cancel steps (Cancel, Escape, completion): set the cancel flag (and
  // the user's flag when `byUser`), wait for the worker while dispatching
  // messages, end with Cancel. Runs once.
  void CancelJob(bool byUser = true);
  wxGauge* Bar() const { return bar_; }
  bool Closing() const { return closing_; }

 private:
  ProgressJob* job_;
  wxGauge* bar_ = nullptr;
  bool closing_ = false;
  bool started_ = false;
};

// The answer buttons of the save prompt, with their SaveAllChoice values.
inline constexpr int ID_PROMPT_YES = 1304;
inline constexpr int ID_PROMPT_NO = 1305;
inline constexpr int ID_PROMPT_CANCEL = 1307;
inline constexpr int ID_PROMPT_YES_ALL = 1309;
inline constexpr int ID_PROMPT_NO_ALL = 1311;
inline constexpr int ID_PROMPT_BATCH = 1312;

class CPromptSaveDlg : public wxDialog {
 public:
  explicit CPromptSaveDlg(wxWindow* parent);
};
// Runs the prompt and returns the choice: the button pressed, 3 (Cancel)
// when the dialog was closed any other way. Stores it in SaveAllChoice.
int32_t RunPromptSaveDlg(wxWindow* parent);

// Edits a proposed file name (without folder and extension).
class CQuicksaveRenameDlg : public wxDialog {
 public:
  explicit CQuicksaveRenameDlg(wxWindow* parent);
  std::string name;       // in and out (UTF-8)
  std::string extension;  // carried for the caller
  bool TransferDataToWindow() override;
  bool TransferDataFromWindow() override;
  wxTextCtrl* Edit() const { return edit_; }
  wxButton* OkButton() const { return ok_; }

 private:
  void UpdateOk();
  wxTextCtrl* edit_ = nullptr;
  wxButton* ok_ = nullptr;
};
// The record rename dialog behaves the same.
class CRecordRenameDlg : public CQuicksaveRenameDlg {
 public:
  using CQuicksaveRenameDlg::CQuicksaveRenameDlg;
};

// The reminder before a save that drops the layers.
class CSftDlg : public wxDialog {
 public:
  // `toggleRemind` writes Settings/RemindSaveNotSft at once (may be null).
  CSftDlg(wxWindow* parent, std::function<void(int)> writeRemind);
  int remind = 1;
  int choice = 2;  // 1 Continue, 2 Cancel, 3 Reselect
  wxCheckBox* DontRemind() const { return check_; }

 private:
  std::function<void(int)> writeRemind_;
  wxCheckBox* check_ = nullptr;
};
inline constexpr int ID_SFT_RESELECT = 1092;
