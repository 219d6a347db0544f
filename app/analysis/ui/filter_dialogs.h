#pragma once
// The enhancement filter dialogs: one to three sliders; each release of a
// slider puts the image back as it was and filters it again, so the view
// always shows the current settings applied to the unfiltered picture. OK
// keeps the last result, Cancel puts the image back. UI thread only.
#include <wx/dialog.h>
#include <wx/timer.h>

#include <functional>
#include <vector>

#include "platform/win/dib.h"

class wxSlider;
class wxStaticText;
class wxButton;
class wxRadioButton;

// What a dialog asks of the view whose image it filters.
struct FilterDialogHost {
  std::function<PackedDib*()> image;  // the current image (a restore replaces the block)
  std::function<void()> restore;      // puts the image of the undo base back
  std::function<void()> refresh;      // drops the display cache and repaints
};

// Shows nothing for a code of 0 or more; "ids_corvalux_memory" for -2 and
// "ids_corvalux_failed" for any other negative code, with a warning icon.
void ReportFilterResult(wxWindow* parent, int code);

class CEnhanceFilterDlg : public wxDialog {
 public:
  // `commandId` is one of the seven dialog commands (30263 Non Local Means,
  // 30264 Bilateral, 31400 CLAHE, 31403 Unsharp Mask, 30955 Local Color
  // Correction, 30781 Edge Preserving Smooth, 30782 Detail Enhance).
  CEnhanceFilterDlg(wxWindow* parent, int commandId, FilterDialogHost host);
  ~CEnhanceFilterDlg() override;

  // One filter run on the current image with the current settings; the
  // view is refreshed and a failure reported. Returns the filter's code.
  int Apply();
  // What the buttons do before the dialog ends: OK filters the restored
  // image once more (Local Color Correction only when its slider moved);
  // Cancel puts the image back.
  void Accept();
  void Reject();
  // The slider positions were changed (released, a key, or a test).
  void OnSliderReleased();
  // Non Local Means: "Defaults" sets the three sliders to 50 and filters.
  void OnDefaults();

  int CommandId() const { return command_; }
  wxSlider* Slider(int index) const { return index < int(sliders_.size()) ? sliders_[index] : nullptr; }
  wxButton* DefaultsButton() const { return defaults_; }
  // Edge Preserving Smooth: choose recursive (true) or normalized convolution.
  void SetRecursive(bool recursive);
  // How many times the filter ran (tests).
  int Runs() const { return runs_; }

 private:
  void UpdateLabels();
  int RunFilter(PackedDib* image);

  int command_;
  FilterDialogHost host_;
  std::vector<wxSlider*> sliders_;
  std::vector<wxStaticText*> labels_;
  wxButton* defaults_ = nullptr;
  wxRadioButton* recursive_ = nullptr;
  wxRadioButton* normalized_ = nullptr;
  wxTimer timer_;
  int previewPending_ = 1;
  int lastApplied_ = -1;
  int runs_ = 0;
};

// Runs the dialog of a dialog command modally; true after OK.
bool RunFilterDialog(wxWindow* parent, int commandId, const FilterDialogHost& host);
