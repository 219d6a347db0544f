/*
 * Arranges chosen images as captioned cells on white pages and sends the finished pages to a
 * target window. The image page changes the selection in the shared model, the parameter page
 * writes its boxes into the same model, and both then refresh the Apply button from the model's
 * changed flag. OK and Apply validate the boxes, have the image page lay out and draw the mosaic,
 * and leave the sheet open on failure. Drawing takes page size, title, footer and target from the
 * settings object returned by TheMosaicSettings, and the caption font from the sheet.
 */
#include "app/multiimage/ui/mosaic_sheet.h"

#include <wx/bookctrl.h>
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/dcmemory.h>
#include <wx/dcscreen.h>
#include <wx/fontdlg.h>
#include <wx/listbox.h>
#include <wx/paper.h>
#include <wx/printdlg.h>
#include <wx/radiobut.h>
#include <wx/settings.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#ifndef __WXGTK__
#include <wx/dcprint.h>
#endif

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "app/multiimage/ui/image_list_controls.h"
#include "app/controls/frame_host.h"
#include "app/controls/frame_hooks.h"
#include "app/services/app_services.h"
#include "app/view/ui/dib_draw.h"
#include "app/view/ui/scope_view.h"
#include "platform/lirrak/lirrak.h"
#include "platform/ui/message_box.h"
#include "platform/ui/window_message.h"

namespace {

wxString Text(const char* key) { return wxString::FromUTF8(lirrak_string(key)); }

// The box carries the main frame's title; without a frame, or with an empty title, it falls back
// to the application's display name.
int Message(wxWindow* parent, const wxString& text, UINT style) {
  wxString title;
  if (FrameHost* main = FrameHost::Instance()) title = main->TitleText();
  if (title.empty() && wxTheApp) title = wxTheApp->GetAppDisplayName();
  return ShowMessageBox(parent, text, title, style);
}

// Marked rows in ascending order, so the model sees them in list order whatever order the toolkit
// reports. The rows serve directly as model indices.
std::vector<int> Picked(const wxListBox* list) {
  wxArrayInt sel;
  list->GetSelections(sel);
  std::vector<int> out(sel.begin(), sel.end());
  std::sort(out.begin(), out.end());
  return out;
}

// Goes through every row because an extended list can have several marked. The callers refresh the
// buttons themselves afterwards.
void Unpick(wxListBox* list) {
  for (unsigned i = 0; i < list->GetCount(); ++i) list->Deselect(static_cast<int>(i));
}

// The 24-bit page image of a drawn surface: header, then the rows bottom-up
// in blue, green, red order. Null when memory runs out.
PackedDib* PageFromBitmap(const wxBitmap& bitmap) {
  const wxImage image = bitmap.ConvertToImage();
  if (!image.IsOk()) return nullptr;
  const int w = image.GetWidth();
  const int h = image.GetHeight();
  PackedDib* page = CreateDib(w, h, 24);
  if (!page) return nullptr;
  const uint64_t stride = DibStride(w, 24);
  const unsigned char* rgb = image.GetData();
  uint8_t* bits = DibBits(page);
  for (int y = 0; y < h; ++y) {
    const unsigned char* from = rgb + uint64_t(y) * uint64_t(w) * 3;
    // The source rows run top-down and are packed at 3 bytes a pixel, while the target rows run
    // bottom-up and are `stride` bytes apart. With h = 3, source row 0 lands in target row 2 and
    // source row 2 in target row 0.
    uint8_t* to = bits + uint64_t(h - 1 - y) * stride;
    for (int x = 0; x < w; ++x) {
      to[3 * x] = from[3 * x + 2];
      to[3 * x + 1] = from[3 * x + 1];
      to[3 * x + 2] = from[3 * x];
    }
  }
  // Every field beyond the geometry stays 0, as a fresh page has no
  // resolution and no colour table.
  page->biSizeImage = static_cast<uint32_t>(stride * uint64_t(h));
  page->biXPelsPerMeter = page->biYPelsPerMeter = 0;
  page->biClrUsed = page->biClrImportant = 0;
  return page;
}

// The page goes to the target window, which owns it from then on; without
// a living target it is freed here.
void SendPage(PackedDib* page) {
  // Ownership leaves the caller on both paths, so the page must not be touched after this returns.
  const MosaicSettings& s = TheMosaicSettings();
  if (s.target && IsWindowHandleAlive(s.target)) {
    SendWindowMessage(s.target, s.message, 0, reinterpret_cast<intptr_t>(page));
    return;
  }
  std::free(page);
}

// Accepts any characters; whether the text is a number in range is checked in
// CPagePageset::ValidateBoxes when the user applies.
wxTextCtrl* NumberEdit(wxWindow* parent, int id) {
  auto* edit = new wxTextCtrl(parent, id, wxString(), wxDefaultPosition, wxSize(parent->FromDIP(80), -1));
  return edit;
}

}  // namespace

