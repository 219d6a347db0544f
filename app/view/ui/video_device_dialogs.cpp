/*
 * Builds two modal dialogs over one capture handle and runs whichever ShowVideoDeviceDialog is
 * asked for. The controls dialog turns the device's control list into one row of widgets per
 * supported control. A user's change goes through Write to the device and comes back through
 * ReadControls, so the widgets show what the device reports rather than what was clicked. The
 * format dialog copies the engine's size list once, and touches the engine again only when OK runs
 * Apply. Both keep the handle without closing it, so it must stay valid while they are open.
 */
#include "app/view/ui/video_device_dialogs.h"

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/scrolwin.h>
#include <wx/sizer.h>
#include <wx/slider.h>
#include <wx/stattext.h>

#include <algorithm>

#include "platform/lirrak/lirrak.h"
#include "platform/ui/message_box.h"

namespace {

wxString Text(const char* key) { return wxString::FromUTF8(lirrak_string(key)); }

// These are the V4L2 control type numbers, compared with the type field of a listed control; the
// constructor gives a type outside these four no row.
enum : uint32_t { kInteger = 1, kBoolean = 2, kMenu = 3, kButton = 4 };
// Bits of a control's flags, with V4L2's values; any one of them greys the widget out in
// ReadControls.
enum : uint32_t { kReadOnly = 0x4, kInactive = 0x10, kDisabled = 0x1 };

// Takes the code's bytes from the lowest up, so 0x56595559 gives "YUYV". Blanks and unprintable
// bytes are dropped, which makes a code of 0 an empty text.
wxString FourccText(uint32_t fourcc) {
  wxString out;
  for (int i = 0; i < 4; ++i) {
    const char c = char((fourcc >> (8 * i)) & 0xFF);
    if (c > ' ' && c < 127) out += c;
  }
  return out;
}

}  // namespace

// --- Controls ---------------------------------------------------------------------

