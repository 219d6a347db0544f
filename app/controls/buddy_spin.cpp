/*
 * Draws an up and a down arrow and steps the number in a companion text field. Mouse presses,
 * timer ticks and the field's arrow keys end in Step, which starts from the field's own text, asks
 * the event handlers and writes the result back. Typing flows the other way, through OnBuddyText
 * into SyncFromBuddy. pressed_ is 1, -1 or 0 for the half held down; painting, repeating and
 * EndPress depend on it.
 */
#include "app/controls/buddy_spin.h"

#include <wx/dcbuffer.h>
#include <wx/renderer.h>
#include <wx/settings.h>
#include <wx/textctrl.h>
#include <wx/utils.h>

#include <algorithm>
#include <climits>
#include <utility>

namespace {
// Held down, an arrow steps again after a pause and then at a steady rate.
constexpr int kFirstRepeatMs = 400;
constexpr int kRepeatMs = 60;
}  // namespace

CBuddySpin::CBuddySpin(wxWindow* parent, wxWindowID id, wxTextCtrl* buddy, const wxPoint& pos, const wxSize& size,
                       long style)
    : wxControl(parent, id, pos, size, (style & ~wxBORDER_MASK) | wxBORDER_NONE | wxFULL_REPAINT_ON_RESIZE),
      buddy_(buddy),
      repeat_(this) {
  SetBackgroundStyle(wxBG_STYLE_PAINT);
  // DoGetBestSize takes the height from the field, so buddy_ has to be set by now.
  SetInitialSize(size);
  if (buddy) {
    buddy->Bind(wxEVT_TEXT, &CBuddySpin::OnBuddyText, this);
    if (style & wxSP_ARROW_KEYS) buddy->Bind(wxEVT_KEY_DOWN, &CBuddySpin::OnBuddyKey, this);
  }
  Bind(wxEVT_PAINT, &CBuddySpin::OnPaint, this);
  Bind(wxEVT_LEFT_DOWN, &CBuddySpin::OnDown, this);
  // The second press of a quick pair arrives as a double click; unbound, it would make no step.
  Bind(wxEVT_LEFT_DCLICK, &CBuddySpin::OnDown, this);
  Bind(wxEVT_LEFT_UP, &CBuddySpin::OnUp, this);
  Bind(wxEVT_MOUSE_CAPTURE_LOST, &CBuddySpin::OnLost, this);
  Bind(wxEVT_TIMER, &CBuddySpin::OnRepeat, this);
}

CBuddySpin::~CBuddySpin() {
  repeat_.Stop();
  if (HasCapture()) ReleaseMouse();
  if (wxTextCtrl* buddy = buddy_) {
    buddy->Unbind(wxEVT_TEXT, &CBuddySpin::OnBuddyText, this);
    buddy->Unbind(wxEVT_KEY_DOWN, &CBuddySpin::OnBuddyKey, this);
  }
}

wxSize CBuddySpin::DoGetBestSize() const {
  const wxTextCtrl* buddy = buddy_;
  const int height = buddy ? buddy->GetSize().y : 0;
  return wxSize(FromDIP(14), height > 0 ? height : FromDIP(22));
}

// std::clamp needs a low bound no higher than the high one, so a reversed range collapses to min_:
// with 10 and 5, the value becomes 10.
void CBuddySpin::SetValue(int value) { value_ = std::clamp(value, min_, std::max(min_, max_)); }

// The field is read again because the old range may have cut its number: with text 150 and range 0
// to 100, value_ is 100, and widening to 200 brings it to 150.
void CBuddySpin::SetRange(int minVal, int maxVal) {
  min_ = minVal;
  max_ = maxVal;
  value_ = std::clamp(value_, min_, std::max(min_, max_));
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
  if (BuddyNumber(&number)) SetValue(number);
}

// Steps from the number in the field, or from value_ when the built-in reading finds none. With
// range 0 to 100 and 99 shown, delta 1 gives 100; a second call finds target equal to shown and
// returns false without an event.
bool CBuddySpin::Step(int delta) {
  int shown = value_;
  const bool hasNumber = BuddyNumber(&shown);
  const int target = std::clamp(shown + delta, min_, std::max(min_, max_));
  // At an end of the range a step changes nothing (the field keeps what it
  // shows, even a number beyond the range).
  if (target == shown || (!hasNumber && target == value_)) {
    value_ = target;
    return false;
  }
  wxSpinEvent line(delta > 0 ? wxEVT_SPIN_UP : wxEVT_SPIN_DOWN, GetId());
  line.SetEventObject(this);
  line.SetPosition(target);
  if (HandleWindowEvent(line) && !line.IsAllowed()) return false;
  // Set before the text is written, since that write comes back through OnBuddyText and reads the
  // field into value_ again; parse_ and format_ must therefore agree.
  value_ = target;
  if (wxTextCtrl* buddy = buddy_) {
    const wxString text = format_ ? format_(target) : wxString::Format("%d", target);
    // Written as typing would: the field's change notification follows.
    if (buddy->GetValue() != text) buddy->SetValue(text);
  }
  wxSpinEvent changed(wxEVT_SPIN, GetId());
  changed.SetEventObject(this);
  changed.SetPosition(target);
  HandleWindowEvent(changed);
  return true;
}

