#include "app/view/ui/scope_frame.h"

#include <wx/aui/auibook.h>

#include "app/process/ui/screen_metrics.h"
#include "app/controls/frame_hooks.h"
#include "app/services/app_services.h"
#include "app/resources/menus/frame_menus.h"
#include "app/view/ui/grid_overlay.h"
#include "app/view/ui/live_frame.h"
#include "app/view/ui/view_count_state.h"
#include "platform/lirrak/lirrak.h"
#include "platform/ui/message_box.h"
#include "platform/ui/window_message.h"

// Scaled to the screen's resolution once at start-up.
int SeekSliderHeight = 22;

namespace {

CScopeFrame::SaveQuestion& SaveQuestionHook() {
  static CScopeFrame::SaveQuestion question;
  return question;
}

bool IsLiveKind(int32_t kind) { return kind == kViewLive || kind == kViewPlayback; }

}  // namespace

CScopeFrame::CScopeFrame() : CScopeFrame(kViewImage) {}

CScopeFrame::CScopeFrame(int32_t kind_)
    : kind(kind_),
      view(this, kind_),
      topRuler(0, kind_, this, &view),
      leftRuler(1, kind_, this, &view) {
  // One live source at a time: a new live window starts from no geometry.
  if (IsLiveKind(kind_)) TheLiveGeometry().Reset();
}

CScopeFrame::~CScopeFrame() {
  // The session ends while the view it draws into still exists.
  live.reset();
  FrameHost* main = FrameHost::Instance();
  if (main && IsLiveKind(kind) && main->liveFrame == this) main->liveFrame = nullptr;
  if (main) PostWindowMessage(main, WM_STATUS_LAYOUT_DEFAULT, 0, 0);
  // The children are members: they go (slider, left ruler, top ruler, view)
  // before the base window, which then finds none left to delete.
}

void CScopeFrame::SetSaveQuestion(SaveQuestion question) { SaveQuestionHook() = std::move(question); }

bool CScopeFrame::Create(wxAuiMDIParentFrame* parent, const wxString& title) {
  // No system menu and no document name added to the title: the view sets
  // the whole caption.
  if (!MdiDocumentFrame::Create(parent, wxID_ANY, title, wxDefaultPosition, wxDefaultSize,
                                wxDEFAULT_FRAME_STYLE & ~wxSYSTEM_MENU))
    return false;
  if (!CreateChildren()) return false;
  BindFrameEvents();
  if (IsLiveKind(kind)) {
    live = std::make_unique<LiveSession>(*this);
    live->Bind();
  }
  RecalcLayout();
  return true;
}

bool CScopeFrame::CreateChildren() {
  // The toolkit takes window ids below 32767 only: the view maps its id into
  // that range itself; the rulers and the slider get ids of the toolkit's
  // own. Each carries its numbered id as its window name.
  if (!view.Create(this, kScopeViewChildId, this)) return false;
  view.SetName(wxString::Format("%d", kScopeViewChildId));
  document = std::make_unique<ScopeViewDocument>(*this);
  if (!topRuler.Create(this, wxID_ANY)) return false;
  topRuler.SetName(wxString::Format("%d", kTopRulerChildId));
  if (!leftRuler.Create(this, wxID_ANY)) return false;
  leftRuler.SetName(wxString::Format("%d", kLeftRulerChildId));
  if (kind == kViewPlayback || kind == kViewSer) {
    if (!seekSlider.Create(this, wxID_ANY, 0, 0, 100)) return false;
    seekSlider.SetName(wxString::Format("%d", kSeekSliderChildId));
    seekSlider.Hide();
    seekSlider.SetPageSize(10);
  }
  layoutReady = 1;
  return true;
}

MdiDocumentFrame::Kind CScopeFrame::FrameKind() const { return IsLiveKind(kind) ? Kind::Video : Kind::Image; }

void CScopeFrame::ZoomTo(int percentOrFit) {
  if (percentOrFit < 0)
    view.ZoomToFit(percentOrFit);
  else
    view.ZoomTo(percentOrFit);
}

