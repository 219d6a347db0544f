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
  // Types one character as a key press would (tests use it too).
  void TypeChar(wxChar ch);
  const NumEditModel& Model() const { return model_; }

 private:
  std::string GetText() const { return wxTextCtrl::GetValue().utf8_string(); }
  void OnChar(wxKeyEvent& event);
  NumEditModel model_;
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
