/*
 * Lets the user pick a picture and a transparency and hands both to a running capture session as
 * its watermark. The menu command looks up the live window's session and runs the dialog on it; OK
 * leads to TakeValues, which checks the transparency, loads the picture and only then touches the
 * engine and the profile. Both checks come before either effect, so a refused entry changes
 * nothing. The profile keeps the transparency between runs, but not the file name.
 */
#include "app/shell/ui/watermark_dialog.h"

#include <wx/button.h>
#include <wx/filedlg.h>
#include <wx/sizer.h>
#include <wx/spinbutt.h>
#include <wx/statbox.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include "app/resources/menus/frame_menus.h"
#include "app/services/developer_settings.h"
#include "app/services/preference_rules.h"
#include "app/controls/buddy_spin.h"
#include "app/shell/ui/developer_dialog.h"
#include "app/shell/ui/main_frame.h"
#include "app/controls/ok_cancel_row.h"
#include "app/shell/ui/scope_app.h"
#include "platform/lirrak/lirrak.h"
#include "platform/pixstore/pixstore.h"
#include "platform/ui/message_box.h"

namespace {

constexpr int kWatermarkCommand = 30985;

wxString Word(const char* key) { return wxString::FromUTF8(lirrak_string(key)); }

// The transparency edit: an unsigned whole number of at most 100.
bool ParseTransparency(const wxString& text, int32_t* value) {
  wxString t = text;
  t.Trim(true).Trim(false);
  // The length limit also keeps the number far from overflowing: "100" passes on to the range
  // test, while "0050" is refused although its value is 50.
  if (t.empty() || t.length() > 3) return false;
  long v = 0;
  // Digits only, so "+5", "-1" and "5.0" fail here, before ToLong could accept a sign.
  for (wxUniChar c : t)
    if (c < '0' || c > '9') return false;
  if (!t.ToLong(&v) || v < 0 || v > 100) return false;
  *value = static_cast<int32_t>(v);
  return true;
}

}  // namespace

CWatermarkDlg::CWatermarkDlg(wxWindow* parent, FramixHandle capture, AppProfile profile)
    : wxDialog(parent, wxID_ANY, "Video Watermark"), capture_(capture), profile_(std::move(profile)) {
  SetName("IDD_WATERMARK");
  auto* top = new wxBoxSizer(wxVERTICAL);
  auto* rows = new wxFlexGridSizer(2, 6, 8);
  rows->AddGrowableCol(1);
  rows->Add(new wxStaticText(this, wxID_ANY, "Image File:"), 0, wxALIGN_CENTER_VERTICAL);
  auto* fileRow = new wxBoxSizer(wxHORIZONTAL);
  file_ = new wxTextCtrl(this, 1039, wxString(), wxDefaultPosition, FromDIP(wxSize(260, -1)));
  file_->SetName("file");
  fileRow->Add(file_, 1, wxEXPAND);
  auto* browse = new wxButton(this, wxID_ANY, "...", wxDefaultPosition, wxDefaultSize, wxBU_EXACTFIT);
  browse->SetName("browse");
  fileRow->Add(browse, 0, wxLEFT, 4);
  rows->Add(fileRow, 1, wxEXPAND);
  rows->Add(new wxStaticText(this, wxID_ANY, "Transparent (%):"), 0, wxALIGN_CENTER_VERTICAL);
  auto* tRow = new wxBoxSizer(wxHORIZONTAL);
  // The key must be spelled exactly as in TakeValues, or the stored value is no longer found and
  // 50 shows each time.
  const int32_t stored = profile_.GetInt("Water", "Transparnet", 50);
  transparency_ = new wxTextCtrl(this, 1041, wxString::Format("%d", stored));
  transparency_->SetName("transparency");
  tRow->Add(transparency_, 0);
  // The spin button is given the edit it works with, so the edit has to exist first.
  auto* spin = new CBuddySpin(this, 1149, transparency_, wxDefaultPosition, wxDefaultSize, wxSP_VERTICAL | wxSP_ARROW_KEYS);
  spin->SetRange(0, 100);
  tRow->Add(spin, 0, wxEXPAND);
  rows->Add(tRow, 0);
  top->Add(rows, 0, wxEXPAND | wxALL, 10);
  auto* tips = new wxStaticBoxSizer(wxVERTICAL, this, "Tips");
  tips->Add(new wxStaticText(tips->GetStaticBox(), wxID_ANY,
                             "Use Shift + Up/Down/Left/Right arrow key to move the watermark.\n"
                             "Use Shift + Ctrl + Left/Right arrow key to rotate the watermark."),
            0, wxALL, 6);
  top->Add(tips, 0, wxEXPAND | wxLEFT | wxRIGHT, 10);
  AddOkCancelRow(this, top, new wxBoxSizer(wxHORIZONTAL));
  SetSizerAndFit(top);
  lirrak_dialog(this, "IDD_WATERMARK");
  browse->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) {
    wxFileDialog dlg(this, wxString(), wxString(), wxString(), "Bitmap Files (*.bmp)|*.bmp|All Files (*.*)|*.*",
                     wxFD_OPEN | wxFD_FILE_MUST_EXIST);
    // Choosing a file only fills the edit; it is opened and checked on OK, just like a typed name.
    // Cancel leaves the edit as it was.
    if (dlg.ShowModal() == wxID_OK) file_->SetValue(dlg.GetPath());
  });
  // The event is not skipped, so the dialog's default OK handling, which would close it, does not
  // run after a refusal.
  Bind(wxEVT_BUTTON, [this](wxCommandEvent&) {
    if (TakeValues()) EndModal(wxID_OK);
  }, wxID_OK);
}

