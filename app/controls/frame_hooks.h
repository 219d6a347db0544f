#pragma once
// What the main frame offers the subsystems' windows beyond FrameHost: the
// messages and commands around the live windows, and the hooks through which
// the subsystems' libraries hand the frame what only they can do (make a
// live window, close and save image windows, show a colour composite, edit
// the dye list, export all measurements, bind their own commands). Each
// library registers its hooks at start-up, before the frame is made; the
// main frame (app/shell) reads them. UI thread only.
#include <wx/string.h>

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "app/controls/frame_host.h"
#include "platform/framix/framix.h"

class wxWindow;
class CScopeView;

// Messages handled by the main frame (and, where noted, passed on to the
// live window).
inline constexpr unsigned WM_MAGNIFICATION_CHANGED = 1138;  // WPARAM refill; passed on to the live window
inline constexpr unsigned WM_OPEN_DIB_WINDOW = 1141;        // LPARAM PackedDib, ownership passes
inline constexpr unsigned WM_REFRESH_COMMAND_STATES = 1145;
inline constexpr unsigned WM_OPEN_VIDEO = 1150;             // heap wide path / LPARAM 1 stream
inline constexpr unsigned WM_CAMERA_COMMAND = 1151;         // WPARAM command id, sent to the live window
inline constexpr unsigned WM_CAMERA_OVERLAY = 1152;         // WPARAM show, LPARAM 0 AE, 1 WB, 2 ROI
inline constexpr unsigned WM_CAMERA_RESOLUTION = 1153;      // WPARAM index, LPARAM 0 live, 1 still
inline constexpr unsigned WM_CAMERA_FLIP = 1154;
inline constexpr unsigned WM_OPEN_BROADCAST = 1158;         // heap wide address
inline constexpr unsigned WM_REQUEST_OPEN_VIDEO = 1428;     // heap wide path / LPARAM 1 stream, 0 file
inline constexpr unsigned WM_VIDEO_OPEN_FAILED = 1429;      // heap wide name / LPARAM HRESULT
inline constexpr unsigned WM_CLOSE_OTHER_FRAMES = 1924;
inline constexpr unsigned WM_VIDEO_OVERLAY = 1926;          // WPARAM 1 marker, 2 text
inline constexpr unsigned WM_SER_POSITION = 1930;           // WPARAM index, LPARAM count
inline constexpr unsigned WM_CAPTURED_FRAME = 2137;         // WPARAM CapturedFrameBlock, receiver frees

// Commands of the main frame around the live windows.
inline constexpr int ID_START_BROADCAST = 30201;
inline constexpr int ID_OPEN_BROADCAST = 30202;
inline constexpr int ID_CLOSE_ALL = 30212;
inline constexpr int ID_OPEN_URL = 30252;
inline constexpr int ID_OPEN_VIDEO = 31393;
inline constexpr int ID_MAGNIFICATION = 30881;
// Status panes the live windows write.
inline constexpr int kPaneVideo = 140;
inline constexpr int kPaneSerFrame = 159;

// Makes the live window of a view kind (1 camera or stream, 2 playback) as
// an MDI child of `main`; null when it could not be made. Registered by the
// view library.
using LiveFrameFactory = std::function<MdiDocumentFrame*(FrameHost* main, int32_t viewKind)>;
void RegisterLiveFrameFactory(LiveFrameFactory factory);

// The folder commands: Open Record Folder, Open Image Folder and the
// astronomy toolbar's go-to button, which opens the folder of the live
// window's running job or else drops down its menu of the two.
inline constexpr int ID_OPEN_IMAGE_FOLDER = 30501;
inline constexpr int ID_OPEN_RECORD_FOLDER = 30502;
inline constexpr int kLiveJobNone = 0;
inline constexpr int kLiveJobRecording = 1;
inline constexpr int kLiveJobTimeLapse = 2;
// What those commands ask of the live windows (registered by the view
// library with the factory): the record folder and the astronomy capture
// folder (made when missing) and what the live window runs (kLiveJob*).
// Without them the folder commands do nothing.
struct LiveFolderHooks {
  std::function<std::string()> recordFolder;
  std::function<std::string()> imageFolder;
  std::function<int(wxWindow* live)> liveJob;
};
void RegisterLiveFolderHooks(LiveFolderHooks hooks);

// A malloc'd copy of a wide text (null when memory runs out) and its free;
// the heap texts the live messages carry are made and freed with these.
char16_t* DupWideText(std::u16string_view text);
void FreeWideText(char16_t* text);

// The translation key of the warning after a failed start, by HRESULT.
const char* VideoOpenFailedKey(int32_t hresult);
// The warning shown for a live source that would not start: the key's text,
// then the source name; a text that names the file itself gets it in place.
wxString VideoOpenFailedText(const wxString& text, const wxString& name);
// Close All: what the image windows tell about themselves. Without them
// every window simply closes and asks its own save question.
struct CloseAllHooks {
  // An image window whose picture or layers changed.
  std::function<bool(wxWindow*)> isModified;
  // Several modified windows: the one save prompt's choice (1 Yes, 2 No,
  // 3 Cancel, 4 Yes to All, 5 No to All, 6 Batch Save done, 7 Batch Save
  // failed); also stored where the windows read it while they close.
  std::function<int32_t(const std::vector<wxWindow*>&)> promptSaveAll;
  // Back to "no answer" after every Close All.
  std::function<void()> resetChoice;
};
void SetCloseAllHooks(CloseAllHooks hooks);
// Results of the extended-depth-of-field job: an error (WPARAM negative
// code, LPARAM a heap wide text or 0, freed here) and a result image
// (WPARAM PackedDib, ownership passes; LPARAM origin flag).
inline constexpr unsigned WM_EDF_ERROR = 2024;
inline constexpr unsigned WM_EDF_RESULT = 2028;
// The colour-composite dialog's record: the view window that shows the
// composite (null at first) and the composite image (the dialog's).
// WM_COLORCOMPOSITE_NOTIFY carries it in WPARAM with LPARAM 0 show, 1
// release the window, 2 release every window.
inline constexpr unsigned WM_COLORCOMPOSITE_NOTIFY = 1146;
inline constexpr int ID_COLOR_COMPOSITE = 31409;
struct ColourCompositeRecord {
  wxWindow* window = nullptr;
  const void* composite = nullptr;  // PackedDib
};
// Carries out a notification on the image windows (registered by the view
// library); without it the message is ignored. Returns the message's answer.
using ColourCompositeHandler = std::function<intptr_t(ColourCompositeRecord* record, intptr_t action)>;
void RegisterColourCompositeHandler(ColourCompositeHandler handler);

