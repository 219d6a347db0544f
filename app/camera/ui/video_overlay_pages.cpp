/*
 * Lets the user set the marker drawn over the live picture, the text overlays (position, font,
 * scale, date and clarity) and two capture options. The marker and text pages each copy a stored
 * record in their constructor, fill their controls from it, and in Apply write the controls back
 * into that copy, store it and post WM_VIDEO_OVERLAY to the main frame. The capture page does the
 * same with single values instead of a record. The sheet holds the marker and text pages and, on
 * OK, applies those that were shown. The menu command reaches the sheet through the binder that
 * InstallVideoOverlaySheet registers.
 */
#include "app/camera/ui/video_overlay_pages.h"

#include <wx/bookctrl.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/datetime.h>
#include <wx/listbook.h>
#include <wx/sizer.h>
#include <wx/spinbutt.h>
#include <wx/statbox.h>
#include <wx/statbmp.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <algorithm>
#include <cstdlib>

#include "app/resources/menus/frame_menus.h"
#include "app/shell/ui/app_icons.h"
#include "app/shell/ui/buddy_spin.h"
#include "app/shell/ui/colour_controls.h"
#include "app/shell/ui/main_frame.h"
#include "app/shell/ui/main_frame_live.h"
#include "app/shell/ui/scope_app.h"
#include "app/shell/ui/theme.h"
#include "platform/lirrak/lirrak.h"
#include "platform/ui/window_message.h"

namespace {

wxString Text(const char* key) { return wxString::FromUTF8(lirrak_string(key)); }

// COLORREF keeps red in the low byte, so 0x0000FF is red, 0x00FFFF yellow and 0xFF0000 blue.
// ShowColour and ColourOf translate between these automatic colours and the button's own "default"
// entry.
constexpr COLORREF kMarkerAuto = 0x0000FF;
constexpr COLORREF kScaleAuto = 0x00FFFF;
constexpr COLORREF kDateAuto = 0x00FFFF;
constexpr COLORREF kClarityAuto = 0xFF0000;

// The texts of the values a marker type uses, in the order of the value
// fields (value 1 first).
struct TypeValues {
  // Number of leading entries of `keys` in use. The entries after it are null, so a loop over the
  // keys must stop here.
  int count;
  const char* keys[4];
};
// Indexed by marker type, in the order of the entries of the type choice and of kIcons. The value
// fields are shared between types: value1 is the cross width for type 1 but the radius for type 3,
// while type 5 keeps its radius in value3.
constexpr TypeValues kTypeValues[6] = {
    {0, {}},
    {2, {"ids_corvalux_marker_crosswidth", "ids_corvalux_marker_crossheight"}},
    {2, {"ids_corvalux_marker_rectwidth", "ids_corvalux_marker_rectheight"}},
    {1, {"ids_corvalux_marker_radius"}},
    {4, {"ids_corvalux_marker_crosswidth", "ids_corvalux_marker_crossheight", "ids_corvalux_marker_rectwidth",
         "ids_corvalux_marker_rectheight"}},
    {3, {"ids_corvalux_marker_crosswidth", "ids_corvalux_marker_crossheight", "ids_corvalux_marker_radius"}},
};

// Points into `r` itself, so writing through the result changes the record. `i` must be 0 to 3; it
// is not checked.
int32_t* ValueField(MarkerGeoRecord& r, int i) {
  int32_t* fields[4] = {&r.value1, &r.value2, &r.value3, &r.value4};
  return fields[i];
}

// A text that is no number reads as 0.
long Number(const wxTextCtrl* edit, bool allowSign) {
  // The whole trimmed text must be a number: " 12 " gives 12, but "12a" gives 0. Without
  // `allowSign` a negative entry such as "-5" gives 0 as well, not 5.
  long v = 0;
  wxString text = edit->GetValue();
  text.Trim(true).Trim(false);
  if (!allowSign && text.StartsWith("-")) return 0;
  return text.ToLong(&v) ? v : 0;
}

// The button reports kDefaultColorRef while "automatic" is chosen. The records hold real colours,
// so that marker is replaced here before anything is stored.
COLORREF ColourOf(const CColorButton* button) {
  const COLORREF c = button->GetColor();
  return c == kDefaultColorRef ? button->GetAutomaticColor() : c;
}

// Inverse of ColourOf. A stored colour equal to the automatic one shows as "automatic", even if
// the user had picked it by hand; the next Apply still stores the same colour.
void ShowColour(CColorButton* button, COLORREF stored) {
  button->SetColor(stored == button->GetAutomaticColor() ? kDefaultColorRef : stored);
}

// `what` tells the main frame which page was applied: 1 for the marker, 2 for the text, 3 for the
// capture options. Without a main frame nothing is posted, but the settings are already stored by
// then.
void PostToMain(uintptr_t what) {
  if (CMainFrame* main = CMainFrame::Instance()) PostWindowMessage(main, WM_VIDEO_OVERLAY, what, 0);
}

// Creates an edit with its spin button and adds both to `row`. The edit comes back through the
// reference, the spin as the result. The edit must exist first because the spin takes it as its
// buddy. `maxChars` counts digits only; `sign` adds room for the minus, so 2 digits with a sign
// allow "-50".
CBuddySpin* NumberEdit(wxWindow* owner, wxSizer* row, wxTextCtrl*& edit, int editId, int spinId, int lo, int hi,
                         int maxChars, bool sign, const char* name) {
  edit = new wxTextCtrl(owner, editId, wxEmptyString, wxDefaultPosition, wxSize(owner->FromDIP(56), -1));
  edit->SetName(name);
  edit->SetMaxLength(static_cast<unsigned long>(maxChars + (sign ? 1 : 0)));
  auto* spin = new CBuddySpin(owner, spinId, edit, wxDefaultPosition, wxDefaultSize, wxSP_VERTICAL | wxSP_ARROW_KEYS);
  spin->SetRange(lo, hi);
  row->Add(edit, 0, wxALIGN_CENTER_VERTICAL);
  row->Add(spin, 0, wxEXPAND);
  return spin;
}

}  // namespace