// One print setup for the whole process: it outlives the sheet, so a paper chosen in one sheet is
// still set when the next one opens. It is returned by reference because CPagePageset::OnChange
// assigns through it.
wxPrintData& MosaicPrintData() {
  static wxPrintData data;
  return data;
}

wxSize MosaicPaperThousandths(const wxPrintData& data) {
  // The paper table knows the exact size in tenths of a millimetre; a paper
  // outside it has its size in whole millimetres.
  long w = 0, h = 0;
  if (wxPrintPaperType* paper = wxThePrintPaperDatabase ? wxThePrintPaperDatabase->FindPaperType(data.GetPaperId())
                                                        : nullptr;
      paper && data.GetPaperId() != wxPAPER_NONE) {
    // Tenths of a millimetre to thousandths of an inch, an inch being 254 tenths. A4 is 2100 by
    // 2970 and gives 8267 by 11692, the fraction being cut off.
    w = long(paper->GetWidth()) * 1000 / 254;
    h = long(paper->GetHeight()) * 1000 / 254;
  } else {
    const wxSize mm = data.GetPaperSize();
    // Whole millimetres need a factor ten times larger for the same unit: 210 * 10000 / 254 is
    // again 8267.
    w = long(mm.x) * 10000 / 254;
    h = long(mm.y) * 10000 / 254;
  }
  // Width and height above are those of the upright sheet, so landscape swaps them.
  if (data.GetOrientation() == wxLANDSCAPE) std::swap(w, h);
  return wxSize(int(w), int(h));
}

wxSize MosaicPrinterDpi(const wxPrintData& data) {
#ifdef __WXGTK__
  // GTK's printer context exists only inside a running print job; a
  // printer DC made outside one has none and the toolkit reports misuse
  // on every call. Its resolution is the print data's quality all the
  // same: a positive quality is dots per inch, and the named qualities
  // high, medium, low and draft stand for 1200, 600, 300 and 150.
  const int quality = data.GetQuality();
  if (quality > 0) return wxSize(quality, quality);
  if (quality < 0 && quality >= -4) {
    // Each step down in quality halves the resolution: -1 shifts by 3 and gives 8 * 150 = 1200, -2
    // gives 600, -3 gives 300 and -4 shifts by 0 and gives 150.
    const int dpi = (1 << (quality + 4)) * 150;
    return wxSize(dpi, dpi);
  }
  // Reached for quality 0 and for values below -4, which name no resolution.
  return wxSize(600, 600);
#else
  wxPrinterDC dc(data);
  return dc.GetPPI();
#endif
}

// ---------------------------------------------------------------- pages

CMosaicPage::CMosaicPage(wxWindow* parent, CMosaicSheet& sheet) : wxPanel(parent, wxID_ANY), sheet_(sheet) {}

// To be called after the model has been altered, since the Apply button is set from the model's
// state at that moment.
void CMosaicPage::Changed() { sheet_.UpdateApply(); }

