/*
 * Builds the modal dialogs used around saving and background jobs: progress, save prompt, rename
 * and format reminder. Each constructor lays out the controls and binds the handlers. Progress and
 * rename fill themselves in TransferDataToWindow, which the toolkit calls as the dialog is shown.
 * Results come back in different ways: the save prompt through the shared SaveAllChoice, the
 * others through the job's flags or public fields that outlast the modal loop.
 */
#include "app/view/ui/save_prompt_dialogs.h"

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/evtloop.h>
#include <wx/gauge.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include "app/view/engine/image_document.h"
#include "platform/lirrak/lirrak.h"
#include "platform/ui/window_message.h"

// ---------------------------------------------------------------- progress

CProgressDlg::CProgressDlg(wxWindow* parent, ProgressJob* job)
    : wxDialog(parent, wxID_ANY, "Progress", wxDefaultPosition, wxDefaultSize, wxCAPTION), job_(job) {
  // A null job is allowed and gives a bar with nothing to start or stop.
  if (job_) job_->AddRef();
  auto* sizer = new wxBoxSizer(wxVERTICAL);
  bar_ = new wxGauge(this, 1169, 100, wxDefaultPosition, wxSize(FromDIP(260), -1));
  sizer->Add(bar_, 0, wxALL | wxEXPAND, FromDIP(10));
  sizer->Add(new wxButton(this, wxID_CANCEL, "Cancel"), 0, wxALL | wxALIGN_CENTER, FromDIP(8));
  SetSizerAndFit(sizer);
  SetEscapeId(wxID_CANCEL);
  // Neither this handler nor the close handler skips its event, so the toolkit's own ending does
  // not run and the dialog stays up until CancelJob has seen the worker end.
  Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { CancelJob(); }, wxID_CANCEL);
  Bind(wxEVT_CLOSE_WINDOW, [this](wxCloseEvent&) { CancelJob(); });
  BindWindowMessage(this, WM_STITCH_PROGRESS, [this](uintptr_t wp, intptr_t) -> intptr_t {
    // The clamp is done on the unsigned value, before the narrowing to int: 57 shows as 57, while
    // 101 fills the bar to 100 and then ends the dialog.
    bar_->SetValue(int(std::min<uintptr_t>(wp, 100)));
    if (wp > 100) CancelJob(false);  // the worker has finished: no user's cancel
    return 0;
  });
}

CProgressDlg::~CProgressDlg() {
  if (job_) {
    // Other holders may keep the job alive after this release, so it must first forget a window
    // that is about to vanish.
    job_->progressWindow = 0;
    job_->Release();
  }
}

bool CProgressDlg::TransferDataToWindow() {
  lirrak_dialog(this, "IDD_PROGRESS");
  bar_->SetRange(100);
  // The toolkit may call this more than once, but the worker is resumed a single time. The window
  // handle goes in before that, so the first progress message already has a target.
  if (job_ && !started_) {
    started_ = true;
    job_->progressWindow = GetWindowHandle(this);
    job_->ResumeWorker();
  }
  return wxDialog::TransferDataToWindow();
}

void CProgressDlg::CancelJob(bool byUser) {
  // The wait below dispatches events, so another click on Cancel or a finishing progress message
  // can come back in here; the nested call must leave the waiting to the outer one.
  if (closing_) return;
  closing_ = true;
  if (job_ && job_->HasWorker()) {
    // Written before the stop flag, so the reason is in place when the worker is told to stop.
    if (byUser) job_->userCancel = 1;
    job_->cancel = 1;
    // The worker may still post progress or need a repaint answered: keep
    // dispatching while it notices the flag and ends.
    while (!job_->WaitWorker(10)) {
      // The wait has no time limit: a worker has to keep checking the cancel flag, or the dialog
      // never ends.
      if (wxEventLoopBase* loop = wxEventLoopBase::GetActive()) loop->YieldFor(wxEVT_CATEGORY_ALL);
    }
  }
  if (IsModal()) EndModal(wxID_CANCEL);
  closing_ = false;
}

