#pragma once
// The modeless "Color" window of a colour-cube count: while it is open a
// click on the image adds the clicked colour (with a tolerance per
// component) to the selection or removes it, and the image shows at once
// which pixels the selection covers. UI thread only.
#include <wx/dialog.h>

#include <functional>

#include "app/analysis/engine/count_engine.h"
#include "platform/win/win_types.h"

class AppProfile;
class CColorButton;
class wxChoice;
class wxSpinCtrl;
class wxStaticText;
class wxToggleButton;
class wxButton;

// What the dialog asks of the image view it picks on.
struct ColourCubeHost {
  std::function<PackedDib*()> image;       // the displayed image previews go into
  std::function<void()> refresh;           // drops the display cache and repaints
  std::function<void(bool)> setPicking;    // clicks on the image pick colours
  std::function<void(int)> setSampleSize;  // window radius of a sample, 0..2
  // The window has gone: the engine on OK, null otherwise. The dialog is
  // deleted right after.
  std::function<void(class CCountColorCubeDlg&, CountEngine*)> closed;
};

class CCountColorCubeDlg : public wxDialog {
 public:
  // A new count: its own engine of method 5 over `image`.
  CCountColorCubeDlg(wxWindow* parent, ColourCubeHost host, const AppProfile& profile, double calibration);
  // Reopened on a result: the view's engine and settings.
  CCountColorCubeDlg(wxWindow* parent, ColourCubeHost host, const AppProfile& profile, double calibration,
                     CountEngine* engine, COLORREF outlineColor, int32_t outlineStyle, int32_t withHoles,
                     int32_t approximation, COLORREF highlightColor, const CountLabelOptions& labels);
  ~CCountColorCubeDlg() override;

  // The view: the colour under the pointer (0xFF000000: none), a pick.
  void ShowPixelColor(COLORREF colour);
  void PickColor(COLORREF colour);
  COLORREF SampleColor(int32_t x, int32_t y, int32_t r) const;

  // The view goes first: no more calls to it; a reopened dialog lets go of
  // the view's engine.
  void DetachFromView();

  // The buttons.
  void SetAddMode(bool add);
  void Accept();
  void Reject();

  int32_t reopened = 0;
  CountEngine* engine = nullptr;
  double calibration = 0;
  int32_t toleranceR = 10, toleranceG = 10, toleranceB = 10;
  int32_t outlineStyle = 1, withHoles = 0, approximation = 0;
  COLORREF outlineColor = 0x0000FF;
  COLORREF highlightColor = 0x00FF00;
  CountLabelOptions labelOptions;
  int32_t optionsOpen = 0;
  int32_t accepted = 0;
  int32_t sampleSize = 1;

  wxButton* OkButton() const { return ok_; }
  wxStaticText* ColourText() const { return colourText_; }

 private:
  void Build();
  void Finish();
  COLORREF Highlight() const;

  ColourCubeHost host_;
  const AppProfile& profile_;
  bool addMode_ = true;
  bool finished_ = false;
  wxToggleButton* add_ = nullptr;
  wxToggleButton* remove_ = nullptr;
  wxChoice* sample_ = nullptr;
  wxStaticText* colourText_ = nullptr;
  wxSpinCtrl* tolerance_[3] = {nullptr, nullptr, nullptr};
  CColorButton* highlight_ = nullptr;
  wxButton* ok_ = nullptr;
};
