// The File page: every image format with a check box that decides whether
// the browser offers its files, and the Config button of the format's save
// options. The list's Ctrl+C copies the selected rows.
#include <wx/button.h>
#include <wx/clipbrd.h>
#include <wx/dcmemory.h>
#include <wx/imaglist.h>
#include <wx/renderer.h>
#include <wx/sizer.h>

#include <algorithm>

#include "app/process/ui/screen_metrics.h"
#include "app/shell/ui/preference_pages.h"
#include "platform/lirrak/lirrak.h"
#include "platform/pixstore/pixstore.h"

namespace {

constexpr int kCheckColumn = 3;
// The list draws a column's picture a few pixels in from the cell's left
// edge; the picture is as wide as the cell less that margin on both sides,
// with the box in its middle, so the box sits centred in the cell.
constexpr int kImageInset = 4;
constexpr int kCheckColumnWidth = 48;

bool LibraryHasDialog(int32_t id) { return iopt_bDlg(id) != 0; }

}  // namespace

// ---------------------------------------------------------------- CFmtListCtrl

CFmtListCtrl::CFmtListCtrl(CFilefmtPage* page, wxWindow* parent, std::vector<int32_t> enabled)
    : CListCtrlCy(parent, 1080, wxLC_REPORT | wxLC_VIRTUAL | wxLC_SINGLE_SEL | wxLC_HRULES | wxLC_VRULES),
      page_(page),
      enabled_(std::move(enabled)) {
  SetName("formats");
  // The two states of the check box, drawn by the renderer into pictures
  // the list shows in the last column.
  const wxSize box = BoxSize();
  ScreenDpi();
  const wxSize size(std::max(box.x, ScaleX(kCheckColumnWidth) - 2 * kImageInset), box.y);
  auto* images = new wxImageList(size.x, size.y, true);
  for (int ticked = 0; ticked < 2; ++ticked) {
    wxBitmap bitmap(size.x, size.y);
    {
      wxMemoryDC dc(bitmap);
      dc.SetBackground(*wxWHITE_BRUSH);
      dc.Clear();
      wxRendererNative::GetGeneric().DrawCheckBox(this, dc, wxRect(wxPoint((size.x - box.x) / 2, 0), box),
                                                   ticked ? int(wxCONTROL_CHECKED) : 0);
    }
    bitmap.SetMask(new wxMask(bitmap, *wxWHITE));
    images->Add(bitmap);
  }
  AssignImageList(images, wxIMAGE_LIST_SMALL);
  // Clicks arrive at the rows' own window.
  Rows()->Bind(wxEVT_LEFT_DOWN, &CFmtListCtrl::OnLeftDown, this);
}

wxSize CFmtListCtrl::BoxSize() const {
  ScreenDpi();
  return wxSize(ScaleX(13), ScaleY(13));
}

void CFmtListCtrl::Fill(const std::vector<FileFormatEntry>& entries) {
  entries_ = entries;
  ScreenDpi();
  struct Column {
    const char* key;
    int width;
    wxListColumnFormat align;
  };
  const Column columns[] = {{"ids_corvalux_filefmt_column0", 90, wxLIST_FORMAT_LEFT},
                            {"ids_format", 180, wxLIST_FORMAT_LEFT},
                            {"ids_corvalux_filefmt_column2", 80, wxLIST_FORMAT_LEFT},
                            {"ids_browse", kCheckColumnWidth, wxLIST_FORMAT_LEFT}};
  for (int i = 0; i < 4; ++i) InsertColumn(i, PrefText(columns[i].key), columns[i].align, ScaleX(columns[i].width));
  // The used part of the table is contiguous: row index = table index.
  size_t rows = 0;
  while (rows < entries_.size() && !entries_[rows].extension.empty()) ++rows;
  SetItemCount(static_cast<long>(rows));
}

wxString CFmtListCtrl::OnGetItemText(long item, long column) const {
  if (item < 0 || static_cast<size_t>(item) >= entries_.size()) return wxString();
  const std::string& ext = entries_[static_cast<size_t>(item)].extension;
  if (column == 0) return wxString::FromUTF8(ext);
  if (column == 1 || column == 2) {
    for (const FileFormatEntry& e : entries_) {
      if (e.extension != ext) continue;
      return wxString::FromUTF8(column == 1 ? e.formatName : e.description);
    }
  }
  return wxString();
}

int CFmtListCtrl::OnGetItemColumnImage(long item, long column) const {
  if (column != kCheckColumn || item < 0 || static_cast<size_t>(item) >= enabled_.size()) return -1;
  return enabled_[static_cast<size_t>(item)] ? 1 : 0;
}