CPageImgList::CPageImgList(wxWindow* parent, CMosaicSheet& sheet) : CMosaicPage(parent, sheet) {
  SetName("IDD_PROPPAGE_MOSAICMEDIUM");
  const wxSize listSize(FromDIP(200), FromDIP(260));
  const ImageListControls lists = BuildImageListControls(this, listSize, 8);
  available_ = lists.available, selected_ = lists.selected;
  add_ = lists.add, addAll_ = lists.addAll, remove_ = lists.remove, clear_ = lists.clear;
  lirrak_dialog(this, "IDD_PROPPAGE_MOSAICMEDIUM");

  // The rows follow the model's order and are never sorted, so a row number is also the model's
  // index.
  for (const ImageCandidate& c : sheet.Model().Available()) available_->Append(wxString::FromUTF8(c.name));
  if (available_->GetCount() > 1) available_->SetSelection(1);
  // A selection made from code sends no list event, so the buttons are brought up to date by hand.
  UpdateButtons();

  add_->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnAdd(); });
  addAll_->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnAddAll(); });
  remove_->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnRemove(); });
  clear_->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnClear(); });
  available_->Bind(wxEVT_LISTBOX, [this](wxCommandEvent&) { UpdateButtons(); });
  selected_->Bind(wxEVT_LISTBOX, [this](wxCommandEvent&) { UpdateButtons(); });
}

void CPageImgList::UpdateButtons() {
  const MosaicButtons b =
      sheet_.Model().Buttons(!Picked(available_).empty(), !Picked(selected_).empty());
  add_->Enable(b.add);
  addAll_->Enable(b.addAll);
  remove_->Enable(b.remove);
  clear_->Enable(b.clear);
}

// Rebuilds the whole list from the model, with repainting held back until it is complete. The
// highlight is lost in the process, so UpdateButtons has to follow.
void CPageImgList::FillSelected() {
  selected_->Freeze();
  selected_->Clear();
  for (const ImageCandidate& c : sheet_.Model().Selected()) selected_->Append(wxString::FromUTF8(c.name));
  selected_->Thaw();
}

// Common tail of the four list handlers, run once the model and the selected list agree. The
// parameter page is refreshed as well because its boxes show values read from the model, the grid
// among them.
void CPageImgList::AfterListChange() {
  if (CPagePageset* p = sheet_.ParameterPage()) p->ShowFields();
  UpdateButtons();
  Changed();
}

void CPageImgList::OnAdd() {
  sheet_.Model().Add(Picked(available_));
  FillSelected();
  Unpick(available_);
  AfterListChange();
}

void CPageImgList::OnAddAll() {
  sheet_.Model().AddAll();
  FillSelected();
  Unpick(available_);
  AfterListChange();
}

void CPageImgList::OnRemove() {
  // The marked rows must be read before FillSelected empties the box.
  sheet_.Model().Remove(Picked(selected_));
  FillSelected();
  AfterListChange();
}

void CPageImgList::OnClear() {
  sheet_.Model().Clear();
  FillSelected();
  AfterListChange();
}

