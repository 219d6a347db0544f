/*
 * Lets the user build a series of images by moving entries between two lists, with an HdrPickModel
 * holding the real state and the list boxes only showing it. A button handler changes the model
 * first, then rebuilds the selected list from it and recomputes which buttons are enabled. Row
 * positions in the boxes are passed to the model as indices, so the rows must stay in the model's
 * order. The available list is filled once, in the constructor, and keeps its rows from then on.
 */
#include "app/multiimage/ui/hdr_dialog.h"

#include <wx/button.h>
#include <wx/listbox.h>
#include <wx/sizer.h>
#include <wx/stattext.h>

#include <algorithm>

#include "platform/lirrak/lirrak.h"
#include "platform/ui/message_box.h"

CHdrDlg::CHdrDlg(wxWindow* parent, std::vector<HdrPickEntry> entries)
    : wxDialog(parent, wxID_ANY, "High Dynamic Range (HDR)", wxDefaultPosition, wxDefaultSize,
               wxCAPTION | wxCLOSE_BOX | wxSYSTEM_MENU),
      model_(std::move(entries)) {
  auto* lists = new wxBoxSizer(wxHORIZONTAL);
  auto* left = new wxBoxSizer(wxVERTICAL);
  left->Add(new wxStaticText(this, wxID_ANY, "Available Images"), 0, wxBOTTOM, FromDIP(3));
  available_ = new wxListBox(this, kHdrAvailableList, wxDefaultPosition, FromDIP(wxSize(200, 180)), 0, nullptr,
                             wxLB_EXTENDED);
  left->Add(available_, 1, wxEXPAND);
  auto* middle = new wxBoxSizer(wxVERTICAL);
  const struct {
    int id;
    const char* label;
  } kButtons[] = {{kHdrAdd, "Add>>"}, {kHdrAddAll, "Add all>>"}, {kHdrRemove, "Remove"}, {kHdrClear, "Clear"}};
  for (const auto& b : kButtons) middle->Add(new wxButton(this, b.id, b.label), 0, wxALL | wxEXPAND, FromDIP(3));
  auto* right = new wxBoxSizer(wxVERTICAL);
  right->Add(new wxStaticText(this, wxID_ANY, "Selected Images"), 0, wxBOTTOM, FromDIP(3));
  selected_ = new wxListBox(this, kHdrSelectedList, wxDefaultPosition, FromDIP(wxSize(200, 180)), 0, nullptr,
                            wxLB_EXTENDED);
  right->Add(selected_, 1, wxEXPAND);
  lists->Add(left, 1, wxALL | wxEXPAND, FromDIP(7));
  lists->Add(middle, 0, wxALIGN_CENTER_VERTICAL);
  lists->Add(right, 1, wxALL | wxEXPAND, FromDIP(7));
  auto* sizer = new wxBoxSizer(wxVERTICAL);
  sizer->Add(lists, 1, wxEXPAND);
  sizer->Add(CreateStdDialogButtonSizer(wxOK | wxCANCEL), 0, wxALL | wxEXPAND, FromDIP(7));
  SetSizerAndFit(sizer);

  // Appended in model order to an unsorted list box, so row n stands for entry n. A sorting style
  // on the box would break the indices that OnAdd passes on.
  for (const HdrPickEntry& e : model_.Available()) available_->Append(wxString::FromUTF8(e.name));
  Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnAdd(false); }, kHdrAdd);
  Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnAdd(true); }, kHdrAddAll);
  Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnRemove(); }, kHdrRemove);
  Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnClear(); }, kHdrClear);
  available_->Bind(wxEVT_LISTBOX, [this](wxCommandEvent&) { UpdateControls(); });
  selected_->Bind(wxEVT_LISTBOX, [this](wxCommandEvent&) { UpdateControls(); });
  lirrak_dialog(this, "IDD_HDR");
  // Runs last because it looks the buttons up by id, OK included, and they must exist by then.
  UpdateControls();
}

void CHdrDlg::OnAdd(bool all) {
  std::optional<std::string> refused;
  if (all) {
    refused = model_.AddAll();
  } else {
    wxArrayInt marked;
    available_->GetSelections(marked);
    std::vector<int> indices(marked.begin(), marked.end());
    // The model receives ascending indices whatever order the toolkit reports, so marked images
    // join the series in list order.
    std::sort(indices.begin(), indices.end());
    refused = model_.Add(indices);
  }
  FillSelected();
  // Clearing the marks from code sends no list event, hence the explicit UpdateControls that
  // follows. Both come before the modal message, so the dialog behind it already shows the result.
  available_->SetSelection(wxNOT_FOUND);
  UpdateControls();
  if (refused) {
    const wxString text = wxString::Format(wxString::FromUTF8(lirrak_format("ids_corvalux_imagesizenotsame")),
                                           wxString::FromUTF8(*refused));
    // Add>> tells it with the information icon; Add all>> plainly.
    ShowMessageBox(this, text, GetTitle(), all ? MB_OK : MB_OK | MB_ICONINFORMATION);
  }
}

void CHdrDlg::OnRemove() {
  wxArrayInt marked;
  selected_->GetSelections(marked);
  model_.Remove(std::vector<int>(marked.begin(), marked.end()));
  FillSelected();
  UpdateControls();
}

void CHdrDlg::OnClear() {
  model_.Clear();
  FillSelected();
  UpdateControls();
}

// Rebuilding drops the highlight in this box too, so callers run UpdateControls afterwards.
void CHdrDlg::FillSelected() {
  selected_->Clear();
  for (const HdrPickEntry& e : model_.Selected()) selected_->Append(wxString::FromUTF8(e.name));
}

void CHdrDlg::UpdateControls() {
  wxArrayInt a, s;
  // The arrays are only receivers for the call; what counts is whether either list has a marked
  // row.
  const auto b = model_.ButtonStates(available_->GetSelections(a) > 0, selected_->GetSelections(s) > 0);
  FindWindow(kHdrAdd)->Enable(b.add);
  FindWindow(kHdrAddAll)->Enable(b.addAll);
  FindWindow(kHdrRemove)->Enable(b.remove);
  FindWindow(kHdrClear)->Enable(b.clear);
  FindWindow(wxID_OK)->Enable(b.ok);
}
