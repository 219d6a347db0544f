#pragma once
// The mosaic sheet: lays a choice of open images out in cells on pages of a
// fixed pixel size and sends each page, as a new 24-bit image, to the window
// the process settings name (the main frame, which opens it as an untitled
// image window). A modal sheet with two pages; OK and Apply render, Cancel
// closes. The rules live in app/multiimage/engine/mosaic_model.h; these
// windows forward their events there and draw what it says.
#include <wx/cmndata.h>
#include <wx/font.h>
#include <wx/panel.h>
#include <wx/propdlg.h>

#include <vector>

#include "app/multiimage/engine/mosaic_model.h"

class wxButton;
class wxCheckBox;
class wxListBox;
class wxRadioButton;
class wxStaticText;
class wxTextCtrl;
class CMosaicSheet;

class CMosaicPage : public wxPanel {
 public:
  CMosaicPage(wxWindow* parent, CMosaicSheet& sheet);

 protected:
  // After a model change: the sheet's Apply follows the changed flag.
  void Changed();
  CMosaicSheet& sheet_;
};

class CPageImgList : public CMosaicPage {
 public:
  CPageImgList(wxWindow* parent, CMosaicSheet& sheet);
  wxListBox* AvailableList() const { return available_; }
  wxListBox* SelectedList() const { return selected_; }
  wxButton* AddButton() const { return add_; }
  wxButton* AddAllButton() const { return addAll_; }
  wxButton* RemoveButton() const { return remove_; }
  wxButton* ClearButton() const { return clear_; }
  void OnAdd();
  void OnAddAll();
  void OnRemove();
  void OnClear();
  void UpdateButtons();
  // Lays the pages out and renders each one; false (with a message) when the
  // sizes are refused or a page cannot be made: the sheet stays open.
  bool Render();
  // The layout of the last rendering, one list of cells per page.
  const std::vector<std::vector<MosaicCell>>& LastPages() const { return lastPages_; }

 private:
  void FillSelected();
  void AfterListChange();

  wxListBox* available_;
  wxListBox* selected_;
  wxButton* add_;
  wxButton* addAll_;
  wxButton* remove_;
  wxButton* clear_;
  std::vector<std::vector<MosaicCell>> lastPages_;
};

class CPagePageset : public CMosaicPage {
 public:
  CPagePageset(wxWindow* parent, CMosaicSheet& sheet);
  wxTextCtrl* Edit(MosaicField field) const;
  wxCheckBox* AutoBox() const { return auto_; }
  wxCheckBox* QuarterBox() const { return quarter_; }
  wxRadioButton* DefaultSizeButton() const { return defaultSize_; }
  wxRadioButton* PrinterSizeButton() const { return printerSize_; }
  wxButton* ChangeButton() const { return change_; }
  wxButton* FontButton() const { return font_; }
  wxStaticText* PaperLabel() const { return paper_; }
  wxStaticText* FontLabel() const { return fontLabel_; }

  void OnAuto();
  void OnEdit(MosaicField field);
  void OnDefaultSize();
  void OnPrinterSize();
  void OnChange();
  void OnQuarter();
  void OnFont();
  // Puts the page's fields into its boxes (no change events).
  void ShowFields();
  // The rows and columns boxes hold whole numbers in range; else a message
  // and false (the field keeps its value).
  bool ValidateBoxes();

 private:
  MosaicFieldTexts ReadTexts() const;
  void EnableSizeControls();

  wxTextCtrl* edits_[8] = {};
  wxCheckBox* auto_;
  wxCheckBox* quarter_;
  wxRadioButton* defaultSize_;
  wxRadioButton* printerSize_;
  wxButton* change_;
  wxButton* font_;
  wxStaticText* paper_;
  wxStaticText* fontLabel_;
  bool showing_ = false;
};

class CMosaicSheet : public wxPropertySheetDialog {
 public:
  CMosaicSheet(wxWindow* parent, std::vector<ImageCandidate> windows);

  MosaicSheetModel& Model() { return model_; }
  CPageImgList* ImagePage() const { return imagePage_; }
  CPagePageset* ParameterPage() const { return parameterPage_; }
  const wxFont& CaptionFont() const { return captionFont_; }
  // |lfHeight| of the caption font: the room under each picture.
  int CaptionHeight() const { return captionHeight_; }
  void SetCaptionFont(const wxFont& font);

  // OK and Apply: renders when something changed; false keeps the sheet.
  bool ApplyNow();
  void UpdateApply();

 private:
  MosaicSheetModel model_;
  CPageImgList* imagePage_;
  CPagePageset* parameterPage_;
  wxFont captionFont_;
  int captionHeight_ = 16;
};

// The printer page setup the mosaic keeps for the process.
wxPrintData& MosaicPrintData();
// Paper size in thousandths of an inch of print data as the page setup
// left it (landscape turns it).
wxSize MosaicPaperThousandths(const wxPrintData& data);
// The printer's resolution in dots per inch for that print data.
wxSize MosaicPrinterDpi(const wxPrintData& data);

// Makes Process > Mosaic work (microscopy edition): every open image window
// goes to the sheet. Called once before the main frame is made.
void InstallMosaicSheet();