// Options > Edit Dye List: the dye library registers what the command runs
// and when it is enabled; without them the command stays disabled.
inline constexpr int ID_EDIT_DYE_LIST = 31408;
struct DyeListHooks {
  std::function<void(wxWindow* parent)> run;
  std::function<bool()> enabled;
};
void RegisterDyeListHooks(DyeListHooks hooks);

// Export All: every measurement of the open images to one spreadsheet.
inline constexpr int ID_EXPORT_ALL = 31469;
// What Export All needs to know of one open image window.
struct ExportViewFacts {
  int32_t kind = 0;            // only kinds 0 (image) and 3 (SER) take part
  double layerCalibration = 0; // of the view's layers
  double unitFactor = 0;       // of the current unit
  double resolution = 0;       // pixels per metre, 0 unknown
  int32_t headerPixelsPerMetre = 0;
  int32_t shapes = 0;          // shapes in the view's layers
};
// The open windows' facts and the export itself (the measurement side
// registers them); without them Export All stays disabled.
struct ExportAllHooks {
  std::function<std::vector<ExportViewFacts>()> views;
  std::function<void()> run;
};
void RegisterExportAllHooks(ExportAllHooks hooks);

// Commands and messages of the subsystems (the multi-image commands, ...): each binder runs when the frame binds its own, and binds
// its handlers to the frame. Registered before the frame is made.
void RegisterFrameCommandBinder(std::function<void(FrameHost&)> binder);
// Process > Mosaic: the mosaic sheet's library registers what the command
// runs; it is enabled while an image window is open, and stays disabled
// without the hook.
inline constexpr int ID_PROCESS_MOSAIC = 30920;
struct MosaicHooks {
  std::function<void(FrameHost* main)> run;
};
void RegisterMosaicHooks(MosaicHooks hooks);


// The road by which a path or a picture becomes an image window: the image
// windows live in the view's library, which registers it at start-up; the
// application object and the frame's messages take it.
struct ImageWindowRoad {
  // A new window under the main frame told to open `path`; 1 when made.
  std::function<int(FrameHost* main, const std::string& path)> openFile;
  // The file an open view shows, and bringing its window forward.
  std::function<std::string(const CScopeView* view)> pathOf;
  std::function<void(CScopeView* view)> activate;
  // A copy of a packed DIB in a new untitled window; the view or null.
  std::function<void*(const void* image)> openDib;
  // The packed DIB itself (ownership passes; freed when no window can be
  // made) in a new untitled window with the origin flag and the resolution
  // in pixels per metre; the view or null.
  std::function<void*(void* image, int32_t originFlag, double resolution)> openDibOwned;
  // Whether the view may close (its save question); false keeps it.
  std::function<bool(CScopeView* view)> askSaveModified;
  // The Open dialog with its preview over `filter` (wx wildcard), the entry
  // `filterIndex` chosen first: the chosen paths in the dialog's order,
  // none on Cancel.
  std::function<std::vector<std::string>(wxWindow* parent, const wxString& filter, int filterIndex)> runOpenDialog;
};
void SetImageWindowRoad(ImageWindowRoad road);
const ImageWindowRoad& TheImageWindowRoad();

// The measurement windows' library hands its dialogs over here: the option
// sheet at a page (0 general, 1 length units, 2 angle unit) and the
// magnification dialog. Commands whose dialog is not handed over stay
// disabled.
struct MeasureCommandHooks {
  std::function<void(int page)> showOptions;
  std::function<void(wxWindow* parent)> magnification;
};
void SetMeasureCommandHooks(MeasureCommandHooks hooks);
const MeasureCommandHooks& GetMeasureCommandHooks();

// The live window's source as the developer settings reach it: its capture
// handle and source kind (1 SDK camera). Registered by the live windows.
struct LiveSourceAccess {
  std::function<FramixHandle(wxWindow* live)> handle;
  std::function<int(wxWindow* live)> sourceKind;
};
void RegisterLiveSourceAccess(LiveSourceAccess access);
// The live window's capture handle, or 0 (no live window or no access).
FramixHandle LiveCaptureHandle(wxWindow* live);

// What the main frame reads of the hooks above (empty until registered).
const LiveFrameFactory& TheLiveFrameFactory();
const LiveFolderHooks& TheLiveFolderHooks();
const CloseAllHooks& TheCloseAllHooks();
const ColourCompositeHandler& TheColourCompositeHandler();
const DyeListHooks& TheDyeListHooks();
const ExportAllHooks& TheExportAllHooks();
const std::vector<std::function<void(FrameHost&)>>& TheFrameCommandBinders();
const MosaicHooks& TheMosaicHooks();
const LiveSourceAccess& TheLiveSourceAccess();