wxRect CFmtListCtrl::CheckBoxRect(int row) const {
  wxRect cell;
  if (!const_cast<CFmtListCtrl*>(this)->GetSubItemRect(row, kCheckColumn, cell)) return wxRect();
  // The list answers in its own coordinates; rows are hit in their window's.
  if (wxWindow* rows = Rows(); rows != this) cell.Offset(-rows->GetPosition());
  const wxSize size = BoxSize();
  const CellRect box = CentredBox({cell.x, cell.y, cell.width, cell.height}, size.x, size.y);
  return wxRect(box.x, box.y, box.width, box.height);
}

bool CFmtListCtrl::ClickAt(const wxPoint& point) {
  int flags = 0;
  const long row = HitTest(point, flags);
  if (row < 0 || static_cast<size_t>(row) >= enabled_.size()) return false;
  if (!CheckBoxRect(static_cast<int>(row)).Contains(point)) return false;
  enabled_[static_cast<size_t>(row)] = enabled_[static_cast<size_t>(row)] ? 0 : 1;
  if (page_) page_->SetModified();
  RefreshItem(row);
  return true;
}

void CFmtListCtrl::OnLeftDown(wxMouseEvent& event) {
  ClickAt(event.GetPosition());
  // The list's own handling (selection) runs as well.
  event.Skip();
}

// ---------------------------------------------------------------- CFilefmtPage

CFilefmtPage::CFilefmtPage(wxWindow* parent, const PreferencesContext& ctx)
    : CPreferencePage(parent, PrefPage::kFilefmt, "IDD_FILEFMT"), ctx_(ctx) {
  auto* top = new wxBoxSizer(wxVERTICAL);
  std::vector<FileFormatEntry> entries;
  if (ctx_.formats) entries = ctx_.formats->Entries();
  if (entries.size() > kFileFormatTableSize) entries.resize(kFileFormatTableSize);
  std::vector<int32_t> enabled;
  for (const FileFormatEntry& e : entries) enabled.push_back(e.enabled);
  list_ = new CFmtListCtrl(this, this, std::move(enabled));
  list_->Fill(entries);
  top->Add(list_, 1, wxEXPAND | wxALL, 8);
  config_ = new wxButton(this, 1087, "Config...");
  config_->SetName("config");
  top->Add(config_, 0, wxALIGN_RIGHT | wxLEFT | wxRIGHT | wxBOTTOM, 8);
  SetSizer(top);
  lirrak_dialog(this, "IDD_FILEFMT");
  config_->Enable(false);
  list_->Bind(wxEVT_LIST_ITEM_SELECTED, [this](wxListEvent& e) {
    UpdateConfig();
    e.Skip();
  });
  list_->Bind(wxEVT_LIST_ITEM_DESELECTED, [this](wxListEvent& e) {
    UpdateConfig();
    e.Skip();
  });
  config_->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnConfig(); });
}

void CFilefmtPage::UpdateConfig() {
  bool on = false;
  if (list_->GetSelectedItemCount() == 1 && ctx_.formats) {
    const long row = list_->GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED);
    const auto& entries = ctx_.formats->Entries();
    if (row >= 0 && static_cast<size_t>(row) < entries.size()) {
      const FileFormatEntry& e = entries[static_cast<size_t>(row)];
      on = FormatHasOptions(ctx_.astronomy, e.extension, FindFormatByExtension(e.extension), &LibraryHasDialog);
    }
  }
  config_->Enable(on);
}

void CFilefmtPage::OnConfig() {
  if (list_->GetSelectedItemCount() != 1 || !ctx_.formats) return;
  const long row = list_->GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED);
  const auto& entries = ctx_.formats->Entries();
  if (row < 0 || static_cast<size_t>(row) >= entries.size()) return;
  const std::string& ext = entries[static_cast<size_t>(row)].extension;
  if (ext.empty()) return;
  if (!ctx_.astronomy && ext == "zvq") {
    if (ctx_.ownFormatOptions) ctx_.ownFormatOptions(this);
    return;
  }
  const int32_t id = FindFormatByExtension(ext);
  if (id != 0 && iopt_bDlg(id)) iopt_Dlg(id, this, 1);
}

bool CFilefmtPage::Apply() {
  if (!ctx_.formats) return true;
  auto& entries = ctx_.formats->Entries();
  const std::vector<int32_t>& flags = list_->Enabled();
  for (size_t i = 0; i < entries.size() && i < flags.size(); ++i)
    if (!entries[i].extension.empty()) entries[i].enabled = flags[i];
  return true;
}
