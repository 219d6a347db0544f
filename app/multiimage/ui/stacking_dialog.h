#pragma once
// CStackingDlg: plays a video through the network-camera library in push
// mode, aligns every frame onto the first and adds it (ImageStacker), and
// shows how far the video has played. OK when more than one frame was
// added; the mean is then read with GetResultImage.
#include <wx/dialog.h>

#include <string>

#include "app/multiimage/engine/image_stacking.h"
#include "platform/ui/window_handle.h"

class wxGauge;

// Private message of the dialog, posted to itself; WPARAM the state code
// (kStackingStart .. kStackingProgress).
inline constexpr UINT WM_STACKING_STATE = 1160;

class CStackingDlg : public wxDialog {
 public:
  // `api` is the library's entries (the program's bound ones by default);
  // `aligner` replaces the feature alignment (tests).
  CStackingDlg(wxWindow* parent, const std::string& videoPath, const StackingVideoApi& api,
               StackingAligner aligner = nullptr);
  ~CStackingDlg() override;

  // The mean (malloc'd, the caller's) or null; only after ShowModal ended
  // with OK, when no frame can arrive any more.
  PackedDib* GetResultImage() const;
  // The push callback: the context is the dialog.
  static void OnVideoFrame(const void* rows, const BITMAPINFOHEADER* header, void* context);

  wxGauge* Bar() const { return bar_; }
  int32_t FramesAdded() const { return stacker_.FrameCount(); }

 private:
  void OnState(int code);
  void Start();
  void StopVideo();
  void Cancel();
  // At the end of the stream: fewer frames came than the video announced.
  bool EndedEarly() const;

  std::string path_;
  StackingVideoApi api_;
  HJorvane handle_ = nullptr;
  ImageStacker stacker_;
  WindowHandle self_ = 0;
  int32_t duration_ = 100;
  bool durationKnown_ = false;
  bool finished_ = false;
  bool started_ = false;
  wxGauge* bar_ = nullptr;
};

// The network-camera library's entries as the program bound them at
// start-up (incomplete when it is not loaded).
StackingVideoApi ProgramStackingVideoApi();
