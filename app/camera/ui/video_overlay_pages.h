#pragma once
// The editors of the capture engine's video overlays: the marker page, the
// text-overlay page, the capture-option page and the sheet that shows the
// first two (Setup > Video Overlay). Each page writes its whole record
// through the engine's marker store when applied and tells the main frame,
// which passes the change on to the live window. UI thread only.
#include <wx/propdlg.h>

#include <array>
#include <string>

#include "app/shell/ui/preferences_sheet.h"
#include "platform/framix/framix.h"

class wxCheckBox;
class wxChoice;
class CBuddySpin;
class wxStaticBitmap;
class wxStaticText;
class wxTextCtrl;
class CColorButton;

inline constexpr int ID_VIDEO_OVERLAY_COMMAND = 30239;

class CMarkerGeoPage : public wxPanel {
 public:
  explicit CMarkerGeoPage(wxWindow* parent);
  bool Apply();
  // Shows the controls of a marker type (as choosing it does).
  void LayoutForType(int type);
  const MarkerGeoRecord& Record() const { return record_; }
  wxChoice* Type() const { return type_; }
  wxTextCtrl* Value(int i) const { return values_[static_cast<size_t>(i)]; }
  wxTextCtrl* X() const { return x_; }
  wxTextCtrl* Y() const { return y_; }
  wxTextCtrl* Rotation() const { return rotation_; }
  wxCheckBox* Scale() const { return scale_; }
  CColorButton* Colour() const { return colour_; }
  // The picture of the chosen type beside the list (none for no marker),
  // and the name of the icon it shows (empty for none).
  wxStaticBitmap* TypeIcon() const { return icon_; }
  const std::string& TypeIconName() const { return iconName_; }

 private:
  MarkerGeoRecord record_;
  wxChoice* type_ = nullptr;
  wxStaticBitmap* icon_ = nullptr;
  std::string iconName_;
  std::array<wxStaticText*, 4> labels_{};
  std::array<wxTextCtrl*, 4> values_{};
  std::array<CBuddySpin*, 4> spins_{};
  wxStaticText* xLabel_ = nullptr;
  wxStaticText* yLabel_ = nullptr;
  wxTextCtrl* x_ = nullptr;
  wxTextCtrl* y_ = nullptr;
  CBuddySpin* xSpin_ = nullptr;
  CBuddySpin* ySpin_ = nullptr;
  wxStaticText* rotationLabel_ = nullptr;
  wxTextCtrl* rotation_ = nullptr;
  CBuddySpin* rotationSpin_ = nullptr;
  wxCheckBox* scale_ = nullptr;
  CColorButton* colour_ = nullptr;
};

class CMarkerTxtPage : public CPreferencePage {
 public:
  CMarkerTxtPage(wxWindow* parent, bool astronomy);
  bool Apply() override;
  void Enabling();
  const MarkerTxtRecord& Record() const { return record_; }
  wxChoice* Position() const { return position_; }
  wxChoice* FontSize() const { return fontSize_; }
  wxChoice* Background() const { return background_; }
  wxChoice* Weight() const { return weight_; }
  wxChoice* Date() const { return date_; }
  wxCheckBox* ShowScale() const { return showScale_; }
  wxCheckBox* ShowMagnification() const { return showMag_; }
  wxCheckBox* ShowClarity() const { return showClarity_; }
  CColorButton* ScaleColour() const { return scaleColour_; }
  CColorButton* DateColour() const { return dateColour_; }
  CColorButton* ClarityColour() const { return clarityColour_; }

 private:
  bool astronomy_;
  MarkerTxtRecord record_;
  wxChoice* position_ = nullptr;
  wxChoice* fontSize_ = nullptr;
  wxChoice* background_ = nullptr;
  wxChoice* weight_ = nullptr;
  wxChoice* date_ = nullptr;
  wxCheckBox* showScale_ = nullptr;
  wxCheckBox* showMag_ = nullptr;
  wxCheckBox* showClarity_ = nullptr;
  CColorButton* scaleColour_ = nullptr;
  CColorButton* dateColour_ = nullptr;
  CColorButton* clarityColour_ = nullptr;
};

class CVideoMsicPage : public CPreferencePage {
 public:
  CVideoMsicPage(wxWindow* parent, bool astronomy, AppProfile profile);
  bool Apply() override;
  wxCheckBox* CaptureAfter() const { return captureAfter_; }
  wxCheckBox* WithMeasurement() const { return withMeasurement_; }

 private:
  bool astronomy_;
  AppProfile profile_;
  wxCheckBox* captureAfter_ = nullptr;
  wxCheckBox* withMeasurement_ = nullptr;
};

// The text page first, then the marker page, in a list-book. OK applies
// every page that was shown.
class CVideoOverlaySheet : public wxPropertySheetDialog {
 public:
  CVideoOverlaySheet(wxWindow* parent, bool astronomy);
  bool ApplyShownPages();
  CMarkerTxtPage* TextPage() const { return text_; }
  CMarkerGeoPage* MarkerPage() const { return marker_; }
  bool Shown(int page) const { return shown_[static_cast<size_t>(page)]; }

 private:
  CMarkerTxtPage* text_ = nullptr;
  CMarkerGeoPage* marker_ = nullptr;
  std::array<bool, 2> shown_{{true, false}};
};

// Setup > Video Overlay on the main frame.
void InstallVideoOverlaySheet();
