// The view's tools over its picture: Calibrate with its line, Gray
// Calibration, the astronomy reticles with their saved centre, and the
// calibrated scale the live rulers, grid and scale bar share.
#include "app/view/ui/live_tools_view.h"

#include <wx/dc.h>
#include <wx/settings.h>

#include <map>
#include <memory>

#include "app/process/ui/screen_metrics.h"
#include "app/resources/menus/frame_menus.h"
#include "app/controls/frame_bars.h"
#include "app/controls/frame_host.h"
#include "app/services/app_services.h"
#include "app/view/ui/grid_overlay.h"
#include "app/view/ui/live_frame.h"
#include "app/view/ui/scope_frame.h"
#include "app/view/ui/scope_view.h"
#include "app/view/ui/view_mouse_host.h"
#include "app/view/engine/view_mouse.h"
#include "app/layers/engine/layer_settings.h"
#include "platform/lirrak/lirrak.h"
#include "platform/ui/message_box.h"

namespace {

// Runs the commands that calibrate, grey-calibrate and place reticles on a view, and draws the
// calibration line and the reticles over its picture. BindViewLiveTools ties each menu command to
// a Run function and an enabling test, and the Run functions repeat that test because they can
// also be called directly. The dialogs come from opener functions that must be installed first;
// while one is empty, its command stays disabled. The line, reticle centre and dialog pointers
// live in the view. ReleaseViewLiveTools has to run before a view goes, since a grey dialog may
// still call back afterwards.
CalibrationDialogOpener& CalibrationOpener() {
  static CalibrationDialogOpener opener;
  return opener;
}

GreyDialogOpener& GreyOpener() {
  static GreyDialogOpener opener;
  return opener;
}

// Whether a view still exists, for a grey dialog that may outlive it (its
// window goes by delayed deletion).
std::map<const CScopeView*, std::shared_ptr<bool>>& AliveFlags() {
  static std::map<const CScopeView*, std::shared_ptr<bool>> flags;
  return flags;
}

// One flag per view, made on first request and shared by later ones. ReleaseViewLiveTools sets it
// to false and removes the entry, so a new view at the same address gets a fresh flag instead of
// the dead one.
std::shared_ptr<bool> AliveFlag(const CScopeView& view) {
  auto& flags = AliveFlags();
  auto it = flags.find(&view);
  if (it != flags.end()) return it->second;
  auto flag = std::make_shared<bool>(true);
  flags.emplace(&view, flag);
  return flag;
}

bool IsLive(const CScopeView& view) { return view.kind == kViewLive || view.kind == kViewPlayback; }

LiveSession* SessionOf(const CScopeView& view) { return view.frame ? view.frame->live.get() : nullptr; }

FramixHandle CaptureHandleOf(const CScopeView& view) {
  const LiveSession* live = SessionOf(view);
  return live ? live->captureHandle : 0;
}

wxString Caption() {
  if (FrameHost* main = FrameHost::Instance()) return main->TitleText();
  return wxString();
}

wxString Format(const char* key) { return wxString::FromUTF8(lirrak_format(key)); }

COLORREF ReticleColour() {
  if (const AppServices* app = TheAppServices()) return app->Settings().clrReticule;
  // A COLORREF keeps red in its lowest byte, so this fallback is pure red.
  return 0x000000FF;
}

wxColour FromRef(COLORREF c) { return wxColour(GetRValue(c), GetGValue(c), GetBValue(c)); }

// The view forgets the dialog before destroying it, so nothing that runs during Destroy finds a
// pointer to a window on its way out. Does no harm when none is open.
void CloseGreyDialog(CScopeView& view) {
  wxWindow* dialog = view.greyDialog;
  view.greyDialog = nullptr;
  view.greyHandle = -1;
  if (dialog) dialog->Destroy();
}

void CloseCalibrationDialog(CScopeView& view) {
  // A busy dialog is left open, so callers cannot count on calibDialog being null afterwards.
  if (view.calibDialogBusy || !view.calibDialog) return;
  wxWindow* dialog = view.calibDialog;
  view.calibDialog = nullptr;
  view.calibHandle = -1;
  dialog->Destroy();
}

// The live frame's size the tools work in: the region while one is active.
SIZE LiveFrameSize() {
  const LiveGeometry& g = TheLiveGeometry();
  return SIZE{g.Width(), g.Height()};
}

void DrawSegments(wxDC& dc, const std::vector<Segment>& lines) {
  for (const Segment& s : lines) dc.DrawLine(s.x0, s.y0, s.x1, s.y1);
}

// Shared by the three reticle overlays, which differ only in kind. The zoom parts are raised to at
// least 1 so that an unset zoom cannot put a zero into the scaling. The size of 3 pixels at 96 dpi
// grows with the screen: 6 at 192 dpi.
void DrawReticleKind(CScopeView& view, wxDC& dc, const RECT& r, int32_t kind) {
  ScreenDpi();
  const ReticleDrawing drawing =
      ComputeReticle(kind, view.reticleCenter, r, std::max(1, view.zoomNum), std::max(1, view.zoomDen),
                     MulDiv(3, ScreenDpiX, 96), MulDiv(3, ScreenDpiY, 96));
  if (drawing.lines.empty() && drawing.circles.empty()) return;
  const wxPen oldPen = dc.GetPen();
  const wxBrush oldBrush = dc.GetBrush();
  dc.SetPen(wxPen(FromRef(ReticleColour()), 1));
  // Circles are filled with the current brush, so without a transparent one they would cover the
  // picture.
  dc.SetBrush(*wxTRANSPARENT_BRUSH);
  DrawSegments(dc, drawing.lines);
  for (const Circle& c : drawing.circles) dc.DrawCircle(c.cx, c.cy, c.radius);
  dc.SetPen(oldPen);
  dc.SetBrush(oldBrush);
}

}  // namespace