// ------------------------------------------------------------------ marker page

CMarkerGeoPage::CMarkerGeoPage(wxWindow* parent) : wxPanel(parent, wxID_ANY), record_(marker_get_markergeo()) {
  SetName("IDD_MARKERGEO");
  auto* top = new wxBoxSizer(wxVERTICAL);
  auto* grid = new wxFlexGridSizer(2, FromDIP(6), FromDIP(8));
  grid->Add(new wxStaticText(this, wxID_ANY, "Type:"), 0, wxALIGN_CENTER_VERTICAL);
  type_ = new wxChoice(this, 1143);
  type_->SetName("type");
  // The order of these entries is the stored type number, 0 for none up to 5 for cross and circle.
  // Moving one would change the meaning of stored records and break the match with kTypeValues and
  // kIcons.
  for (const char* key : {"ids_corvalux_marker_none", "ids_corvalux_marker_cross", "ids_corvalux_marker_rectangle",
                          "ids_corvalux_marker_circle", "ids_corvalux_marker_cr", "ids_corvalux_marker_cc"})
    type_->Append(Text(key));
  auto* typeRow = new wxBoxSizer(wxHORIZONTAL);
  typeRow->Add(type_, 1, wxALIGN_CENTER_VERTICAL);
  icon_ = new wxStaticBitmap(this, 1126, wxBitmapBundle(), wxDefaultPosition, FromDIP(wxSize(32, 32)));
  icon_->SetName("typeicon");
  typeRow->Add(icon_, 0, wxALIGN_CENTER_VERTICAL | wxLEFT, FromDIP(8));
  grid->Add(typeRow, 0, wxEXPAND);
  static constexpr int kLabels[4] = {1104, 1108, 1112, 1262};
  static constexpr int kEdits[4] = {1077, 1084, 1090, 1094};
  static constexpr int kSpins[4] = {1163, 1282, 1285, 1288};
  // Four value rows are made once and reused by the types. Their labels start empty because
  // LayoutForType names and shows just the rows the chosen type needs.
  for (int i = 0; i < 4; ++i) {
    labels_[static_cast<size_t>(i)] = new wxStaticText(this, kLabels[i], wxEmptyString);
    grid->Add(labels_[static_cast<size_t>(i)], 0, wxALIGN_CENTER_VERTICAL);
    auto* row = new wxBoxSizer(wxHORIZONTAL);
    spins_[static_cast<size_t>(i)] = NumberEdit(this, row, values_[static_cast<size_t>(i)], kEdits[i], kSpins[i], 1,
                                                100, 3, false, ("value" + std::to_string(i + 1)).c_str());
    grid->Add(row, 0);
  }
  xLabel_ = new wxStaticText(this, 1267, wxEmptyString);
  grid->Add(xLabel_, 0, wxALIGN_CENTER_VERTICAL);
  auto* xRow = new wxBoxSizer(wxHORIZONTAL);
  xSpin_ = NumberEdit(this, xRow, x_, 1275, 1291, -50, 50, 2, true, "x");
  grid->Add(xRow, 0);
  yLabel_ = new wxStaticText(this, 1270, wxEmptyString);
  grid->Add(yLabel_, 0, wxALIGN_CENTER_VERTICAL);
  auto* yRow = new wxBoxSizer(wxHORIZONTAL);
  ySpin_ = NumberEdit(this, yRow, y_, 1279, 1294, -50, 50, 2, true, "y");
  grid->Add(yRow, 0);
  rotationLabel_ = new wxStaticText(this, 1321, "Rotate:");
  grid->Add(rotationLabel_, 0, wxALIGN_CENTER_VERTICAL);
  auto* rRow = new wxBoxSizer(wxHORIZONTAL);
  rotationSpin_ = NumberEdit(this, rRow, rotation_, 1298, 1301, 0, 360, 3, false, "rotation");
  grid->Add(rRow, 0);
  grid->Add(new wxStaticText(this, wxID_ANY, "Colour:"), 0, wxALIGN_CENTER_VERTICAL);
  colour_ = new CColorButton(this, 1071, kMarkerAuto);
  colour_->SetName("colour");
  grid->Add(colour_, 0);
  top->Add(grid, 0, wxALL, FromDIP(8));
  scale_ = new wxCheckBox(this, 1059, "Show the graduated scale");
  scale_->SetName("scale");
  top->Add(scale_, 0, wxALL, FromDIP(8));
  SetSizer(top);
  lirrak_dialog(this, "IDD_MARKERGEO");

  // A stored type outside 0 to 5 is brought to the nearest valid entry, so the tables indexed by
  // it stay in range.
  type_->SetSelection(std::clamp(record_.type, 0, 5));
  scale_->SetValue(record_.flags & 1);
  ShowColour(colour_, record_.colour);
  // SetSelection raises no choice event, so the first layout has to be called directly.
  LayoutForType(type_->GetSelection());
  type_->Bind(wxEVT_CHOICE, [this](wxCommandEvent&) { LayoutForType(type_->GetSelection()); });
}

