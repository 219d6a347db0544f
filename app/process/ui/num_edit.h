#pragma once
// CNumEdit: a text field that holds one number within a range and refuses
// keystrokes that would make its text something else (the previous value
// comes back and is selected). CNumSpinCtrl: up/down arrows that step a
// buddy CNumEdit by its delta. Numbers read and print with a point in every
// locale. The rules are NumEditModel's (app/process/dialogs).
#include <wx/spinbutt.h>
#include <wx/textctrl.h>

#include "app/process/dialogs/num_edit_logic.h"

class CNumEdit : public wxTextCtrl {
 public:
  CNumEdit(wxWindow* parent, wxWindowID id);

  float GetNumber() const { return model_.ValueOf(GetText()); }
  bool SetNumber(float value);
  int GetVerifyCode() const { return model_.Verify(GetText()); }
  void ChangeAmount(int steps);
  void SetRange(float lo, float hi) { model_.SetRange(lo, hi); }
  void GetRange(float* lo, float* hi) const;
  void SetDelta(float delta) { model_.delta = delta; }
  float GetDelta() const { return model_.delta; }
  // Show-errors mode: while on, a refused text (out of range, or not a
  // number) is also reported in a message box.
  void SetVerbose(bool verbose) { verbose_ = verbose; }
  bool GetVerbose() const { return verbose_; }
  // The code of the window's text, or of `text`; in show-errors mode a code
  // 1 or 2 is reported to the user as well.
  int Verify();
  int VerifyText(const wxString& text);
  // Types one character as a key press would (tests use it too).
  void TypeChar(wxChar ch);
  const NumEditModel& Model() const { return model_; }

 private:
  std::string GetText() const { return wxTextCtrl::GetValue().utf8_string(); }
  void OnChar(wxKeyEvent& event);
  // Sets the text and announces it to the parent as a text change, as any
  // edit of the field does, so dialogs follow the arrows and SetNumber.
  void SetTextNotifying(const std::string& text);
  void Report(int code);
  NumEditModel model_;
  bool verbose_ = false;
};

class CNumSpinCtrl : public wxSpinButton {
 public:
  CNumSpinCtrl(wxWindow* parent, wxWindowID id);
  // The edit the arrows step; its value becomes 0 (when in its range).
  void SetBuddy(CNumEdit* edit);
  CNumEdit* GetBuddy() const { return buddy_; }
  void SetRange(float lo, float hi);
  void SetDelta(float delta);
  void SetPos(float value);
  float GetPos() const { return buddy_ ? buddy_->GetNumber() : 0.0f; }

 private:
  CNumEdit* buddy_ = nullptr;
};
