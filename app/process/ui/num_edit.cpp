#include "app/process/ui/num_edit.h"

#include <wx/app.h>

#include <algorithm>

#include "platform/lirrak/lirrak.h"
#include "platform/ui/message_box.h"

CNumEdit::CNumEdit(wxWindow* parent, wxWindowID id) : wxTextCtrl(parent, id, wxString()) {
  Bind(wxEVT_CHAR, &CNumEdit::OnChar, this);
}

void CNumEdit::SetTextNotifying(const std::string& text) {
  // wxTextCtrl::SetValue says nothing when the text stays the same; the
  // parent still hears of every set, as it would of a set window text.
  const wxString next = wxString::FromUTF8(text);
  if (wxTextCtrl::GetValue() == next) {
    wxCommandEvent e(wxEVT_TEXT, GetId());
    e.SetEventObject(this);
    e.SetString(next);
    GetEventHandler()->ProcessEvent(e);
  } else {
    wxTextCtrl::SetValue(next);
  }
}

bool CNumEdit::SetNumber(float value) {
  std::string text;
  if (!model_.TextFor(value, &text)) return false;
  SetTextNotifying(text);
  return true;
}

void CNumEdit::ChangeAmount(int steps) {
  SetTextNotifying(model_.ChangeAmount(GetText(), steps));
}

void CNumEdit::Report(int code) {
  if (!verbose_ || (code != kNumOutOfRange && code != kNumInvalid)) return;
  const char* key = code == kNumOutOfRange ? "ids_pddll_numedit_range" : "ids_pddll_numedit_nan";
  ShowMessageBox(this, wxString::FromUTF8(lirrak_string(key)), wxTheApp ? wxTheApp->GetAppDisplayName() : wxString(),
                 MB_OK | MB_ICONERROR);
}

int CNumEdit::Verify() {
  const int code = model_.Verify(GetText());
  Report(code);
  return code;
}

int CNumEdit::VerifyText(const wxString& text) {
  const int code = model_.Verify(text.utf8_string());
  Report(code);
  return code;
}

void CNumEdit::GetRange(float* lo, float* hi) const {
  if (lo) *lo = model_.minimum;
  if (hi) *hi = model_.maximum;
}

void CNumEdit::TypeChar(wxChar ch) {
  if (ch == ' ') return;
  long from = 0, to = 0;
  GetSelection(&from, &to);
  const std::string text = GetText();
  bool accepted = false;
  const char c = ch < 128 ? static_cast<char>(ch) : '?';
  const std::string next = model_.Type(text, size_t(from), size_t(to), c, &accepted);
  // The control's own text change is announced (EN_CHANGE) only for a
  // character that stays.
  if (accepted) {
    wxTextCtrl::SetValue(wxString::FromUTF8(next));
    SetInsertionPoint(from + 1);
  } else {
    // The code of the refused text decides the message (show-errors mode).
    std::string tried = text;
    const size_t a = std::min(size_t(from), tried.size());
    const size_t b = std::min(std::max(size_t(to), a), tried.size());
    tried = tried.substr(0, a) + c + tried.substr(b);
    ChangeValue(wxString::FromUTF8(next));
    SetSelection(-1, -1);
    Report(model_.Verify(tried));
  }
}

void CNumEdit::OnChar(wxKeyEvent& event) {
  const int key = event.GetKeyCode();
  // Editing and moving keys, and shortcuts, work as in any field.
  if (key < WXK_SPACE || key == WXK_DELETE || key >= WXK_START || event.HasModifiers()) {
    event.Skip();
    return;
  }
  const wxChar ch = event.GetUnicodeKey();
  if (ch == WXK_NONE) {
    event.Skip();
    return;
  }
  TypeChar(ch);
}

CNumSpinCtrl::CNumSpinCtrl(wxWindow* parent, wxWindowID id)
    : wxSpinButton(parent, id, wxDefaultPosition, wxDefaultSize, wxSP_VERTICAL | wxSP_ARROW_KEYS) {
  wxSpinButton::SetRange(0, 1000);
  wxSpinButton::SetValue(500);
  // The arrows' own position means nothing: each click steps the buddy.
  Bind(wxEVT_SPIN_UP, [this](wxSpinEvent& e) {
    if (buddy_) buddy_->ChangeAmount(1);
    e.Veto();
  });
  Bind(wxEVT_SPIN_DOWN, [this](wxSpinEvent& e) {
    if (buddy_) buddy_->ChangeAmount(-1);
    e.Veto();
  });
}

void CNumSpinCtrl::SetBuddy(CNumEdit* edit) {
  buddy_ = edit;
  if (buddy_) buddy_->SetNumber(0.0f);
}

void CNumSpinCtrl::SetRange(float lo, float hi) {
  if (buddy_) buddy_->SetRange(lo, hi);
}

void CNumSpinCtrl::SetDelta(float delta) {
  if (buddy_) buddy_->SetDelta(delta);
}

void CNumSpinCtrl::SetPos(float value) {
  if (buddy_) buddy_->SetNumber(value);
}