void CScopeFrame::SetRulerCalibration(double pixelsPerMetre) {
  topRuler.SetCalibration(pixelsPerMetre);
  leftRuler.SetCalibration(pixelsPerMetre);
  UpdateUnitPane();
}

bool CScopeFrame::HasCaptureSession() const { return live && live->captureHandle != 0; }

bool CScopeFrame::PictureRuns() const {
  return HasCaptureSession() && (framix_fPreviewing(live->captureHandle) || live->IsRecording());
}

SIZE CScopeFrame::LiveFrameSize() const {
  if (!live) return {0, 0};
  const LiveGeometry& g = TheLiveGeometry();
  return {g.Width(), g.Height()};
}

bool CScopeFrame::DrawLiveFrame(wxDC& dc, const RECT& dest) { return live && live->DrawLiveFrame(dc, dest); }

void CScopeFrame::ShowSeekSlider(int32_t frameCount) {
  if (!seekSlider.GetHandle()) return;
  seekSlider.SetRange(1, std::max(1, frameCount));
  seekSlider.Show();
  RecalcLayout();
}

void CScopeFrame::StepSerFrame(int32_t step, bool moveSlider) {
  if (!document) return;
  document->StepSerFrame(step);
  // Whether or not a frame was read, the slider and the status pane follow
  // the file's current index.
  const int32_t index = document->SerIndex();
  if (moveSlider && seekSlider.GetHandle()) seekSlider.SetValue(index + 1);
  if (FrameHost* main = FrameHost::Instance())
    PostWindowMessage(main, WM_SER_POSITION, static_cast<uintptr_t>(index), document->SerFrameCount());
}

void CScopeFrame::RecalcLayout() {
  if (!layoutReady) return;
  int w = 0, h = 0;
  GetClientSize(&w, &h);
  const int r = RulerSize;
  int s = 0;
  // A playback or SER window keeps the slider's strip even while the slider
  // is hidden, so the picture does not jump when it shows.
  // The strip is never lower than the toolkit's slider can be drawn in.
  if (seekSlider.GetHandle()) {
    const int strip = std::max(SeekSliderHeight, seekSlider.GetBestSize().y);
    if (strip < h) s = strip;
  }
  topRuler.SetSize(0, 0, w, r);
  leftRuler.SetSize(0, r, r, std::max(0, h - r));
  if (s) seekSlider.SetSize(r, h - s, std::max(0, w - r), s);
  view.SetSize(r, r, std::max(0, w - r), std::max(0, h - r - s));
}

