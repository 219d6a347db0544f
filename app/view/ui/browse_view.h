#pragma once
// The thumbnail browser window: one tab (CBrowseFrame) holding the grid
// (CBrowseView) of the folder picked in the folders pane. The items, the
// worker and the cache are the engine's BrowseContext; this is the window
// over it: layout, painting, mouse and keys, commands, status panes, the
// refresh and spot-check timers. UI thread only.
#include <wx/scrolwin.h>
#include <wx/timer.h>

#include <map>
#include <memory>
#include <string>

#include "app/shell/ui/main_frame.h"
#include "app/view/engine/browse_context.h"

// Numbered messages of the browse view.
inline constexpr unsigned WM_THUMBNAILS_READY = 1129;  // WPARAM 0 pass complete; 1 item LPARAM ready
inline constexpr unsigned WM_BROWSE_FILE_DROP = 1135;  // LPARAM heap BrowseDrop, WPARAM effect
inline constexpr unsigned WM_CHANGE_CURRENT_FOLDER = 0xC101;

// Command ids of the browser.
enum BrowseCommand : int {
  ID_BROWSE_OPEN = 31440,
  ID_BROWSE_CUT = 57635,
  ID_BROWSE_COPY = 57634,
  ID_BROWSE_PASTE = 57637,
  ID_BROWSE_PASTE_SHORTCUT = 57638,
  ID_BROWSE_DELETE = 57632,
  ID_BROWSE_SORT_NAME = 31248,
  ID_BROWSE_SORT_TYPE = 31249,
  ID_BROWSE_SORT_SIZE = 31250,
  ID_BROWSE_SORT_WIDTH = 31251,
  ID_BROWSE_SORT_HEIGHT = 31252,
  ID_BROWSE_ASCENDING = 31253,
  ID_BROWSE_DESCENDING = 31254,
  ID_BROWSE_LARGE = 31255,
  ID_BROWSE_SMALL = 31256,
  ID_BROWSE_REFRESH = 31257,
  ID_BROWSE_CLEAR_CACHE = 31258,
  ID_BROWSE_PROPERTIES = 31243,
  ID_BROWSE_STITCH = 30244,
  ID_BROWSE_HDR = 30261,
  ID_BROWSE_EDF = 31078,
  ID_BROWSE_SELECT_ALL = 30778,
  ID_BROWSE_SELECT_NONE = 30777,
  ID_BROWSE_COMMAND = 30771,  // the main frame's Browse
};

// The browser's process-wide state: the context with its worker, the
// settings and the one frame and view.
struct BrowseState {
  std::unique_ptr<BrowseContext> context;
  int sortKey = 0;
  bool descending = false;
  bool large = true;
  BrowseMetrics metrics;
  class CBrowseFrame* frame = nullptr;
  class CBrowseView* view = nullptr;
  // Asks the folders pane for its folder ("" when none); installed by the pane.
  std::function<std::string()> selectedFolder;
};
BrowseState& TheBrowseState();

// Starts the browser's context and worker and reads the settings; once.
bool InitBrowse();
// Stops the worker and writes the settings (exit).
void SaveBrowseSettings();
// Brings the browser forward, creating it when there is none; false when it
// could not be made.
bool OpenBrowseFrame();

class CBrowseView : public wxScrolledCanvas {
 public:
  CBrowseView(wxWindow* parent, BrowseState& state);
  ~CBrowseView() override;

  // Loads the folder the folders pane shows.
  void ChangeFolder();
  void Reload();
  void LayoutItems();

  // Status pane text (141, 142, 144).
  wxString StatusPaneText(int pane) const;
  // Enable and check state of a command; false when it is not the browser's.
  bool CommandState(int id, bool& enabled, bool& checked) const;
  void RunCommand(int id);

  // The selection in list order (UI fields only).
  std::vector<std::string> SelectedPaths() const;
  int ItemAt(const wxPoint& logical) const;  // -1 none
  wxRect CellRect(size_t index) const;       // logical, deflated by the margin
  int Columns() const { return layout_.columns; }
  BrowseState& State() { return state_; }
  bool PassComplete() const { return state_.context && state_.context->PassComplete(); }

 private:
  void OnPaint(wxPaintEvent& e);
  void OnSize(wxSizeEvent& e);
  void OnLeftDown(wxMouseEvent& e);
  void OnLeftUp(wxMouseEvent& e);
  void OnMotion(wxMouseEvent& e);
  void OnLeftDClick(wxMouseEvent& e);
  void OnRightUp(wxMouseEvent& e);
  void OnKeyDown(wxKeyEvent& e);
  void OnCaptureLost(wxMouseCaptureLostEvent& e);
  void OnRefreshTimer(wxTimerEvent& e);
  void OnThumbnailsReady(uintptr_t wp, intptr_t lp);
  void ResumeWorker();
  void AfterScroll();
  void Sort(int key, bool descending, bool force);
  void RefreshCells(const std::vector<size_t>& changed);
  void UpdateBand(const wxPoint& current, bool ctrl, bool final);
  void OpenItem(const BrowseItem& item);
  void ShowContextMenu(const wxPoint& at);
  wxBitmap ThumbBitmap(const BrowseItem& item);

  BrowseState& state_;
  BrowseLayout layout_;
  wxTimer refreshTimer_, spotTimer_;
  int refreshPeriod_ = 2000;
  bool ready_ = false;
  bool listChanged_ = false;
  // A sort asked for while a pass ran, done when the pass completes.
  bool sortPending_ = false, sortForce_ = false;
  bool banding_ = false;
  wxPoint anchor_, current_;  // logical
  std::vector<bool> bandStart_;  // selection when the band began
  int lastFirstVisible_ = -1;
  // Bitmaps made from the thumbnails, by item id and version.
  struct CachedBitmap {
    uint32_t version = 0;
    bool large = true;
    wxBitmap bitmap;
  };
  std::map<uint64_t, CachedBitmap> bitmaps_;

 public:
  // File operations (browse_file_ops.cpp).
  void DeleteSelection(bool permanent);
  void CopySelection(bool cut);
  void Paste(bool shortcut);
  void ShowProperties();
  void StartDrag();
  // Copies, moves or links the files into the folder; true when all of
  // them were done (nothing failed, nothing cancelled).
  bool HandleDrop(const std::string& folder, const std::vector<std::string>& files, int effect);
  bool draggingFromHere = false;
  bool pendingDrag = false;
  wxPoint dragStart;
};

class CBrowseFrame : public MdiDocumentFrame {
 public:
  CBrowseFrame() = default;
  ~CBrowseFrame() override;
  bool Create(wxAuiMDIParentFrame* parent, BrowseState& state);
  Kind FrameKind() const override { return Kind::Browse; }
  CBrowseView* View() const { return view_; }

 private:
  void OnActivate(wxActivateEvent& e);
  CBrowseView* view_ = nullptr;
};

// The multi-image jobs over the browser's files (Stitch, HDR), installed by
// the multi-image commands; a command without one stays disabled. The
// runner gets the command's own copy of the job file list (two or more).
using BrowseJobRunner = std::function<void(std::vector<std::string> files)>;
void SetBrowseJobRunner(int command, BrowseJobRunner runner);

// The grid as a drop target for file lists from other programs.
void InstallBrowseDropTarget(CBrowseView* view);

// Registers the folders pane (pane 22) and the main frame's Browse command.
void InstallBrowser();

// Shows a folder's thumbnails: the folders pane (shown when hidden) selects
// it and the browser comes forward. False when the folder is not there or
// no browser could be made.
bool BrowseFolderInBrowser(const std::string& folder);