// Takes a snapshot: later changes to the geometry, unit or zoom do not reach a copy already taken,
// so callers fetch a new one when they need current values. The zoom comes from the live geometry,
// not from a particular view.
LiveScaleInput CurrentLiveScaleInput() {
  const LiveGeometry& g = TheLiveGeometry();
  LiveScaleInput in;
  in.astronomy = CScopeView::IsAstronomyEdition();
  in.unit = CurrentRulerUnit();
  for (int i = 0; i < 2; ++i) {
    in.maxSize[i] = g.maxSize[i];
    in.videoSize[i] = g.videoSize[i];
    in.maxStillSize[i] = g.maxStillSize[i];
    in.stillSize[i] = g.stillSize[i];
  }
  in.zoomNum = g.zoomNum;
  in.zoomDen = g.zoomDen;
  in.pixelsPerMetre = g.pixelsPerMetre;
  ScreenDpi();
  in.dpiY = ScreenDpiY;
  return in;
}

void SetCalibrationDialogOpener(CalibrationDialogOpener opener) { CalibrationOpener() = std::move(opener); }
void SetGreyDialogOpener(GreyDialogOpener opener) { GreyOpener() = std::move(opener); }

// ------------------------------------------------------------------ Calibrate

bool CanCalibrate(const CScopeView& view) {
  // An open dialog disables the command, so a view never gets a second one this way.
  return bool(CalibrationOpener()) && view.HasContent() && !view.calibDialog;
}

void RunCalibrateCommand(CScopeView& view) {
  if (!CanCalibrate(view)) return;
  if (IsLive(view)) {
    // The line measures sensor pixels only at full resolution.
    const LiveGeometry& g = TheLiveGeometry();
    // A camera with a maximum of 4000 x 3000 that runs at 2000 x 1500 is refused with a message
    // naming both sizes. An unknown maximum, 0 or less, is refused as well.
    if (g.maxSize[0] <= 0 || g.maxSize[1] <= 0 || g.videoSize[0] != g.maxSize[0] ||
        g.videoSize[1] != g.maxSize[1]) {
      ShowMessageBox(&view,
                     wxString::Format(Format("ids_corvalux_video_calibratemax1"), g.videoSize[0], g.videoSize[1],
                                      g.maxSize[0], g.maxSize[1]),
                     Caption(), MB_OK | MB_ICONINFORMATION);
      return;
    }
    // Below 100 % the user has to confirm, with No as the default button. A zoom of 1/3 gives 33.
    // The value is a whole number here and a double in the still image branch, as each text's
    // format expects.
    const int32_t percent = MulDiv(view.zoomNum, 100, std::max(1, view.zoomDen));
    if (percent < 100 &&
        ShowMessageBox(&view, wxString::Format(Format("ids_corvalux_video_zoomint"), percent), Caption(),
                       MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2) != IDYES)
      return;
  } else if (view.zoomNum < view.zoomDen) {
    const double percent = 100.0 * view.zoomNum / std::max(1, view.zoomDen);
    if (ShowMessageBox(&view, wxString::Format(Format("ids_corvalux_video_zoomfloat"), percent), Caption(),
                       MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2) != IDYES)
      return;
  }
  // The line has to be placed before the opener runs, because the dialog receives it.
  view.PlaceCalibrationLine();
  view.calibHandle = -1;
  view.CloseToolWindows();
  // Gray Calibration and Calibrate exclude each other; RunGreyCalibrationCommand closes the
  // calibration dialog in turn.
  CloseGreyDialog(view);
  wxWindow* dialog = CalibrationOpener()(view, view.calibLine);
  // When no dialog opens, calibDialog stays null. The line just placed is then not drawn, and the
  // command can be tried again.
  if (!dialog) return;
  view.calibDialog = dialog;
  dialog->CentreOnParent();
  view.Refresh();
}