void CScopeFrame::BindFrameEvents() {
  Bind(wxEVT_SIZE, &CScopeFrame::OnSize, this);
  Bind(wxEVT_CLOSE_WINDOW, &CScopeFrame::OnClose, this);
  Bind(wxEVT_ACTIVATE, &CScopeFrame::OnActivate, this);
  for (int id : {ID_FRAME_CLOSE, ID_REMOVE_ALL_GRIDS, ID_AUTO_GRIDS, ID_NO_GRIDS, ID_MANUAL_GRIDS, ID_WINDOW_CLOSE,
                 ID_CLOSE_ALL_BUT_THIS})
    Bind(wxEVT_MENU, &CScopeFrame::OnCommand, this, CommandToWxId(id));
  for (int id : {ID_REMOVE_ALL_GRIDS, ID_AUTO_GRIDS, ID_NO_GRIDS, ID_MANUAL_GRIDS})
    Bind(wxEVT_UPDATE_UI, &CScopeFrame::OnUpdateUi, this, id);
  if (kind == kViewImage || kind == kViewSer) {
    // The status bar asks the active window for its panes' texts after each
    // layout change and on idle; without these the panes kept the layout's
    // captions.
    for (int pane : {kPaneName, kPaneZoom, kPaneSize, kPaneSelection, kPaneResolution})
      Bind(wxEVT_UPDATE_UI, [this, pane](wxUpdateUIEvent& e) {
        if (CScopeView::CurrentView() == &view) e.SetText(view.StatusPaneText(pane));
      }, pane);
    Bind(wxEVT_UPDATE_UI, [this](wxUpdateUIEvent& e) { e.SetText(UnitPaneText()); }, kPaneRulerUnit);
  }
  if (kind == kViewSer) {
    // Slider position p shows frame p - 1 (position 0 the first frame too).
    seekSlider.Bind(wxEVT_SLIDER, [this](wxCommandEvent&) { StepSerFrame(-seekSlider.GetValue(), false); });
    Bind(wxEVT_MENU, [this](wxCommandEvent&) { StepSerFrame(1, true); }, ID_SER_NEXT);
    Bind(wxEVT_MENU, [this](wxCommandEvent&) { StepSerFrame(kSerPreviousFrame, true); }, ID_SER_PREVIOUS);
    Bind(wxEVT_UPDATE_UI, [this](wxUpdateUIEvent& e) {
      e.Enable(document && document->SerIndex() + 1 < document->SerFrameCount());
    }, ID_SER_NEXT);
    Bind(wxEVT_UPDATE_UI, [this](wxUpdateUIEvent& e) {
      e.Enable(document && document->SerFrameCount() > 0 && document->SerIndex() > 0);
    }, ID_SER_PREVIOUS);
  }

  auto relay = [this](unsigned message) {
    BindWindowMessage(this, message, [this, message](uintptr_t wp, intptr_t lp) {
      if (!layoutReady) return intptr_t(0);
      SendWindowMessage(&topRuler, message, wp, lp);
      SendWindowMessage(&leftRuler, message, wp, lp);
      return intptr_t(0);
    });
  };
  relay(WM_IMAGE_ORIGIN);
  relay(WM_CURSOR_POSITION);
  BindWindowMessage(this, WM_VIEW_ZOOM, [this](uintptr_t wp, intptr_t lp) {
    const auto num = static_cast<int32_t>(wp), den = static_cast<int32_t>(lp);
    topRuler.SetZoom(num, den);
    leftRuler.SetZoom(num, den);
    if (FrameHost* main = FrameHost::Instance())
      if (num > 0 && den > 0) main->ShowZoomPercent(static_cast<uint32_t>(num), static_cast<uint32_t>(den));
    UpdateUnitPane();
    // The stamped scale's ticks follow the live zoom.
    if (live) live->PushScale();
    return intptr_t(0);
  });
  BindWindowMessage(this, WM_RULER_SETTINGS_CHANGED, [this](uintptr_t, intptr_t) {
    RepaintRulersAndView();
    return intptr_t(0);
  });
  BindWindowMessage(this, WM_UNITS_CHANGED, [this](uintptr_t code, intptr_t) {
    RepaintRulersAndView();
    UpdateUnitPane();
    if (live) live->PushScale();
    // A new current unit relabels a count result's areas and perimeters.
    if (code == 18) CountUnitsChanged(view);
    return intptr_t(0);
  });
  BindWindowMessage(this, WM_CLOSE_FRAME, [this](uintptr_t, intptr_t) {
    closeWithoutQuestions_ = true;
    Close(true);
    return intptr_t(0);
  });
}

void CScopeFrame::RepaintRulersAndView() {
  topRuler.Refresh();
  leftRuler.Refresh();
  view.Refresh();
}

void CScopeFrame::OnSize(wxSizeEvent& event) {
  RecalcLayout();
  event.Skip();
}

bool CScopeFrame::TryBefore(wxEvent& event) {
  // The view gets every command first; the frame's own handlers only see
  // what it leaves.
  const wxEventType type = event.GetEventType();
  if (!routingToView_ && layoutReady && (type == wxEVT_MENU || type == wxEVT_UPDATE_UI) &&
      event.GetEventObject() != &view) {
    routingToView_ = true;
    const int level = event.StopPropagation();
    const bool handled = view.GetEventHandler()->ProcessEvent(event);
    event.ResumePropagation(level);
    routingToView_ = false;
    if (handled) return true;
  }
  return MdiDocumentFrame::TryBefore(event);
}