// Fills the fields from `record_`, not from what is in the boxes. As only Apply changes the
// record, an entry typed before the type is changed gives way to the stored value.
void CMarkerGeoPage::LayoutForType(int type) {
  type = std::clamp(type, 0, 5);
  const TypeValues& used = kTypeValues[type];
  for (int i = 0; i < 4; ++i) {
    const auto k = static_cast<size_t>(i);
    const bool shown = i < used.count;
    if (shown) {
      labels_[k]->SetLabel(Text(used.keys[i]));
      // ChangeValue, unlike SetValue, sends no text event, so filling the box does not look like
      // typing.
      values_[k]->ChangeValue(wxString::Format("%d", *ValueField(record_, i)));
      spins_[k]->SetValue(std::clamp(*ValueField(record_, i), 1, 100));
    } else {
      values_[k]->ChangeValue(wxEmptyString);
    }
    labels_[k]->Show(shown);
    values_[k]->Show(shown);
    values_[k]->Enable(shown);
    spins_[k]->Show(shown);
  }
  // Type 0 draws no marker, so it has neither a position nor a colour to choose.
  const bool placed = type != 0;
  xLabel_->SetLabel(Text("ids_corvalux_marker_x"));
  yLabel_->SetLabel(Text("ids_corvalux_marker_y"));
  x_->ChangeValue(placed ? wxString::Format("%d", record_.x) : wxString());
  y_->ChangeValue(placed ? wxString::Format("%d", record_.y) : wxString());
  if (placed) {
    xSpin_->SetValue(std::clamp(record_.x, -50, 50));
    ySpin_->SetValue(std::clamp(record_.y, -50, 50));
  }
  // The casts give the list one element type; the braces could not deduce one from labels, edits
  // and spins.
  for (wxWindow* w : {static_cast<wxWindow*>(xLabel_), static_cast<wxWindow*>(yLabel_), static_cast<wxWindow*>(x_),
                      static_cast<wxWindow*>(y_), static_cast<wxWindow*>(xSpin_), static_cast<wxWindow*>(ySpin_)})
    w->Show(placed);
  colour_->Enable(placed);
  // Turning a circle changes nothing, so type 3 hides the rotation. Type 5 keeps it because its
  // cross does turn.
  const bool rotates = type != 0 && type != 3;
  // The record holds the rotation in thousandths: 45000 shows as 45, and Apply multiplies by 1000
  // again.
  rotation_->ChangeValue(wxString::Format("%d", record_.rotation / 1000));
  rotationSpin_->SetValue(std::clamp(record_.rotation / 1000, 0, 360));
  rotationLabel_->Show(rotates);
  rotation_->Show(rotates);
  rotationSpin_->Show(rotates);
  // The picture of the type; no marker shows none.
  static constexpr const char* kIcons[6] = {"", "marker_cross", "marker_rectangle", "marker_circle",
                                            "marker_cross_rectangle", "marker_cross_circle"};
  iconName_ = kIcons[type];
  icon_->SetBitmap(iconName_.empty() ? wxBitmapBundle() : IconBundle(iconName_, wxSize(32, 32)));
  icon_->Show(!iconName_.empty());
  // Showing or hiding a window does not move its neighbours; the sizer has to be run again to
  // close or open the rows.
  Layout();
}

