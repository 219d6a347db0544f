#pragma once
// Message boxes with the style flags and answers the application's code is
// written against, shown as wxMessageDialog; tests answer them without a
// window through MessageBoxTestHook (or with wx's own wx/testing.h hooks,
// since the real path goes through wxMessageDialog::ShowModal).
#include <wx/string.h>
#include <wx/window.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/win/win_types.h"

// Buttons (low 4 bits of the style).
constexpr UINT MB_OK = 0x0;
constexpr UINT MB_OKCANCEL = 0x1;
constexpr UINT MB_YESNOCANCEL = 0x3;
constexpr UINT MB_YESNO = 0x4;
constexpr UINT MB_RETRYCANCEL = 0x5;
// Icons.
constexpr UINT MB_ICONERROR = 0x10;
constexpr UINT MB_ICONQUESTION = 0x20;
constexpr UINT MB_ICONWARNING = 0x30;
constexpr UINT MB_ICONINFORMATION = 0x40;
// Default button.
constexpr UINT MB_DEFBUTTON1 = 0x000;
constexpr UINT MB_DEFBUTTON2 = 0x100;
constexpr UINT MB_DEFBUTTON3 = 0x200;

// Answers.
constexpr int IDOK = 1;
constexpr int IDCANCEL = 2;
constexpr int IDRETRY = 4;
constexpr int IDYES = 6;
constexpr int IDNO = 7;

// Shows `text` under `caption` with the buttons and icon of `style` and
// returns the button pressed (IDOK, IDCANCEL, IDYES, IDNO, IDRETRY). Closing
// the box without a button gives IDCANCEL where there is a Cancel button, IDNO
// for a plain Yes/No box and IDOK for an OK box. UI thread only.
int ShowMessageBox(wxWindow* parent, const wxString& text, const wxString& caption, UINT style);

// One message box as a test hook saw it.
struct MessageBoxCall {
  std::string text;     // UTF-8
  std::string caption;  // UTF-8
  UINT style = 0;
};

// While alive, ShowMessageBox shows nothing: it records each call and
// answers with the next queued answer, or with the default answer once the
// queue is empty (IDOK for MB_OK boxes, else the given default). Hooks nest;
// the innermost answers. UI thread only.
class MessageBoxTestHook {
 public:
  explicit MessageBoxTestHook(std::vector<int> answers = {}, int defaultAnswer = IDCANCEL);
  ~MessageBoxTestHook();
  MessageBoxTestHook(const MessageBoxTestHook&) = delete;
  MessageBoxTestHook& operator=(const MessageBoxTestHook&) = delete;

  const std::vector<MessageBoxCall>& Calls() const { return calls_; }
  void QueueAnswer(int answer) { answers_.push_back(answer); }

 private:
  friend int ShowMessageBox(wxWindow*, const wxString&, const wxString&, UINT);
  int Answer(const MessageBoxCall& call);

  std::vector<MessageBoxCall> calls_;
  std::vector<int> answers_;
  size_t next_ = 0;
  int default_;
  MessageBoxTestHook* outer_;
};
