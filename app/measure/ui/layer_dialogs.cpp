/*
 * Modal dialogs that name, choose, remove and show or hide the layers of a LayerDocument. The Show
 * functions put a dialog on the stack and run it; each Accept stores the result before ShowModal
 * returns. CNameDlg with a target layer and CLayerManageDlg change the document in their own
 * Accept, while for a new, current or removed layer the Show function does it after OK. The Accept
 * methods end the modal loop only if one is running, so they also work on a dialog that is not
 * modal.
 */
#include "app/measure/ui/layer_dialogs.h"

#include <wx/button.h>
#include <wx/choice.h>
#include <wx/dcmemory.h>
#include <wx/imaglist.h>
#include <wx/renderer.h>
#include <wx/sizer.h>
#include <wx/statbox.h>
#include <wx/textctrl.h>

#include <algorithm>

#include "app/layers/engine/layer_document.h"
#include "app/layers/engine/layer_events.h"
#include "app/measure/engine/pane_rules.h"
#include "app/measure/ui/measure_ui.h"
#include "app/services/preference_rules.h"
#include "platform/lirrak/lirrak.h"
#include "platform/ui/message_box.h"
#include "platform/win/utf16.h"

// ---------------------------------------------------------------- shared pieces

wxSize BoxSizeOf(wxWindow* window) { return wxRendererNative::GetGeneric().GetCheckBoxSize(window); }

// Makes a list of two pictures, 0 unticked and 1 ticked, the numbers ManageList returns for its
// box column. The caller owns the list. A picture is never smaller than the box, which is centred
// in it: a box of 13 in a width of 38 starts at 12.
wxImageList* MakeBoxPictures(wxWindow* window, int width, int minHeight) {
  const wxSize box = BoxSizeOf(window);
  const wxSize size(std::max(width, box.x), std::max(minHeight, box.y));
  auto* images = new wxImageList(size.x, size.y, true);
  for (int ticked = 0; ticked < 2; ++ticked) {
    wxBitmap bitmap(size.x, size.y);
    {
      // The inner block ends the DC before the mask is made, since a bitmap must not be used
      // elsewhere while it is selected into a DC.
      wxMemoryDC dc(bitmap);
      dc.SetBackground(*wxWHITE_BRUSH);
      dc.Clear();
      wxRendererNative::GetGeneric().DrawCheckBox(window, dc,
                                                   wxRect(wxPoint((size.x - box.x) / 2, (size.y - box.y) / 2), box),
                                                   ticked ? int(wxCONTROL_CHECKED) : 0);
    }
    // White becomes transparent, so the row's own background shows around the box.
    bitmap.SetMask(new wxMask(bitmap, *wxWHITE));
    images->Add(bitmap);
  }
  return images;
}

// The generic list control has a header window and, below it, a window with the rows, so the
// lowest child is the one wanted. A list without children draws its rows itself and is returned as
// it is.
wxWindow* ListRows(const wxListCtrl* list) {
  wxWindow* rows = nullptr;
  for (wxWindow* child : list->GetChildren())
    if (!rows || child->GetPosition().y > rows->GetPosition().y) rows = child;
  return rows ? rows : const_cast<wxListCtrl*>(list);
}

namespace {

// No is the default button, so pressing Enter without reading does not accept a second layer of
// the same name.
bool AskSameName(wxWindow* parent) {
  return MeasureMessage(parent, MeasureText("ids_layerdll_samename"), MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2) ==
         IDYES;
}

wxSizer* Buttons(wxDialog* dialog) { return dialog->CreateSeparatedButtonSizer(wxOK | wxCANCEL); }

}  // namespace

// ---------------------------------------------------------------- CNameDlg

