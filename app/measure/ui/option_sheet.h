#pragma once
// The measurement option sheet: general display options, length units,
// angle unit, export options and the measurement sheet's columns, one page
// each in a list book. Pages work on copies taken when the sheet is built
// and write them back only when applied (Apply or OK).
#include <wx/dialog.h>
#include <wx/panel.h>
#include <wx/propdlg.h>

#include <string>
#include <vector>

#include "app/measure/engine/option_rules.h"
#include "app/measure/engine/unit_rules.h"

class wxButton;
class wxCheckBox;
class wxChoice;
class wxImageList;
class wxListCtrl;
class wxListEvent;
class wxSpinCtrl;
class wxTextCtrl;
class wxStaticText;
class CColorButton;

inline constexpr int kOptionPageGeneral = 0;
inline constexpr int kOptionPageLengthUnit = 1;
inline constexpr int kOptionPageAngleUnit = 2;
inline constexpr int kOptionPageExport = 3;
inline constexpr int kOptionPageSheet = 4;
inline constexpr int kOptionPageDefaults = 5;

// Shows the sheet at a page; after OK every layer view is redrawn.
void ShowMeasurementOptions(int page);

// One page: marks itself modified on every change; applied only when it was
// shown.
class MeasureOptionPage : public wxPanel {
 public:
  MeasureOptionPage(wxWindow* parent, const char* titleKey);
  const std::string& TitleKey() const { return titleKey_; }
  // False when the page's values cannot be taken (the sheet stays there).
  virtual bool Apply() = 0;
  bool Modified() const { return modified_; }
  void SetModified(bool modified = true);
  bool Shown() const { return shown_; }
  void MarkShown() { shown_ = true; }

 private:
  std::string titleKey_;
  bool modified_ = false;
  bool shown_ = false;
};

class CGeneralPage : public MeasureOptionPage {
 public:
  explicit CGeneralPage(wxWindow* parent);
  bool Apply() override;
  wxChoice* Decimals() const { return decimals_; }
  wxSpinCtrl* FontSize() const { return fontSize_; }
  CColorButton* Colour() const { return colour_; }

 private:
  wxChoice* decimals_;
  wxSpinCtrl* fontSize_;
  CColorButton* colour_;
  wxCheckBox* withUnit_;
  wxCheckBox* withName_;
};

class CUnitPage : public MeasureOptionPage {
 public:
  explicit CUnitPage(wxWindow* parent);
  ~CUnitPage() override;
  bool Apply() override;
  wxListCtrl* List() const { return list_; }
  const UnitPageModel& Model() const { return model_; }
  // Row clicks in the current-unit column, Add and Delete.
  void ClickCurrent(int row);
  // Add: `name`, `symbol`, `scale` as the Add Unit dialog returned them.
  void AddUnit(const std::string& name, const std::string& symbol, double scale);
  void OnAdd();
  void OnDelete();
  wxButton* DeleteButton() const { return delete_; }

 private:
  void Fill();
  void UpdateDelete();
  void OnClick(wxMouseEvent& event);

  UnitPageModel model_;
  wxListCtrl* list_;
  wxImageList* checks_;
  wxButton* delete_;
};

class CAunitPage : public MeasureOptionPage {
 public:
  explicit CAunitPage(wxWindow* parent);
  bool Apply() override;
  wxChoice* Unit() const { return unit_; }
  wxCheckBox* AllUnits() const { return all_; }

 private:
  wxChoice* unit_;
  wxCheckBox* all_;
};

class CExportPage : public MeasureOptionPage {
 public:
  explicit CExportPage(wxWindow* parent);
  bool Apply() override;
  wxSpinCtrl* FontSize() const { return fontSize_; }
  wxChoice* Weight() const { return weight_; }

 private:
  ExportOptions options_;
  wxSpinCtrl* fontSize_;
  wxChoice* weight_;
  wxCheckBox* calibration_;
  wxCheckBox* showDialog_;
};

class CMeasureListPage : public MeasureOptionPage {
 public:
  explicit CMeasureListPage(wxWindow* parent);
  ~CMeasureListPage() override;
  bool Apply() override;
  wxListCtrl* List() const { return list_; }
  const ColumnChoice& Choice() const { return choice_; }
  void SelectPosition(int position);
  void Toggle(int position);
  void OnUp();
  void OnDown();
  void OnDefault();
  wxButton* UpButton() const { return up_; }
  wxButton* DownButton() const { return down_; }

 private:
  void Fill();
  void UpdateButtons();
  int SelectedPosition() const;

  ColumnChoice choice_;
  wxListCtrl* list_;
  wxImageList* checks_;
  wxButton* up_;
  wxButton* down_;
};

class CDefOptionSheet : public wxPropertySheetDialog {
 public:
  CDefOptionSheet(wxWindow* parent, int startPage);
  // Applies every page that was shown; false (and that page selected) when
  // one refused.
  bool ApplyPages();
  MeasureOptionPage* Page(int index) const;
  void UpdateApply();

 private:
  std::vector<MeasureOptionPage*> pages_;
};

// The Add Unit dialog.
class CAddunitDlg : public wxDialog {
 public:
  CAddunitDlg(wxWindow* parent, const UnitTableData& existing);
  wxTextCtrl* NameEdit() const { return name_; }
  wxTextCtrl* ScaleEdit() const { return scale_; }
  wxTextCtrl* SymbolEdit() const { return symbol_; }
  wxButton* OkButton() const { return ok_; }
  // OK: checks with messages; false keeps the dialog open.
  bool Accept();
  const AddUnitVerdict& Result() const { return result_; }

 private:
  void OnText();

  const UnitTableData& existing_;
  wxTextCtrl* name_;
  wxTextCtrl* scale_;
  wxTextCtrl* symbol_;
  wxButton* ok_;
  AddUnitVerdict result_;
};
