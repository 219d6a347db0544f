#pragma once
// The live window's device dialogs for a video device (its "Properties" and
// "Format" commands). V4L2 drivers bring no property pages of their own, so
// these stand in for them: one lists every control of the device and writes
// each change at once; the other chooses a frame size, applied through the
// capture engine. UI thread only.
#include <wx/dialog.h>

#include <cstdint>
#include <vector>

#include "platform/framix/framix.h"

class wxStaticText;

class CVideoControlsDlg : public wxDialog {
 public:
  CVideoControlsDlg(wxWindow* parent, FramixHandle handle);

  // Reads every control again: values, and which ones the device lets the
  // user change now (an automatic mode owns some).
  void ReadControls();
  // Writes every control's default, automatic modes first.
  void ResetToDefaults();

  // The control window of a control id (null when not listed).
  wxWindow* ControlWindow(uint32_t id) const;

 private:
  struct Row {
    FramixControlInfo info;
    wxWindow* control;
    wxStaticText* value;  // integer controls only
  };
  void Write(const Row& row, int32_t value);

  FramixHandle handle_;
  std::vector<Row> rows_;
};

class CVideoFormatDlg : public wxDialog {
 public:
  CVideoFormatDlg(wxWindow* parent, FramixHandle handle);

  // The sizes offered, and the one chosen.
  const std::vector<VideoFormatCaps>& Sizes() const { return sizes_; }
  int Selection() const;
  void Select(int index);
  // Applies the chosen size when it differs from the current one; false
  // (with an error box) when the engine refused it.
  bool Apply();

 private:
  FramixHandle handle_;
  std::vector<VideoFormatCaps> sizes_;
  class wxChoice* choice_ = nullptr;
};

// Shows the controls (index 0) or format (index 1) dialog of the video
// device of `handle`, modal. True when the dialog was shown.
bool ShowVideoDeviceDialog(wxWindow* parent, FramixHandle handle, int index);
