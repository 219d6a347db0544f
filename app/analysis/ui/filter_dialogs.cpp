/*
 * Builds a dialog from a table of slider layouts and previews the chosen filter on the host's
 * image. The table entry found by command decides the title, the sliders and, by their order,
 * which filter argument each position feeds. Control runs from a slider release through restore,
 * Apply and RunFilter to the host's refresh, and the result code ends in ReportFilterResult. Apply
 * itself restores nothing, so its callers put the unfiltered image back first, or the filter would
 * work on its own earlier output; the first preview alone needs no restore.
 */
#include "app/analysis/ui/filter_dialogs.h"

#include <wx/app.h>
#include <wx/button.h>
#include <wx/radiobut.h>
#include <wx/sizer.h>
#include <wx/slider.h>
#include <wx/stattext.h>
#include <wx/statbox.h>
#include <wx/utils.h>

#include "app/analysis/engine/enhance_filters.h"
#include "app/analysis/engine/filter_sliders.h"
#include "app/controls/ok_cancel_row.h"
#include "platform/lirrak/lirrak.h"
#include "platform/ui/message_box.h"

namespace {

struct SliderLayout {
  int id;
  const char* caption;
  int min, max, start;
  int labelId;
};

struct DialogLayout {
  int command;
  const char* name;   // translation name
  const char* title;
  // The order matters: RunFilter reads the positions by index, so the Bilateral Filter's starting
  // values 5 and 20 go out as BilateralFilterDib(image, 5, 20).
  std::vector<SliderLayout> sliders;
};

// The edge-preserving and detail sliders start at 1: a sigma of 0 gives a
// black (edge-preserving) or white (detail) picture.
const std::vector<DialogLayout>& Layouts() {
  static const std::vector<DialogLayout> specs = {
      {30263, "IDD_NLM", "Non Local Means",
       {{1421, "Strength:", 1, 100, 50, 1141}, {1425, "Template Window:", 1, 100, 50, 1182},
        {1426, "Search Window:", 1, 100, 50, 1145}}},
      {30264, "IDD_BF", "Bilateral Filter",
       {{1421, "Value domain:", 1, 10, 5, 1141}, {1425, "Space domain:", 1, 100, 20, 1182}}},
      {31400, "IDD_CLAHE", "Histogram Equalization", {{1421, "Strength:", 1, 200, 10, 1141}}},
      {31403, "IDD_UNSHARPMASK", "UnSharp Mask",
       {{1421, "Radius:", 1, 5, 1, 1141}, {1425, "Threshold:", 1, 255, 5, 1182}, {1426, "Amount:", 1, 255, 1, 1145}}},
      {30955, "IDD_LLC", "Local Color Correction", {{1421, "Strength:", 1, 100, 50, 1141}}},
      {30781, "IDD_EDGEPRESERVINGSMOOTH", "Edge Preserving Smooth",
       {{1421, "Spatial Sigma:", kSigmaSliderMin, 200, 60, 1141}, {1425, "Range Sigma:", kSigmaSliderMin, 100, 40, 1182}}},
      {30782, "IDD_DETAILENHANCE", "Detail Enhance",
       {{1421, "Spatial Sigma:", kSigmaSliderMin, 200, 60, 1141}, {1425, "Range Sigma:", kSigmaSliderMin, 100, 40, 1182}}},
  };
  return specs;
}

// Returns a pointer into the static table, so it stays valid after the call; null for a command
// the table lacks.
const DialogLayout* FindLayout(int command) {
  for (const DialogLayout& s : Layouts())
    if (s.command == command) return &s;
  return nullptr;
}

wxString Text(const char* key) { return wxString::FromUTF8(lirrak_string(key)); }

}  // namespace

void ReportFilterResult(wxWindow* parent, int code) {
  if (code >= 0) return;
  const wxString title = wxTheApp ? wxTheApp->GetAppDisplayName() : wxString();
  ShowMessageBox(parent, Text(code == -2 ? "ids_corvalux_memory" : "ids_corvalux_failed"), title,
                 MB_OK | MB_ICONWARNING);
}