void CBuddySpin::OnBuddyText(wxCommandEvent& event) {
  event.Skip();
  SyncFromBuddy();
}

void CBuddySpin::OnBuddyKey(wxKeyEvent& event) {
  const int key = event.GetKeyCode();
  if (!IsEnabled() || (key != WXK_UP && key != WXK_DOWN && key != WXK_NUMPAD_UP && key != WXK_NUMPAD_DOWN) ||
      event.HasAnyModifiers()) {
    event.Skip();
    return;
  }
  Step(key == WXK_UP || key == WXK_NUMPAD_UP ? 1 : -1);
}

void CBuddySpin::OnDown(wxMouseEvent& event) {
  if (!IsEnabled()) return;
  pressed_ = event.GetY() < GetClientSize().y / 2 ? 1 : -1;
  if (!HasCapture()) CaptureMouse();
  Refresh();
  Step(pressed_);
  // Step runs handlers that may have ended the press, for instance through a lost capture; then no
  // repeat is started.
  if (pressed_ != 0) repeat_.StartOnce(kFirstRepeatMs);
}

void CBuddySpin::OnUp(wxMouseEvent&) { EndPress(); }

void CBuddySpin::OnLost(wxMouseCaptureLostEvent&) { EndPress(); }

// Serves both release and lost capture, so the capture may already be gone; each test skips what
// is already done.
void CBuddySpin::EndPress() {
  repeat_.Stop();
  if (HasCapture()) ReleaseMouse();
  if (pressed_ != 0) {
    pressed_ = 0;
    Refresh();
  }
}

void CBuddySpin::OnRepeat(wxTimerEvent&) {
  if (pressed_ == 0 || !IsEnabled()) return;
  // On a busy machine a quick click's release can still be on its way when
  // the pause ends: the button as the display has it now says whether the
  // user still holds it, so a click steps once.
  if (!wxGetMouseState().LeftIsDown()) {
    EndPress();
    return;
  }
  // Only while the pointer stays over the arrow that was pressed.
  const wxPoint at = ScreenToClient(wxGetMousePosition());
  const wxSize size = GetClientSize();
  // 0 outside the control matches neither direction, so stepping pauses there and resumes when the
  // pointer returns.
  const int over = at.x < 0 || at.x >= size.x || at.y < 0 || at.y >= size.y ? 0 : (at.y < size.y / 2 ? 1 : -1);
  if (over == pressed_) Step(pressed_);
  // Restarting a one-shot timer after Step keeps ticks from piling up behind slow handlers. If the
  // press ended inside Step, the next tick stops at the pressed_ test.
  repeat_.StartOnce(kRepeatMs);
}

void CBuddySpin::OnPaint(wxPaintEvent&) {
  wxAutoBufferedPaintDC dc(this);
  const wxSize size = GetClientSize();
  dc.SetBackground(wxBrush(GetParent()->GetBackgroundColour()));
  dc.Clear();
  if (size.x <= 0 || size.y <= 1) return;
  const int half = size.y / 2;
  const wxRect halves[2] = {wxRect(0, 0, size.x, half), wxRect(0, half, size.x, size.y - half)};
  wxRendererNative& renderer = wxRendererNative::Get();
  const wxColour arrow = wxSystemSettings::GetColour(IsEnabled() ? wxSYS_COLOUR_BTNTEXT : wxSYS_COLOUR_GRAYTEXT);
  for (int i = 0; i < 2; ++i) {
    const int dir = i == 0 ? 1 : -1;
    int flags = pressed_ == dir ? int(wxCONTROL_PRESSED) : 0;
    if (!IsEnabled()) flags |= wxCONTROL_DISABLED;
    renderer.DrawPushButton(this, dc, halves[i], flags);
    const wxRect& r = halves[i];
    // An even width puts the tip in the middle. A half of 14 by 11 gives w 10 and h 5; with cy 5
    // the up arrow has its base at y 7 and its tip at y 2.
    const int w = std::max(2, std::min(r.width - 4, (r.height - 2) * 2) / 2 * 2);
    const int h = std::max(1, w / 2);
    const int cx = r.x + r.width / 2, cy = r.y + r.height / 2;
    wxPoint tri[3];
    if (dir > 0) {
      tri[0] = wxPoint(cx - w / 2, cy + h / 2);
      tri[1] = wxPoint(cx + w / 2, cy + h / 2);
      tri[2] = wxPoint(cx, cy - (h - h / 2));
    } else {
      tri[0] = wxPoint(cx - w / 2, cy - h / 2);
      tri[1] = wxPoint(cx + w / 2, cy - h / 2);
      tri[2] = wxPoint(cx, cy + (h - h / 2));
    }
    dc.SetPen(wxPen(arrow));
    dc.SetBrush(wxBrush(arrow));
    dc.DrawPolygon(3, tri);
  }
}