CNameDlg::CNameDlg(wxWindow* parent, int mode, CLayer* target, std::u16string name)
    : wxDialog(parent, wxID_ANY, "Layer"), mode_(mode), target_(target), name_(std::move(name)) {
  SetName("IDD_NAME");
  auto* top = new wxBoxSizer(wxVERTICAL);
  const wxSize editSize(FromDIP(260), -1);
  if (mode_ == 0) {
    SetTitle("Name");
    edit_ = new wxTextCtrl(this, 1412, wxString(), wxDefaultPosition, editSize);
    top->Add(edit_, 0, wxEXPAND | wxALL, 10);
  } else {
    auto* group = new wxStaticBoxSizer(wxVERTICAL, this, "Name");
    group->GetStaticBox()->SetId(1141);
    // The edit is a child of the static box, not of the dialog, as wxWidgets advises for controls
    // inside a wxStaticBoxSizer.
    edit_ = new wxTextCtrl(group->GetStaticBox(), 1412, wxString(), wxDefaultPosition, editSize);
    group->Add(edit_, 0, wxEXPAND | wxALL, 6);
    top->Add(group, 0, wxEXPAND | wxALL, 10);
  }
  top->Add(Buttons(this), 0, wxEXPAND | wxLEFT | wxRIGHT | wxBOTTOM, 10);
  SetSizerAndFit(top);
  lirrak_dialog(this, "IDD_NAME");
  // A target's present name comes first. Without a target only mode 0 shows the name passed in, so
  // the dialog for a new layer starts empty.
  if (target_)
    edit_->SetValue(wxString::FromUTF8(Utf8FromWide(target_->Name())));
  else if (mode_ == 0)
    edit_->SetValue(wxString::FromUTF8(Utf8FromWide(name_)));
  edit_->SelectAll();
  edit_->SetFocus();
  Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { Accept(); }, wxID_OK);
  CentreOnParent();
}

// EndModal only asks the loop to stop; the dialog lives on, and the target is renamed before
// ShowModal returns to its caller.
void CNameDlg::Accept() {
  name_ = CutName(WideFromUtf8(edit_->GetValue().utf8_string()), kNameDialogMax);
  if (IsModal()) EndModal(wxID_OK);
  if (target_) ApplyLayerName(*this, target_);
}

// An unchanged name is neither checked nor asked about. A layer without a document takes any name,
// and that test has to come first because CheckLayerName needs the document. Answering No keeps
// the old name.
void ApplyLayerName(const CNameDlg& dialog, CLayer* layer) {
  if (!layer) return;
  LayerDocument* d = layer->document;
  const std::u16string& name = dialog.Name();
  if (name != layer->Name()) {
    const bool take = !d || CheckLayerName(*d, name) == NameVerdict::kTake ||
                      AskSameName(dialog.GetParent());
    if (take) layer->SetName(name);
  }
  if (d) {
    d->CallModified();
    d->Repaint();
  }
}

void ShowNewLayerDialog(wxWindow* parent) {
  LayerDocument* d = ActiveLayerDocument();
  if (!d) return;
  CNameDlg dialog(parent, 1, nullptr);
  if (dialog.ShowModal() != wxID_OK) return;
  // Asked before the layer exists, so a No leaves the document as it was.
  if (CheckLayerName(*d, dialog.Name()) == NameVerdict::kAsk && !AskSameName(parent)) return;
  // If the new layer already bears the name, ApplyLayerName skips the question and only marks the
  // document modified and repaints it.
  if (CLayer* layer = d->AddLayer(dialog.Name().c_str())) ApplyLayerName(dialog, layer);
}

// Returns 1 when OK was pressed, which does not prove that the name changed, and 0 for cancel, no
// document or an index outside the layers. The rename itself happens in CNameDlg::Accept; only the
// notification is left to do here.
int ShowRenameLayerDialog(LayerDocument* d, wxWindow* parent, int32_t index) {
  if (!d || index < 0 || index >= d->LayerCount()) return 0;
  CLayer* layer = d->LayerAt(index);
  if (!layer) return 0;
  CNameDlg dialog(parent, 1, layer);
  if (dialog.ShowModal() != wxID_OK) return 0;
  int32_t i = index;
  NotifyLayerChange(d, kLayerCodeLayerAdded, &i);
  return 1;
}

// ---------------------------------------------------------------- current / remove

CLayerChoiceDlg::CLayerChoiceDlg(wxWindow* parent, LayerDocument* d, bool withImage, const char* title,
                                 const char* name)
    : wxDialog(parent, wxID_ANY, title), withImage_(withImage) {
  SetName(name);
  auto* top = new wxBoxSizer(wxVERTICAL);
  choice_ = new wxChoice(this, 1143, wxDefaultPosition, wxSize(FromDIP(240), -1));
  top->Add(choice_, 0, wxEXPAND | wxALL, 10);
  top->Add(Buttons(this), 0, wxEXPAND | wxLEFT | wxRIGHT | wxBOTTOM, 10);
  SetSizerAndFit(top);
  lirrak_dialog(this, name);
  // The background takes row 0 and moves each layer down by one row; Accept takes that one off
  // again.
  if (withImage_) choice_->Append(wxString::FromUTF8(GetBackgroundLayerName()));
  const int32_t count = d ? d->LayerCount() : 0;
  for (int32_t i = 0; i < count; ++i) choice_->Append(wxString::FromUTF8(d->LayerAt(i)->DisplayName()));
  if (withImage_)
    choice_->SetSelection(d ? CurrentLayerRow(d->currentIndex) : 0);
  else if (count > 0)
    choice_->SetSelection(0);
  Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { Accept(); }, wxID_OK);
  CentreOnParent();
}

