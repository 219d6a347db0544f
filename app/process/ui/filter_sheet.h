#pragma once
// The Filter command's sheet: four pages (Enhance, Edge, Morphological,
// Kernel), each with its filter's options; the first three show a sample of
// the picture as their filter would change it, which can be dragged to
// another part of the picture. Apply filters the whole picture and records
// one step; OK does that once more only when something changed since the
// last Apply; the sheet's Undo button takes back its own steps. The Kernel
// page keeps the user's kernels and edits them in the kernel editor.
#include <wx/dialog.h>
#include <wx/panel.h>
#include <wx/propdlg.h>

#include <memory>
#include <string>
#include <vector>

#include "app/process/dialogs/filter_sheet_logic.h"

class wxBookCtrlEvent;
class wxButton;
class wxCheckBox;
class wxListBox;
class wxRadioButton;
class wxSpinCtrl;
class wxStaticText;
class wxTextCtrl;
class CFilterSheet;

// Control numbers (the tests find the controls by them; the same number
// may stand on several pages).
inline constexpr int IDC_FILTER_UNDO = 8192;
inline constexpr int IDC_FILTER_SAMPLE = 1068;
inline constexpr int IDC_FILTER_PASSES = 1287;
inline constexpr int IDC_FILTER_STRENGTH = 1528;
// Enhance page.
inline constexpr int IDC_ENH_FIRST = 1497;  // FilterType radios, see kEnhanceRadioIds
inline constexpr int IDC_ENH_PASSES = 1417;
inline constexpr int IDC_ENH_STRENGTH = 1419;
inline constexpr int IDC_ENH_WINDOWS = 1422;
inline constexpr int IDC_ENH_RANK = 1424;
inline constexpr int IDC_ENH_OPTION0 = 12288;  // 12288..12291 radios
inline constexpr int IDC_ENH_LOCAL = 12292;    // blocks check box
inline constexpr int kEnhanceRadioIds[9] = {1497, 1500, 1517, 1519, 1042, 1400, 1402, 1404, 1521};
// Edge page.
inline constexpr int kEdgeRadioIds[7] = {1406, 1524, 1531, 1525, 1526, 1040, 1049};
inline constexpr int kEdgeSizeIds[3] = {1527, 1056, 1062};
// Morphological page.
inline constexpr int kMorphRadioIds[10] = {1085, 1093, 1102, 1110, 1045, 1052, 1058, 1116, 1079, 1122};
inline constexpr int kMorphElementIds[7] = {1197, 1207, 1206, 1029, 1218, 1224, 1133};
inline constexpr int kMorphSizeIds[3] = {1140, 1150, 1162};
inline constexpr int IDC_MORPH_THRESHOLD = 1258;
// Kernel page.
inline constexpr int IDC_KER_LIST = 1136;
inline constexpr int IDC_KER_EDIT = 1412;
inline constexpr int IDC_KER_NEW = 1413;
inline constexpr int IDC_KER_DELETE = 1148;
inline constexpr int kKerOperationIds[4] = {1197, 1207, 1206, 1029};
inline constexpr int IDC_KER_CONVOLUTION = 1224;
inline constexpr int IDC_KER_MORPHOLOGICAL = 1133;
// Kernel editor and fill dialog.
inline constexpr int IDC_KS_NAME = 1039;
inline constexpr int IDC_KS_WIDTH = 1317;
inline constexpr int IDC_KS_HEIGHT = 1323;
inline constexpr int IDC_KS_FILL = 1236;
inline constexpr int IDC_KS_XOFFSET = 1243;
inline constexpr int IDC_KS_YOFFSET = 1246;
inline constexpr int IDC_KS_CELL0 = 20000;  // cell (c, r) is IDC_KS_CELL0 + r * 9 + c
inline constexpr int IDC_FILL_VALUE = 1412;

// The sample of a page: a crop of the picture at the page's offset, run
// through the page's filter with the stored values.
class CFilterSample : public wxWindow {
 public:
  CFilterSample(wxWindow* parent, CFilterSheet* sheet, int page);
  void ResetOffset() { offsetX_ = offsetY_ = 0; }
  int OffsetX() const { return offsetX_; }
  int OffsetY() const { return offsetY_; }
  // The crop as last drawn (tests compare it with the engine).
  const std::vector<uint8_t>& LastDrawn() const { return lastDrawn_; }
  // A drag of the picture by (dx, dy) pixels, as the mouse does it.
  void Drag(int dx, int dy);

 private:
  void OnPaint(wxPaintEvent& event);
  void OnMouse(wxMouseEvent& event);
  CFilterSheet* sheet_;
  int page_;
  int offsetX_ = 0, offsetY_ = 0;
  wxPoint dragStart_;
  bool dragging_ = false;
  std::vector<uint8_t> lastDrawn_;
};

class CFilterPage : public wxPanel {
 public:
  CFilterPage(wxWindow* parent, CFilterSheet* sheet, int index);
  int Index() const { return index_; }
  // Values into the controls / from the controls into `values`.
  virtual void ToControls(const FilterValues& values) = 0;
  virtual void FromControls(FilterValues* values) = 0;
  // Shows and hides the options of the chosen filter.
  virtual void UpdateOptions() = 0;
  // The page becomes the active one: offset reset, values loaded.
  virtual void Activate();
  CFilterSample* Sample() const { return sample_; }

