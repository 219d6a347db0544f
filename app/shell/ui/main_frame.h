#pragma once
// CMainFrame: the application's one top-level window. An MDI frame whose
// document windows are tabs (wxAuiMDIParentFrame) with docking panes
// (wxAuiManager), the menu bar of the edition, the main toolbar with its
// combo boxes, and the status bar with its four layouts.
//
// The application object creates it once and calls LoadFrame with resource
// 128 (microscopy) or 129 (astronomy); the frame saves the docking layout
// when it closes and restores it when it is created.
#include <wx/aui/framemanager.h>
#include <wx/aui/tabmdi.h>
#include <wx/timer.h>

#include <array>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/controls/fit_zoom.h"
#include "app/controls/frame_bar_tables.h"
#include "app/controls/frame_bars.h"
#include "app/shell/ui/twain_mixin.h"

struct ExmlConfig;
class DeviceWatcher;
struct IVexolar;
struct CameraModelRecord;

// Window messages the frame handles for its bars.
inline constexpr unsigned WM_STATUS_LAYOUT_VIDEO = 1132;
inline constexpr unsigned WM_STATUS_LAYOUT_BROWSE = 1133;
inline constexpr unsigned WM_STATUS_LAYOUT_IMAGE = 1134;
inline constexpr unsigned WM_STATUS_LAYOUT_DEFAULT = 1325;

// Window messages of the camera list and the panes.
inline constexpr unsigned WM_OPEN_CAMERA = 1149;          // device record -> live frame
inline constexpr unsigned WM_REFRESH_CAMERA_LIST = 1426;  // LPARAM not 0: show the device list again
inline constexpr unsigned WM_REQUEST_OPEN_CAMERA = 1427;  // device record -> main frame
inline constexpr unsigned WM_SHOW_PANE = 1927;            // WPARAM pane id; -1 the bars
// A device came or went (WPARAM: DeviceChange code); posted by the device
// watcher's thread, debounced by the frame's device timers.
inline constexpr unsigned WM_DEVICECHANGE = 0x0219;
// The device timers: 1164, 1165 and 1166 after a removal or a change,
// 1168 after an arrival; each firing posts WM_DEVICES_CHANGED.
inline constexpr int kFirstDeviceTimer = 1164;
inline constexpr int kDeviceTimerCount = 5;

// Pane ids of the docking panes.
inline constexpr int kCameraPaneId = 21;
inline constexpr int kFoldersPaneId = 22;
inline constexpr int kUndoPaneId = 23;
inline constexpr int kHistogramPaneId = 30;
inline constexpr int kMeasureSheetPaneId = 10;
inline constexpr int kLayerPaneId = 11;
inline constexpr int kMeasurePropertiesPaneId = 12;

// The name the running main window is found by (single instance).
inline constexpr const char* kMainWindowClassName = "{514CAF40-BC61-4056-A7FD-D9B6252DC724}";

// Base of every MDI document window, so the frame knows the kind of a child
// (status layout, tab menu) and can pass a zoom request to its view.
class MdiDocumentFrame : public wxAuiMDIChildFrame {
 public:
  enum class Kind { Image, Video, Browse, Other };
  MdiDocumentFrame() = default;
  // Created in two steps, so the realize step below is already this class's
  // when the base creates the widget (the base's own constructor would run
  // the top-level one).
  MdiDocumentFrame(wxAuiMDIParentFrame* parent, wxWindowID id, const wxString& title,
                   const wxPoint& pos = wxDefaultPosition, const wxSize& size = wxDefaultSize,
                   long style = wxDEFAULT_FRAME_STYLE, const wxString& name = wxFrameNameStr) {
    Create(parent, id, title, pos, size, style, name);
  }
  virtual Kind FrameKind() const { return Kind::Other; }
  // A percentage, or -1 fit to width, -2 fit to height, -3 fit to window.
  virtual void ZoomTo(int /*percentOrFit*/) {}
  // True for the image-type frames (image, live, playback, SER).
  bool IsImageType() const { return FrameKind() == Kind::Image || FrameKind() == Kind::Video; }

#ifdef __WXGTK__
  // A document window is a plain child widget, yet it inherits the top-level
  // window's realize step, which treats the widget as a GtkWindow (an
  // invalid cast and a GTK_IS_WINDOW assertion on stderr each time one
  // opens). Only the child window's own step applies.
  void GTKHandleRealized() override { wxWindow::GTKHandleRealized(); }
#endif
};

