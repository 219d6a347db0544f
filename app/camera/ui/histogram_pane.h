#pragma once
// CHistogramPane: the live histogram docking pane of the astronomy edition.
// For every processed frame of an SDK camera the camera's processing thread
// hands the pixel counts to LiveHistogramCallback, which copies them into a
// heap block and posts WM_LIVE_HISTOGRAM to the pane; the pane shows them in
// its CHistogramCtrl on the UI thread and frees the block. A vertical toolbar
// switches the scale and pauses the updates.
//
// The camera's histogram callback is installed exactly while the pane has
// an SDK camera, is shown and is not paused; attach, show, hide and pause
// each decide again.
#include <wx/panel.h>
#include <wx/toolbar.h>

#include <cstdint>

#include "app/camera/ui/histogram_ctrl.h"
#include "app/controls/frame_host.h"
#include "include/vexolar.h"

// To the pane: (0, 0) empties the graph; otherwise the pane fetches the
// newest counts the callback left for it (at most one such message is on
// its way per pane; newer counts replace waiting ones).
inline constexpr unsigned WM_LIVE_HISTOGRAM = 1127;

// The deepest samples a histogram is shown for: 2^16 bins a channel.
inline constexpr unsigned kLiveHistogramMaxBits = 16;
bool LiveHistogramFormatAccepted(uint32_t format);
// The most fetch messages that were on their way at once (all panes) since
// the last reset; `reset` starts counting again from now.
int LiveHistogramMostPending(bool reset);

// The pane's toolbar commands.
inline constexpr int ID_HISTOGRAM_LINEAR = 31471;
inline constexpr int ID_HISTOGRAM_LOG = 31472;
inline constexpr int ID_HISTOGRAM_PAUSE = 31473;

// The camera's histogram callback; `context` is the pane's window handle.
// Runs on the camera's processing thread and only posts: a pane that no
// longer exists receives nothing, and a format of more than 16 bits a
// sample is refused.
void LiveHistogramCallback(const int32_t* counts, uint32_t format, void* context);

class CHistogramPaneToolBar : public wxToolBar {
 public:
  static constexpr int kToolBarId = 2;
  explicit CHistogramPaneToolBar(wxWindow* parent);
};

class CHistogramPane : public wxPanel, public LiveCameraPane {
 public:
  explicit CHistogramPane(wxWindow* parent);
  ~CHistogramPane() override;

  void AttachCamera(IVexolar* camera, int32_t kind) override;

  CHistogramCtrl* Control() const { return control_; }
  CHistogramPaneToolBar* ToolBar() const { return toolBar_; }
  IVexolar* Camera() const { return camera_; }
  int32_t CameraKind() const { return kind_; }
  bool IsPaneVisible() const { return visible_; }
  bool IsPaused() const { return paused_; }
  // Whether the pane last asked its camera for histograms.
  bool IsSubscribed() const { return subscribed_; }
  // Blocks shown, and blocks that arrived while no camera was attached
  // (freed unread).
  int BlocksShown() const { return blocksShown_; }
  int DroppedBlocks() const { return droppedBlocks_; }

  void AdjustLayout();

 private:
  // Installs or removes the camera's histogram callback as the pane's state
  // asks; only for an SDK camera.
  void Subscribe();
  intptr_t OnLiveHistogram(uintptr_t block, intptr_t format);
  void OnCommand(wxCommandEvent& event);
  void OnUpdateCommand(wxUpdateUIEvent& event);
  void OnShow(wxShowEvent& event);
  void OnPaint(wxPaintEvent& event);

  CHistogramCtrl* control_ = nullptr;
  IVexolar* camera_ = nullptr;  // not owned
  int32_t kind_ = 0;
  bool visible_ = false;
  bool paused_ = false;
  CHistogramPaneToolBar* toolBar_ = nullptr;
  // Kept from construction: the destructor may run after the destroy event
  // took the handle back.
  WindowHandle handle_ = 0;
  bool subscribed_ = false;
  int blocksShown_ = 0;
  int droppedBlocks_ = 0;
};

// Makes the main frame build this pane as its histogram pane (pane 30).
void InstallHistogramPane();