// Writes just the fields the chosen type uses, so the others keep their stored values. With
// nothing selected, the -1 of GetSelection is clamped to type 0, no marker.
bool CMarkerGeoPage::Apply() {
  const int type = std::clamp(type_->GetSelection(), 0, 5);
  record_.type = type;
  // For type 3 the count is 1, so value1 takes the radius while value2 to value4 stay as stored.
  for (int i = 0; i < kTypeValues[type].count; ++i) *ValueField(record_, i) = static_cast<int32_t>(Number(values_[static_cast<size_t>(i)], false));
  // For type 0 the position boxes are blank and would read as 0, so the stored position is left
  // alone.
  if (type >= 1) {
    record_.x = static_cast<int32_t>(Number(x_, true));
    record_.y = static_cast<int32_t>(Number(y_, true));
  }
  record_.colour = ColourOf(colour_);
  // A type that hides the rotation keeps the stored one: the hidden field
  // holds no choice of the user's.
  if (rotation_->IsShown()) record_.rotation = static_cast<int32_t>(Number(rotation_, false) * 1000);
  record_.flags = scale_->GetValue() ? 1u : 0u;
  // Stored before the message is posted, so that the main frame finds the new record when it
  // handles it.
  marker_set_markergeo(&record_);
  PostToMain(1);
  return true;
}

// ------------------------------------------------------------------ text page