// A camera pane that shows the application's device list; the frame asks it
// to read the list again when the list changed.
class CameraListView {
 public:
  virtual ~CameraListView() = default;
  virtual void UpdateCameraList() = 0;
};

// A pane that follows the camera of the live window (the live histogram of
// the astronomy edition): the frame hands it every attach and detach.
class LiveCameraPane {
 public:
  virtual ~LiveCameraPane() = default;
  // The SDK camera object (null for other kinds and on detach) and the
  // camera kind (0 none, 1 SDK, 2 network, 3 video device).
  virtual void AttachCamera(IVexolar* camera, int32_t kind) = 0;
};

// The camera side bar: the frame hands it the live window's source at every
// attach and detach, the live window's busy state and network-camera
// parameter reports.
class CameraSideBarView {
 public:
  virtual ~CameraSideBarView() = default;
  virtual void AttachCamera(uintptr_t engineHandle, void* camera, int32_t kind, bool fbs,
                            const CameraModelRecord* model) = 0;
  virtual void SetBusy(bool set, uint32_t bits) = 0;
  virtual void OnNetParaChanged(int32_t id, int32_t value) = 0;
};

// What the frame takes from the configuration (filled by the application
// object; the defaults are those of a configuration without an identity).
struct MainFrameSettings {
  bool astronomy = false;
  std::string appName;      // empty: "Corvalux" in the status bar, and as title
  std::string companyName;
  bool showCompanyOnMainWindow = false;
  // Registry key ("company\\application") and profile name (application):
  // the docking layout lives under Software\<key>\<profile>\Workspace.
  std::string registryKey;
  std::string profileName;

  static MainFrameSettings FromConfig(const ExmlConfig& config);
};

// Data the toolbar's combo boxes show; owned by other parts of the program
// (units, magnification table, target list) and read when a combo is filled.
struct MainFrameDataSources {
  std::function<std::vector<UnitSlotText>()> unitSlots;
  std::function<int()> currentUnit;
  std::function<std::vector<std::string>()> magnificationNames;  // table slots, in order
  std::function<int()> currentMagnification;                     // -1 none
  std::function<std::vector<std::string>()> targetNames;
};

class CMainFrame : public wxAuiMDIParentFrame, public CTwain {
 public:
  // Events go through wx; the acquisition's own ProcessEvent is called as
  // CTwain::ProcessEvent.
  using wxAuiMDIParentFrame::ProcessEvent;
  // Makes the window of a docking pane; registered before the frame is
  // created by the parts that own the panes. Panes without a factory are
  // empty panels under their caption.
  using PaneFactory = std::function<wxWindow*(wxWindow* parent)>;
  static void RegisterPaneFactory(int paneId, PaneFactory factory);

  CMainFrame();
  ~CMainFrame() override;

  // Creates the window with the bars and panes of the edition's resource
  // (128 or 129); false when the window or one of its bars could not be made.
  // `startEngine`, when given, runs at the end of creation (the capture
  // engine starts there).
  bool LoadFrame(int resourceId, const MainFrameSettings& settings,
                 std::function<void(CMainFrame&)> startEngine = {});

  // The one main frame, or null.
  static CMainFrame* Instance() { return instance_; }

  // Brings the main window to the front, restoring it when minimised; used
  // when a second start of the program is refused. False when none exists.
  static bool RaiseMainFrame();

  bool IsAstronomy() const { return settings_.astronomy; }
  const MainFrameSettings& Settings() const { return settings_; }

  // Creates an MDI child through `make` (which constructs it with this frame
  // as parent); status-layout requests that arrive meanwhile are ignored,
  // and the layout of the new frame's kind is requested afterwards.
  MdiDocumentFrame* CreateChildFrame(const std::function<MdiDocumentFrame*(CMainFrame*)>& make, int resourceId);
  MdiDocumentFrame* ActiveDocument() const;

  // The window title: the application name, or "company application" when
  // the configuration asks to show the company.
  wxString TitleText() const;

  // Status bar.
  void SetStatusLayout(int layout, bool rebuildPanes);
  int StatusLayout() const { return statusLayout_; }
  CMFCStatusBarMoreClick* StatusBar() const { return statusBar_; }