CEnhanceFilterDlg::CEnhanceFilterDlg(wxWindow* parent, int commandId, FilterDialogHost host)
    : wxDialog(parent, wxID_ANY, "Filter"), command_(commandId), host_(std::move(host)), timer_(this, 1) {
  const DialogLayout* info = FindLayout(commandId);
  // An unlisted command falls back to the first entry, and command_ then takes that entry's
  // number, so that RunFilter's switch and the sliders built here agree.
  if (!info) info = &Layouts().front();
  command_ = info->command;
  SetTitle(info->title);
  SetName(info->name);
  auto* top = new wxBoxSizer(wxVERTICAL);
  auto* grid = new wxFlexGridSizer(3, 6, 8);
  grid->AddGrowableCol(1);
  for (const SliderLayout& s : info->sliders) {
    grid->Add(new wxStaticText(this, wxID_ANY, s.caption), 0, wxALIGN_CENTER_VERTICAL);
    auto* slider = new wxSlider(this, s.id, s.start, s.min, s.max, wxDefaultPosition, wxSize(220, -1));
    grid->Add(slider, 1, wxEXPAND);
    auto* label = new wxStaticText(this, s.labelId, wxString::Format("%d", s.start), wxDefaultPosition,
                                   wxSize(36, -1));
    grid->Add(label, 0, wxALIGN_CENTER_VERTICAL);
    // Both vectors grow together, so label i belongs to slider i; UpdateLabels relies on it.
    sliders_.push_back(slider);
    labels_.push_back(label);
    // Dragging does nothing; the end of a change (release, key) filters.
    slider->Bind(wxEVT_SCROLL_CHANGED, [this](wxScrollEvent&) { OnSliderReleased(); });
  }
  top->Add(grid, 0, wxEXPAND | wxALL, 10);
  if (command_ == 30781) {
    auto* box = new wxStaticBoxSizer(wxVERTICAL, this, "Filter");
    recursive_ = new wxRadioButton(box->GetStaticBox(), 1197, "Recursive", wxDefaultPosition, wxDefaultSize,
                                   wxRB_GROUP);
    normalized_ = new wxRadioButton(box->GetStaticBox(), 1207, "Normalized Convolution");
    recursive_->SetValue(true);
    box->Add(recursive_, 0, wxALL, 3);
    box->Add(normalized_, 0, wxALL, 3);
    top->Add(box, 0, wxEXPAND | wxLEFT | wxRIGHT, 10);
  }
  auto* buttons = new wxBoxSizer(wxHORIZONTAL);
  if (command_ == 30263) {
    defaults_ = new wxButton(this, 1092, "Defaults");
    buttons->Add(defaults_, 0, wxRIGHT, 6);
    defaults_->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnDefaults(); });
  }
  auto* ok = AddOkCancelRow(this, top, buttons);
  SetSizerAndFit(top);
  lirrak_dialog(this, info->name);
  CentreOnParent();

  ok->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) {
    Accept();
    EndModal(wxID_OK);
  });
  Bind(wxEVT_BUTTON, [this](wxCommandEvent&) {
    Reject();
    EndModal(wxID_CANCEL);
  }, wxID_CANCEL);
  // Escape and the window's close box cancel the same way.
  Bind(wxEVT_CLOSE_WINDOW, [this](wxCloseEvent&) {
    Reject();
    // EndModal is valid only while the dialog is shown modally, so a modeless one is hidden
    // instead.
    if (IsModal()) EndModal(wxID_CANCEL);
    else Hide();
  });

  if (command_ == 30263) {
    // Non-local means is slow: the dialog shows first and the first preview
    // follows from a one-shot timer.
    defaults_->Enable(false);
    Bind(wxEVT_TIMER, [this](wxTimerEvent&) {
      timer_.Stop();
      // A slider released within the 200 ms has already run Apply and cleared the flag. Another
      // Apply here would filter the filtered image, as nothing restores it first.
      if (previewPending_) Apply();
    });
    timer_.StartOnce(200);
  } else {
    Apply();
  }
}

CEnhanceFilterDlg::~CEnhanceFilterDlg() { timer_.Stop(); }

