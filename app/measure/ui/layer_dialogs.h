#pragma once
// The layer dialogs: a name for a new layer, a layer or a shape; which
// layer is current; which layer to remove; which layers are shown.
#include <wx/dialog.h>

#include <cstdint>
#include <string>
#include <vector>

#include "app/controls/copy_list.h"

class CLayer;
class LayerDocument;
class wxChoice;
class wxStaticBox;
class wxTextCtrl;

class CNameDlg : public wxDialog {
 public:
  // Mode 1 names a layer (`target`, or a new one when null); mode 0 any
  // other name, starting from `name`.
  CNameDlg(wxWindow* parent, int mode, CLayer* target, std::u16string name = {});
  wxTextCtrl* Edit() const { return edit_; }
  // The name as OK took it (at most 62 units).
  const std::u16string& Name() const { return name_; }
  // OK: takes the name, ends the dialog and names the target layer.
  void Accept();

 private:
  int mode_;
  wxTextCtrl* edit_;
  CLayer* target_;
  std::u16string name_;
};

// Gives the layer the dialog's name (asking about a name that is taken),
// then marks its document modified and repaints it.
void ApplyLayerName(const CNameDlg& dialog, CLayer* layer);
// A new layer in the active document, named by the user.
void ShowNewLayerDialog(wxWindow* parent);
// A new name for layer `index`; 1 after OK.
int ShowRenameLayerDialog(LayerDocument* document, wxWindow* parent, int32_t index);

// Current layer (the image first) and layer to remove.
class CLayerChoiceDlg : public wxDialog {
 public:
  CLayerChoiceDlg(wxWindow* parent, LayerDocument* document, bool withImage, const char* titleKey, const char* name);
  wxChoice* Choice() const { return choice_; }
  // The chosen layer (-1: the image or nothing).
  int32_t Selected() const { return selected_; }
  void Accept();

 private:
  wxChoice* choice_;
  bool withImage_;
  int32_t selected_ = -1;
};
class CLayerCurrentDlg : public CLayerChoiceDlg {
 public:
  CLayerCurrentDlg(wxWindow* parent, LayerDocument* document);
};
class CLayerDeleteDlg : public CLayerChoiceDlg {
 public:
  CLayerDeleteDlg(wxWindow* parent, LayerDocument* document);
};

// Which layers are shown: the current layer always is.
class CLayerManageDlg : public wxDialog {
 public:
  CLayerManageDlg(wxWindow* parent, LayerDocument* document);
  ~CLayerManageDlg() override;
  CListCtrlCy* List() const { return list_; }
  const std::vector<int32_t>& Flags() const { return flags_; }
  void Toggle(long row);
  // The box of a row in the rows' window.
  wxRect CheckBoxRect(long row) const;
  void ClickAt(const wxPoint& point, bool doubleClick);
  // OK: the flags become the layers' (the current layer's stays).
  void Accept();

 private:
  LayerDocument* document_;
  std::vector<int32_t> flags_;
  CListCtrlCy* list_;
};

void ShowCurrentLayerDialog(LayerDocument* document, wxWindow* parent);
void ShowRemoveLayerDialog(LayerDocument* document, wxWindow* parent);
void ShowManageLayersDialog(LayerDocument* document, wxWindow* parent);

// The picture of a ticked or clear check box `width` wide and at least
// `minHeight` high, the box in its middle, for the lists that show boxes in a
// column (a list's rows are at least as high as its pictures).
class wxImageList;
wxImageList* MakeBoxPictures(wxWindow* window, int width, int minHeight = 0);
// Where a list draws a column's picture: its left edge in the cell.
inline constexpr int kPictureInset = 4;
wxSize BoxSizeOf(wxWindow* window);
// The window of a list's rows (the header sits above them in its own).
wxWindow* ListRows(const wxListCtrl* list);
