/*
 * Turns a picture's colour table into a two-colour ramp while the user watches. A pick copies both
 * button colours into the strip, whose start and end then feed both the strip's painting and the
 * preview. The preview replaces the block in the caller's slot with a fresh copy of the backup,
 * writes the ramp into it and asks the host to redraw. Cancel and the close box put the backup in
 * the slot again, while OK leaves the last preview there for the caller to commit.
 */
#include "app/process/ui/pseudo_color_dialog.h"

#include <wx/button.h>
#include <wx/clrpicker.h>
#include <wx/dcbuffer.h>
#include <wx/sizer.h>
#include <wx/statbox.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "app/process/engine/dib_access.h"
#include "app/process/engine/pseudo_colour.h"
#include "app/process/ui/end_dialog.h"
#include "app/shell/ui/colour_controls.h"
#include "platform/lirrak/lirrak.h"

// The width is a plain 256 pixels, not scaled by DPI, so each ramp entry gets one pixel column.
CPddllGradient::CPddllGradient(wxWindow* parent)
    : wxWindow(parent, IDC_PSEUDO_STRIP, wxDefaultPosition, wxSize(256, parent->FromDIP(20))) {
  SetBackgroundStyle(wxBG_STYLE_PAINT);
  SetMinSize(wxSize(256, parent->FromDIP(20)));
  Bind(wxEVT_PAINT, &CPddllGradient::OnPaint, this);
}

void CPddllGradient::OnPaint(wxPaintEvent&) {
  wxAutoBufferedPaintDC dc(this);
  dc.SetBackground(wxBrush(GetParent()->GetBackgroundColour()));
  dc.Clear();
  const int h = GetClientSize().y;
  const std::vector<RGBQUAD> ramp = PseudoColorRamp(start, end, 256);
  for (size_t k = 0; k < ramp.size(); ++k) {
    dc.SetPen(wxPen(wxColour(ramp[k].rgbRed, ramp[k].rgbGreen, ramp[k].rgbBlue)));
    dc.DrawLine(int(k), 0, int(k), h);
  }
}

CPseudoColorDlg::CPseudoColorDlg(wxWindow* parent, PackedDib** slot, const PreviewHost& host)
    : wxDialog(parent, wxID_ANY, "Pseudo Color"), slot_(slot), host_(host) {
  auto* sizer = new wxBoxSizer(wxVERTICAL);
  auto* group = new wxStaticBoxSizer(wxHORIZONTAL, this, "Color Table");
  wxWindow* box = group->GetStaticBox();
  // Automatic on either button means black.
  startButton_ = new CColorButton(box, IDC_PSEUDO_START, RGB(0, 0, 0), 10);
  // A COLORREF keeps red in its low byte, so this is pure red. It equals the strip's default
  // start, so the first preview matches the buttons before any pick.
  startButton_->SetColor(0x0000FF);
  strip_ = new CPddllGradient(box);
  endButton_ = new CColorButton(box, IDC_PSEUDO_END, RGB(0, 0, 0), 10);
  endButton_->SetColor(0x4080FF);
  group->Add(startButton_, 0, wxALL | wxALIGN_CENTER_VERTICAL, FromDIP(4));
  group->Add(strip_, 0, wxALL | wxALIGN_CENTER_VERTICAL, FromDIP(4));
  group->Add(endButton_, 0, wxALL | wxALIGN_CENTER_VERTICAL, FromDIP(4));
  sizer->Add(group, 0, wxALL | wxEXPAND, FromDIP(8));
  sizer->Add(CreateStdDialogButtonSizer(wxOK | wxCANCEL), 0, wxALL | wxEXPAND, FromDIP(8));
  SetSizerAndFit(sizer);
  lirrak_dialog(this, "IDD_PSEUDOCOLOR");
  startButton_->Bind(wxEVT_COLOURPICKER_CHANGED, [this](wxColourPickerEvent& e) { OnPick(e); });
  endButton_->Bind(wxEVT_COLOURPICKER_CHANGED, [this](wxColourPickerEvent& e) { OnPick(e); });
  Bind(wxEVT_BUTTON, &CPseudoColorDlg::OnCancel, this, wxID_CANCEL);
  Bind(wxEVT_BUTTON, [this](wxCommandEvent&) {
    EndDialogWith(this, wxID_OK);
  }, wxID_OK);
  // The close box takes the Cancel path, since the picture is already recoloured and must be
  // restored.
  Bind(wxEVT_CLOSE_WINDOW, [this](wxCloseEvent&) {
    wxCommandEvent cancel(wxEVT_BUTTON, wxID_CANCEL);
    OnCancel(cancel);
  });
  // The copy of the picture every preview starts from.
  if (slot_ && *slot_) {
    size_ = DibBlockSize(*slot_);
    backup_ = size_ ? std::malloc(size_) : nullptr;
    if (backup_) std::memcpy(backup_, *slot_, size_);
  }
  // Needs the strip and the backup in place; the picture is recoloured before the dialog is even
  // shown.
  Apply();
  CentreOnParent();
}

CPseudoColorDlg::~CPseudoColorDlg() { std::free(backup_); }

bool CPseudoColorDlg::PutBackup() {
  if (!slot_ || !backup_) return false;
  // The new block is complete before the shown one goes.
  auto* fresh = static_cast<PackedDib*>(std::malloc(size_));
  if (!fresh) return false;
  std::memcpy(fresh, backup_, size_);
  // Pointers to the old block die here, so users of the picture must read the slot again.
  std::free(*slot_);
  *slot_ = fresh;
  return true;
}

bool CPseudoColorDlg::Apply() {
  if (!PutBackup()) return false;
  cx::process::DibAccess a;
  const size_t count = cx::process::OpenDib(*slot_, &a) ? a.paletteEntries : 0;
  // A palette that is empty or larger than the ramp limit stays as copied, yet the call still
  // redraws and succeeds.
  if (count > 0 && count <= kPseudoRampEntries) {
    const std::vector<RGBQUAD> ramp = PseudoColorRamp(strip_->start, strip_->end, count);
    DibPseudoColor(*slot_, ramp.data(), ramp.size());
  }
  if (host_.refresh) host_.refresh(host_.owner);
  return true;
}

void CPseudoColorDlg::OnPick(wxCommandEvent&) {
  strip_->start = startButton_->GetShownColor();
  strip_->end = endButton_->GetShownColor();
  strip_->Refresh();
  Apply();
}

void CPseudoColorDlg::OnCancel(wxCommandEvent&) {
  PutBackup();
  if (host_.refresh) host_.refresh(host_.owner);
  EndDialogWith(this, wxID_CANCEL);
}

int PdPseudoColor(PackedDib** slot, const PreviewHost& host, wxWindow* parent) {
  if (!slot || !*slot) return 0;
  CPseudoColorDlg dialog(parent, slot, host);
  if (dialog.ShowModal() != wxID_OK) return 0;
  if (host.refresh) host.refresh(host.owner);
  // The slot is read after the dialog, because a preview puts another block in it.
  if (host.commitStep) host.commitStep(host.owner, lirrak_string("ids_pddll_pseudocolor"), *slot);
  return 1;
}