// Lays out the whole mosaic first, so a page or cell size that does not work is reported before
// anything is drawn. Pages are then drawn, converted and sent one by one, which keeps only one
// finished page in memory here. The model is told of success only after the last page has gone
// out; any false return leaves it untold.
bool CPageImgList::Render() {
  MosaicSheetModel& model = sheet_.Model();
  const MosaicSettings& settings = TheMosaicSettings();
  const wxFont& font = sheet_.CaptionFont();
  const wxString title = wxString::FromUTF8(settings.title);
  int titleHeight = 0;
  {
    // Text can only be measured on a DC with a bitmap selected, so a single pixel serves. The font
    // must be the one used for drawing below, or the space reserved for the title would not fit
    // it. An empty title reserves none.
    wxBitmap probe(1, 1, 24);
    wxMemoryDC measure(probe);
    measure.SetFont(font);
    if (!title.empty()) titleHeight = measure.GetTextExtent(title).y;
  }
  const MosaicLayout layout = LayOutMosaic(model.LayoutInput(titleHeight, sheet_.CaptionHeight()));
  if (layout.error == MosaicLayoutError::PageSize) {
    Message(this, Text("ids_mosaic_pagesize"), MB_ICONWARNING);
    return false;
  }
  if (layout.error == MosaicLayoutError::CellSize) {
    Message(this, Text("ids_mosaic_cellsize"), MB_ICONWARNING);
    return false;
  }
  // Stored before drawing, so it holds the latest valid layout even if a page fails later.
  lastPages_ = layout.pages;
  const int width = settings.pageWidth;
  const int height = settings.pageHeight;
  const int64_t pages = static_cast<int64_t>(layout.pages.size());
  const wxString footer = wxString::FromUTF8(settings.footer);
  for (int64_t p = 0; p < pages; ++p) {
    wxBitmap surface(width, height, 24);
    PackedDib* page = nullptr;
    if (surface.IsOk()) {
      wxMemoryDC dc(surface);
      dc.SetBackground(*wxWHITE_BRUSH);
      dc.Clear();
      dc.SetFont(font);
      dc.SetTextForeground(*wxBLACK);
      dc.SetBackgroundMode(wxBRUSHSTYLE_TRANSPARENT);
      // Centred by halves: on a page 800 wide, a title 101 wide starts at 400 - 50 = 350. It sits
      // at the top edge, in the height measured above.
      if (!title.empty()) dc.DrawText(title, width / 2 - dc.GetTextExtent(title).x / 2, 0);
      for (const MosaicCell& cell : layout.pages[size_t(p)]) {
        const ImageCandidate& candidate = model.Selected()[cell.image];
        const PackedDib* image = candidate.Image();
        if (!image) continue;  // the window has no picture: an empty cell
        const int64_t iw = image->biWidth;
        // A DIB with a negative height stores its rows top-down, so the magnitude is what counts.
        // Widening to 64 bits first keeps the absolute value of the lowest 32-bit number from
        // overflowing.
        const int64_t ih = std::abs(int64_t(image->biHeight));
        const MosaicRect r = FitMosaicImage(iw, ih, cell, sheet_.CaptionHeight());
        const RECT dest{r.left, r.top, r.right, r.bottom};
        const RECT src{0, 0, static_cast<LONG>(iw), static_cast<LONG>(ih)};
        // An empty rectangle leaves nothing to scale into; the caption below is still drawn.
        if (r.right > r.left && r.bottom > r.top) DrawDib(image, dc, &dest, &src);
        const wxString name = wxString::FromUTF8(candidate.name);
        const wxSize extent = dc.GetTextExtent(name);
        // The caption stands on the cell's bottom edge, centred on the cell rather than on the
        // fitted image.
        dc.DrawText(name, cell.left + layout.cellWidth / 2 - extent.x / 2, cell.bottom - extent.y);
      }
      // The loop counts from 0, the printed number from 1. It takes the bottom right corner, on
      // the same line as the centred footer.
      const wxString number = wxString::FromUTF8(MosaicPageNumberText(p + 1, pages));
      const wxSize numberExtent = dc.GetTextExtent(number);
      dc.DrawText(number, width - numberExtent.x, height - numberExtent.y);
      if (!footer.empty()) {
        const wxSize extent = dc.GetTextExtent(footer);
        dc.DrawText(footer, width / 2 - extent.x / 2, height - extent.y);
      }
      // The bitmap has to be released from the DC before its pixels are read back.
      dc.SelectObject(wxNullBitmap);
      page = PageFromBitmap(surface);
    }
    if (!page) {
      // Pages already sent stay open; nothing further is made and the
      // changes stay pending.
      Message(this, Text("ids_corvalux_memory"), MB_ICONWARNING);
      return false;
    }
    SendPage(page);
  }
  // Passes on the grid that was really used; the parameter boxes are then reloaded from the model
  // to match.
  model.Rendered(layout.grid);
  if (CPagePageset* p = sheet_.ParameterPage()) p->ShowFields();
  return true;
}

// ---------------------------------------------------------------- parameters