CMarkerTxtPage::CMarkerTxtPage(wxWindow* parent, bool astronomy)
    : CPreferencePage(parent, PrefPage::kMarkerTxt, "IDD_MARKERTXT"),
      astronomy_(astronomy),
      record_(marker_get_markertxt()) {
  auto* top = new wxBoxSizer(wxVERTICAL);
  auto* grid = new wxFlexGridSizer(2, FromDIP(6), FromDIP(8));
  // Adds a labelled choice to the grid. The order of `keys` matters, because Apply stores the
  // index of the selected entry (plus one for the position).
  const auto combo = [&](int id, const char* label, const char* name, std::initializer_list<const char*> keys) {
    grid->Add(new wxStaticText(this, wxID_ANY, label), 0, wxALIGN_CENTER_VERTICAL);
    auto* c = new wxChoice(this, id);
    c->SetName(name);
    for (const char* key : keys) c->Append(Text(key));
    grid->Add(c, 0, wxEXPAND);
    return c;
  };
  position_ = combo(1143, "Position:", "position",
                    {"ids_corvalux_lefttop", "ids_corvalux_righttop", "ids_corvalux_leftbottom",
                     "ids_corvalux_rightbottom"});
  fontSize_ = combo(1147, "Font Size:", "fontsize",
                    {"ids_corvalux_fontsize_smallest", "ids_corvalux_fontsize_smaller", "ids_corvalux_fontsize_medium",
                     "ids_corvalux_fontsize_larger", "ids_corvalux_fontsize_largest"});
  background_ = combo(1152, "Background:", "background",
                      {"ids_corvalux_overlaybg_transparent", "ids_corvalux_overlaybg_black",
                       "ids_corvalux_overlaybg_white"});
  weight_ = combo(1156, "Font Weight:", "fontweight",
                  {"ids_corvalux_fontweight_normal", "ids_corvalux_fontweight_bold", "ids_corvalux_fontweight_heavy"});
  top->Add(grid, 0, wxALL, FromDIP(8));

  auto* scaleBox = new wxStaticBoxSizer(wxHORIZONTAL, this, "Scale");
  showScale_ = new wxCheckBox(this, 1059, "Show");
  showScale_->SetName("showscale");
  showMag_ = new wxCheckBox(this, 1172, "Show magnification");
  showMag_->SetName("showmagnification");
  scaleBox->Add(showScale_, 0, wxALL | wxALIGN_CENTER_VERTICAL, FromDIP(3));
  scaleBox->Add(showMag_, 0, wxALL | wxALIGN_CENTER_VERTICAL, FromDIP(3));
  // The astronomy edition gets no scale colour button, which is why `scaleColour_` is tested
  // before use further down.
  if (!astronomy_) {
    scaleColour_ = new CColorButton(this, 1297, kScaleAuto);
    scaleColour_->SetName("scalecolour");
    scaleBox->Add(scaleColour_, 0, wxALL, FromDIP(3));
  }
  top->Add(scaleBox, 0, wxEXPAND | wxALL, FromDIP(8));

  auto* dateBox = new wxStaticBoxSizer(wxHORIZONTAL, this, "Date Time");
  dateBox->Add(new wxStaticText(this, wxID_ANY, "Type:"), 0, wxALL | wxALIGN_CENTER_VERTICAL, FromDIP(3));
  date_ = new wxChoice(this, 1160);
  date_->SetName("datetype");
  date_->Append(Text("ids_corvalux_overlay_date_none"));
  // Read once, so the three sample entries show the same moment.
  const wxDateTime now = wxDateTime::Now();
  // GetMonth counts from 0, hence the + 1: 5 March 2024 gives month 2 and prints as 2024-03-05.
  const wxString dates[3] = {now.Format("%x"), now.Format("%A, %d %B %Y"),
                             wxString::Format("%02u-%02u-%02u", static_cast<unsigned>(now.GetYear()),
                                              static_cast<unsigned>(now.GetMonth()) + 1, now.GetDay())};
  const char* dateKeys[3] = {"ids_corvalux_overlay_date_short", "ids_corvalux_overlay_date_long",
                             "ids_corvalux_overlay_date_1"};
  // These follow the "none" entry, so they become selections 1 to 3, the numbers stored in
  // `dateTime`.
  for (int i = 0; i < 3; ++i)
    date_->Append(wxString::Format("%s (%s: %s %02u:%02u:%02u)", Text(dateKeys[i]), Text("ids_sample"), dates[i],
                                   now.GetHour(), now.GetMinute(), now.GetSecond()));
  dateBox->Add(date_, 1, wxALL, FromDIP(3));
  dateColour_ = new CColorButton(this, 1099, kDateAuto);
  dateColour_->SetName("datecolour");
  dateBox->Add(dateColour_, 0, wxALL, FromDIP(3));
  top->Add(dateBox, 0, wxEXPAND | wxALL, FromDIP(8));

  auto* clarityBox = new wxStaticBoxSizer(wxHORIZONTAL, this, "Clarity Factor");
  showClarity_ = new wxCheckBox(this, 1066, "Show");
  showClarity_->SetName("showclarity");
  clarityBox->Add(showClarity_, 0, wxALL | wxALIGN_CENTER_VERTICAL, FromDIP(3));
  clarityColour_ = new CColorButton(this, 1128, kClarityAuto);
  clarityColour_->SetName("claritycolour");
  clarityBox->Add(clarityColour_, 0, wxALL, FromDIP(3));
  top->Add(clarityBox, 0, wxEXPAND | wxALL, FromDIP(8));
  SetSizer(top);
  lirrak_dialog(this, "IDD_MARKERTXT");

  // The stored position counts from 1 and the choice from 0: a stored 3 selects entry 2, left
  // bottom. The choices below store their index unchanged.
  position_->SetSelection(std::clamp(record_.position, 1, 4) - 1);
  fontSize_->SetSelection(std::clamp(record_.fontSize, 0, 4));
  background_->SetSelection(std::clamp(record_.background, 0, 2));
  weight_->SetSelection(std::clamp(record_.fontWeight, 0, 2));
  date_->SetSelection(std::clamp(record_.dateTime, 0, 3));
  showScale_->SetValue(record_.showScale != 0);
  showMag_->SetValue(record_.showMagnification != 0);
  showClarity_->SetValue(record_.showClarity != 0);
  if (scaleColour_) ShowColour(scaleColour_, record_.scaleColour);
  ShowColour(dateColour_, record_.dateColour);
  ShowColour(clarityColour_, record_.clarityColour);
  // Setting the controls above raised no events, so the dependent ones are enabled here once by
  // hand.
  Enabling();
  // These two boxes, like the date choice below, decide whether other controls are usable, so a
  // change to them runs Enabling again.
  for (wxWindow* w : {static_cast<wxWindow*>(showScale_), static_cast<wxWindow*>(showClarity_)})
    w->Bind(wxEVT_CHECKBOX, [this](wxCommandEvent&) {
      Enabling();
      SetModified();
    });
  date_->Bind(wxEVT_CHOICE, [this](wxCommandEvent&) {
    Enabling();
    SetModified();
  });
}

