/*
 * Declares one side-bar panel with a slider and a text for each of three colours, and two
 * subclasses that differ only in the Variant they pass to its constructor.
 */
#pragma once
// White balance by red, green and blue gains of network cameras: one-push
// or automatic. UI thread only.
#include "app/camera/engine/slider_marks.h"
#include "app/camera/ui/camera_base_dlg.h"

class wxButton;
class wxCheckBox;

class CCameraNetGainWBDlg : public CCameraBaseDlg {
 public:
  enum class Variant { OnePush, Check };
  CCameraNetGainWBDlg(wxWindow* parent, const CameraContext& context, CCameraPane* pane, Variant variant);
  void CreateStep();

  void OnCameraAttach() override;
  void OnNetParaChanged(int id, int value);
  // colour indexes the array unchecked, so it must be 0, 1 or 2.
  bool Available(int colour) const { return available_[colour]; }

 private:
  // A network camera object whose record balances white by gains.
  bool GainCamera() const;
  void OnMoved(int colour, int position);
  void OnReleased(int colour);
  void OnDefaults();
  void Show(int colour, int value);

  Variant variant_;
  // These arrays, marks_ and available_ share one colour index, so a change to the order of one
  // must be made in all of them.
  wxSlider* sliders_[3] = {};
  wxStaticText* texts_[3] = {};
  wxButton* onePush_ = nullptr;
  wxCheckBox* auto_ = nullptr;
  wxButton* defaults_ = nullptr;
  DragMark marks_[3];
  bool available_[3] = {};
};

class CCameraNetOnePushGainWBDlg : public CCameraNetGainWBDlg {
 public:
  CCameraNetOnePushGainWBDlg(wxWindow* parent, const CameraContext& context, CCameraPane* pane)
      : CCameraNetGainWBDlg(parent, context, pane, Variant::OnePush) {}
};
class CCameraNetCheckGainWBDlg : public CCameraNetGainWBDlg {
 public:
  CCameraNetCheckGainWBDlg(wxWindow* parent, const CameraContext& context, CCameraPane* pane)
      : CCameraNetGainWBDlg(parent, context, pane, Variant::Check) {}
};