CPagePageset::CPagePageset(wxWindow* parent, CMosaicSheet& sheet) : CMosaicPage(parent, sheet) {
  SetName("IDD_PROPPAGE_MOSAICSET");
  // The layout code below picks entries by position, in a different order from the table's, so
  // reordering the rows here would move boxes on the page.
  const struct {
    MosaicField field;
    int id;
    const char* label;
  } boxes[] = {{MosaicField::Columns, 1503, "Columns"},        {MosaicField::Rows, 1502, "Rows"},
               {MosaicField::Width, 1505, "Width"},            {MosaicField::Height, 1506, "Height"},
               {MosaicField::ColumnSpacing, 1516, "Col spacing"}, {MosaicField::RowSpacing, 1515, "Row spacing"},
               {MosaicField::Title, 1513, "Title"},            {MosaicField::Footer, 1514, "Footer"}};
  auto* top = new wxBoxSizer(wxVERTICAL);

  auto* layout = new wxFlexGridSizer(4, 6, 8);
  auto_ = new wxCheckBox(this, 1504, "Auto");
  auto addBox = [this](wxFlexGridSizer* grid, MosaicField field, int id, const char* label, bool wide) {
    grid->Add(new wxStaticText(this, wxID_ANY, label), 0, wxALIGN_CENTER_VERTICAL);
    wxTextCtrl* edit = wide ? new wxTextCtrl(this, id, wxString(), wxDefaultPosition, wxSize(FromDIP(260), -1))
                            : NumberEdit(this, id);
    // The field's enum value is its index in edits_, which lets the other methods find a box
    // without its control id.
    edits_[int(field)] = edit;
    grid->Add(edit, 0, wide ? wxEXPAND : 0);
  };
  addBox(layout, boxes[0].field, boxes[0].id, boxes[0].label, false);
  addBox(layout, boxes[1].field, boxes[1].id, boxes[1].label, false);
  layout->Add(auto_, 0, wxALIGN_CENTER_VERTICAL);
  // Fills the column beside the check box; without it the spacing boxes would slide one cell to
  // the left in the four-column grid.
  layout->AddSpacer(0);
  addBox(layout, boxes[4].field, boxes[4].id, boxes[4].label, false);
  addBox(layout, boxes[5].field, boxes[5].id, boxes[5].label, false);
  top->Add(layout, 0, wxALL, 8);

  auto* size = new wxFlexGridSizer(4, 6, 8);
  // wxRB_GROUP opens a new group, and the next radio button joins it, so the two exclude each
  // other.
  defaultSize_ = new wxRadioButton(this, 1507, "Default size", wxDefaultPosition, wxDefaultSize, wxRB_GROUP);
  printerSize_ = new wxRadioButton(this, 1508, "Use printer's size");
  change_ = new wxButton(this, 1509, "Change...");
  paper_ = new wxStaticText(this, 1510, wxString(), wxDefaultPosition, wxSize(FromDIP(140), -1));
  quarter_ = new wxCheckBox(this, 1511, "Use 1/4 Size");
  size->Add(defaultSize_, 0, wxALIGN_CENTER_VERTICAL);
  size->AddSpacer(0);
  size->Add(printerSize_, 0, wxALIGN_CENTER_VERTICAL);
  size->Add(quarter_, 0, wxALIGN_CENTER_VERTICAL);
  addBox(size, boxes[2].field, boxes[2].id, boxes[2].label, false);
  size->Add(change_, 0);
  size->Add(paper_, 0, wxALIGN_CENTER_VERTICAL);
  addBox(size, boxes[3].field, boxes[3].id, boxes[3].label, false);
  top->Add(size, 0, wxALL, 8);

  auto* text = new wxFlexGridSizer(2, 6, 8);
  text->AddGrowableCol(1);
  addBox(text, boxes[6].field, boxes[6].id, boxes[6].label, true);
  addBox(text, boxes[7].field, boxes[7].id, boxes[7].label, true);
  top->Add(text, 0, wxEXPAND | wxALL, 8);

  auto* fontRow = new wxBoxSizer(wxHORIZONTAL);
  font_ = new wxButton(this, 1074, "Font...");
  fontLabel_ = new wxStaticText(this, 1512, "System font", wxDefaultPosition, wxSize(FromDIP(200), -1));
  fontRow->Add(font_, 0, wxRIGHT, 8);
  fontRow->Add(fontLabel_, 1, wxALIGN_CENTER_VERTICAL);
  top->Add(fontRow, 0, wxALL, 8);
  SetSizer(top);
  lirrak_dialog(this, "IDD_PROPPAGE_MOSAICSET");

  // ShowFields leaves the two radio buttons alone, so the starting choice is set here and has to
  // agree with the model's.
  printerSize_->SetValue(true);
  ShowFields();

  auto_->Bind(wxEVT_CHECKBOX, [this](wxCommandEvent&) { OnAuto(); });
  quarter_->Bind(wxEVT_CHECKBOX, [this](wxCommandEvent&) { OnQuarter(); });
  defaultSize_->Bind(wxEVT_RADIOBUTTON, [this](wxCommandEvent&) { OnDefaultSize(); });
  printerSize_->Bind(wxEVT_RADIOBUTTON, [this](wxCommandEvent&) { OnPrinterSize(); });
  change_->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnChange(); });
  font_->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnFont(); });
  for (const auto& b : boxes) {
    // Copied because the handler outlives the local table.
    const MosaicField field = b.field;
    edits_[int(field)]->Bind(wxEVT_TEXT, [this, field](wxCommandEvent&) {
      if (!showing_) OnEdit(field);
    });
  }
}