// Records the picture's size in calibImageSize and lays calibLine out for the part now in view,
// from the client size, image rectangle, scroll position and zoom. A live or playback picture
// takes its size from the live geometry, any other from its own image.
void CScopeView::PlaceCalibrationLine() {
  if (kind == kViewLive || kind == kViewPlayback) {
    const SIZE size = LiveFrameSize();
    calibImageSize[0] = size.cx;
    calibImageSize[1] = size.cy;
  } else {
    const SIZE size = ImageSize();
    calibImageSize[0] = size.cx;
    calibImageSize[1] = size.cy;
  }
  int cw = 0, ch = 0;
  GetClientSize(&cw, &ch);
  RECT image;
  GetImageRect(&image);
  ::PlaceCalibrationLine(SIZE{cw, ch}, image, ScrollPosition(), zoomNum, zoomDen, calibLine);
}

// Gives the centres of the line's end squares, or false when no dialog is open or its style asks
// for end bars, which DrawCalibrationLine draws. On false, centres is left unwritten. A dialog
// that is no ICalibrationLineSink counts as style 0 and gets squares.
bool CScopeView::CalibrationEndSquares(POINT centres[2]) const {
  const auto* sink = dynamic_cast<const ICalibrationLineSink*>(calibDialog);
  if (!calibDialog || (sink && sink->LineEndStyle() != 0)) return false;
  RECT d;
  GetImageRect(&d);
  CalibrationLineEnds(calibLine, d, zoomNum, zoomDen, centres);
  return true;
}

void CScopeView::DrawCalibrationLine(wxDC& dc, const RECT& d) {
  if (!calibDialog) return;
  POINT ends[2];
  CalibrationLineEnds(calibLine, d, zoomNum, zoomDen, ends);
  const wxPen oldPen = dc.GetPen();
  const wxColour red(255, 0, 0);
  dc.SetPen(wxPen(red, 1));
  dc.DrawLine(ends[0].x, ends[0].y, ends[1].x, ends[1].y);
  const auto* sink = dynamic_cast<const ICalibrationLineSink*>(calibDialog);
  // A nonzero style replaces the end squares by dotted bars, so the two are never shown together.
  if (sink && sink->LineEndStyle() != 0) {
    dc.SetPen(wxPen(red, 1, wxPENSTYLE_DOT));
    DrawSegments(dc, CalibrationEndBars(ends, d));
  }
  // The small end squares are inverted into the finished picture (see
  // CalibrationEndSquares): this desktop has no XOR drawing.
  const std::string label = sink ? sink->LineLabel() : std::string();
  if (!label.empty()) {
    ScreenDpi();
    const RECT box = CalibrationLabelBox(ends, ScreenDpiX, ScreenDpiY);
    wxFont font = wxSystemSettings::GetFont(wxSYS_DEFAULT_GUI_FONT);
    const wxFont oldFont = dc.GetFont();
    dc.SetFont(font);
    dc.SetTextForeground(red);
    dc.SetBackgroundMode(wxBRUSHSTYLE_TRANSPARENT);
    const wxString text = wxString::FromUTF8(label);
    // Measured after the font is selected, since the extent depends on it. The text is centred in
    // the box and stands on its bottom edge: in a box from 100 to 200 a text 40 wide starts at
    // 130.
    const wxSize extent = dc.GetTextExtent(text);
    dc.DrawText(text, (box.left + box.right - extent.x) / 2, box.bottom - extent.y);
    dc.SetFont(oldFont);
  }
  dc.SetPen(oldPen);
}