void CLayerChoiceDlg::Accept() {
  const int s = choice_->GetSelection();
  // With the background in the list, row 0 gives -1 and row 3 gives layer 2. Without it the row is
  // the layer index, and -1 means that nothing was chosen.
  selected_ = s == wxNOT_FOUND ? -1 : (withImage_ ? s - 1 : s);
  if (IsModal()) EndModal(wxID_OK);
}

CLayerCurrentDlg::CLayerCurrentDlg(wxWindow* parent, LayerDocument* d)
    : CLayerChoiceDlg(parent, d, true, "Current Layer", "IDD_LAYER_CURRENT") {}

CLayerDeleteDlg::CLayerDeleteDlg(wxWindow* parent, LayerDocument* d)
    : CLayerChoiceDlg(parent, d, false, "Remove Layer", "IDD_LAYER_DELETE") {}

void ShowCurrentLayerDialog(LayerDocument* d, wxWindow* parent) {
  if (!d) return;
  CLayerCurrentDlg dialog(parent, d);
  // Selected() may be -1 here, the background row, and is passed on as a valid choice.
  if (dialog.ShowModal() == wxID_OK) d->SetCurrentLayer(dialog.Selected());
}

void ShowRemoveLayerDialog(LayerDocument* d, wxWindow* parent) {
  if (!d) return;
  CLayerDeleteDlg dialog(parent, d);
  // With no layers the list is empty and OK gives -1, so nothing is removed.
  if (dialog.ShowModal() == wxID_OK && dialog.Selected() >= 0) d->RemoveLayer(dialog.Selected());
}

// ---------------------------------------------------------------- show / hide

namespace {

constexpr int kManageBoxColumn = 2;
constexpr int kManageWidths[3] = {42, 230, 42};

// The rows of the show/hide dialog: number, name, the working flag's box.
class ManageList : public CListCtrlCy {
 public:
  // A virtual list stores no rows and asks for texts and pictures when it paints. It refers to the
  // dialog's flags instead of copying them, so refreshing a row is enough to show a change.
  ManageList(wxWindow* parent, LayerDocument* d, const std::vector<int32_t>& flags)
      : CListCtrlCy(parent, 1136, wxLC_REPORT | wxLC_VIRTUAL | wxLC_HRULES | wxLC_VRULES), d_(d), flags_(flags) {}

 protected:
  wxString OnGetItemText(long item, long column) const override {
    if (item < 0 || item >= d_->LayerCount()) return wxString();
    if (column == 0) return wxString::Format("%ld", item + 1);
    if (column == 1) return wxString::FromUTF8(d_->LayerAt(static_cast<int32_t>(item))->DisplayName());
    return wxString();
  }
  int OnGetItemColumnImage(long item, long column) const override {
    if (column != kManageBoxColumn || item < 0 || static_cast<size_t>(item) >= flags_.size()) return -1;
    return flags_[static_cast<size_t>(item)] ? 1 : 0;
  }

 private:
  LayerDocument* d_;
  const std::vector<int32_t>& flags_;
};

}  // namespace

