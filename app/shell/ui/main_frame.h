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
#include "app/controls/frame_host.h"
#include "app/controls/frame_bar_tables.h"
#include "app/controls/frame_bars.h"
#include "app/shell/ui/twain_mixin.h"

struct ExmlConfig;
class DeviceWatcher;
struct IVexolar;
struct CameraModelRecord;

// A device came or went (WPARAM: DeviceChange code); posted by the device
// watcher's thread, debounced by the frame's device timers.
inline constexpr unsigned WM_DEVICECHANGE = 0x0219;
// The device timers: 1164, 1165 and 1166 after a removal or a change,
// 1168 after an arrival; each firing posts WM_DEVICES_CHANGED.
inline constexpr int kFirstDeviceTimer = 1164;
inline constexpr int kDeviceTimerCount = 5;

// The name the running main window is found by (single instance).
inline constexpr const char* kMainWindowClassName = "{514CAF40-BC61-4056-A7FD-D9B6252DC724}";

// Data the toolbar's combo boxes show; owned by other parts of the program
// (units, magnification table, target list) and read when a combo is filled.
struct MainFrameDataSources {
  std::function<std::vector<UnitSlotText>()> unitSlots;
  std::function<int()> currentUnit;
  std::function<std::vector<std::string>()> magnificationNames;  // table slots, in order
  std::function<int()> currentMagnification;                     // -1 none
  std::function<std::vector<std::string>()> targetNames;
};

class CMainFrame : public FrameHost, public CTwain {
 public:
  // Events go through wx; the acquisition's own ProcessEvent is called as
  // CTwain::ProcessEvent.
  using wxAuiMDIParentFrame::ProcessEvent;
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

  const MainFrameSettings& Settings() const override { return settings_; }

  // Creates an MDI child through `make` (which constructs it with this frame
  // as parent); status-layout requests that arrive meanwhile are ignored,
  // and the layout of the new frame's kind is requested afterwards.
  MdiDocumentFrame* CreateChildFrame(const std::function<MdiDocumentFrame*(CMainFrame*)>& make, int resourceId);
  MdiDocumentFrame* CreateDocumentFrame(const std::function<MdiDocumentFrame*(FrameHost*)>& make,
                                        int resourceId) override {
    return CreateChildFrame([&make](CMainFrame* main) { return make(main); }, resourceId);
  }
  MdiDocumentFrame* ActiveDocument() const override;
  void CloseAllDocuments(wxWindow* keep) override;

  // The window title: the application name, or "company application" when
  // the configuration asks to show the company.
  wxString TitleText() const override;

  // Status bar.
  void SetStatusLayout(int layout, bool rebuildPanes);
  int StatusLayout() const override { return statusLayout_; }
  CMFCStatusBarMoreClick* StatusBar() const override { return statusBar_; }

  // Toolbar and combo boxes.
  CMFCToolBarNoClose* ToolBar() const { return toolBar_; }
  wxComboBox* ZoomCombo() const { return zoomCombo_; }
  wxComboBox* UnitCombo() const { return unitCombo_; }
  wxComboBox* MagnificationCombo() const { return magnificationCombo_; }
  wxComboBox* TargetCombo() const { return targetCombo_; }
  const wxString& ZoomText() const { return zoomText_; }
  void ShowZoomPercent(uint32_t numerator, uint32_t denominator) override;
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
  wxWindow* FindPane(int paneId) const override;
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
  bool ShowPane(intptr_t paneId) override;
  bool IsPaneShown(int paneId) override;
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
  void ShowBarsForFullScreen(bool fullScreen) override;
  void RefreshTheme();

  // The live window's camera, or a detach with (0, null, 0, 0, null): the
  // camera pane takes it, and in the astronomy edition the histogram pane
  // follows it. `camera` is the SDK camera object (kinds 1 and 2) or null.
  void AttachCamera(uintptr_t engineHandle, void* camera, int32_t kind, int32_t fbs,
                    const CameraModelRecord* model) override;
  // The live window's busy state and events for the camera side bar.
  void SetCameraBusy(bool set, uint32_t bits) override;
  // A network camera's parameter report for the camera side bar.
  void OnNetParaChanged(int32_t id, int32_t value) override;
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
  // A combo box of the toolbar took another width: the docked bar is
  // measured again.
  void ToolbarSizeChanged();

  static CMainFrame* instance_;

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

// Starts the capture engine for the frame with the frame's identity (the
// names the settings live under) and the configuration's SDK files and
// switches (pass as LoadFrame's `startEngine`).
// Returns the engine's result (S_OK, or a negative code).
long StartCaptureEngine(CMainFrame& frame, const ExmlConfig& config);

// The help file: "<exe folder>/../help/<language>.pdf", falling back to
// en.pdf; nullopt when neither exists.
std::optional<std::string> FindHelpFile(const std::string& executableDir, const std::string& language);
// Whether the help file exists; with `open` set it is opened as well.
bool OpenHelpFile(bool open);
