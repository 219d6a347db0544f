#pragma once
// Parameter groups of an SDK camera: the side-bar panel that saves, loads
// and overwrites the camera's named presets, the name dialog, and the
// manager that renames, removes, reorders, imports and exports them. The
// camera's group interface is queried on every use and released at once:
// nothing here outlives the camera it came from. UI thread only.
#include <wx/dialog.h>

#include <functional>
#include <string>
#include <vector>

#include "app/camera/ui/camera_base_dlg.h"
#include "include/vexolar.h"
#include "sdk/core/params/pgt_image.h"

class wxButton;
class wxChoice;
class wxListCtrl;
class wxTextCtrl;

enum : int {
  IDC_PGT_LIST = 1143,
  IDC_PGT_SAVE = 1324,
  IDC_PGT_LOAD = 1326,
  IDC_PGT_OVERWRITE = 1330,
  IDC_PGT_MANAGE = 1335,
  IDC_PGTNAME_EDIT = 1039,
  IDC_PGTMAN_LIST = 1136,
  IDC_PGTMAN_RENAME = 1340,
  IDC_PGTMAN_REMOVE = 1343,
  IDC_PGTMAN_UP = 1346,
  IDC_PGTMAN_DOWN = 1350,
  IDC_PGTMAN_IMPORT = 1334,
  IDC_PGTMAN_EXPORT = 1329,
};

// The group interface of the context's camera, referenced, or null when
// the context holds no SDK camera or the camera has no groups. Tests set
// their own lookup; null restores the camera's QueryInterface.
using PgtLookup = std::function<IVexolarPgt*(const CameraContext&)>;
void SetPgtLookup(PgtLookup lookup);
IVexolarPgt* QueryPgt(const CameraContext& context);

// The file the manager imports from or exports to (empty: cancelled).
// Tests set their own; null restores the file dialog.
using PgtFileChooser = std::function<std::string(wxWindow* parent, bool save)>;
void SetPgtFileChooser(PgtFileChooser chooser);
// The default of an export: the save dialog.
std::string AskPgtSaveFile(wxWindow* parent);

// The warning box of a negative result.
void ShowPgtError(wxWindow* parent, int code);

class CPgtnameDlg : public wxDialog {
 public:
  CPgtnameDlg(wxWindow* parent, std::u16string name);
  // The OK step: the typed name, trimmed and cut to 127 units; false (the
  // dialog stays) when nothing is left.
  bool Accept();
  const std::u16string& Name() const { return name_; }
  wxTextCtrl* Edit() const { return edit_; }
  wxButton* OkButton() const { return ok_; }

 private:
  void UpdateOk();
  std::u16string name_;
  wxTextCtrl* edit_ = nullptr;
  wxButton* ok_ = nullptr;
};

class CPgtManagementDlg : public wxDialog {
 public:
  // Copies the camera's product and groups; the interface is not kept.
  CPgtManagementDlg(wxWindow* parent, const CameraContext& context);

  const std::vector<ParameterGroupRecord>& Groups() const { return list_; }
  wxListCtrl* List() const { return listView_; }
  wxButton* Button(int id) const;
  // The row selected (-1 for none or several).
  int SelectedRow() const;
  void SelectRow(int row);

  void Rename();
  void Remove();
  void MoveUp();
  void MoveDown();
  void Import();
  void Export();
  // The OK step: hands the working list to the camera it came from. False
  // (with a message; the dialog stays, so the list can still be exported)
  // when that camera is gone or another one took its place.
  bool Commit();

 private:
  void Fill(int selection);
  void UpdateButtons();

  const CameraContext& context_;
  void* camera_ = nullptr;  // the camera object the list was read from
  std::vector<ParameterGroupRecord> list_;
  char16_t product_[kPgtProductUnits] = {};
  wxListCtrl* listView_ = nullptr;
};

class CCameraPgtDlg : public CCameraBaseDlg {
 public:
  CCameraPgtDlg(wxWindow* parent, const CameraContext& context, CCameraPane* pane);
  void OnCameraAttach() override;

  void RefreshGroups(int selection);
  void FillGroups(int selection);
  void OnSave();
  void OnLoad();
  void OnOverwrite();
  void OnManage();

  wxChoice* Groups() const { return groups_; }
  wxButton* SaveButton() const { return save_; }
  wxButton* LoadButton() const { return load_; }
  wxButton* OverwriteButton() const { return overwrite_; }
  wxButton* ManageButton() const { return manage_; }

 private:
  void ApplySelectionRule();
  wxChoice* groups_ = nullptr;
  wxButton* save_ = nullptr;
  wxButton* load_ = nullptr;
  wxButton* overwrite_ = nullptr;
  wxButton* manage_ = nullptr;
};