CLayerManageDlg::CLayerManageDlg(wxWindow* parent, LayerDocument* d)
    : wxDialog(parent, wxID_ANY, "Show/Hide Layer", wxDefaultPosition, wxDefaultSize,
               wxDEFAULT_DIALOG_STYLE | wxRESIZE_BORDER),
      document_(d) {
  SetName("IDD_LAYER_MANAGE");
  const int32_t count = d ? d->LayerCount() : 0;
  // The ticks are edited in this copy, so Cancel leaves the layers' visibility alone.
  for (int32_t i = 0; i < count; ++i) flags_.push_back(d->LayerAt(i)->visible ? 1 : 0);
  list_ = new ManageList(this, d, flags_);
  // The picture fills the column less the inset on both sides, which puts the box in the middle of
  // the cell. AssignImageList hands the pictures over to the list, which deletes them.
  list_->AssignImageList(MakeBoxPictures(this, FromDIP(kManageWidths[2]) - 2 * kPictureInset), wxIMAGE_LIST_SMALL);
  const char* keys[3] = {"ids_index", "ids_name", "ids_layerdll_layer0"};
  const wxListColumnFormat formats[3] = {wxLIST_FORMAT_LEFT, wxLIST_FORMAT_LEFT, wxLIST_FORMAT_CENTRE};
  for (int c = 0; c < 3; ++c) list_->InsertColumn(c, MeasureText(keys[c]), formats[c], FromDIP(kManageWidths[c]));
  list_->SetItemCount(count);
  list_->SetMinSize(wxSize(FromDIP(330), FromDIP(220)));
  auto* top = new wxBoxSizer(wxVERTICAL);
  top->Add(list_, 1, wxEXPAND | wxALL, 10);
  top->Add(Buttons(this), 0, wxEXPAND | wxLEFT | wxRIGHT | wxBOTTOM, 10);
  SetSizerAndFit(top);
  lirrak_dialog(this, "IDD_LAYER_MANAGE");
  // Clicks go to the child window that draws the rows and don't reach the list itself, so the
  // handlers are bound there.
  wxWindow* rows = ListRows(list_);
  rows->Bind(wxEVT_LEFT_DOWN, [this](wxMouseEvent& e) {
    // Skipped so that the list still does its own selection.
    e.Skip();
    ClickAt(e.GetPosition(), false);
  });
  rows->Bind(wxEVT_LEFT_DCLICK, [this](wxMouseEvent& e) {
    e.Skip();
    ClickAt(e.GetPosition(), true);
  });
  Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { Accept(); }, wxID_OK);
  CentreOnParent();
}

CLayerManageDlg::~CLayerManageDlg() = default;

// The current layer's box can't be changed, and Accept leaves that layer out as well.
void CLayerManageDlg::Toggle(long row) {
  if (!document_ || row < 0 || row >= document_->LayerCount() || row == document_->currentIndex) return;
  flags_[static_cast<size_t>(row)] = flags_[static_cast<size_t>(row)] ? 0 : 1;
  list_->RefreshItem(row);
}

wxRect CLayerManageDlg::CheckBoxRect(long row) const {
  wxRect cell;
  if (!list_->GetSubItemRect(row, kManageBoxColumn, cell)) return wxRect();
  // The cell comes in the list's coordinates, header included, while the clicks are relative to
  // the rows window. With a header 24 high, a cell at y 44 lies at y 20 there.
  if (wxWindow* rows = ListRows(list_); rows != list_) cell.Offset(-rows->GetPosition());
  const wxSize box = BoxSizeOf(list_);
  // The same width the constructor gave to MakeBoxPictures; if one changes without the other,
  // clicks miss the drawn box.
  const int picture = FromDIP(kManageWidths[2]) - 2 * kPictureInset;
  const CellRect r = CentredBox({cell.x + kPictureInset, cell.y, std::max(picture, box.x), cell.height}, box.x, box.y);
  return wxRect(r.x, r.y, r.width, r.height);
}

// A double click comes as a press and then a double click. On the box both toggle, so the tick
// ends where it began; on the number or the name only the second counts, so the row toggles once.
void CLayerManageDlg::ClickAt(const wxPoint& point, bool doubleClick) {
  int flags = 0;
  long column = -1;
  const long row = list_->HitTest(point, flags, &column);
  if (row < 0) return;
  if (CheckBoxRect(row).Contains(point)) {
    Toggle(row);
  } else if (doubleClick) {
    // Double clicks on the number or the name toggle too.
    int left = 0;
    // Adds up the widths as they are now, since the user can drag the columns. At the initial 42
    // and 230, unscaled, the box column starts at 272.
    for (int c = 0; c < 2; ++c) left += list_->GetColumnWidth(c);
    if (point.x < left) Toggle(row);
  }
}

void CLayerManageDlg::Accept() {
  if (IsModal()) EndModal(wxID_OK);
  if (!document_) return;
  // The document may have gained or lost layers since the flags were read: with five flags and
  // four layers left, only four are written.
  const int32_t count = std::min<int32_t>(document_->LayerCount(), static_cast<int32_t>(flags_.size()));
  for (int32_t i = 0; i < count; ++i)
    if (i != document_->currentIndex) document_->SetLayerVisible(i, flags_[static_cast<size_t>(i)]);
}

void ShowManageLayersDialog(LayerDocument* d, wxWindow* parent) {
  if (!d) return;
  CLayerManageDlg dialog(parent, d);
  // The result isn't needed, because Accept has already written the visibility on OK.
  dialog.ShowModal();
}