wxTextCtrl* CPagePageset::Edit(MosaicField field) const { return edits_[int(field)]; }

// The values are matched to the struct's members by position, so this order must follow the
// declaration of MosaicFieldTexts.
MosaicFieldTexts CPagePageset::ReadTexts() const {
  auto t = [this](MosaicField f) { return edits_[int(f)]->GetValue().utf8_string(); };
  return {t(MosaicField::Columns),       t(MosaicField::Rows),       t(MosaicField::Width), t(MosaicField::Height),
          t(MosaicField::ColumnSpacing), t(MosaicField::RowSpacing), t(MosaicField::Title), t(MosaicField::Footer)};
}

// A disabled box is also left out of ValidateBoxes, so these states decide which numbers are
// checked.
void CPagePageset::EnableSizeControls() {
  const MosaicSheetModel& m = sheet_.Model();
  edits_[int(MosaicField::Columns)]->Enable(!m.Automatic());
  edits_[int(MosaicField::Rows)]->Enable(!m.Automatic());
  edits_[int(MosaicField::Width)]->Enable(m.DefaultSize());
  edits_[int(MosaicField::Height)]->Enable(m.DefaultSize());
  change_->Enable(!m.DefaultSize());
  quarter_->Enable(!m.DefaultSize());
}

// Copies the model into the controls. Boxes that already hold the right text are left untouched,
// which preserves the caret and selection there. While showing_ is set, the text handlers ignore
// changes, so filling a box is not taken for typing.
void CPagePageset::ShowFields() {
  const MosaicSheetModel& m = sheet_.Model();
  showing_ = true;
  auto set = [this](MosaicField f, const wxString& v) {
    if (edits_[int(f)]->GetValue() != v) edits_[int(f)]->ChangeValue(v);
  };
  set(MosaicField::Columns, wxString::Format("%d", m.Grid().columns));
  set(MosaicField::Rows, wxString::Format("%d", m.Grid().rows));
  set(MosaicField::Width, wxString::Format("%d", m.PageWidth()));
  set(MosaicField::Height, wxString::Format("%d", m.PageHeight()));
  set(MosaicField::ColumnSpacing, wxString::Format("%d", m.ColumnSpacing()));
  set(MosaicField::RowSpacing, wxString::Format("%d", m.RowSpacing()));
  set(MosaicField::Title, wxString::FromUTF8(m.Title()));
  set(MosaicField::Footer, wxString::FromUTF8(m.Footer()));
  auto_->SetValue(m.Automatic());
  quarter_->SetValue(m.Quarter());
  paper_->SetLabel(wxString::FromUTF8(m.PaperLabel()));
  EnableSizeControls();
  showing_ = false;
}

void CPagePageset::OnAuto() {
  // The model flips its own flag instead of reading the check box; ShowFields then sets the box
  // from the model, so the two cannot drift apart.
  sheet_.Model().ToggleAuto();
  ShowFields();
  Changed();
}

// Runs on each change of text, with the contents of all the boxes and the field that changed.
// Numbers may be half typed at this point; complaints wait for ValidateBoxes.
void CPagePageset::OnEdit(MosaicField field) {
  sheet_.Model().EditChanged(field, ReadTexts());
  // Text past the limit (typed or pasted) is cut in the box as well; a
  // limit set on the box itself would refuse a long paste altogether.
  if (field == MosaicField::Title || field == MosaicField::Footer) {
    wxTextCtrl* edit = edits_[int(field)];
    const std::string& kept = field == MosaicField::Title ? sheet_.Model().Title() : sheet_.Model().Footer();
    if (edit->GetValue().utf8_string() != kept) {
      showing_ = true;
      edit->ChangeValue(wxString::FromUTF8(kept));
      // Replacing the text moves the caret, so it is put back at the end, where typing can go on.
      edit->SetInsertionPointEnd();
      showing_ = false;
    }
  }
  Changed();
}

