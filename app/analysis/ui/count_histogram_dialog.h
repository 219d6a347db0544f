#pragma once
// The modeless "Histogram" window of a channel-range count: the 256-level
// histograms of the image's RGB (or HSV) channels with a low and a high
// handle per channel; the pixels whose three channels all lie inside their
// ranges show at once in the highlight colour. UI thread only.
#include <wx/dialog.h>

#include <functional>

#include "app/analysis/engine/count_engine.h"
#include "app/camera/ui/histogram_graph.h"
#include "platform/win/win_types.h"

class AppProfile;
class CColorButton;
class CMFCEditWithReturn;
class wxButton;
class wxCheckBox;
class wxChoice;
class CBuddySpin;
class wxStaticText;

// What the dialog asks of the image view it previews on.
struct CountHistogramHost {
  std::function<PackedDib*()> image;  // the displayed image previews go into
  std::function<void()> refresh;      // drops the display cache and repaints
  // The window has gone (accepted or not); the dialog is deleted right after.
  std::function<void(class CCountHistogramDlg&)> closed;
};

class CCountHistogramDlg : public wxDialog, public IHistogramGraph {
 public:
  // A new count: its own engine (method 3 for RGB, 4 for HSV) over the image.
  CCountHistogramDlg(wxWindow* parent, CountHistogramHost host, const AppProfile& profile, bool rgb,
                     double calibration);
  // Reopened on a result: the view's engine, levels and settings. Levels are
  // indexed by graph channel (0 blue or hue, 1 green or saturation, 2 red or
  // value, 3 grey).
  CCountHistogramDlg(wxWindow* parent, CountHistogramHost host, const AppProfile& profile, bool rgb,
                     double calibration, CountEngine* engine, const uint16_t low[4], const uint16_t high[4],
                     COLORREF outlineColor, int32_t outlineStyle, int32_t withHoles, int32_t approximation,
                     COLORREF highlightColor, const CountLabelOptions& labels);
  ~CCountHistogramDlg() override;

  bool GetLevelRange(uint16_t low[4], uint16_t high[4]) override;
  bool SetLevelRange(const uint16_t low[4], const uint16_t high[4]) override;

  // The view: the colour under the pointer (0xFF000000: none), shown as a
  // value of the dialog's mode.
  COLORREF SampleColor(int32_t x, int32_t y) const;
  void ShowPixelValue(COLORREF value);

  // The view goes first: no more calls to it; a reopened dialog lets go of
  // the view's engine.
  void DetachFromView();

  // The controls' reactions, also driven by tests.
  void SelectChannel(int channel);
  void TypeLow(const wxString& text);
  void TypeHigh(const wxString& text);
  void SetShowAll(bool on);
  void SetHighlight(COLORREF colour);
  void Accept();
  void Reject();

  // The channel ranges as CountParams slots (lower bound and width each),
  // with the highlight colour; the rest zero.
  CountParams RangeParams() const;

  int32_t reopened = 0;
  int32_t rgbMode = 1;
  CountEngine* engine = nullptr;
  double calibration = 0;
  uint16_t lowLevels[4] = {0, 0, 0, 0};
  uint16_t highLevels[4] = {255, 255, 255, 255};
  int32_t outlineStyle = 1, withHoles = 0, approximation = 0;
  COLORREF outlineColor = 0x0000FF;
  COLORREF highlightColor = 0x00FF00;
  CountLabelOptions labelOptions;
  int32_t optionsOpen = 0;
  int32_t accepted = 0;

  CHistogramGraph* Graph() const { return graph_; }
  wxButton* OkButton() const { return ok_; }
  wxStaticText* ValueText() const { return valueText_; }
  CMFCEditWithReturn* LowEdit() const { return lowEdit_; }
  CMFCEditWithReturn* HighEdit() const { return highEdit_; }
  wxChoice* ChannelList() const { return channel_; }

 private:
  void Build();
  void ApplyRanges();
  void TypeLevel(const wxString& text, bool low);
  void Finish();
  COLORREF Highlight() const;
  const char* ChannelKey() const { return rgbMode ? "RgbChannel" : "HsvChannel"; }

  CountHistogramHost host_;
  const AppProfile& profile_;
  bool finished_ = false;
  CHistogramGraph* graph_ = nullptr;
  CMFCEditWithReturn* lowEdit_ = nullptr;
  CMFCEditWithReturn* highEdit_ = nullptr;
  CBuddySpin* lowSpin_ = nullptr;
  CBuddySpin* highSpin_ = nullptr;
  wxChoice* channel_ = nullptr;
  wxCheckBox* showAll_ = nullptr;
  CColorButton* highlight_ = nullptr;
  wxStaticText* valueText_ = nullptr;
  wxButton* ok_ = nullptr;
};
