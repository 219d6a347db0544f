#pragma once
// The main frame's bar classes: the status bar whose panes are named by
// string-resource ids and switch between four layouts, the toolbar that never
// closes or stores its state, and the toolbar's combo boxes.
#include <wx/aui/auibar.h>
#include <wx/bitmap.h>
#include <wx/combobox.h>
#include <wx/event.h>
#include <wx/icon.h>
#include <wx/statusbr.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "app/controls/frame_bar_tables.h"

// Status bar of the main frame. Panes are addressed by their ids (122, 140 to
// 173, 31259 to 31263); an id the current layout does not hold is ignored.
// The layout's widths are where the panes start: a pane whose text needs
// more grows to it, and when the first (stretching) pane is left less than
// its text, the other panes give up what they have beyond their own texts.
// A right-button release over a pane posts WM_STATUS_CONTEXT_MENU to the
// owner frame; a double click sends the pane's id as a command to it.
class CMFCStatusBarMoreClick : public wxStatusBar {
 public:
  static constexpr unsigned kStatusContextMenuMessage = 1324;  // WM_STATUS_CONTEXT_MENU

  CMFCStatusBarMoreClick(wxWindow* owner, wxWindowID id);

  // Replaces the panes: ids, first texts (empty in `startEmpty` layouts),
  // widths in pixels; the first pane stretches.
  void ApplyLayout(const StatusLayoutSpec& layout, const std::vector<int>& widths);

  const std::vector<int>& PaneIds() const { return paneIds_; }

  // While a print preview is shown the first pane (the page text) takes the
  // whole bar; the other panes keep their ids and texts but take no room
  // and draw nothing. Leaving gives every pane its width back; a layout
  // applied meanwhile is the one that comes back.
  void SetPreviewMode(bool on);
  bool InPreviewMode() const { return previewMode_; }
  int CommandToIndex(int paneId) const;  // -1 when not shown
  int PaneIdAt(int index) const;         // 0 when out of range
  // The icon resource of each pane of the current layout (0 none, -1 the
  // application icon). Icons that are missing simply are not drawn.
  const std::vector<int>& PaneIcons() const { return paneIcons_; }

  bool SetPaneText(int paneId, const wxString& text);
  wxString GetPaneText(int paneId) const;

  // A progress bar drawn inside a pane, under the pane's text (the live
  // window's exposure countdown). Range 0 or less removes it; progress is
  // kept within 0..range. False when the layout holds no such pane. A new
  // layout drops the bars.
  bool EnablePaneProgressBar(int paneId, int range);
  bool SetPaneProgress(int paneId, int value);
  bool HasPaneProgressBar(int paneId) const;
  int PaneProgress(int paneId) const;       // -1 without a bar
  int PaneProgressRange(int paneId) const;  // 0 without a bar
  // The filled part of a pane's bar: from the left edge of the field
  // (inside a one-pixel margin) to value/range of its width.
  static wxRect ProgressFillRect(const wxRect& field, int value, int range);

  // The id of the pane under a point of the bar's client area, 0 for none.
  int PaneFromPoint(const wxPoint& point) const;

  // Pane 0's icon; an invalid icon removes it.
  void SetMainPaneIcon(const wxIcon& icon);
  const wxIcon& MainPaneIcon() const { return mainIcon_; }
  // The picture drawn before a pane's text: the layout's icon, or pane 0's
  // icon set above; invalid for a pane without one.
  wxBitmap PaneIconBitmap(int index) const;

  // Run instead of the context menu when Ctrl+Shift+Alt are held at the
  // release (the developer settings); nothing happens while unset.
  void SetDeveloperChordHandler(std::function<void()> handler) { developerChord_ = std::move(handler); }

  // The command-update pass over the panes: each pane id goes to the owner
  // frame (and through it to the active document window) as an update
  // event; a handler's text goes into the pane, a pane without a handler
  // keeps its text.
  void UpdateWindowUI(long flags = wxUPDATE_UI_NONE) override;

 protected:
  void DrawField(wxDC& dc, int i, int textHeight) override;
  // A pane's icon, when it has one, comes before its text; over a progress
  // bar the text stands centred.
  void DrawFieldText(wxDC& dc, const wxRect& rect, int i, int textHeight) override;
  // When the fixed panes are wider than the bar, the stretching pane's
  // rectangle has a negative width: a new text then refreshes nothing
  // instead of handing that rectangle to the toolkit.
  void DoUpdateStatusText(int field) override;

 private:
  void OnRightUp(wxMouseEvent& event);
  void OnDoubleClick(wxMouseEvent& event);
  void RefreshPane(int index);
  // Puts the layout's widths and styles (or the preview's) on the fields.
  void ApplyFieldWidths();
  // Widens the panes whose texts need more than the layout gives them (see
  // the class comment); nothing in the preview.
  void FitFieldsToTexts();
  // Whether a new text of `field` can change the panes' widths.
  bool TextMayMovePanes(int field) const;
  // The field width a pane's text needs: the text, its margins and the
  // pane's picture (0 for an empty text).
  int TextRoom(int index) const;

  struct Progress {
    int range = 0;
    int value = 0;
  };
  std::map<int, Progress> progress_;  // by pane id
  std::vector<int> paneIds_;
  std::vector<int> paneIcons_;
  std::vector<wxBitmap> paneBitmaps_;  // the layout's icons, drawn at the bar's scale
  std::vector<int> fieldWidths_;  // the layout's, -1 for the stretching pane
  std::vector<int> shownWidths_;  // as last given to the toolkit
  std::vector<int> textWidths_;   // widest text room each pane needed in this layout
  bool previewMode_ = false;
  wxIcon mainIcon_;
  std::function<void()> developerChord_;
};

// Update handlers of commands that are menu items in one place and toolbar
// buttons in another. A check mark goes only where the item can carry one
// (a check item of a menu, a toggle tool of a toolbar): checking anything
// else is a toolkit error. A menu text keeps the item's key (see
// LabelKeepingAccelerator); toolbars show no text and ignore it.
void CheckWhereCheckable(wxUpdateUIEvent& event, bool checked);
void SetTextKeepingAccelerator(wxUpdateUIEvent& event, const wxString& text);

// The main toolbar: it cannot be closed and keeps no state of its own.
class CMFCToolBarNoClose : public wxAuiToolBar {
 public:
  CMFCToolBarNoClose(wxWindow* parent, wxWindowID id);
  // The command of the first non-separator tool whose rectangle holds the
  // point (toolbar client coordinates), else 0.
  int ToolbarCommandFromPoint(const wxPoint& point) const;
};

// Every combo box of the toolbar (zoom, unit, magnification, target).
class CMFCToolBarComboBoxButtonTooltip : public wxComboBox {
 public:
  CMFCToolBarComboBoxButtonTooltip(wxWindow* parent, wxWindowID id, bool editable, int width);
  // Makes the box wide enough to show each of its items whole in its own
  // font, with the toolkit's own frame and arrow around the text, and at
  // least `minimum` pixels; the toolbar's tool takes the new width.
  void FitToItems(int minimum);
};