  // Toolbar and combo boxes.
  CMFCToolBarNoClose* ToolBar() const { return toolBar_; }
  wxComboBox* ZoomCombo() const { return zoomCombo_; }
  wxComboBox* UnitCombo() const { return unitCombo_; }
  wxComboBox* MagnificationCombo() const { return magnificationCombo_; }
  wxComboBox* TargetCombo() const { return targetCombo_; }
  const wxString& ZoomText() const { return zoomText_; }
  void ShowZoomPercent(uint32_t numerator, uint32_t denominator);
  // Takes the zoom combo box's text (typed or selected) as a zoom request for
  // the active image window.
  void ApplyZoomComboText();
  void FillUnitCombo(bool refill);
  void FillMagnificationCombo(bool refill);
  void FillTargetCombo();
  void SetDataSources(MainFrameDataSources sources) { sources_ = std::move(sources); }
  // The translated tooltip of a toolbar command; empty when none.
  wxString GetToolbarButtonToolTipText(int command) const;
  const std::map<int, std::string>& ToolbarTooltipKeys() const { return ToolbarTooltipKeyTable(); }
  // The application's message filter asks these (see the application object).
  bool IsZoomComboMessage(const wxEvent& event) const;
  bool CloseTabOnDoubleClick(const wxMouseEvent& event);

  // Drops down the menu of a toolbar menu button under the button; false
  // when `command` is no menu button of the edition.
  bool DropDownToolbarMenu(int command);
  // Popup menus of the bars, translated; the caller owns them.
  wxMenu* BuildToolbarContextMenu() const;
  wxMenu* BuildTabContextMenu() const;  // null without an active document
  void OnShowMDITabContextMenu(const wxPoint& screenPoint);

  // Docking panes.
  wxAuiManager& DockManager() { return dockManager_; }
  wxWindow* FindPane(int paneId) const;
  static std::string PaneName(int paneId);

  // Docking layout in the settings store.
  std::string WorkspaceKeyPath() const;
  bool HasSavedWorkspace() const;
  bool SaveWorkspaceLayout();
  bool RestoreWorkspaceLayout();

  // Window placement in the settings store (beside the docking layout).
  bool SaveWindowPlacement();
  // Applies the saved placement; false when there is none (the caller then
  // shows the frame maximised).
  bool RestoreWindowPlacement();

  // The camera list menu: one entry per device of the application's device
  // list (commands 31201..31230), refilled on WM_REFRESH_CAMERA_LIST.
  wxMenu* CameraListMenu() const { return cameraListMenu_.get(); }
  // Shows the pane with `paneId` (2 folders, 3 undo, else a docking pane id)
  // when it is hidden, and activates it; -1 shows the menu bar and toolbar
  // again. False when there is no such pane.
  bool ShowPane(intptr_t paneId);
  bool IsPaneShown(int paneId);
  // Shows or hides a pane without activating it (the View menu's pane items).
  void TogglePane(int paneId);

  // Device changes: starts the watcher that posts WM_DEVICECHANGE to the
  // frame (false when nothing can be watched here); stopped when the frame
  // closes.
  bool StartDeviceWatch();
  void StopDeviceWatch();
  // One device event as the watcher reports it (the debounce).
  void OnDeviceChange(uint32_t event);
  const std::array<int, kDeviceTimerCount>& DeviceTimerCounts() const { return deviceTimerCounts_; }
  // How many WM_DEVICES_CHANGED the frame has handled.
  int DevicesChangedCount() const { return devicesChangedCount_; }

  // Full screen hides the bars; see the live view.
  void ShowBarsForFullScreen(bool fullScreen);
  void RefreshTheme();

  // The live or playback frame, when one exists (set and cleared by it).
  wxWindow* liveFrame = nullptr;

  // The live window's camera, or a detach with (0, null, 0, 0, null): the
  // camera pane takes it, and in the astronomy edition the histogram pane
  // follows it. `camera` is the SDK camera object (kinds 1 and 2) or null.
  void AttachCamera(uintptr_t engineHandle, void* camera, int32_t kind, int32_t fbs, const CameraModelRecord* model);
  // The live window's busy state and events for the camera side bar.
  void SetCameraBusy(bool set, uint32_t bits);
  // A network camera's parameter report for the camera side bar.
  void OnNetParaChanged(int32_t id, int32_t value);
  // The camera the histogram pane follows (astronomy edition).
  void* HistogramCamera() const { return histogramCamera_; }
  int32_t HistogramCameraKind() const { return histogramCameraKind_; }

