#include "app/shell/ui/buddy_spin.h"

#include <wx/textctrl.h>

#include <algorithm>
#include <climits>
#include <utility>

CBuddySpin::CBuddySpin(wxWindow* parent, wxWindowID id, wxTextCtrl* buddy, const wxPoint& pos, const wxSize& size,
                       long style)
    : wxSpinButton(parent, id, pos, size, style), buddy_(buddy) {
  if (buddy) buddy->Bind(wxEVT_TEXT, &CBuddySpin::OnBuddyText, this);
  // The toolkit moves its own value before any step event, and does not
  // step at all when that value sits at an end of the range: bring it to the
  // field's number before a press or a key reaches the toolkit.
  Bind(wxEVT_LEFT_DOWN, &CBuddySpin::OnPress, this);
  Bind(wxEVT_LEFT_DCLICK, &CBuddySpin::OnPress, this);
  Bind(wxEVT_KEY_DOWN, &CBuddySpin::OnKey, this);
}

CBuddySpin::~CBuddySpin() {
  if (wxTextCtrl* buddy = buddy_) buddy->Unbind(wxEVT_TEXT, &CBuddySpin::OnBuddyText, this);
}

void CBuddySpin::SetRange(int minVal, int maxVal) {
  wxSpinButton::SetRange(minVal, maxVal);
  SyncFromBuddy();
}

void CBuddySpin::SetBuddyFormat(Parse parse, Format format) {
  parse_ = std::move(parse);
  format_ = std::move(format);
  SyncFromBuddy();
}

bool CBuddySpin::BuddyNumber(int* value) const {
  const wxTextCtrl* buddy = buddy_;
  if (!buddy) return false;
  const wxString text = buddy->GetValue().Strip(wxString::both);
  if (parse_) return parse_(text, value);
  long number = 0;
  if (text.empty() || !text.ToLong(&number)) return false;
  *value = static_cast<int>(std::clamp<long>(number, INT_MIN, INT_MAX));
  return true;
}

void CBuddySpin::SyncFromBuddy() {
  int number = 0;
  if (!BuddyNumber(&number)) return;
  const int target = std::clamp(number, GetMin(), std::max(GetMin(), GetMax()));
  if (GetValue() != target) SetValue(target);
}

void CBuddySpin::OnBuddyText(wxCommandEvent& event) {
  event.Skip();
  SyncFromBuddy();
}

void CBuddySpin::OnPress(wxMouseEvent& event) {
  event.Skip();
  SyncFromBuddy();
}

void CBuddySpin::OnKey(wxKeyEvent& event) {
  event.Skip();
  SyncFromBuddy();
}

bool CBuddySpin::TryBefore(wxEvent& event) {
  if (event.GetEventObject() == this) {
    const wxEventType type = event.GetEventType();
    if (type == wxEVT_SPIN_UP || type == wxEVT_SPIN_DOWN) {
      auto& spin = static_cast<wxSpinEvent&>(event);
      const int delta = type == wxEVT_SPIN_UP ? 1 : -1;
      // A field without a number steps from where the button was.
      int base = spin.GetPosition() - delta;
      BuddyNumber(&base);
      stepTarget_ = std::clamp(base + delta, GetMin(), std::max(GetMin(), GetMax()));
      stepPending_ = true;
      spin.SetPosition(stepTarget_);
    } else if (type == wxEVT_SPIN && stepPending_) {
      stepPending_ = false;
      auto& spin = static_cast<wxSpinEvent&>(event);
      if (GetValue() != stepTarget_) SetValue(stepTarget_);
      spin.SetPosition(stepTarget_);
      if (wxTextCtrl* buddy = buddy_) {
        const wxString text = format_ ? format_(stepTarget_) : wxString::Format("%d", stepTarget_);
        // Written as typing would: the field's change notification follows.
        if (buddy->GetValue() != text) buddy->SetValue(text);
      }
    }
  }
  return wxSpinButton::TryBefore(event);
}