CVideoControlsDlg::CVideoControlsDlg(wxWindow* parent, FramixHandle handle)
    : wxDialog(parent, wxID_ANY, Text("ids_videodevice_properties"), wxDefaultPosition, wxDefaultSize,
               wxDEFAULT_DIALOG_STYLE | wxRESIZE_BORDER),
      handle_(handle) {
  SetName("videocontrols");
  auto* scroll = new wxScrolledWindow(this, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxVSCROLL);
  scroll->SetScrollRate(0, 10);
  auto* grid = new wxFlexGridSizer(3, wxSize(8, 6));
  grid->AddGrowableCol(1, 1);

  // The first call, with no buffer, only asks how many controls there are; the second fills the
  // array and may deliver fewer, so the unused tail is cut off.
  const int count = framix_list_controls(handle_, nullptr, 0);
  std::vector<FramixControlInfo> infos(size_t(std::max(count, 0)));
  const int got = count > 0 ? framix_list_controls(handle_, infos.data(), count) : 0;
  infos.resize(size_t(std::clamp(got, 0, count)));
  for (const auto& info : infos) {
    const wxString name = wxString::FromUTF8(info.name);
    Row row{info, nullptr, nullptr};
    switch (info.type) {
      case kInteger: {
        // GTK refuses a scale whose ends meet.
        auto* slider = new wxSlider(scroll, wxID_ANY, info.minimum, info.minimum, std::max(info.maximum, info.minimum + 1),
                                    wxDefaultPosition, wxSize(FromDIP(180), -1));
        row.control = slider;
        row.value = new wxStaticText(scroll, wxID_ANY, wxString(), wxDefaultPosition, wxSize(FromDIP(48), -1),
                                     wxALIGN_RIGHT | wxST_NO_AUTORESIZE);
        // The handlers capture the control's id and look the row up when they fire: the row is not
        // in rows_ yet, and a pointer into the vector would dangle once push_back reallocates it.
        const uint32_t id = info.id;
        slider->Bind(wxEVT_SLIDER, [this, id](wxCommandEvent& e) {
          for (const auto& r : rows_) {
            if (r.info.id != id) continue;
            // Drivers refuse values off the control's steps.
            const int32_t step = std::max(r.info.step, 1);
            // Rounds down to a step counted from the minimum, not from zero: with minimum 10 and
            // step 5, slider position 23 becomes 10 + 13 / 5 * 5 = 20.
            const int32_t v = r.info.minimum + (e.GetInt() - r.info.minimum) / step * step;
            Write(r, v);
          }
        });
        break;
      }
      case kBoolean: {
        auto* box = new wxCheckBox(scroll, wxID_ANY, wxString());
        row.control = box;
        const uint32_t id = info.id;
        box->Bind(wxEVT_CHECKBOX, [this, id](wxCommandEvent& e) {
          for (const auto& r : rows_) {
            if (r.info.id == id) Write(r, e.IsChecked() ? 1 : 0);
          }
        });
        break;
      }
      case kMenu: {
        auto* choice = new wxChoice(scroll, wxID_ANY);
        // At most 64 menu values are tried, however wide the range the device reports.
        for (int32_t v = info.minimum; v <= info.maximum && v - info.minimum < 64; ++v) {
          char item[64];
          if (framix_control_item(handle_, info.id, v, item, sizeof item)) {
            // Values without an item text are left out, so a position in the list need not equal
            // the menu value. With items for 0, 1 and 3, position 2 stands for 3; the client data
            // carries the real value.
            choice->Append(wxString::FromUTF8(item), reinterpret_cast<void*>(intptr_t(v)));
          }
        }
        row.control = choice;
        const uint32_t id = info.id;
        choice->Bind(wxEVT_CHOICE, [this, id, choice](wxCommandEvent&) {
          const int sel = choice->GetSelection();
          if (sel == wxNOT_FOUND) return;
          for (const auto& r : rows_) {
            if (r.info.id == id) Write(r, int32_t(reinterpret_cast<intptr_t>(choice->GetClientData(unsigned(sel)))));
          }
        });
        break;
      }
      case kButton: {
        auto* button = new wxButton(scroll, wxID_ANY, name);
        row.control = button;
        const uint32_t id = info.id;
        button->Bind(wxEVT_BUTTON, [this, id](wxCommandEvent&) {
          for (const auto& r : rows_) {
            if (r.info.id == id) Write(r, 1);
          }
        });
        break;
      }
      default:
        continue;  // kinds of control the user does not set by hand
    }
    // Each control must add exactly three cells to the three-column grid, or later rows shift
    // sideways. A button carries its own name, so its label cell stays empty, and a spacer fills
    // the missing value cell.
    grid->Add(new wxStaticText(scroll, wxID_ANY, info.type == kButton ? wxString() : name), 0,
              wxALIGN_CENTER_VERTICAL);
    grid->Add(row.control, 1, wxEXPAND | wxALIGN_CENTER_VERTICAL);
    if (row.value) grid->Add(row.value, 0, wxALIGN_CENTER_VERTICAL);
    else grid->AddSpacer(0);
    rows_.push_back(row);
  }
  if (rows_.empty()) grid->Add(new wxStaticText(scroll, wxID_ANY, Text("ids_videodevice_nocontrols")));
  auto* inner = new wxBoxSizer(wxVERTICAL);
  inner->Add(grid, 1, wxEXPAND | wxALL, FromDIP(10));
  scroll->SetSizer(inner);
  scroll->FitInside();

  auto* buttons = new wxBoxSizer(wxHORIZONTAL);
  auto* defaults = new wxButton(this, wxID_ANY, Text("ids_videodevice_defaults"));
  defaults->SetName("defaults");
  defaults->Enable(!rows_.empty());
  defaults->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { ResetToDefaults(); });
  buttons->Add(defaults);
  buttons->AddStretchSpacer();
  buttons->Add(new wxButton(this, wxID_CANCEL, Text("ids_videodevice_close")));
  SetEscapeId(wxID_CANCEL);

  auto* top = new wxBoxSizer(wxVERTICAL);
  const wxSize best = inner->GetMinSize();
  // The height stops at 420 DIPs; a longer list scrolls instead of making the dialog taller.
  scroll->SetMinSize(wxSize(best.x + FromDIP(20), std::min(best.y, FromDIP(420))));
  top->Add(scroll, 1, wxEXPAND);
  top->Add(buttons, 0, wxEXPAND | wxALL, FromDIP(10));
  SetSizerAndFit(top);
  // Comes last because it walks rows_; until now the sliders stand at their minimum and nothing is
  // greyed out.
  ReadControls();
}