  // Image acquisition (microscopy edition): the manager opened with the
  // frame as its window, the Select Device and Acquire commands; closed
  // before the frame goes (main_frame_twain.cpp).
  void InitTwain();
  void CloseTwain();

 protected:
  bool SetTwainCapabilities() override;
  void OnTwainImage(scan::ScanMemory image) override;
  void OnTwainError(int stage) override;

 private:
  bool BuildMenuBar(int resourceId);
  bool BuildStatusBar();
  bool BuildToolBar(int resourceId);
  void CreatePanes();
  void RemoveHelpContents();
  void BindMessages();
  void OnToolbarDropDown(wxAuiToolBarEvent& event);
  void OnToolbarRightClick(wxAuiToolBarEvent& event);
  void OnTabRightUp(wxAuiNotebookEvent& event);
  void OnZoomComboEnter(wxCommandEvent& event);
  void OnZoomComboSelect(wxCommandEvent& event);
  void OnClose(wxCloseEvent& event);
  void OnDeviceTimer(int index);
  void OnCameraListCommand(wxCommandEvent& event);
  void OnPaneCommand(wxCommandEvent& event);
  void OnUpdatePaneCommand(wxUpdateUIEvent& event);
  void RefreshCameraList();
  void FocusActiveDocument();
  CMFCToolBarComboBoxButtonTooltip* AddCombo(int id, bool editable, int width);
  int ComboTextWidth(const wxString& text) const;

  static CMainFrame* instance_;
  static std::map<int, PaneFactory>& PaneFactories();

  MainFrameSettings settings_;
  MainFrameDataSources sources_;
  wxAuiManager dockManager_;
  CMFCStatusBarMoreClick* statusBar_ = nullptr;
  CMFCToolBarNoClose* toolBar_ = nullptr;
  CMFCToolBarComboBoxButtonTooltip* zoomCombo_ = nullptr;
  CMFCToolBarComboBoxButtonTooltip* unitCombo_ = nullptr;
  CMFCToolBarComboBoxButtonTooltip* magnificationCombo_ = nullptr;
  CMFCToolBarComboBoxButtonTooltip* targetCombo_ = nullptr;
  std::map<int, wxWindow*> panes_;
  wxIcon appIcon_;
  wxString zoomText_;
  int statusLayout_ = kStatusLayoutDefault;
  int creatingChild_ = 0;
  bool barsHiddenForFullScreen_ = false;
  std::unique_ptr<wxMenu> cameraListMenu_;
  std::array<int, kDeviceTimerCount> deviceTimerCounts_{};
  std::array<std::unique_ptr<wxTimer>, kDeviceTimerCount> deviceTimers_;
  int devicesChangedCount_ = 0;
  std::unique_ptr<DeviceWatcher> deviceWatcher_;
  void* histogramCamera_ = nullptr;
  int32_t histogramCameraKind_ = 0;
};

// Window messages the capture engine posts (handled by the live windows)
// and the devices-changed message of the main frame.
inline constexpr unsigned WM_ENGINE_STATE = 1126;
inline constexpr unsigned WM_DFC_PROGRESS = 1127;
inline constexpr unsigned WM_ENGINE_CAPTURE = 1128;
inline constexpr unsigned WM_ENGINE_VIDEO_SIZE = 1131;
inline constexpr unsigned WM_DEVICES_CHANGED = 1164;
inline constexpr unsigned WM_RUN_DOWNLOADED_UPDATE = 1165;  // runs a verified downloaded update
inline constexpr unsigned WM_ENGINE_PIPELINE = 2124;

// Starts the capture engine for the frame with the frame's identity (the
// names the settings live under) and the configuration's SDK files and
// switches (pass as LoadFrame's `startEngine`).
// Returns the engine's result (S_OK, or a negative code).
long StartCaptureEngine(CMainFrame& frame, const ExmlConfig& config);

// The zoom at which a picture of width x height first shows in `view`'s
// document window: the area is the document-tab area (the view's
// grandparent), else a maximised window, less 28 pixels each way and the
// caption height.
ZoomFraction ComputeFitZoom(wxWindow* view, int width, int height, bool stepFlag);

// The help file: "<exe folder>/../help/<language>.pdf", falling back to
// en.pdf; nullopt when neither exists.
std::optional<std::string> FindHelpFile(const std::string& executableDir, const std::string& language);
// Whether the help file exists; with `open` set it is opened as well.
bool OpenHelpFile(bool open);
