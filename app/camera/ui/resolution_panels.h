#pragma once
// The side bar's first group for cameras without trigger modes: the live
// and still sizes, the capture format (RGB or RAW), Snap and Record; and the
// region-of-interest group's Apply and Defaults. UI thread only.
#include <cstdint>
#include <vector>

#include "app/camera/engine/resolution_list.h"
#include "app/camera/ui/camera_base_dlg.h"

class wxButton;
class wxChoice;

enum : int {
  IDC_RES_SNAP = 1092,
  IDC_RES_RECORD = 1101,
  IDC_RES_LIVE = 1143,
  IDC_RES_STILL = 1147,
  IDC_RES_FORMAT = 1152,
  IDC_ROI_APPLY = 1464,
  IDC_ROI_DEFAULTS = 1462,
};

// Flags of the still list's source.
inline constexpr uint32_t kResOwnStills = 1;          // the camera has still sizes of its own
inline constexpr uint32_t kResOneStillRemembered = 2;  // one still size, several preview sizes
inline constexpr uint32_t kResNetCaptureSize = 4;     // a network camera's capture size differs

// A resolution list item's text: width, the multiplication sign, height.
wxString ResolutionText(int width, int height);

class CCameraPreviewDlg : public CCameraBaseDlg {
 public:
  CCameraPreviewDlg(wxWindow* parent, const CameraContext& context, CCameraPane* pane);
  void OnCameraAttach() override;
  void OnBusyChanged(bool set, uint32_t bits) override;

  // Nonzero when a captured still must come from the still path.
  int IsSnapSizeDifferent() const;
  void FillSnapList();
  int32_t CaptureFormat() const { return captureFormat_; }
  uint32_t ResolutionFlags() const { return resFlags_; }

 private:
  void FillLiveList();
  void FillFormatList();
  void OnLiveSelected();
  void OnSnapSelected();
  void OnFormatSelected();
  void FollowBusy();
  // The camera index an SDK list item stands for (-1 none).
  int ItemIndex(const wxChoice* list, int position) const;
  void AddSizeItem(wxChoice* list, int width, int height, uint32_t data);
  int FindSizeItem(const wxChoice* list, uint32_t data) const;

  wxButton* snap_ = nullptr;
  wxButton* record_ = nullptr;
  wxChoice* live_ = nullptr;
  wxChoice* still_ = nullptr;
  wxChoice* format_ = nullptr;
  uint32_t resFlags_ = 0;
  int rememberedSnap_ = -1;
  bool remembered_ = false;
  bool updating_ = false;
  bool duplicateSizes_ = false;
  int32_t captureFormat_ = 0;
};

class CCameraRoiDlg : public CCameraBaseDlg {
 public:
  CCameraRoiDlg(wxWindow* parent, const CameraContext& context, CCameraPane* pane);
  void OnCameraAttach() override;
  void OnBusyChanged(bool set, uint32_t bits) override;

 private:
  void Apply(int apply);
  wxButton* apply_ = nullptr;
  wxButton* defaults_ = nullptr;
};

// Points the live window's questions (capture format, still path, trigger
// frames, dark-field progress) at the side bar's panels, found through the
// main frame at each call so that no hook outlives the side bar. Hooks a
// test has set already stay.
void InstallCapturePanelHooks();
