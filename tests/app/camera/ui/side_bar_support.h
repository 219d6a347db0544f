#pragma once
// What the side-bar window tests do to a panel as a user would: move a
// slider, click a box, a radio button or a button (each through the event
// the control itself sends), drag a slider's thumb, and find a control.
#include <gtest/gtest.h>
#include <wx/bmpbndl.h>
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/dialog.h>
#include <wx/image.h>
#include <wx/modalhook.h>
#include <wx/radiobut.h>
#include <wx/slider.h>
#include <wx/stattext.h>

#include <algorithm>
#include <functional>

#include "app/camera/ui/camera_base_dlg.h"
#include "support/gui_support.h"

namespace cxtest {

// A slider moved to `position` (a key press or a click on its track).
inline void MoveSlider(wxSlider* slider, int position) {
  slider->SetValue(position);
  wxCommandEvent event(wxEVT_SLIDER, slider->GetId());
  event.SetInt(slider->GetValue());
  event.SetEventObject(slider);
  slider->GetEventHandler()->ProcessEvent(event);
}

// The thumb of a slider taken (ThumbTrack) or let go (ThumbRelease).
inline void ScrollSlider(wxSlider* slider, wxEventType type) {
  wxScrollEvent e(type, slider->GetId(), slider->GetValue());
  e.SetEventObject(slider);
  slider->GetEventHandler()->ProcessEvent(e);
}

// A thumb drag to `position`: taken, moved, let go.
inline void DragSlider(wxSlider* slider, int position) {
  ScrollSlider(slider, wxEVT_SCROLL_THUMBTRACK);
  MoveSlider(slider, position);
  ScrollSlider(slider, wxEVT_SCROLL_THUMBRELEASE);
}

inline void SetCheck(wxCheckBox* box, bool on) {
  box->SetValue(on);
  wxCommandEvent event(wxEVT_CHECKBOX, box->GetId());
  event.SetInt(on ? 1 : 0);
  event.SetEventObject(box);
  box->GetEventHandler()->ProcessEvent(event);
}

// A click on the control `id` of a panel: a check box toggles, a radio
// button is chosen, a button is pressed.
inline void Click(wxWindow* panel, int id) {
  wxWindow* control = panel->FindWindow(id);
  ASSERT_NE(control, nullptr) << id;
  if (auto* box = dynamic_cast<wxCheckBox*>(control)) {
    SetCheck(box, !box->GetValue());
  } else if (auto* radio = dynamic_cast<wxRadioButton*>(control)) {
    radio->SetValue(true);
    wxCommandEvent event(wxEVT_RADIOBUTTON, id);
    event.SetInt(1);
    event.SetEventObject(radio);
    radio->GetEventHandler()->ProcessEvent(event);
  } else if (auto* button = dynamic_cast<wxButton*>(control)) {
    wxCommandEvent event(wxEVT_BUTTON, id);
    event.SetEventObject(button);
    button->GetEventHandler()->ProcessEvent(event);
  }
}

// Runs `drive` once the next modal dialog is on screen (inside its modal
// loop); the dialog ends by what `drive` does.
class NextModalDialog : public wxModalDialogHook {
 public:
  explicit NextModalDialog(std::function<void(wxDialog*)> drive) : drive_(std::move(drive)) { Register(); }
  ~NextModalDialog() override { Unregister(); }
  int Enter(wxDialog* dialog) override {
    ++shown;
    if (drive_) dialog->CallAfter([this, dialog] { drive_(dialog); });
    return wxID_NONE;
  }
  void Exit(wxDialog*) override {}
  int shown = 0;

 private:
  std::function<void(wxDialog*)> drive_;
};

// The OK button of a dialog pressed.
inline void PressOk(wxDialog* dialog) { Click(dialog, wxID_OK); }

// Leaves only the group at `index` open (the side bar is shorter than its
// open groups), for a screenshot that shows it.
template <typename Pane>
void ShowOnlyGroup(Pane* pane, int index) {
  pane->SetAllCollapsed(true);
  if (!pane->IsGroupCollapsed(0)) pane->ToggleGroup(0);
  if (index >= 0 && pane->IsGroupCollapsed(index)) pane->ToggleGroup(index);
  pane->Update();
}

// Opens every group and scrolls the side bar down to its end and back up a
// few lines at a time, as the mouse wheel does, drawing each step. Returns
// how far down it got (0 when everything fitted and nothing scrolled).
template <typename Pane>
int ScrollThrough(Pane* pane) {
  pane->SetAllCollapsed(false);
  if (pane->IsGroupCollapsed(0)) pane->ToggleGroup(0);
  pane->Update();
  int unitX = 0, unitY = 0;
  pane->GetScrollPixelsPerUnit(&unitX, &unitY);
  int deepest = 0;
  const int end = pane->GetScrollRange(wxVERTICAL);
  for (int step = 0; step <= end; step += 3) {
    pane->Scroll(-1, step);
    pane->Update();
    PumpEvents();
    deepest = std::max(deepest, pane->GetViewStart().y * unitY);
  }
  for (int step = end; step >= 0; step -= 3) {
    pane->Scroll(-1, step);
    pane->Update();
    PumpEvents();
  }
  return deepest;
}

// Whether `shown` (a button's image) is the drawing of the icon resource,
// pixel for pixel at the size shown.
inline ::testing::AssertionResult ShowsIcon(const wxBitmap& shown, int resource) {
  const wxBitmapBundle bundle = CameraIconBundle(resource);
  if (!bundle.IsOk()) return ::testing::AssertionFailure() << "no drawing for icon " << resource;
  if (!shown.IsOk()) return ::testing::AssertionFailure() << "no image where icon " << resource << " belongs";
  const wxImage a = shown.ConvertToImage();
  const wxImage b = bundle.GetBitmap(shown.GetSize()).ConvertToImage();
  if (a.GetSize() != b.GetSize()) return ::testing::AssertionFailure() << "icon " << resource << " at another size";
  const size_t bytes = static_cast<size_t>(a.GetWidth()) * a.GetHeight();
  bool same = std::equal(a.GetData(), a.GetData() + bytes * 3, b.GetData()) && a.HasAlpha() == b.HasAlpha();
  if (same && a.HasAlpha()) same = std::equal(a.GetAlpha(), a.GetAlpha() + bytes, b.GetAlpha());
  if (!same) return ::testing::AssertionFailure() << "another image than icon " << resource;
  return ::testing::AssertionSuccess();
}

}  // namespace cxtest