// ---------------------------------------------------------------- save prompt

CPromptSaveDlg::CPromptSaveDlg(wxWindow* parent)
    : wxDialog(parent, wxID_ANY, "Save Files", wxDefaultPosition, wxDefaultSize,
               wxCAPTION | wxCLOSE_BOX | wxSYSTEM_MENU) {
  auto* sizer = new wxBoxSizer(wxVERTICAL);
  sizer->Add(new wxStaticText(this, wxID_ANY, "File has been modified. Do you want to save changes?"), 0, wxALL,
             FromDIP(10));
  auto* row = new wxBoxSizer(wxHORIZONTAL);
  // The row order is the button order, and the loop takes both the button and its handler from the
  // row.
  static const struct {
    int id;
    const char* label;
    int32_t choice;
  } kButtons[] = {{ID_PROMPT_YES, "Yes", kSaveChoiceYes},          {ID_PROMPT_NO, "No", kSaveChoiceNo},
                  {ID_PROMPT_CANCEL, "Cancel", kSaveChoiceCancel}, {ID_PROMPT_YES_ALL, "Yes to All", kSaveChoiceYesToAll},
                  {ID_PROMPT_NO_ALL, "No to All", kSaveChoiceNoToAll}, {ID_PROMPT_BATCH, "Batch Save", kSaveChoiceBatchSave}};
  for (const auto& b : kButtons) {
    row->Add(new wxButton(this, b.id, b.label), 0, wxALL, FromDIP(3));
    const int32_t choice = b.choice;
    Bind(wxEVT_BUTTON, [this, choice](wxCommandEvent&) {
      SaveAllChoice = choice;
      // All six buttons end with wxID_OK, even Cancel, so that RunPromptSaveDlg can tell an answer
      // from a closed window.
      EndModal(wxID_OK);
    }, b.id);
  }
  sizer->Add(row, 0, wxALL, FromDIP(7));
  SetSizerAndFit(sizer);
  lirrak_dialog(this, "IDD_PROMTSAVE");
}

int32_t RunPromptSaveDlg(wxWindow* parent) {
  CPromptSaveDlg dlg(parent);
  // Without this, closing the window would return the answer left by an earlier prompt.
  if (dlg.ShowModal() != wxID_OK) SaveAllChoice = kSaveChoiceCancel;
  return SaveAllChoice;
}

// ---------------------------------------------------------------- rename

CQuicksaveRenameDlg::CQuicksaveRenameDlg(wxWindow* parent)
    : wxDialog(parent, wxID_ANY, "Rename", wxDefaultPosition, wxDefaultSize, wxCAPTION | wxCLOSE_BOX | wxSYSTEM_MENU) {
  auto* sizer = new wxBoxSizer(wxVERTICAL);
  edit_ = new wxTextCtrl(this, 1412, wxEmptyString, wxDefaultPosition, wxSize(FromDIP(260), -1));
  sizer->Add(edit_, 0, wxALL | wxEXPAND, FromDIP(10));
  auto* buttons = new wxStdDialogButtonSizer;
  ok_ = new wxButton(this, wxID_OK, "OK");
  buttons->AddButton(ok_);
  buttons->AddButton(new wxButton(this, wxID_CANCEL, "Cancel"));
  buttons->Realize();
  sizer->Add(buttons, 0, wxALL | wxEXPAND, FromDIP(8));
  SetSizerAndFit(sizer);
  edit_->Bind(wxEVT_TEXT, [this](wxCommandEvent&) { UpdateOk(); });
}

bool CQuicksaveRenameDlg::TransferDataToWindow() {
  lirrak_dialog(this, "IDD_QUICKSAVERENAME");
  edit_->ChangeValue(wxString::FromUTF8(name));
  // ChangeValue sends no text event, so the button state has to be set by hand here.
  UpdateOk();
  return true;
}