// Works from the current state of the controls, not from the record, so it can be called after any
// change. The magnification box and the scale colour follow the scale box.
void CMarkerTxtPage::Enabling() {
  // The astronomy edition has no scale to show.
  const bool scale = !astronomy_ && showScale_->GetValue();
  showScale_->Enable(!astronomy_);
  showMag_->Enable(scale);
  if (scaleColour_) scaleColour_->Enable(scale);
  // Entry 0 is "none"; the -1 of an empty selection disables the colour too.
  dateColour_->Enable(date_->GetSelection() > 0);
  clarityColour_->Enable(showClarity_->GetValue());
}

bool CMarkerTxtPage::Apply() {
  const int position = position_->GetSelection();
  // An empty selection falls back to 1, left top; otherwise the index is shifted back to the
  // stored count, so entry 2 becomes 3.
  record_.position = position == wxNOT_FOUND ? 1 : std::min(position + 1, 4);
  record_.fontSize = std::clamp(fontSize_->GetSelection(), 0, 4);
  record_.background = std::clamp(background_->GetSelection(), 0, 2);
  record_.fontWeight = std::clamp(weight_->GetSelection(), 0, 2);
  record_.dateTime = std::clamp(date_->GetSelection(), 0, 3);
  record_.dateColour = ColourOf(dateColour_);
  record_.clarityColour = ColourOf(clarityColour_);
  // Here the scale is stored as off and its colour stays as it was in the record, since there is
  // no button to read it from.
  if (astronomy_) {
    record_.showScale = 0;
  } else {
    record_.scaleColour = ColourOf(scaleColour_);
    record_.showScale = showScale_->GetValue() ? 1 : 0;
  }
  record_.showClarity = showClarity_->GetValue() ? 1 : 0;
  // Taken from the box even while it is disabled, so the user's choice survives switching the
  // scale off and on.
  record_.showMagnification = showMag_->GetValue() ? 1 : 0;
  marker_set_markertxt(&record_);
  PostToMain(2);
  return true;
}

// ------------------------------------------------------------------ capture page

CVideoMsicPage::CVideoMsicPage(wxWindow* parent, bool astronomy, AppProfile profile)
    : CPreferencePage(parent, PrefPage::kVideoMsic, "IDD_VIDEOMISC"), astronomy_(astronomy), profile_(std::move(profile)) {
  auto* top = new wxBoxSizer(wxVERTICAL);
  captureAfter_ = new wxCheckBox(this, 1059, "Capture with Marker and Watermark");
  captureAfter_->SetName("capturewithmarker");
  top->Add(captureAfter_, 0, wxALL, FromDIP(8));
  withMeasurement_ = new wxCheckBox(this, 1066, "Capture with Measurement");
  withMeasurement_->SetName("capturewithmeasurement");
  top->Add(withMeasurement_, 0, wxALL, FromDIP(8));
  SetSizer(top);
  lirrak_dialog(this, "IDD_VIDEOMISC");
  // The two options live in different places: this one with the marker settings, the measurement
  // one in the profile under "Settings". A missing profile entry counts as off.
  captureAfter_->SetValue(marker_get_captureafter() != 0);
  if (astronomy_)
    withMeasurement_->Hide();
  else
    withMeasurement_->SetValue(profile_.GetInt("Settings", "CaptureWithMeasurement", 0) != 0);
  captureAfter_->Bind(wxEVT_CHECKBOX, [this](wxCommandEvent&) { SetModified(); });
  withMeasurement_->Bind(wxEVT_CHECKBOX, [this](wxCommandEvent&) { SetModified(); });
}

