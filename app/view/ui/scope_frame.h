#pragma once
// CScopeFrame: the document window of every image, live, playback and SER
// picture. A tab of the main frame that holds its view, two rulers along
// the top and left edges and, for playback and SER windows, a seek slider
// along the bottom. It passes the view's image origin, cursor and zoom on
// to the rulers, carries the grid commands, refuses to close while the
// view's file is being written, and switches the status bar's layout when
// it is activated. UI thread only.
#include <wx/slider.h>

#include <cstdint>
#include <functional>
#include <memory>

#include "app/controls/frame_host.h"
#include "app/view/ui/scope_ruler.h"
#include "app/view/ui/scope_view.h"
#include "app/view/ui/view_document.h"

// Messages of the document frame.
inline constexpr unsigned WM_CLOSE_FRAME = 1147;

// Commands of the frame.
inline constexpr int ID_FRAME_CLOSE = 57602;
inline constexpr int ID_GRID_SETTINGS = 30978;
inline constexpr int ID_REMOVE_ALL_GRIDS = 30979;
inline constexpr int ID_AUTO_GRIDS = 30999;
inline constexpr int ID_NO_GRIDS = 31000;
inline constexpr int ID_MANUAL_GRIDS = 31001;
inline constexpr int ID_WINDOW_CLOSE = 31101;
inline constexpr int ID_CLOSE_ALL_BUT_THIS = 31097;
// Status pane of the ruler's unit.
inline constexpr int kPaneRulerUnit = 31259;
// Child id of the seek slider.
inline constexpr int kSeekSliderChildId = 59653;

extern int SeekSliderHeight;

class LiveSession;

class CScopeFrame : public MdiDocumentFrame, public IScopeViewHost {
 public:
  // An image window (kind 0), or the kind a subclass fixes.
  CScopeFrame();
  explicit CScopeFrame(int32_t kind);
  ~CScopeFrame() override;
  CScopeFrame(const CScopeFrame&) = delete;
  CScopeFrame& operator=(const CScopeFrame&) = delete;

  // Makes the tab under `parent` with its view, rulers and slider; false
  // (and no usable window) when one of them could not be made.
  bool Create(wxAuiMDIParentFrame* parent, const wxString& title);

  // MdiDocumentFrame
  Kind FrameKind() const override;
  void ZoomTo(int percentOrFit) override;

  // IScopeViewHost: both rulers measure in this calibration from now on.
  void SetRulerCalibration(double pixelsPerMetre) override;
  // Live and playback frames: the engine's session and its picture.
  bool HasCaptureSession() const override;
  bool PictureRuns() const override;
  SIZE LiveFrameSize() const override;
  bool DrawLiveFrame(wxDC& dc, const RECT& dest) override;

  // SER and playback views: the slider runs 1..frameCount and shows.
  void ShowSeekSlider(int32_t frameCount);

  // SER windows: shows the frame of a ReadSerFrame step, sets the slider
  // to it when `moveSlider` and tells the main frame the position.
  void StepSerFrame(int32_t step, bool moveSlider);

  // Lays the children out in the client area (rulers, slider, view).
  void RecalcLayout();

  // The unit status pane's text for this frame.
  wxString UnitPaneText() const;

  // Asked before a frame closes whether the view's changes may go (the
  // save question of the open/save code); true lets the frame close.
  using SaveQuestion = std::function<bool(CScopeView&)>;
  static void SetSaveQuestion(SaveQuestion question);

  // The frame's fields.
  int32_t kind = 0;
  CScopeView view;
  int32_t layoutReady = 0;
  CScopeRuler topRuler;
  CScopeRuler leftRuler;
  wxSlider seekSlider;
  // The file side of the view (open, save, caption).
  std::unique_ptr<ScopeViewDocument> document;
  // The live side of a live or playback frame (null for other kinds).
  std::unique_ptr<LiveSession> live;

 protected:
  bool TryBefore(wxEvent& event) override;

 private:
  void BindFrameEvents();
  bool CreateChildren();
  void OnSize(wxSizeEvent& event);
  void OnClose(wxCloseEvent& event);
  void OnActivate(wxActivateEvent& event);
  void OnCommand(wxCommandEvent& event);
  void OnUpdateUi(wxUpdateUIEvent& event);
  void RepaintRulersAndView();
  void UpdateUnitPane();
  void CloseAllButThis();
  wxWindow* MainWindow() const;

  bool closeWithoutQuestions_ = false;
  bool routingToView_ = false;
};

class CVideoFrame : public CScopeFrame {
 public:
  CVideoFrame() : CScopeFrame(kViewLive) {}
};

class CPlaybackFrame : public CScopeFrame {
 public:
  CPlaybackFrame() : CScopeFrame(kViewPlayback) {}
};

class CSerFrame : public CScopeFrame {
 public:
  CSerFrame() : CScopeFrame(kViewSer) {}
};
