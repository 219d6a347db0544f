#pragma once
// Driving the EDF wizard and progress dialog under Xvfb as a user does:
// buttons, lists, sliders and radio buttons are used through the events a
// click sends, and only while they are enabled.
#include <gtest/gtest.h>
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/dialog.h>
#include <wx/listbox.h>
#include <wx/modalhook.h>
#include <wx/radiobut.h>
#include <wx/slider.h>
#include <wx/stattext.h>

#include <atomic>
#include <functional>
#include <string>

#include "app/multiimage/ui/edf_wizard.h"
#include "app/services/app_profile.h"

namespace edfui {

// Runs `drive` inside the modal loop of every dialog shown while it lives
// (wizard and progress dialog alike), once the dialog is on screen. The
// dialog ends by what `drive` does or, for the progress dialog, by its job.
class ModalDriver : public wxModalDialogHook {
 public:
  explicit ModalDriver(std::function<void(wxDialog*)> drive) : drive_(std::move(drive)) { Register(); }
  ~ModalDriver() override { Unregister(); }
  int Enter(wxDialog* dialog) override {
    ++opened;
    dialog->CallAfter([this, dialog] { drive_(dialog); });
    return wxID_NONE;
  }
  void Exit(wxDialog*) override {}
  int opened = 0;

 private:
  std::function<void(wxDialog*)> drive_;
};

inline void Send(wxWindow* w, wxEventType type) {
  wxCommandEvent e(type, w->GetId());
  e.SetEventObject(w);
  w->GetEventHandler()->ProcessEvent(e);
}

// A click on an enabled button; a disabled one is a test failure.
inline void Click(wxWindow* button) {
  ASSERT_NE(button, nullptr);
  ASSERT_TRUE(button->IsEnabled()) << "clicked a disabled button " << button->GetLabel().utf8_string();
  Send(button, wxEVT_BUTTON);
}

template <class T>
T* Control(wxWindow* parent, int id) {
  return parent ? dynamic_cast<T*>(parent->FindWindow(id)) : nullptr;
}

inline wxButton* NextButton(wxDialog* wizard) { return Control<wxButton>(wizard, wxID_FORWARD); }
inline wxButton* BackButton(wxDialog* wizard) { return Control<wxButton>(wizard, wxID_BACKWARD); }
inline bool NextEnabled(wxDialog* wizard) { return NextButton(wizard) && NextButton(wizard)->IsEnabled(); }
inline bool BackEnabled(wxDialog* wizard) { return BackButton(wizard) && BackButton(wizard)->IsEnabled(); }
inline void Next(wxDialog* wizard) { Click(NextButton(wizard)); }
inline void Back(wxDialog* wizard) { Click(BackButton(wizard)); }

inline void Choose(wxChoice* choice, int index) {
  ASSERT_NE(choice, nullptr);
  choice->SetSelection(index);
  Send(choice, wxEVT_CHOICE);
}

inline void Pick(wxRadioButton* radio) {
  ASSERT_NE(radio, nullptr);
  ASSERT_TRUE(radio->IsEnabled());
  radio->SetValue(true);
  Send(radio, wxEVT_RADIOBUTTON);
}

inline void Slide(wxSlider* slider, int value) {
  ASSERT_NE(slider, nullptr);
  ASSERT_TRUE(slider->IsEnabled());
  slider->SetValue(value);
  wxCommandEvent e(wxEVT_SLIDER, slider->GetId());
  e.SetEventObject(slider);
  e.SetInt(value);
  slider->GetEventHandler()->ProcessEvent(e);
}

inline void SelectItems(wxListBox* list, std::initializer_list<int> items) {
  ASSERT_NE(list, nullptr);
  list->DeselectAll();
  for (int i : items) list->SetSelection(i);
  Send(list, wxEVT_LISTBOX);
}

inline std::string Label(wxWindow* parent, int id) {
  auto* w = parent ? parent->FindWindow(id) : nullptr;
  return w ? w->GetLabel().utf8_string() : std::string("<missing>");
}

// A profile of its own for each test.
inline AppProfile TestProfile(const std::string& name) {
  static std::atomic<int> counter{0};
  return AppProfile("Testco\\" + name + std::to_string(counter++), "Corvalux");
}

}  // namespace edfui