// ------------------------------------------------------------------ Gray Calibration

bool CanToggleGreyCalibration(const CScopeView& view) {
  if (!GreyOpener() || !IsLive(view)) return false;
  // An open dialog keeps the command enabled even after the source has stopped, because the same
  // command closes it. Opening one needs a capture that is previewing or capturing.
  if (view.greyDialog) return true;
  const FramixHandle h = CaptureHandleOf(view);
  return h && (framix_fPreviewing(h) || framix_fCapturing(h));
}

// Works as a switch: the first call opens the dialog, the next closes it.
void RunGreyCalibrationCommand(CScopeView& view) {
  if (!CanToggleGreyCalibration(view)) return;
  if (view.greyDialog) {
    CloseGreyDialog(view);
    view.Refresh();
    return;
  }
  view.CloseToolWindows();
  CloseCalibrationDialog(view);
  // greyRect holds left, top, right and bottom as floats; the casts drop the fraction, so 213.7
  // becomes 213.
  const RECT rect{static_cast<LONG>(view.greyRect[0]), static_cast<LONG>(view.greyRect[1]),
                  static_cast<LONG>(view.greyRect[2]), static_cast<LONG>(view.greyRect[3])};
  // The callback holds its own share of the flag, which therefore outlives the map entry. The raw
  // view pointer may dangle by then, so the flag must be tested before target is touched.
  const std::shared_ptr<bool> alive = AliveFlag(view);
  CScopeView* target = &view;
  wxWindow* dialog = GreyOpener()(view, rect, CaptureHandleOf(view), [alive, target] {
    if (!*alive) return;
    // Only the pointer is cleared here: the dialog is already going and must not be destroyed
    // again.
    target->greyDialog = nullptr;
    target->greyHandle = -1;
    target->Refresh();
  });
  view.greyDialog = dialog;
  view.Refresh();
}

// ------------------------------------------------------------------ reticles

bool CanUseReticles(const CScopeView& view) {
  // Playback is left out, although the calibration tools treat it as live.
  return CScopeView::IsAstronomyEdition() && view.kind == kViewLive;
}

namespace {

// The picture pixel under the middle of the window, with scroll and zoom taken out. Reticle
// centres are kept in these coordinates, so they stay on the same detail when the view scrolls or
// zooms.
POINT MiddleOfPicture(CScopeView& view) {
  int cw = 0, ch = 0;
  view.GetClientSize(&cw, &ch);
  RECT image;
  view.GetImageRect(&image);
  return PicturePixelUnderClientMiddle(RECT{0, 0, cw, ch}, view.ScrollPosition(), image, view.zoomNum,
                                       view.zoomDen);
}

}  // namespace

void RunReticleCommand(CScopeView& view, int command) {
  int32_t kind = 0, mode = 0;
  // An id that is no reticle command ends here, before any view state changes.
  if (!CanUseReticles(view) || !ReticleOfCommand(command, &kind, &mode)) return;
  const SIZE frame = LiveFrameSize();
  // The mouse mode, reticle kind and centre are handed over for the call to update in place; the
  // return value only tells what became of the reticle.
  const ReticleChoice choice = ApplyReticleCommand(kind, mode, &view.mouseMode, &view.reticleKind,
                                                   view.reticleCenter, frame.cx, frame.cy, MiddleOfPicture(view));
  // Mouse() may be null, so the tracking mode is also set directly in the next line. Either way a
  // removed reticle leaves the view in kMouseTrack.
  if (choice == ReticleChoice::kRemoved && view.Mouse()) view.Mouse()->Track();
  if (choice == ReticleChoice::kRemoved) view.mouseMode = kMouseTrack;
  view.Refresh();
}