bool CVideoMsicPage::Apply() {
  marker_set_captureafter(captureAfter_->GetValue() ? 1 : 0);
  // In the astronomy edition the box is hidden and was never filled, so writing it would replace
  // the profile's value with 0.
  if (!astronomy_) profile_.WriteInt("Settings", "CaptureWithMeasurement", withMeasurement_->GetValue() ? 1 : 0);
  PostToMain(3);
  return true;
}

// ------------------------------------------------------------------ sheet

CVideoOverlaySheet::CVideoOverlaySheet(wxWindow* parent, bool astronomy) {
  // The style must be set before Create, which builds the book control according to it.
  SetSheetStyle(wxPROPSHEET_LISTBOOK);
  Create(parent, wxID_ANY, Text("ids_corvalux_videooverlay"));
  SetName("CVideoOverlaySheet");
  CreateButtons(wxOK | wxCANCEL);
  // The pages are children of the book, so it has to be fetched before they are made.
  wxBookCtrlBase* book = GetBookCtrl();
  text_ = new CMarkerTxtPage(book, astronomy);
  marker_ = new CMarkerGeoPage(book);
  const wxString titles[2] = {Text(astronomy ? "ids_video" : "ids_corvalux_markertxt"),
                              Text("ids_corvalux_markergeo")};
  // The order of the pages fixes their indexes: 0 is the text page and 1 the marker page, in
  // `shown_` and in ApplyShownPages alike.
  book->AddPage(text_, titles[0], true);
  book->AddPage(marker_, titles[1]);
  book->Bind(wxEVT_LISTBOOK_PAGE_CHANGED, [this](wxBookCtrlEvent& e) {
    // The range test comes before the cast because a selection of -1 would turn into a huge index.
    if (e.GetSelection() >= 0 && e.GetSelection() < 2) shown_[static_cast<size_t>(e.GetSelection())] = true;
    e.Skip();
  });
  LayoutDialog();
  // The event is not skipped, so the dialog's own OK handling does not run, and the sheet closes
  // only if ApplyShownPages succeeds.
  Bind(wxEVT_BUTTON, [this](wxCommandEvent&) {
    if (ApplyShownPages()) EndModal(wxID_OK);
  }, wxID_OK);
}

// Stops at the first page that refuses and leaves the sheet open. The text page goes first, so its
// settings would already be stored if the marker page refused.
bool CVideoOverlaySheet::ApplyShownPages() {
  // A page never shown is not applied: its record stays as stored.
  if (shown_[0] && !text_->Apply()) return false;
  if (shown_[1] && !marker_->Apply()) return false;
  return true;
}

void InstallVideoOverlaySheet() {
  // The binder receives the frame it is to serve. Capturing `main` by reference is sound because
  // the handler is bound to that same frame and goes away with it.
  RegisterFrameCommandBinder([](CMainFrame& main) {
    main.Bind(wxEVT_MENU, [&main](wxCommandEvent&) {
      // A new sheet for each opening, so the pages read the stored records afresh and a cancelled
      // edit leaves no trace. The result of ShowModal is not needed, as the pages store their own
      // settings on OK.
      CVideoOverlaySheet sheet(&main, main.IsAstronomy());
      sheet.ShowModal();
    }, CommandToWxId(ID_VIDEO_OVERLAY_COMMAND));
    // The command stays enabled whatever the frame is doing, since the settings are kept apart
    // from a running picture.
    main.Bind(wxEVT_UPDATE_UI, [](wxUpdateUIEvent& e) { e.Enable(true); }, CommandToWxId(ID_VIDEO_OVERLAY_COMMAND));
  });
}
