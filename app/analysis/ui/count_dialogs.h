#pragma once
// The count options dialog and the count result window. UI thread only.
#include <wx/dialog.h>
#include <wx/listctrl.h>

#include <functional>
#include <string>
#include <vector>

#include "app/analysis/engine/count_engine.h"
#include "platform/win/win_types.h"

class AppProfile;
class CColorButton;
class wxCheckBox;
class wxChoice;
class wxTextCtrl;
class wxButton;

// How a count is drawn and filtered: approximation, holes, outline, labels
// and the area and perimeter limits typed in the current length unit.
class CCountOptionsDlg : public wxDialog {
 public:
  // From the profile (section CountOptions), limit texts empty.
  CCountOptionsDlg(wxWindow* parent, const AppProfile& profile, double calibration);
  // From the caller's current settings; OK stays disabled until a change.
  CCountOptionsDlg(wxWindow* parent, const AppProfile& profile, double calibration, COLORREF outlineColor,
                   int32_t outlineStyle, int32_t withHoles, int32_t approximation, const CountLabelOptions& labels);

  // Reads, checks and converts every enabled limit and writes the profile;
  // false (message shown, focus on the edit) when a limit is no number.
  bool Accept();

  double calibration = 0;
  int32_t reopened = 0;
  int32_t outlineStyle = 1;
  int32_t withHoles = 0;
  int32_t approximation = 0;
  COLORREF outlineColor = 0x0000FF;
  CountLabelOptions labelOptions;

  wxTextCtrl* LimitEdit(int id) const;
  wxCheckBox* AreaCheck() const { return area_; }
  wxCheckBox* PerimeterCheck() const { return perimeter_; }
  wxButton* OkButton() const { return ok_; }

 private:
  void Build();
  void UpdateEnabling();
  void Changed();
  bool ReadLimit(wxTextCtrl* edit, bool squared, double emptyValue, std::string* text, double* value);

  const AppProfile& profile_;
  wxChoice* approximation_ = nullptr;
  wxCheckBox* holes_ = nullptr;
  wxChoice* style_ = nullptr;
  CColorButton* outlineButton_ = nullptr;
  wxChoice* labelMethod_ = nullptr;
  CColorButton* labelButton_ = nullptr;
  wxChoice* labelType_ = nullptr;
  wxCheckBox* area_ = nullptr;
  wxCheckBox* perimeter_ = nullptr;
  wxTextCtrl* areaMin_ = nullptr;
  wxTextCtrl* areaMax_ = nullptr;
  wxTextCtrl* perimeterMin_ = nullptr;
  wxTextCtrl* perimeterMax_ = nullptr;
  wxButton* ok_ = nullptr;
};

// The CountParams of a count: outline, holes and approximation from the
// options, limits by the label options' filters.
CountParams CountParamsFromOptions(COLORREF outlineColor, int32_t outlineStyle, int32_t withHoles,
                                   int32_t approximation, const CountLabelOptions& labels);

// The highlight colour of previews (COLORREF) into the parameters' blue,
// green, red.
void SetCountHighlight(CountParams& params, COLORREF colour);

// "Options..." of a counting window: the count options over its settings;
// true after OK, with the settings changed.
bool AskCountOptions(wxWindow* parent, const AppProfile& profile, double calibration, COLORREF& outlineColor,
                     int32_t& outlineStyle, int32_t& withHoles, int32_t& approximation, CountLabelOptions& labels);

// The outline and label options of a count as the profile keeps them
// (section CountOptions), each choice held to its range.
void ReadCountOptions(const AppProfile& profile, COLORREF& outlineColor, int32_t& outlineStyle, int32_t& withHoles,
                      int32_t& approximation, CountLabelOptions& labels);

// The sortable table of counted objects with its average row.
class CMFCListCtrlSegmResult : public wxListCtrl {
 public:
  CMFCListCtrlSegmResult(wxWindow* parent, wxWindowID id, const PackedDib* image,
                         const std::vector<CountObjectRecord>& records, int32_t kind, double calibration);
  void SetResults(const PackedDib* image, const std::vector<CountObjectRecord>& records, int32_t kind);
  void FillRows();
  void Sort(int column, bool ascending);
  // The records in the order the list shows them (no average row).
  std::vector<CountObjectRecord> ShownRecords() const;
  int32_t Kind() const { return kind_; }
  double Scale() const;
  // The picture the export takes: the source's when one is set (the
  // view's current picture, which undo and re-renders replace), else the
  // one given last.
  const PackedDib* Image() const { return imageSource ? imageSource() : image_; }
  std::function<const PackedDib*()> imageSource;
  size_t RecordCount() const { return records_.size(); }
  int SortColumn() const { return sortColumn_; }
  bool Ascending() const { return ascending_; }
  // Object numbers of the selected rows in list order (the average row left out).
  std::vector<int32_t> SelectedObjects() const;
  // Called with the selected objects whenever the selection changes.
  std::function<void(const std::vector<int32_t>&)> onSelection;

 private:
  void CreateColumns();
  std::vector<CountObjectRecord> records_, display_;
  int32_t kind_ = -1;
  double calibration_ = 0;
  const PackedDib* image_ = nullptr;
  bool filling_ = false;
  int sortColumn_ = -1;
  bool ascending_ = true;
};

// The modeless "Result" window of a count.
class CCountResultDlg : public wxDialog {
 public:
  CCountResultDlg(wxWindow* parent, const PackedDib* image, const std::vector<CountObjectRecord>& records,
                  int32_t kind, double calibration);
  CMFCListCtrlSegmResult* List() const { return list_; }
  wxButton* ExportButton() const { return export_; }
  // Writes the list's rows (in its order) and the result image to a
  // workbook, or the rows to CSV; false with the reason in `error`.
  bool ExportTo(const std::string& path, bool csv, std::string* error);
  // The Export button: asks a path, writes, reports a failure, opens it.
  void OnExport();
  // Called when the window goes (the view forgets it).
  std::function<void()> onClosed;
  // Where the export goes (false: cancelled); .csv by the name is CSV.
  std::function<bool(wxWindow* parent, std::string& path, bool& csv)> choosePath;
  // Opens the written file for the user; may be empty.
  std::function<void(const std::string& path)> openFile;

 private:
  CMFCListCtrlSegmResult* list_ = nullptr;
  wxButton* export_ = nullptr;
};