void CScopeFrame::OnClose(wxCloseEvent& event) {
  if (closeWithoutQuestions_) {
    event.Skip();
    return;
  }
  if (view.fileLocked && event.CanVeto()) {
    ShowMessageBox(this, wxString::FromUTF8(lirrak_string("ids_corvalux_filelock")),
                   FrameHost::Instance() ? FrameHost::Instance()->TitleText() : wxString("Corvalux"),
                   MB_ICONERROR);
    event.Veto();
    return;
  }
  if (SaveQuestionHook() && !SaveQuestionHook()(view) && event.CanVeto()) {
    event.Veto();
    return;
  }
  event.Skip();
}

void CScopeFrame::OnActivate(wxActivateEvent& event) {
  event.Skip();
  // The window that became the active one is the view the menus, the panes
  // and the layer commands act on, whether or not it ever gets the keyboard
  // focus (a window brought forward from outside or from the Window menu may
  // not).
  if (event.GetActive() && CScopeView::CurrentView() != &view) view.ActivateView();
  if (FrameHost* main = FrameHost::Instance()) {
    const unsigned layout = IsLiveKind(kind) ? WM_STATUS_LAYOUT_VIDEO : WM_STATUS_LAYOUT_IMAGE;
    SendWindowMessage(main, layout, event.GetActive() ? 1 : 0, 0);
    if (event.GetActive()) UpdateUnitPane();
  }
}

wxWindow* CScopeFrame::MainWindow() const {
  if (FrameHost* main = FrameHost::Instance()) return main;
  return wxGetTopLevelParent(const_cast<CScopeFrame*>(this));
}

void CScopeFrame::OnCommand(wxCommandEvent& event) {
  switch (WxIdToCommand(event.GetId())) {
    // The tab goes after the menu's own handling has ended.
    case ID_FRAME_CLOSE:
    case ID_WINDOW_CLOSE:
      CallAfter([this] { Close(); });
      break;
    case ID_CLOSE_ALL_BUT_THIS:
      CloseAllButThis();
      break;
    case ID_REMOVE_ALL_GRIDS:
      if (CurrentGridMode() != kGridManual) break;
      view.gridLines.clear();
      RepaintRulersAndView();
      break;
    case ID_AUTO_GRIDS:
      SetGridMode(kGridAuto, MainWindow());
      break;
    case ID_NO_GRIDS:
      SetGridMode(kGridNone, MainWindow());
      break;
    case ID_MANUAL_GRIDS:
      SetGridMode(kGridManual, MainWindow());
      break;
    default:
      event.Skip();
  }
}

void CScopeFrame::OnUpdateUi(wxUpdateUIEvent& event) {
  const int32_t mode = CurrentGridMode();
  switch (event.GetId()) {
    case ID_REMOVE_ALL_GRIDS:
      event.Enable(mode == kGridManual);
      break;
    case ID_AUTO_GRIDS:
      event.Check(mode == kGridAuto);
      break;
    case ID_NO_GRIDS:
      event.Check(mode != kGridAuto && mode != kGridManual);
      break;
    case ID_MANUAL_GRIDS:
      event.Check(mode == kGridManual);
      break;
    default:
      event.Skip();
  }
}

void CScopeFrame::CloseAllButThis() {
  // The main frame closes the others as Close All does: one question for all
  // the modified pictures, whose Cancel keeps every one of them open.
  if (FrameHost* main = FrameHost::Instance()) main->CloseAllDocuments(this);
}

wxString CScopeFrame::UnitPaneText() const {
  const RulerUnit unit = CurrentRulerUnit();
  const std::string pixelName = RulerUnit{}.name;
  // Live pictures are measured from the live geometry; until it is known,
  // and for images, the ruler's own calibration and zoom.
  return wxString::FromUTF8(
      ::UnitPaneText(unit, pixelName, topRuler.calibration, topRuler.zoomNum, topRuler.zoomDen, ScreenDpiY));
}

void CScopeFrame::UpdateUnitPane() {
  FrameHost* main = FrameHost::Instance();
  if (!main || !main->StatusBar() || main->ActiveDocument() != this) return;
  main->StatusBar()->SetPaneText(kPaneRulerUnit, UnitPaneText());
}