wxWindow* CVideoControlsDlg::ControlWindow(uint32_t id) const {
  for (const auto& r : rows_) {
    if (r.info.id == id) return r.control;
  }
  return nullptr;
}

// The row is a reference into rows_, and the handlers call this while looping over that vector.
// That works because ReadControls updates rows in place and neither adds nor removes any.
void CVideoControlsDlg::Write(const Row& row, int32_t value) {
  framix_set_control(handle_, row.info.id, value);
  // A write may switch an automatic mode and with it what else is settable;
  // a refused one shows the device's value again.
  ReadControls();
}

// Refreshes flags and values only; the set of rows stays as the constructor made it. Setting a
// wxSlider, wxCheckBox or wxChoice from code sends no command event, so this does not loop back
// into Write.
void CVideoControlsDlg::ReadControls() {
  const int count = framix_list_controls(handle_, nullptr, 0);
  std::vector<FramixControlInfo> now(size_t(std::max(count, 0)));
  const int got = count > 0 ? framix_list_controls(handle_, now.data(), count) : 0;
  now.resize(size_t(std::clamp(got, 0, count)));
  for (auto& row : rows_) {
    // A control absent from the new list keeps its last known flags, but when the whole list comes
    // back empty every widget is disabled.
    uint32_t flags = row.info.flags;
    for (const auto& n : now) {
      if (n.id == row.info.id) flags = n.flags;
    }
    row.info.flags = flags;
    const bool gone = now.empty();
    row.control->Enable(!gone && !(flags & (kReadOnly | kInactive | kDisabled)));
    int32_t v = 0;
    // Buttons have no value to show, and after a failed read the widget keeps what it displayed.
    if (row.info.type == kButton || !framix_get_control(handle_, row.info.id, &v)) continue;
    if (auto* slider = dynamic_cast<wxSlider*>(row.control)) {
      if (slider->GetValue() != v) slider->SetValue(v);
      if (row.value) row.value->SetLabel(wxString::Format("%d", v));
    } else if (auto* box = dynamic_cast<wxCheckBox*>(row.control)) {
      if (box->GetValue() != (v != 0)) box->SetValue(v != 0);
    } else if (auto* choice = dynamic_cast<wxChoice*>(row.control)) {
      // Searches by stored menu value; if no entry carries it, the selection is cleared.
      int sel = wxNOT_FOUND;
      for (unsigned i = 0; i < choice->GetCount(); ++i) {
        if (int32_t(reinterpret_cast<intptr_t>(choice->GetClientData(i))) == v) sel = int(i);
      }
      if (choice->GetSelection() != sel) choice->SetSelection(sel);
    }
  }
}

void CVideoControlsDlg::ResetToDefaults() {
  // On/off and menu controls hold the automatic modes: they go first, so a
  // manual value lands after its mode is off.
  for (int pass = 0; pass < 2; ++pass) {
    for (const auto& row : rows_) {
      const bool mode = row.info.type == kBoolean || row.info.type == kMenu;
      // Pass 0 lets through check boxes and menus, pass 1 the sliders. Buttons are skipped in
      // both, since writing one would trigger its action.
      if (row.info.type == kButton || mode != (pass == 0)) continue;
      // Writes directly rather than through Write, so the device is read back once at the end and
      // not after each control.
      framix_set_control(handle_, row.info.id, row.info.defaultValue);
    }
  }
  ReadControls();
}

// --- Format --------------------------------------------------------------------------