 protected:
  // Radio buttons of one group; the first starts the group.
  std::vector<wxRadioButton*> AddRadios(wxSizer* sizer, const int* ids, const char* const* labels, int count,
                                        int columns);
  wxSpinCtrl* AddNumber(wxSizer* sizer, int id, const char* label, int lo, int hi, wxStaticText** labelOut);
  wxSizer* AddSample(wxSizer* sizer);
  // A value changed: take it, show the options, store, repaint the sample.
  void Changed();
  static int Checked(const std::vector<wxRadioButton*>& radios, int fallback);
  static void Check(const std::vector<wxRadioButton*>& radios, int index);
  CFilterSheet* sheet_;
  int index_;
  CFilterSample* sample_ = nullptr;
  bool loading_ = false;
};

class CEnhancePage : public CFilterPage {
 public:
  CEnhancePage(wxWindow* parent, CFilterSheet* sheet);
  void ToControls(const FilterValues& v) override;
  void FromControls(FilterValues* v) override;
  void UpdateOptions() override;

 private:
  std::vector<wxRadioButton*> types_, options_;
  wxCheckBox* local_ = nullptr;
  wxSpinCtrl *passes_ = nullptr, *strength_ = nullptr, *windows_ = nullptr, *rank_ = nullptr;
  wxStaticText *passesLabel_ = nullptr, *strengthLabel_ = nullptr, *windowsLabel_ = nullptr,
               *rankLabel_ = nullptr;
};

class CEdgePage : public CFilterPage {
 public:
  CEdgePage(wxWindow* parent, CFilterSheet* sheet);
  void ToControls(const FilterValues& v) override;
  void FromControls(FilterValues* v) override;
  void UpdateOptions() override;

 private:
  std::vector<wxRadioButton*> types_, sizes_;
  wxSpinCtrl *passes_ = nullptr, *strength_ = nullptr;
  wxStaticText *passesLabel_ = nullptr, *strengthLabel_ = nullptr;
};

class CMorPage : public CFilterPage {
 public:
  CMorPage(wxWindow* parent, CFilterSheet* sheet);
  void ToControls(const FilterValues& v) override;
  void FromControls(FilterValues* v) override;
  void UpdateOptions() override;

 private:
  std::vector<wxRadioButton*> types_, elements_, sizes_;
  wxSpinCtrl *threshold_ = nullptr, *passes_ = nullptr, *strength_ = nullptr;
  wxStaticText *thresholdLabel_ = nullptr, *passesLabel_ = nullptr, *strengthLabel_ = nullptr;
};

class CKerPage : public CFilterPage {
 public:
  CKerPage(wxWindow* parent, CFilterSheet* sheet);
  void ToControls(const FilterValues& v) override;
  void FromControls(FilterValues* v) override;
  void UpdateOptions() override;
  KernelLists& Lists() { return lists_; }
  wxListBox* List() const { return list_; }
  void OnEditKernel();
  void OnNewKernel();
  void OnDeleteKernel();

 private:
  FilterKernelList& Current();
  int& CurrentIndex();
  void FillList();
  void SaveKernels();
  void RunEditor(const FilterKernel* kernel);
  KernelLists lists_;
  wxListBox* list_ = nullptr;
  std::vector<wxRadioButton*> operations_, modes_;
  wxSpinCtrl *passes_ = nullptr, *strength_ = nullptr;
  wxStaticText* strengthLabel_ = nullptr;
};

class CFilterSheet : public wxPropertySheetDialog {
 public:
  CFilterSheet(wxWindow* parent, PackedDib** slot, const PreviewHost& host, int startPage);
  ~CFilterSheet() override;
  PackedDib* Image() const { return slot_ ? *slot_ : nullptr; }
  FilterValues& Values() { return values_; }
  FilterSheetRun& Run() { return run_; }
  CFilterPage* Page(int index) const;
  int ActivePage() const;
  KernelLists* Kernels();
  // A value changed on the active page.
  void ValuesChanged(int page);
  // The sheet's buttons, as the mouse presses them.
  void Apply();
  void Undo();

 private:
  void OnOk(wxCommandEvent& event);
  void OnPageChanging(wxBookCtrlEvent& event);
  void OnPageChanged(wxBookCtrlEvent& event);
  void UpdateUndo();
  PackedDib** slot_;
  FilterValues values_;
  FilterSheetRun run_;
  std::vector<CFilterPage*> pages_;
  wxButton* undo_ = nullptr;
};

// The kernel editor: a grid of up to 9 x 9 weights with name and anchor.
// OK stores the kernel into the list (asking before it replaces a kernel of
// the same name); the caller writes the files.
class CKerStructDlg : public wxDialog {
 public:
  CKerStructDlg(wxWindow* parent, FilterKernelList* list, bool morphological, const FilterKernel* kernel);
  // The list position of the stored kernel, -1 when nothing was stored.
  int storedIndex = -1;
  KernelGrid Grid() const;
  void SetCell(int column, int row, const wxString& text);
  void SetGridSize(int width, int height);  // as the size arrows do
  void Fill(int value);

 private:
  void BuildGrid(int width, int height, int value);
  void OnPaintGrid(wxPaintEvent& event);
  bool StoreKernel();
  FilterKernelList* list_;
  bool morphological_;
  bool modified_ = false;
  wxTextCtrl* name_ = nullptr;
  wxSpinCtrl *width_ = nullptr, *height_ = nullptr, *xOffset_ = nullptr, *yOffset_ = nullptr;
  wxPanel* gridPanel_ = nullptr;
  std::vector<wxTextCtrl*> cells_;
  int gridW_ = 0, gridH_ = 0, boost_ = 0;
};

// One value for every cell.
class CFillDialog : public wxDialog {
 public:
  explicit CFillDialog(wxWindow* parent);
  int value = 1;

 private:
  wxSpinCtrl* edit_ = nullptr;
};

// The Filter command: the sheet over the view's picture (8 or 24 bits).
// Nonzero when steps of the sheet remain in the picture's history.
int PdFilter(PackedDib** slot, const PreviewHost& host, wxWindow* parent);