void CEnhanceFilterDlg::UpdateLabels() {
  for (size_t i = 0; i < sliders_.size(); ++i) labels_[i]->SetLabel(wxString::Format("%d", sliders_[i]->GetValue()));
}

void CEnhanceFilterDlg::SetRecursive(bool recursive) {
  // The radio buttons exist only for command 30781; for the other commands both pointers are null
  // and this does nothing.
  if (recursive_) recursive_->SetValue(recursive);
  if (normalized_) normalized_->SetValue(!recursive);
}

int CEnhanceFilterDlg::RunFilter(PackedDib* image) {
  auto pos = [this](int i) { return sliders_[i]->GetValue(); };
  switch (command_) {
    case 30263: {
      const NlmArguments a = NlmFromSliders(pos(0), pos(1), pos(2));
      if (!a.run) return 0;  // strength 1: the restored image as it is
      return DenoiseNlm(image, a.h, a.hColor, a.templateWindow, a.searchWindow);
    }
    case 30264: return BilateralFilterDib(image, pos(0), pos(1));
    case 31400: return ClaheDib(image, pos(0));
    case 31403: return UnsharpMaskDib(image, pos(0), pos(1), pos(2));
    case 30955: return LocalColorCorrectionDib(image, LlcStrengthFromSlider(pos(0)));
    case 30781:
      return EdgePreservingFilterDib(image, recursive_ && recursive_->GetValue() ? 1 : 2, pos(0), pos(1));
    case 30782: return DetailEnhanceDib(image, pos(0), pos(1));
    default: return -1;
  }
}

int CEnhanceFilterDlg::Apply() {
  previewPending_ = 0;
  // Lets OnSliderReleased and Accept skip a run for a position that was already applied. The
  // initial -1 lies below the slider's minimum of 1, so it matches no position.
  if (command_ == 30955) lastApplied_ = sliders_[0]->GetValue();
  int code = 0;
  PackedDib* image = host_.image ? host_.image() : nullptr;
  // Non Local Means at strength 1 needs no run: the code stays 0 and the refresh below shows the
  // image as the caller restored it.
  if (command_ != 30263 || sliders_[0]->GetValue() != 1) {
    // Lives only inside this block, so the normal cursor is back before ReportFilterResult can
    // open a message box.
    wxBusyCursor wait;
    code = image ? RunFilter(image) : -1;
    ++runs_;
  }
  if (host_.refresh) host_.refresh();
  ReportFilterResult(this, code);
  return code;
}

void CEnhanceFilterDlg::OnSliderReleased() {
  UpdateLabels();
  if (command_ == 30263 && defaults_) defaults_->Enable(true);
  if (command_ == 30955 && sliders_[0]->GetValue() == lastApplied_) return;
  if (host_.restore) host_.restore();
  Apply();
}

void CEnhanceFilterDlg::OnDefaults() {
  if (command_ != 30263) return;
  defaults_->Enable(false);
  // SetValue sends no scroll event, so the labels, the restore and the run follow by hand. The
  // three sliders also start at 50, which is why the button is disabled both here and in the
  // constructor.
  for (wxSlider* s : sliders_) s->SetValue(50);
  UpdateLabels();
  if (host_.restore) host_.restore();
  Apply();
}

// Running once more from the restored image lets OK count even when it is pressed before the first
// timed preview. For Local Color Correction an unchanged position returns before the restore,
// because restoring without a run would lose the result.
void CEnhanceFilterDlg::Accept() {
  timer_.Stop();
  if (command_ == 30955 && sliders_[0]->GetValue() == lastApplied_) return;
  if (host_.restore) host_.restore();
  Apply();
}

void CEnhanceFilterDlg::Reject() {
  timer_.Stop();
  // Together with the stopped timer this keeps a late preview from filtering the image after it
  // was put back.
  previewPending_ = 0;
  if (host_.restore) host_.restore();
  if (host_.refresh) host_.refresh();
}

// The dialog works on the host's image directly, so the picture has already been filtered or
// restored when this returns; the result only tells which button ended it.
bool RunFilterDialog(wxWindow* parent, int commandId, const FilterDialogHost& host) {
  CEnhanceFilterDlg dialog(parent, commandId, host);
  return dialog.ShowModal() == wxID_OK;
}