CVideoFormatDlg::CVideoFormatDlg(wxWindow* parent, FramixHandle handle)
    : wxDialog(parent, wxID_ANY, Text("ids_videodevice_format")), handle_(handle) {
  SetName("videoformat");
  VideoFormatCaps* list = nullptr;
  const int n = framix_get_capability(handle_, &list);
  // The engine's array is copied before it is handed back to framix_free_capability, so sizes_
  // stays valid for the dialog's lifetime.
  if (list) sizes_.assign(list, list + std::max(n, 0));
  framix_free_capability(list);

  choice_ = new wxChoice(this, wxID_ANY);
  int w = 0, h = 0;
  const bool known = framix_video_size(handle_, &w, &h) == S_OK;
  for (size_t i = 0; i < sizes_.size(); ++i) {
    wxString label = wxString::Format("%d x %d", sizes_[i].width, sizes_[i].height);
    const wxString fourcc = FourccText(sizes_[i].fourcc);
    if (!fourcc.empty()) label += " (" + fourcc + ")";
    // One entry is appended per size, in order, so a list position is also the index into sizes_;
    // Apply depends on that.
    choice_->Append(label);
    // Runs for every match, so when several formats share the current size the last one listed
    // ends up selected.
    if (known && sizes_[i].width == w && sizes_[i].height == h) choice_->SetSelection(int(i));
  }
  if (choice_->GetSelection() == wxNOT_FOUND && !sizes_.empty()) choice_->SetSelection(0);

  auto* row = new wxBoxSizer(wxHORIZONTAL);
  row->Add(new wxStaticText(this, wxID_ANY, Text("ids_videodevice_size")), 0, wxALIGN_CENTER_VERTICAL | wxRIGHT,
           FromDIP(8));
  row->Add(choice_, 1, wxEXPAND);
  auto* top = new wxBoxSizer(wxVERTICAL);
  top->Add(row, 0, wxEXPAND | wxALL, FromDIP(10));
  top->Add(CreateStdDialogButtonSizer(wxOK | wxCANCEL), 0, wxEXPAND | wxALL, FromDIP(10));
  if (wxWindow* ok = FindWindow(wxID_OK)) ok->Enable(!sizes_.empty());
  SetSizerAndFit(top);
  // The handler does not skip the event, so wxDialog's own OK handling does not close the window;
  // after a refused size the dialog stays open for another choice.
  Bind(wxEVT_BUTTON, [this](wxCommandEvent&) {
    if (Apply()) EndModal(wxID_OK);
  }, wxID_OK);
}

int CVideoFormatDlg::Selection() const { return choice_->GetSelection(); }

void CVideoFormatDlg::Select(int index) { choice_->SetSelection(index); }

bool CVideoFormatDlg::Apply() {
  const int sel = choice_->GetSelection();
  // With nothing selected GetSelection gives -1, which is caught here before it is used as an
  // index.
  if (sel < 0 || size_t(sel) >= sizes_.size()) return false;
  const VideoFormatCaps& size = sizes_[size_t(sel)];
  int w = 0, h = 0;
  // A size already in use counts as success without another call to set it.
  if (framix_video_size(handle_, &w, &h) == S_OK && w == size.width && h == size.height) return true;
  if (FAILED(framix_set_esize(handle_, FramixPackSize(uint32_t(size.width), uint32_t(size.height)), 0))) {
    ShowMessageBox(this, Text("ids_videodevice_formatfailed"), GetTitle(), MB_OK | MB_ICONERROR);
    return false;
  }
  return true;
}

// The result tells whether a dialog was opened, not whether the user accepted it: cancelling the
// format dialog still gives true. A null handle, a device for which framix_fDialog answers no, or
// an index other than 0 and 1 gives false.
bool ShowVideoDeviceDialog(wxWindow* parent, FramixHandle handle, int index) {
  if (!handle || !framix_fDialog(handle)) return false;
  if (index == 0) {
    CVideoControlsDlg dlg(parent, handle);
    dlg.ShowModal();
    return true;
  }
  if (index == 1) {
    CVideoFormatDlg dlg(parent, handle);
    dlg.ShowModal();
    return true;
  }
  return false;
}