// Runs on OK. Returning false keeps the dialog open and leaves name as it was; otherwise " img 1 "
// is stored as "img 1".
bool CQuicksaveRenameDlg::TransferDataFromWindow() {
  wxString text = edit_->GetValue();
  text.Trim(true).Trim(false);
  if (text.empty()) return false;  // a blank name cannot be confirmed
  name = text.utf8_string();
  return true;
}

// Uses the same trimming as TransferDataFromWindow, so OK is enabled just when that would accept
// the text.
void CQuicksaveRenameDlg::UpdateOk() {
  wxString text = edit_->GetValue();
  text.Trim(true).Trim(false);
  ok_->Enable(!text.empty());
}

// ---------------------------------------------------------------- reminder

CSftDlg::CSftDlg(wxWindow* parent, std::function<void(int)> writeRemind)
    : wxDialog(parent, wxID_ANY, "zvq Format", wxDefaultPosition, wxDefaultSize,
               wxCAPTION | wxCLOSE_BOX | wxSYSTEM_MENU),
      writeRemind_(std::move(writeRemind)) {
  auto* sizer = new wxBoxSizer(wxVERTICAL);
  auto* text = new wxStaticText(this, wxID_ANY,
                                "The format you selected don't support layer and measurement. If you want save layers "
                                "and measurement with image, please select the format *.zvq.");
  // Wrapped before the sizer is fitted, so the dialog's height allows for the extra lines.
  text->Wrap(FromDIP(320));
  sizer->Add(text, 0, wxALL, FromDIP(10));
  check_ = new wxCheckBox(this, 1059, "Don't remind later.");
  sizer->Add(check_, 0, wxLEFT | wxRIGHT, FromDIP(10));
  auto* row = new wxBoxSizer(wxHORIZONTAL);
  auto* proceed = new wxButton(this, wxID_OK, "Continue");
  proceed->SetDefault();
  row->Add(proceed, 0, wxALL, FromDIP(3));
  row->Add(new wxButton(this, wxID_CANCEL, "Cancel"), 0, wxALL, FromDIP(3));
  row->Add(new wxButton(this, ID_SFT_RESELECT, "Reselect"), 0, wxALL, FromDIP(3));
  sizer->Add(row, 0, wxALL | wxALIGN_RIGHT, FromDIP(7));
  SetSizerAndFit(sizer);
  lirrak_dialog(this, "IDD_SFT");
  check_->Bind(wxEVT_CHECKBOX, [this](wxCommandEvent&) {
    // Flips its own value instead of reading the box: from 1 with the box clear, the first click
    // gives 0 and the second 1. The write happens on the click, so it stands even if the save is
    // then cancelled.
    remind = remind ? 0 : 1;
    if (writeRemind_) writeRemind_(remind);
  });
  Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { choice = 1; EndModal(wxID_OK); }, wxID_OK);
  Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { choice = 2; EndModal(wxID_CANCEL); }, wxID_CANCEL);
  // Reselect ends with the same code as Cancel; only choice (3 against 2) tells them apart.
  Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { choice = 3; EndModal(wxID_CANCEL); }, ID_SFT_RESELECT);
  Bind(wxEVT_CLOSE_WINDOW, [this](wxCloseEvent&) { choice = 2; EndModal(wxID_CANCEL); });
  // Return presses Continue while the check box has the focus (it has it
  // from the start): the toolkit would toggle the box instead. A focused
  // button takes Return itself.
  Bind(wxEVT_CHAR_HOOK, [this, proceed](wxKeyEvent& e) {
    const int key = e.GetKeyCode();
    if ((key == WXK_RETURN || key == WXK_NUMPAD_ENTER) && !e.HasAnyModifiers() && wxWindow::FindFocus() == check_) {
      wxCommandEvent press(wxEVT_BUTTON, wxID_OK);
      press.SetEventObject(proceed);
      // The made-up press climbs from the button to the dialog's wxID_OK handler, so choice
      // becomes 1 just as with a click.
      proceed->ProcessWindowEvent(press);
      return;
    }
    // Without the skip, the other keys, such as Tab and Space, would stop here.
    e.Skip();
  });
}
