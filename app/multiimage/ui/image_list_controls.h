/*
 * Creates the widgets of a two-list picker in one call and hands back plain pointers to them. It
 * adds no rows and binds no events; the page does both through the returned struct.
 */
#pragma once
// The two image lists of a multi-image page (available, selected) with the
// Add, Add all, Remove and Clear buttons between them, laid out on `page`.
#include <wx/button.h>
#include <wx/listbox.h>
#include <wx/sizer.h>
#include <wx/stattext.h>

// Non-owning pointers: the widgets are children of the page and are destroyed with it.
struct ImageListControls {
  wxListBox* available = nullptr;
  wxListBox* selected = nullptr;
  wxButton* add = nullptr;
  wxButton* addAll = nullptr;
  wxButton* remove = nullptr;
  wxButton* clear = nullptr;
};

// The control ids are fixed, so a page should call this once. Both lists share the spare width
// equally, while the button column keeps its natural width.
inline ImageListControls BuildImageListControls(wxWindow* page, const wxSize& listSize, int border) {
  ImageListControls c;
  c.available = new wxListBox(page, 1441, wxDefaultPosition, listSize, 0, nullptr, wxLB_EXTENDED);
  c.selected = new wxListBox(page, 1440, wxDefaultPosition, listSize, 0, nullptr, wxLB_EXTENDED);
  c.add = new wxButton(page, 1437, "Add>>");
  c.addAll = new wxButton(page, 1445, "Add all>>");
  c.remove = new wxButton(page, 1438, "Remove");
  c.clear = new wxButton(page, 1439, "Clear");
  auto* left = new wxBoxSizer(wxVERTICAL);
  left->Add(new wxStaticText(page, wxID_ANY, "Available Images"), 0, wxBOTTOM, 4);
  left->Add(c.available, 1, wxEXPAND);
  auto* buttons = new wxBoxSizer(wxVERTICAL);
  buttons->AddStretchSpacer();
  for (wxButton* b : {c.add, c.addAll, c.remove, c.clear}) buttons->Add(b, 0, wxEXPAND | wxBOTTOM, 6);
  buttons->AddStretchSpacer();
  auto* right = new wxBoxSizer(wxVERTICAL);
  right->Add(new wxStaticText(page, wxID_ANY, "Selected Images"), 0, wxBOTTOM, 4);
  right->Add(c.selected, 1, wxEXPAND);
  auto* row = new wxBoxSizer(wxHORIZONTAL);
  row->Add(left, 1, wxEXPAND | wxALL, border);
  row->Add(buttons, 0, wxEXPAND | wxTOP | wxBOTTOM, border);
  row->Add(right, 1, wxEXPAND | wxALL, border);
  // The page takes ownership of this sizer and drops one set earlier, so a page cannot combine it
  // with its own top-level layout.
  page->SetSizer(row);
  return c;
}
