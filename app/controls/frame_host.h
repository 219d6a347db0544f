#pragma once
// The main frame as the subsystems' windows see it: FrameHost, the MDI
// parent their document windows open in, with its status bar, title and
// edition; the base of every document window; the panes' ids and the
// window messages the frame and the live windows exchange. The main frame
// (app/shell) is the one FrameHost of the program; the subsystems reach it
// through FrameHost::Instance() and never include the shell. UI thread only.
#include <wx/aui/tabmdi.h>

#include <cstdint>
#include <functional>
#include <map>
#include <string>

#include "app/controls/fit_zoom.h"
#include "app/controls/frame_bars.h"

struct ExmlConfig;
struct IVexolar;
struct CameraModelRecord;

// Window messages the frame handles for its bars.
inline constexpr unsigned WM_STATUS_LAYOUT_VIDEO = 1132;
inline constexpr unsigned WM_STATUS_LAYOUT_BROWSE = 1133;
inline constexpr unsigned WM_STATUS_LAYOUT_IMAGE = 1134;
inline constexpr unsigned WM_STATUS_LAYOUT_DEFAULT = 1325;

// Window messages of the application object: a path to open (a malloc'd
// UTF-8 copy the receiver frees) and a unit change (WPARAM the layer
// library's code).
inline constexpr unsigned WM_OPEN_IMAGE_PATH = 1125;
inline constexpr unsigned WM_UNITS_CHANGED = 1230;

// Window messages of the camera list and the panes.
inline constexpr unsigned WM_OPEN_CAMERA = 1149;          // device record -> live frame
inline constexpr unsigned WM_REFRESH_CAMERA_LIST = 1426;  // LPARAM not 0: show the device list again
inline constexpr unsigned WM_REQUEST_OPEN_CAMERA = 1427;  // device record -> main frame
inline constexpr unsigned WM_SHOW_PANE = 1927;            // WPARAM pane id; -1 the bars
// Window messages the capture engine posts (handled by the live windows)
// and the devices-changed message of the main frame.
inline constexpr unsigned WM_ENGINE_STATE = 1126;
inline constexpr unsigned WM_DFC_PROGRESS = 1127;
inline constexpr unsigned WM_ENGINE_CAPTURE = 1128;
inline constexpr unsigned WM_ENGINE_VIDEO_SIZE = 1131;
inline constexpr unsigned WM_DEVICES_CHANGED = 1164;
inline constexpr unsigned WM_RUN_DOWNLOADED_UPDATE = 1165;  // runs a verified downloaded update
inline constexpr unsigned WM_ENGINE_PIPELINE = 2124;

// Pane ids of the docking panes.
inline constexpr int kCameraPaneId = 21;
inline constexpr int kFoldersPaneId = 22;
inline constexpr int kUndoPaneId = 23;
inline constexpr int kHistogramPaneId = 30;
inline constexpr int kMeasureSheetPaneId = 10;
inline constexpr int kLayerPaneId = 11;
inline constexpr int kMeasurePropertiesPaneId = 12;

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

class FrameHost : public wxAuiMDIParentFrame {
 public:
  // Makes the window of a docking pane; registered before the frame is
  // created by the parts that own the panes. Panes without a factory are
  // empty panels under their caption.
  using PaneFactory = std::function<wxWindow*(wxWindow* parent)>;
  static void RegisterPaneFactory(int paneId, PaneFactory factory);

  // The one main frame, or null (set while the main frame is loaded).
  static FrameHost* Instance() { return instance_; }

  bool IsAstronomy() const { return Settings().astronomy; }
  virtual const MainFrameSettings& Settings() const = 0;
  // The window title: the application name, or "company application".
  virtual wxString TitleText() const = 0;

  // Status bar and its layout (kStatusLayout*).
  virtual CMFCStatusBarMoreClick* StatusBar() const = 0;
  virtual int StatusLayout() const = 0;
  // The zoom box of the toolbar shows numerator/denominator as a percentage.
  virtual void ShowZoomPercent(uint32_t numerator, uint32_t denominator) = 0;
  // Full screen hides the bars; see the live view.
  virtual void ShowBarsForFullScreen(bool fullScreen) = 0;

  // Document windows: a new one made by `make` (which constructs it with
  // this frame as parent) with the status layout of its kind; the active one.
  virtual MdiDocumentFrame* CreateDocumentFrame(const std::function<MdiDocumentFrame*(FrameHost*)>& make,
                                                int resourceId) = 0;
  virtual MdiDocumentFrame* ActiveDocument() const = 0;
  // Closes every document window but `keep` (may be null), with the one save
  // question for all the modified ones.
  virtual void CloseAllDocuments(wxWindow* keep) = 0;

  // The window of a docking pane, or null; showing one (activated; -1 the
  // menu bar and toolbar again), and whether it is shown.
  virtual wxWindow* FindPane(int paneId) const = 0;
  virtual bool ShowPane(intptr_t paneId) = 0;
  virtual bool IsPaneShown(int paneId) = 0;

  // The live window's camera, or a detach with (0, null, 0, 0, null), for
  // the camera pane and the histogram pane; its busy state for the side bar.
  virtual void AttachCamera(uintptr_t engineHandle, void* camera, int32_t kind, int32_t fbs,
                            const CameraModelRecord* model) = 0;
  virtual void SetCameraBusy(bool set, uint32_t bits) = 0;
  // A network camera's parameter report for the camera side bar.
  virtual void OnNetParaChanged(int32_t id, int32_t value) = 0;

  // The live or playback frame, when one exists (set and cleared by it).
  wxWindow* liveFrame = nullptr;

 protected:
  static std::map<int, PaneFactory>& PaneFactories();
  // The main frame sets itself once it is loaded and clears itself as it goes.
  static void SetInstance(FrameHost* host) { instance_ = host; }

 private:
  static FrameHost* instance_;
};
