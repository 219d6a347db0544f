#pragma once
// The undo/redo pane: shows the history of the undo service's current owner
// (one row per state: check box on the current one, number, label), carries
// the history commands, and lets a state be dragged out as an image.
//
// The rows are written by the service through the UndoPaneList interface;
// the pane only turns the user's input into service calls.
#include <wx/dataobj.h>
#include <wx/listctrl.h>
#include <wx/panel.h>
#include <wx/toolbar.h>

#include <functional>
#include <memory>
#include <vector>

#include "app/services/undo_history.h"
#include "app/controls/themed_controls.h"

// Commands of the pane's toolbar.
constexpr int ID_UNDO_BACKWARD = 30913;
constexpr int ID_UNDO_FORWARD = 30912;
constexpr int ID_UNDO_OPEN_AS_IMAGE = 30247;
constexpr int ID_UNDO_REMOVE = 30246;

// Drag and clipboard format of an image on this desktop: a BMP file, which
// is a packed DIB behind a 14-byte file header.
constexpr const char* kDibDragFormat = "image/bmp";

// A data object offering a copy of a packed DIB as a BMP file
// (kDibDragFormat) and as a bitmap (PNG for other programs), each written
// when the drop asks for it. Null when the block is not a valid packed DIB.
std::unique_ptr<wxDataObject> CreateDibDataObject(const void* dib, uint64_t size);

class CUrImplPane : public wxPanel, public undo::UndoPaneList {
 public:
  static constexpr int kPaneId = 23;
  static constexpr int kListId = 1;
  static constexpr int kToolBarId = 2;
  // Room a column heading keeps on each side of its text.
  static constexpr int kHeadingMargin = 8;
  // The translated pane caption.
  static wxString Caption();

  // Publishes the list as the service's pane list (when the service exists).
  explicit CUrImplPane(wxWindow* parent, wxWindowID id = wxID_ANY);
  ~CUrImplPane() override;

  // Colours of the list from the current visual style; called again by the
  // main frame after every style change.
  void ApplyThemeColors();

  wxListCtrl* List() const { return list_; }
  wxToolBar* ToolBar() const { return toolBar_; }
  // Whether a command of the pane is enabled now.
  bool IsCommandEnabled(int id) const;
  // Runs a command as its toolbar button does.
  void RunCommand(int id);
  // Starts dragging the state of `row` out of the pane.
  void StartDrag(int row);
  // Tests replace the modal drag loop by a function that gets the data.
  void SetDragRunnerForTesting(std::function<void(wxDataObject&)> runner) { dragRunner_ = std::move(runner); }

  // undo::UndoPaneList
  void DeleteAllRows() override;
  void InsertRow(int row, const std::string& number, const std::string& label) override;
  void DeleteRow(int row) override;
  void SetRowNumber(int row, const std::string& number) override;
  void SetChecked(int row, bool checked) override;
  int RowCount() const override;

 private:
  undo::UndoClient* CurrentClient() const;
  std::vector<int> SelectedRows() const;
  void Layout2();
  void OnSize(wxSizeEvent& event);
  void OnPaint(wxPaintEvent& event);
  void OnCommand(wxCommandEvent& event);
  void OnUpdateUI(wxUpdateUIEvent& event);
  void OnChecked(wxListEvent& event);
  void OnRightClick(wxListEvent& event);
  void OnActivated(wxListEvent& event);
  void OnBeginDrag(wxListEvent& event);

  wxToolBar* toolBar_ = nullptr;
  wxListCtrl* list_ = nullptr;
  CVmHeaderCtrl header_;
  // Set while the service writes rows, so the list's own check events are
  // not taken for the user's clicks.
  int writing_ = 0;
  std::function<void(wxDataObject&)> dragRunner_;
};
