#pragma once
// The shell's pages of the preferences sheet: Misc (an options tree), File
// (the format list with check boxes), Ruler, Cursor, Print and Batch Record.
#include <wx/font.h>
#include <wx/listctrl.h>

#include <vector>

#include "app/controls/copy_list.h"
#include "app/services/app_documents.h"
#include "app/shell/ui/preferences_sheet.h"
#include "platform/win/win_types.h"

class wxButton;
class wxCheckBox;
class wxChoice;
class wxPGProperty;
class wxPropertyGrid;
class wxPropertyGridEvent;
class wxTextCtrl;
class CColorButton;

// ---------------------------------------------------------------- Misc

class CMiscPage : public CPreferencePage {
 public:
  CMiscPage(wxWindow* parent, const PreferencesContext& ctx);
  ~CMiscPage() override;
  // The save exchange: live values (style, unit, OpenCL, side bar) change
  // at once; false when the recent-file count is refused.
  bool SaveExchange();
  bool Apply() override;
  bool KillActive() override;

  wxPropertyGrid* Tree() const { return tree_; }
  // The items the page reads back (null when the edition has none).
  wxPGProperty* Item(const char* key) const;
  const LanguageChoice& Languages() const { return languages_; }

 private:
  void Build();
  void EndEdit();
  wxPGProperty* AddCheck(wxPGProperty* parent, const char* key, int32_t value);

  PreferencesContext ctx_;
  wxPropertyGrid* tree_ = nullptr;
  LanguageChoice languages_;
  bool gpuList_ = false;
  int32_t uiStyle_ = 0;
  std::string languageName_;
};

// ---------------------------------------------------------------- File

class CFilefmtPage;

class CFmtListCtrl : public CListCtrlCy {
 public:
  CFmtListCtrl(CFilefmtPage* page, wxWindow* parent, std::vector<int32_t> enabled);
  void Fill(const std::vector<FileFormatEntry>& entries);
  const std::vector<int32_t>& Enabled() const { return enabled_; }
  // The check box of a row in the coordinates of the rows' window.
  wxRect CheckBoxRect(int row) const;
  // A left click at a point of the rows' window: toggles the flag when
  // inside the box.
  bool ClickAt(const wxPoint& point);

 protected:
  wxString OnGetItemText(long item, long column) const override;
  int OnGetItemColumnImage(long item, long column) const override;

 private:
  void OnLeftDown(wxMouseEvent& event);
  wxSize BoxSize() const;

  CFilefmtPage* page_;
  std::vector<int32_t> enabled_;
  std::vector<FileFormatEntry> entries_;
};

class CFilefmtPage : public CPreferencePage {
 public:
  CFilefmtPage(wxWindow* parent, const PreferencesContext& ctx);
  bool Apply() override;
  CFmtListCtrl* List() const { return list_; }
  wxButton* ConfigButton() const { return config_; }
  void UpdateConfig();
  void OnConfig();

 private:
  PreferencesContext ctx_;
  CFmtListCtrl* list_ = nullptr;
  wxButton* config_ = nullptr;
};

// ---------------------------------------------------------------- Ruler

class CRulerPage : public CPreferencePage {
 public:
  CRulerPage(wxWindow* parent, const PreferencesContext& ctx);
  bool Apply() override;
  wxChoice* Mode() const { return mode_; }
  wxChoice* Style() const { return style_; }
  CColorButton* GridColour() const { return grid_; }
  CColorButton* ReticleColour() const { return reticle_; }
  void UpdateEnabling();

 private:
  PreferencesContext ctx_;
  wxChoice* mode_ = nullptr;
  wxChoice* style_ = nullptr;
  CColorButton* grid_ = nullptr;
  CColorButton* reticle_ = nullptr;
};

// ---------------------------------------------------------------- Cursor

// The measurement cursor shape the cursor page edits (0 cross, 1 point,
// 2 none): the layer library's default, which the drawing tools use.
int32_t LayerCursorShape();
void SetLayerCursorShape(int32_t shape);

class CCursorPage : public CPreferencePage {
 public:
  CCursorPage(wxWindow* parent, const PreferencesContext& ctx);
  bool Apply() override;
  wxChoice* Horizontal() const { return horz_; }
  wxChoice* Vertical() const { return vert_; }
  wxChoice* Shape() const { return shape_; }

 private:
  PreferencesContext ctx_;
  wxChoice* horz_ = nullptr;
  wxChoice* vert_ = nullptr;
  wxChoice* shape_ = nullptr;
};

// ---------------------------------------------------------------- Print

class CPrnPage : public CPreferencePage {
 public:
  CPrnPage(wxWindow* parent, const PreferencesContext& ctx);
  bool Apply() override;
  wxTextCtrl* Header() const { return header_; }
  wxTextCtrl* Footer() const { return footer_; }
  wxCheckBox* Items() const { return items_; }
  wxCheckBox* Table() const { return table_; }
  wxChoice* Usage() const { return usage_; }
  // The font the page holds, and the preview's text for it.
  const wxFont& PrintFont() const { return font_; }
  int32_t FontHeight() const { return fontHeight_; }
  void SetPrintFont(const wxString& face, int32_t height);
  wxString PreviewText() const;
  void OnFont();

 private:
  PreferencesContext ctx_;
  wxTextCtrl* header_ = nullptr;
  wxTextCtrl* footer_ = nullptr;
  wxCheckBox* items_ = nullptr;
  wxCheckBox* table_ = nullptr;
  wxChoice* usage_ = nullptr;
  wxWindow* preview_ = nullptr;
  wxFont font_;
  wxString face_;
  int32_t fontHeight_ = 0;
};

// ---------------------------------------------------------------- Batch Record

class CBatchRecordDlg : public CPreferencePage {
 public:
  CBatchRecordDlg(wxWindow* parent, const PreferencesContext& ctx);
  bool Apply() override;
  wxTextCtrl* Number() const { return number_; }
  wxTextCtrl* Interval() const { return interval_; }

 private:
  PreferencesContext ctx_;
  wxTextCtrl* number_ = nullptr;
  wxTextCtrl* interval_ = nullptr;
};

// A text of the translation layer (the key's English text when untranslated).
wxString PrefText(const char* key);