bool CWatermarkDlg::TakeValues() {
  const wxString title = GetTitle();
  wxString name = file_->GetValue();
  name.Trim(true).Trim(false);
  int32_t transparency = 0;
  // Checked before the picture is loaded, so this early return has nothing to free.
  if (!ParseTransparency(transparency_->GetValue(), &transparency)) {
    transparency_->SetFocus();
    ShowMessageBox(this, Word("ids_corvalux_watermarkdlg_transpant"), title, MB_ICONINFORMATION);
    return false;
  }
  PackedDib* image = nullptr;
  // An empty name is accepted: no picture is loaded, and the record below carries a null picture
  // with the transparency.
  if (!name.empty()) {
    ImageOptions options{};
    image = Pixstore_Open(name.utf8_str(), &options);
    if (!image) {
      ShowMessageBox(this, wxString::Format("%s: %s", Word("ids_corvalux_watermarkdlg_openfilefail"), name), title,
                     MB_ICONINFORMATION);
      return false;
    }
    // The packed picture begins with its bitmap header, so the depth can be read through a cast.
    // The refusal frees the picture before the message is shown.
    if (reinterpret_cast<const BITMAPINFOHEADER*>(image)->biBitCount != 24) {
      Pixstore_Free(image);
      ShowMessageBox(this, Word("ids_corvalux_watermarkdlg_24bit"), title, MB_ICONINFORMATION);
      return false;
    }
  }
  if (capture_) {
    // The record points at the loaded picture rather than holding a copy, so the picture must not
    // be freed before the call.
    FramixWatermarkRecord record{transparency, reinterpret_cast<const BITMAPINFOHEADER*>(image)};
    framix_set_water(capture_, &record);
  }
  Pixstore_Free(image);
  profile_.WriteInt("Water", "Transparnet", transparency);
  return true;
}

void BindWatermarkCommand(CMainFrame& main) {
  CMainFrame* frame = &main;
  main.Bind(wxEVT_MENU, [frame](wxCommandEvent&) {
    CScopeApp* app = CScopeApp::Instance();
    // The session is looked up each time the command runs, because the live window can change
    // after binding.
    const FramixHandle handle = LiveCaptureHandle(frame->liveFrame);
    if (!app || !handle) return;
    CWatermarkDlg dlg(frame, handle, app->Profile());
    dlg.ShowModal();
  }, kWatermarkCommand);
  // The watermark goes onto the live picture in front: with an image
  // window active the item waits, even while a live window runs behind it.
  main.Bind(wxEVT_UPDATE_UI, [frame](wxUpdateUIEvent& e) {
    const FramixHandle handle = LiveCaptureHandle(frame->liveFrame);
    // Tested for null separately: with no document active, a null pointer would equal an empty
    // liveFrame.
    const MdiDocumentFrame* active = frame->ActiveDocument();
    e.Enable(handle && active && active == frame->liveFrame &&
             (framix_fPreviewing(handle) || framix_fCapturing(handle)));
  }, kWatermarkCommand);
}
