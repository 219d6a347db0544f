#pragma once
// The levels group of the camera side bar: the camera's live histogram
// (only while the group is expanded) under the level-range handles, the
// channel and scale lists, the two level fields, Defaults and Auto. UI
// thread only, but for the camera's histogram and chrome callbacks, which
// touch only the hand-off block.
#include <cstdint>
#include <memory>
#include <mutex>

#include "app/camera/ui/camera_base_dlg.h"
#include "app/camera/ui/histogram_graph.h"
#include "platform/ui/window_message.h"

class wxButton;
class wxChoice;
class CBuddySpin;
class wxTextCtrl;

inline constexpr unsigned WM_CAMERA_HISTOGRAM = 1127;
inline constexpr unsigned WM_CAMERA_CHROME = 1128;

enum : int {
  IDC_LEVELS_GRAPH = 1060,
  IDC_LEVELS_CHANNEL = 1106,
  IDC_LEVELS_SCALE = 1072,
  IDC_LEVELS_LEFT_LABEL = 1141,
  IDC_LEVELS_LOW = 1039,
  IDC_LEVELS_LOW_SPIN = 1149,
  IDC_LEVELS_RIGHT_LABEL = 1177,
  IDC_LEVELS_HIGH = 1041,
  IDC_LEVELS_HIGH_SPIN = 1167,
  IDC_LEVELS_DEFAULTS = 1054,
  IDC_LEVELS_AUTO = 1035,
};

// What the camera's threads write and the panel reads: two histogram slots
// and the panel window's handle. The camera may call back after the panel
// is gone (a callback already running when the request was withdrawn), so
// the block is never freed while the process runs; a gone panel leaves a
// zero handle and the callbacks then post nothing.
struct HistogramHandoff {
  std::mutex lock;
  HistogramSet slots[2]{};
  bool filled[2] = {false, false};
  WindowHandle window = 0;
  // Messages posted and not yet handled (for tests and the figures).
  int pending = 0;
  int mostPending = 0;
};
HistogramHandoff* NewHistogramHandoff();

// The camera SDK's callbacks; `context` is the panel's hand-off block.
void HistogramPanelCallback(const float grey[256], const float red[256], const float green[256],
                            const float blue[256], void* context);
void ChromeChangedCallback(void* context);

class CCameraHistogramDlg : public CCameraBaseDlg, public IHistogramGraph {
 public:
  CCameraHistogramDlg(wxWindow* parent, const CameraContext& context, CCameraPane* pane);
  ~CCameraHistogramDlg() override;
  void InitControls();

  void OnCameraDetach() override;
  void OnCameraAttach() override;
  void OnBusyChanged(bool set, uint32_t bits) override;
  void ReadFromCamera() override { OnCameraAttach(); }

  // Asks the camera for a histogram of every frame while the group is
  // expanded, for none while it is collapsed.
  void RequestHistogram();
  // The mode last asked for (0 none, 3 every frame); -1 before any.
  int RequestedMode() const { return requestedMode_; }

  bool GetLevelRange(uint16_t low[4], uint16_t high[4]) override;
  bool SetLevelRange(const uint16_t low[4], const uint16_t high[4]) override;

  CHistogramGraph* Graph() const { return graph_; }
  HistogramHandoff* Handoff() const { return handoff_; }
  int HistogramsShown() const { return histogramsShown_; }

 private:
  bool Usable() const;
  void RefreshChrome();
  void ShowLevelRange();
  void OnChannel();
  void ApplyEdit(bool left);
  void OnHistogramMessage(int slot);
  bool GroupExpanded() const;

  CHistogramGraph* graph_ = nullptr;
  wxChoice* channel_ = nullptr;
  wxChoice* scale_ = nullptr;
  wxTextCtrl* low_ = nullptr;
  wxTextCtrl* high_ = nullptr;
  CBuddySpin* lowSpin_ = nullptr;
  CBuddySpin* highSpin_ = nullptr;
  wxButton* defaults_ = nullptr;
  wxButton* auto_ = nullptr;
  HistogramHandoff* handoff_;
  int requestedMode_ = -1;
  int histogramsShown_ = 0;
};
