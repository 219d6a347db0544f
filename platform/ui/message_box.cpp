/*
 * Translates a numeric message box style into wxMessageDialog flags, shows the dialog and
 * translates its result back into an ID answer. While a test hook is installed in g_hook, the call
 * is recorded and answered there and no dialog is built. Each hook remembers the one it replaced
 * and puts it back when destroyed, so nested hooks must end in reverse order of their creation.
 */
#include "platform/ui/message_box.h"

#include <wx/app.h>
#include <wx/msgdlg.h>

namespace {
MessageBoxTestHook* g_hook = nullptr;

UINT Buttons(UINT style) { return style & 0xF; }

// What closing the box by its close box or Escape means.
int DismissAnswer(UINT style) {
  switch (Buttons(style)) {
    case MB_YESNO: return IDNO;
    case MB_OK: return IDOK;
    default: return IDCANCEL;
  }
}
}  // namespace

MessageBoxTestHook::MessageBoxTestHook(std::vector<int> answers, int defaultAnswer)
    : answers_(std::move(answers)), default_(defaultAnswer), outer_(g_hook) {
  g_hook = this;
}

MessageBoxTestHook::~MessageBoxTestHook() { g_hook = outer_; }

// Queued answers are returned as given, without checking that the box has such a button; next_
// only moves forward, so answers queued later are still used in turn.
int MessageBoxTestHook::Answer(const MessageBoxCall& call) {
  calls_.push_back(call);
  if (next_ < answers_.size()) return answers_[next_++];
  return Buttons(call.style) == MB_OK ? IDOK : default_;
}

int ShowMessageBox(wxWindow* parent, const wxString& text, const wxString& caption, UINT style) {
  if (g_hook) {
    MessageBoxCall call{text.utf8_string(), caption.utf8_string(), style};
    return g_hook->Answer(call);
  }

  long flags = wxCENTRE;
  const UINT buttons = Buttons(style);
  switch (buttons) {
    case MB_OKCANCEL: flags |= wxOK | wxCANCEL; break;
    case MB_YESNOCANCEL: flags |= wxYES_NO | wxCANCEL; break;
    case MB_YESNO: flags |= wxYES_NO; break;
    case MB_RETRYCANCEL: flags |= wxOK | wxCANCEL; break;
    default: flags |= wxOK; break;
  }
  // The icon is a number within these four bits, not a set of flags: 0x30 is a warning, though it
  // contains the bits of 0x10 and 0x20.
  switch (style & 0xF0) {
    case MB_ICONERROR: flags |= wxICON_ERROR; break;
    case MB_ICONQUESTION: flags |= wxICON_QUESTION; break;
    case MB_ICONWARNING: flags |= wxICON_WARNING; break;
    case MB_ICONINFORMATION: flags |= wxICON_INFORMATION; break;
    default: break;
  }
  const UINT def = style & 0xF00;
  if (buttons == MB_YESNO || buttons == MB_YESNOCANCEL) {
    if (def == MB_DEFBUTTON2) flags |= wxNO_DEFAULT;
  } else if (buttons == MB_OKCANCEL || buttons == MB_RETRYCANCEL) {
    if (def == MB_DEFBUTTON2) flags |= wxCANCEL_DEFAULT;
  }

  wxMessageDialog dialog(parent, text, caption, flags);
  // Retry borrows the OK button under another label, so wxID_OK has to be turned back into IDRETRY
  // below.
  if (buttons == MB_RETRYCANCEL) dialog.SetOKCancelLabels(_("&Retry"), wxID_CANCEL);

  switch (dialog.ShowModal()) {
    case wxID_OK: return buttons == MB_RETRYCANCEL ? IDRETRY : IDOK;
    case wxID_YES: return IDYES;
    case wxID_NO: return IDNO;
    case wxID_CANCEL: return IDCANCEL;
    default: return DismissAnswer(style);
  }
}