// Moves the centre to the middle of what is visible, which is not the middle of the frame when the
// view is scrolled. The reticle's kind and the mouse mode stay as they are.
void CentreReticle(CScopeView& view) {
  if (!CanUseReticles(view)) return;
  const POINT middle = MiddleOfPicture(view);
  view.reticleCenter[0] = middle.x;
  view.reticleCenter[1] = middle.y;
  view.Refresh();
}

void CScopeView::DrawReticleCrosshairs(wxDC& dc, const RECT& r) { DrawReticleKind(*this, dc, r, kReticleCrosshairs); }
void CScopeView::DrawReticleCircle(wxDC& dc, const RECT& r) { DrawReticleKind(*this, dc, r, kReticleCircle); }
void CScopeView::DrawReticleCircleHole(wxDC& dc, const RECT& r) { DrawReticleKind(*this, dc, r, kReticleCircleHole); }

// A missing entry reads as -1 and makes the result false, while 0 is a valid coordinate. With a
// profile set, out is written even when the result is false, so callers must go by the return
// value.
bool ReadSavedReticleCentre(int32_t out[2]) {
  const AppServices* app = TheAppServices();
  if (!app || !app->Profile().IsSet()) return false;
  out[0] = app->Profile().GetInt("Settings", "ptxDrawCrossCircle", -1);
  out[1] = app->Profile().GetInt("Settings", "ptyDrawCrossCircle", -1);
  return out[0] >= 0 && out[1] >= 0;
}

void SaveReticleCentre(const CScopeView& view) {
  // A negative coordinate means there is no centre; leaving here keeps the one saved earlier from
  // being overwritten.
  if (!CScopeView::IsAstronomyEdition() || view.kind != kViewLive || view.reticleCenter[0] < 0 ||
      view.reticleCenter[1] < 0)
    return;
  const AppServices* app = TheAppServices();
  if (!app || !app->Profile().IsSet()) return;
  app->Profile().WriteInt("Settings", "ptxDrawCrossCircle", view.reticleCenter[0]);
  app->Profile().WriteInt("Settings", "ptyDrawCrossCircle", view.reticleCenter[1]);
}

// ------------------------------------------------------------------ binding

void ReleaseViewLiveTools(CScopeView& view) {
  // The centre is saved while the view still holds it. The flag must turn false before the grey
  // dialog is closed at the end, so that its callback, whenever it runs, leaves the view alone.
  SaveReticleCentre(view);
  auto& flags = AliveFlags();
  if (auto it = flags.find(&view); it != flags.end()) {
    *it->second = false;
    flags.erase(it);
  }
  CloseGreyDialog(view);
}

void BindViewLiveTools(CScopeView& view) {
  // The handlers copy run and update, because these parameters are gone when bind returns. They
  // are bound on the view itself, so the raw view pointer they carry is used only while the view
  // handles events.
  const auto bind = [&view](int command, std::function<void()> run, std::function<void(wxUpdateUIEvent&)> update) {
    view.Bind(wxEVT_MENU, [run](wxCommandEvent&) { run(); }, CommandToWxId(command));
    view.Bind(wxEVT_UPDATE_UI, [update](wxUpdateUIEvent& e) { update(e); }, CommandToWxId(command));
  };
  CScopeView* v = &view;
  bind(kCmdCalibrate, [v] { RunCalibrateCommand(*v); }, [v](wxUpdateUIEvent& e) { e.Enable(CanCalibrate(*v)); });
  bind(kCmdGreyCalibration, [v] { RunGreyCalibrationCommand(*v); },
       [v](wxUpdateUIEvent& e) { e.Enable(CanToggleGreyCalibration(*v)); });
  // One loop serves the three reticle commands. Each handler captures its own mode by value, and
  // an item is checked while the view's mouse mode equals that mode.
  for (int command : {kCmdCrosshairs, kCmdCircle, kCmdCircleHole}) {
    int32_t kind = 0, mode = 0;
    ReticleOfCommand(command, &kind, &mode);
    bind(command, [v, command] { RunReticleCommand(*v, command); }, [v, mode](wxUpdateUIEvent& e) {
      e.Enable(CanUseReticles(*v));
      CheckWhereCheckable(e, v->mouseMode == mode);
    });
  }
  bind(kCmdReticleCentre, [v] { CentreReticle(*v); }, [v](wxUpdateUIEvent& e) { e.Enable(CanUseReticles(*v)); });
}
