#pragma once
// An up-down button bound to the number field beside it. The field is the
// source of the value: a click steps the number the field shows by one (and
// writes the result back into the field), whatever the button's own
// position was, so that a field filled from the camera, from a setting or by
// typing is stepped from what the user sees. UI thread only.
#include <wx/spinbutt.h>
#include <wx/weakref.h>

#include <functional>

class wxTextCtrl;

class CBuddySpin : public wxSpinButton {
 public:
  CBuddySpin(wxWindow* parent, wxWindowID id, wxTextCtrl* buddy, const wxPoint& pos = wxDefaultPosition,
             const wxSize& size = wxDefaultSize, long style = wxSP_VERTICAL | wxSP_ARROW_KEYS);
  ~CBuddySpin() override;

  wxTextCtrl* Buddy() const { return buddy_; }
  void SetRange(int minVal, int maxVal) override;
  // Position from the field's number, limited to the range; a field that
  // shows no number leaves the position as it is.
  void SyncFromBuddy();
  // The number the field shows (blanks around it allowed); false when the
  // field shows none.
  bool BuddyNumber(int* value) const;
  // A field that shows the position in other units (milliseconds with
  // decimals for a position in microseconds, say): how its text is read
  // (false: no value) and how a position is written. Plain integers when
  // not set.
  using Parse = std::function<bool(const wxString& text, int* position)>;
  using Format = std::function<wxString(int position)>;
  void SetBuddyFormat(Parse parse, Format format);

 protected:
  // The step is taken from the field before anyone sees the step events:
  // the "up"/"down" event carries the field's number plus or minus one, and
  // by the time the following change event arrives the field shows it.
  bool TryBefore(wxEvent& event) override;

 private:
  void OnBuddyText(wxCommandEvent& event);
  void OnPress(wxMouseEvent& event);
  void OnKey(wxKeyEvent& event);

  wxWeakRef<wxTextCtrl> buddy_;
  Parse parse_;
  Format format_;
  bool stepPending_ = false;
  int stepTarget_ = 0;
};
