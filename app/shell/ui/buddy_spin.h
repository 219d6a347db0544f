#pragma once
// An up-down bound to the number field beside it, drawn as two small arrow
// buttons one above the other so that it fits the row of its field. The
// field is the source of the value: a click (or Up/Down in the field) steps
// the number the field shows by one and writes the result back into the
// field, whatever the up-down's own position was, so that a field filled
// from the camera, from a setting or by typing is stepped from what the user
// sees. Every step sends wxEVT_SPIN_UP or wxEVT_SPIN_DOWN (which may veto it)
// before the field is written, and wxEVT_SPIN after. UI thread only.
#include <wx/control.h>
#include <wx/spinbutt.h>
#include <wx/timer.h>
#include <wx/weakref.h>

#include <functional>

class wxTextCtrl;

class CBuddySpin : public wxControl {
 public:
  // `buddy` may be null (a plain up-down); wxSP_ARROW_KEYS in `style` lets
  // Up and Down in the field step too. The default size is a narrow column
  // as high as the field.
  CBuddySpin(wxWindow* parent, wxWindowID id, wxTextCtrl* buddy, const wxPoint& pos = wxDefaultPosition,
             const wxSize& size = wxDefaultSize, long style = wxSP_VERTICAL | wxSP_ARROW_KEYS);
  ~CBuddySpin() override;

  wxTextCtrl* Buddy() const { return buddy_; }
  int GetValue() const { return value_; }
  // Moves the position (limited to the range) without any event.
  void SetValue(int value);
  int GetMin() const { return min_; }
  int GetMax() const { return max_; }
  void SetRange(int minVal, int maxVal);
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
  // One step up (+1) or down (-1) from the shown number, as a click does.
  // False when nothing changed (an end of the range, or a veto).
  bool Step(int delta);

  bool AcceptsFocus() const override { return false; }

 protected:
  wxSize DoGetBestSize() const override;

 private:
  void OnPaint(wxPaintEvent& event);
  void OnDown(wxMouseEvent& event);
  void OnUp(wxMouseEvent& event);
  void OnLost(wxMouseCaptureLostEvent& event);
  void OnRepeat(wxTimerEvent& event);
  void OnBuddyText(wxCommandEvent& event);
  void OnBuddyKey(wxKeyEvent& event);
  void EndPress();

  wxWeakRef<wxTextCtrl> buddy_;
  Parse parse_;
  Format format_;
  int min_ = 0, max_ = 100, value_ = 0;
  int pressed_ = 0;  // +1 the upper arrow held, -1 the lower one, 0 none
  wxTimer repeat_;
};