void CPagePageset::OnDefaultSize() {
  sheet_.Model().UseDefaultSize();
  ShowFields();
  Changed();
}

void CPagePageset::OnPrinterSize() {
  sheet_.Model().UsePrinterSize();
  ShowFields();
  Changed();
}

// Cancelling leaves the print setup and the model as they were. After OK the setup is stored
// first, because paper size and resolution are both worked out from the stored copy.
void CPagePageset::OnChange() {
  wxPageSetupDialogData data(MosaicPrintData());
  data.EnableMargins(true);
  wxPageSetupDialog dialog(this, &data);
  if (dialog.ShowModal() != wxID_OK) return;
  MosaicPrintData() = dialog.GetPageSetupDialogData().GetPrintData();
  const wxSize paper = MosaicPaperThousandths(MosaicPrintData());
  const wxSize dpi = MosaicPrinterDpi(MosaicPrintData());
  sheet_.Model().PageSetupChosen(paper.x, paper.y, dpi.x, dpi.y);
  ShowFields();
  Changed();
}

void CPagePageset::OnQuarter() {
  sheet_.Model().ToggleQuarter();
  ShowFields();
  Changed();
}

void CPagePageset::OnFont() {
  wxFontData data;
  data.EnableEffects(true);
  wxFontDialog dialog(this, data);
  if (dialog.ShowModal() != wxID_OK) return;
  const wxFont chosen = dialog.GetFontData().GetChosenFont();
  if (!chosen.IsOk()) return;
  sheet_.SetCaptionFont(chosen);
  // Tenths keep half sizes exact: 10.5 points becomes 105.
  const int tenths = static_cast<int>(std::lround(chosen.GetFractionalPointSize() * 10.0));
  fontLabel_->SetLabel(wxString::Format("%s  %d", chosen.GetFaceName(), MosaicFontPoints(tenths)));
  // The font lives in the sheet, not in the model. Without this mark a change of font alone would
  // leave Apply disabled, and ApplyNow would return without drawing.
  sheet_.Model().MarkChanged();
  Changed();
}

// Stops at the first bad box, names its range and selects its text for retyping. Width and height
// are accepted over the full 32-bit range, so here they only have to be numbers; a page size that
// cannot be used is reported by the layout in Render.
bool CPagePageset::ValidateBoxes() {
  const struct {
    MosaicField field;
    int32_t low, high;
  } checks[] = {{MosaicField::Columns, 1, kMosaicGridMax},
                {MosaicField::Rows, 1, kMosaicGridMax},
                {MosaicField::Width, INT32_MIN, INT32_MAX},
                {MosaicField::Height, INT32_MIN, INT32_MAX},
                {MosaicField::ColumnSpacing, 0, kMosaicSpacingMax},
                {MosaicField::RowSpacing, 0, kMosaicSpacingMax}};
  for (const auto& c : checks) {
    wxTextCtrl* edit = edits_[int(c.field)];
    int32_t value = 0;
    // The parsed value is not needed, as only the outcome of the check matters.
    if (!edit->IsEnabled() || ParseMosaicNumber(edit->GetValue().utf8_string(), c.low, c.high, value)) continue;
    const int32_t low = c.low == INT32_MIN ? -2147483647 - 1 : c.low;
    Message(this, wxString::Format(wxString::FromUTF8(lirrak_format("ids_mosaic_number")), low, c.high),
            MB_ICONWARNING);
    edit->SetFocus();
    edit->SelectAll();
    return false;
  }
  return true;
}

// ---------------------------------------------------------------- sheet

CMosaicSheet::CMosaicSheet(wxWindow* parent, std::vector<ImageCandidate> windows) : model_(std::move(windows)) {
  // The pages as a list beside them, as the other option sheets show them:
  // with GTK's tabbed notebook the accessibility layer asks for tab labels
  // of pages the notebook does not hold (Gtk-CRITICAL on stderr).
  SetSheetStyle(wxPROPSHEET_LISTBOOK);
  Create(parent, wxID_ANY, Text("ids_mosaicimages"), wxDefaultPosition, wxDefaultSize,
         wxDEFAULT_DIALOG_STYLE | wxRESIZE_BORDER);
  SetName("CMosaicSheet");
  // The menu font at 16 pixels until the user picks one.
  wxFont font = wxSystemSettings::GetFont(wxSYS_DEFAULT_GUI_FONT);
  // A width of 0 lets the system choose the one that suits the height.
  font.SetPixelSize(wxSize(0, 16));
  captionFont_ = font;
  CreateButtons(wxOK | wxCANCEL | wxAPPLY);
  wxBookCtrlBase* book = GetBookCtrl();
  // The pages take their data from model_, which is set up before this body runs. While the image
  // page is being made, parameterPage_ is not yet assigned.
  imagePage_ = new CPageImgList(book, *this);
  parameterPage_ = new CPagePageset(book, *this);
  // The order fixes the page numbers: ApplyNow selects page 1 to show the parameter page.
  book->AddPage(imagePage_, Text("ids_mosaic_image"));
  book->AddPage(parameterPage_, Text("ids_mosaic_parameter"));
  LayoutDialog();
  UpdateApply();
  // Takes the place of the dialog's own OK handling, so the sheet closes only when applying has
  // worked.
  Bind(wxEVT_BUTTON, [this](wxCommandEvent&) {
    if (ApplyNow()) EndModal(wxID_OK);
  }, wxID_OK);
  Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { ApplyNow(); }, wxID_APPLY);
}

void CMosaicSheet::SetCaptionFont(const wxFont& font) {
  captionFont_ = font;
  // A chosen font's height in pixels at the screen's resolution, as the
  // platform's font record gives it.
  const double points = font.GetFractionalPointSize();
  const int dpi = wxScreenDC().GetPPI().y;
  // Points are 1/72 inch, so 12 points at 96 dots per inch give 12 * 96 / 72 = 16 pixels and 9
  // points give 12. Without a positive point size the height falls back to 16.
  captionHeight_ = points > 0 ? static_cast<int>(std::lround(points * dpi / 72.0)) : 16;
}

void CMosaicSheet::UpdateApply() {
  if (wxWindow* apply = FindWindow(wxID_APPLY)) apply->Enable(model_.Changed());
}

// Returns true when the sheet may close. A bad box brings the parameter page to the front, so the
// user sees the marked text. With nothing changed or no image selected there is nothing to draw,
// which counts as success.
bool CMosaicSheet::ApplyNow() {
  if (!parameterPage_->ValidateBoxes()) {
    GetBookCtrl()->SetSelection(1);
    return false;
  }
  if (!model_.Changed() || model_.Selected().empty()) return true;
  const bool done = imagePage_->Render();
  // Needed after failure as well as success, since the button follows whatever state the model was
  // left in.
  UpdateApply();
  return done;
}

// ---------------------------------------------------------------- command

void InstallMosaicSheet() {
  MosaicHooks hooks;
  hooks.run = [](FrameHost* main) {
    // The pages open as windows of the main frame (microscopy edition).
    MosaicSettings& settings = TheMosaicSettings();
    // In the other edition, or without a main frame, target and message keep their present values;
    // SendPage frees the pages if that target is not alive.
    if (main && !main->IsAstronomy()) {
      settings.target = GetWindowHandle(main);
      settings.message = WM_OPEN_DIB_WINDOW;
    }
    std::vector<ImageCandidate> windows;
    // The candidate gets the address of the view's image pointer, not the image itself, so the
    // views have to exist for as long as the sheet uses them.
    for (CScopeView* view : CScopeView::OpenViews().Views())
      windows.push_back({CandidateDisplayName(view->path), &view->image});
    CMosaicSheet sheet(main, std::move(windows));
    // Blocks until the sheet is closed, so the sheet and its model can live on the stack.
    sheet.ShowModal();
  };
  RegisterMosaicHooks(std::move(hooks));
}
