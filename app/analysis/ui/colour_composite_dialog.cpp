/*
 * Runs two dialogs: one tints grey source images and combines them into a colour composite, the
 * other picks a tint. CDialogColorComposite holds its engine only while its window exists, and its
 * list rows carry source ids by which a row is traced back to the engine's source. Editing
 * handlers such as Add and Shift read the widgets into members, change a source or the engine,
 * refresh the widgets, and then recompose. The owner is told by a message carrying the address of
 * record_: 0 after recomposing, 1 after New, 2 once the window is gone. CDialogSelectColor keeps
 * one chosen colour and remembers which control set it, so that refreshing adjusts the other
 * controls.
 */
#include "app/analysis/ui/colour_composite_dialog.h"

#include <wx/button.h>
#include <wx/choice.h>
#include <wx/listbox.h>
#include <wx/radiobut.h>
#include <wx/settings.h>
#include <wx/sizer.h>
#include <wx/slider.h>
#include <wx/statbox.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/timer.h>

#include <algorithm>
#include <cstring>

#include "platform/lirrak/lirrak.h"
#include "platform/ui/list_rows.h"
#include "platform/ui/window_message.h"

namespace {

// A COLORREF holds red in its lowest byte, so 0x0000FF is pure red; the macros take care of that
// order.
wxColour ToColour(COLORREF c) { return wxColour(GetRValue(c), GetGValue(c), GetBValue(c)); }

// Channels are padded to three digits, so a green of 8 reads 008 and the text keeps its length as
// the colour changes.
wxString ChannelText(COLORREF c) {
  return wxString::Format("%s: %03d, %s: %03d, %s: %03d", wxString::FromUTF8(lirrak_string("ids_red")),
                          int(GetRValue(c)), wxString::FromUTF8(lirrak_string("ids_green")), int(GetGValue(c)),
                          wxString::FromUTF8(lirrak_string("ids_blue")), int(GetBValue(c)));
}

// A disabled button that only shows a colour.
wxButton* MakeSwatch(wxWindow* parent, int id, const wxSize& size) {
  // The button is returned enabled. Callers disable it where it is a mere readout, while presets
  // and the composite's row swatches stay clickable.
  auto* swatch = new wxButton(parent, id, wxEmptyString, wxDefaultPosition, size, wxBORDER_SIMPLE);
  return swatch;
}

void Paint(wxButton* swatch, COLORREF colour) {
  swatch->SetBackgroundColour(ToColour(colour));
  swatch->Refresh();
}

// The title's last path component (the whole title without a separator).
std::string SourceName(const std::string& title) {
  // Accepts both kinds of separator: "C:\img\a.tif" gives "a.tif". A title that ends in a
  // separator gives an empty name.
  const size_t cut = title.find_last_of("\\/");
  return cut == std::string::npos ? title : title.substr(cut + 1);
}

}  // namespace

// ---------------------------------------------------------------------------

CDialogSelectColor::CDialogSelectColor(wxWindow* parent, const std::string& sourceName, COLORREF current,
                                       const DyeFilePaths& paths)
    : wxDialog(parent, 1081, "Select Color"), selected_(current), current_(current) {
  SetName("IDD_DIALOG_SELECT_COLOR");
  auto* top = new wxBoxSizer(wxVERTICAL);
  top->Add(new wxStaticText(this, 1261,
                            wxString::FromUTF8(lirrak_string("ids_extra_forfile")) + ": " +
                                wxString::FromUTF8(sourceName)),
           0, wxALL, 8);
  strip_ = new CGradient(this, 1117, wxSize(360, 20));
  top->Add(strip_, 0, wxLEFT | wxRIGHT, 8);
  // The 360 positions, 0 to 359, match the strip's width of 360 pixels, and a position is used
  // directly as an index into the strip's spectrum.
  hue_ = new wxSlider(this, 1263, 0, 0, 359, wxDefaultPosition, wxSize(360, -1));
  top->Add(hue_, 0, wxLEFT | wxRIGHT, 8);

  auto* grid = new wxFlexGridSizer(3, 6, 6);
  auto addRow = [&](const char* label, int swatchId, int textId, wxButton*& swatch, wxTextCtrl*& text) {
    grid->Add(new wxStaticText(this, wxID_ANY, label), 0, wxALIGN_CENTER_VERTICAL);
    swatch = MakeSwatch(this, swatchId, wxSize(40, 22));
    swatch->Disable();
    grid->Add(swatch, 0, wxALIGN_CENTER_VERTICAL);
    text = new wxTextCtrl(this, textId, wxEmptyString, wxDefaultPosition, wxSize(260, -1), wxTE_READONLY);
    grid->Add(text, 0, wxALIGN_CENTER_VERTICAL);
  };
  addRow("Selected:", 1212, 1268, selectedSwatch_, selectedText_);
  addRow("Current:", 1219, 1271, currentSwatch_, currentText_);
  top->Add(grid, 0, wxALL, 8);

  auto* presets = new wxBoxSizer(wxHORIZONTAL);
  const int presetIds[7] = {1174, 1184, 1276, 1189, 1194, 1199, 1204};
  for (int i = 0; i < 7; ++i) {
    wxButton* preset = MakeSwatch(this, presetIds[i], wxSize(30, 22));
    Paint(preset, kPresets[i]);
    // A copy per pass, captured by value, because the handler runs long after the loop has ended.
    const COLORREF colour = kPresets[i];
    preset->Bind(wxEVT_BUTTON, [this, colour](wxCommandEvent&) { OnPreset(colour); });
    presets->Add(preset, 0, wxRIGHT, 4);
  }
  top->Add(presets, 0, wxLEFT | wxRIGHT, 8);

  auto* dyeRow = new wxBoxSizer(wxHORIZONTAL);
  dyeSwatch_ = MakeSwatch(this, 1209, wxSize(40, 22));
  dyeSwatch_->Disable();
  dyeRow->Add(dyeSwatch_, 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, 6);
  dyes_ = new wxChoice(this, 1280, wxDefaultPosition, wxDefaultSize, 0, nullptr, wxCB_SORT);
  dyeRow->Add(dyes_, 1, wxALIGN_CENTER_VERTICAL);
  top->Add(dyeRow, 0, wxEXPAND | wxALL, 8);

  auto* buttons = new wxBoxSizer(wxHORIZONTAL);
  buttons->AddStretchSpacer();
  buttons->Add(new wxButton(this, wxID_OK, "OK"), 0, wxRIGHT, 6);
  buttons->Add(new wxButton(this, wxID_CANCEL, "Cancel"));
  top->Add(buttons, 0, wxEXPAND | wxALL, 8);
  SetSizerAndFit(top);
  lirrak_dialog(this, "IDD_DIALOG_SELECT_COLOR");

  // The dyes of the per-user file, else the shipped one; nothing listed and
  // nothing said when neither reads.
  ::DyeList list;
  if (ReadDyeFile(paths.user, &list) || ReadDyeFile(paths.shipped, &list))
    for (const DyeRecord& dye : list.dyes) {
      // The choice is sorted, so a dye's row need not follow file order; the colour has to be
      // attached at the index Append returns.
      const int at = dyes_->Append(wxString::FromUTF8(dye.name));
      // The colour itself is stored in the pointer value, masked to its 24 colour bits. Nothing is
      // allocated, so nothing needs freeing.
      dyes_->SetClientData(at, reinterpret_cast<void*>(uintptr_t(dye.colour & 0xFFFFFF)));
    }
  // The opening colour is painted once, here; UpdateControls refreshes the selected side and
  // leaves this one as the point of comparison.
  Paint(currentSwatch_, current_);
  currentText_->ChangeValue(ChannelText(current_));
  UpdateControls();

  hue_->Bind(wxEVT_SLIDER, [this](wxCommandEvent&) { OnHue(hue_->GetValue()); });
  dyes_->Bind(wxEVT_CHOICE, [this](wxCommandEvent&) { OnDye(dyes_->GetSelection()); });
}

// Element i belongs to row i of the choice, which is what lets an index from NearestDye serve as a
// selection.
std::vector<COLORREF> CDialogSelectColor::ListedColours() const {
  std::vector<COLORREF> colours;
  for (unsigned i = 0; i < dyes_->GetCount(); ++i)
    colours.push_back(COLORREF(reinterpret_cast<uintptr_t>(dyes_->GetClientData(i))));
  return colours;
}

// Finds the smallest squared RGB distance; a tie keeps the earlier row and an empty list gives -1.
// For (250, 10, 0), the dye (255, 0, 0) scores 25 + 100 = 125 and beats (255, 128, 0) with 25 +
// 13924 = 13949.
int CDialogSelectColor::NearestDye(const std::vector<COLORREF>& listed, COLORREF colour) {
  int best = -1;
  long long bestDistance = 0;
  for (size_t i = 0; i < listed.size(); ++i) {
    const long long dr = int(GetRValue(listed[i])) - int(GetRValue(colour));
    const long long dg = int(GetGValue(listed[i])) - int(GetGValue(colour));
    const long long db = int(GetBValue(listed[i])) - int(GetBValue(colour));
    const long long d = dr * dr + dg * dg + db * db;
    if (best < 0 || d < bestDistance) best = int(i), bestDistance = d;
  }
  return best;
}

void CDialogSelectColor::UpdateControls() {
  const std::vector<COLORREF> listed = ListedColours();
  // The control the user has just moved is not recalculated. Otherwise, with two dyes of the same
  // colour, picking the second would jump to the first, and the slider could shift under the
  // user's hand.
  if (last_ != Change::Dye) dyeIndex_ = NearestDye(listed, selected_);
  if (last_ != Change::Slider) hue_->SetValue(NearestHue(strip_->Spectrum(), selected_));
  if (dyeIndex_ >= 0 && dyeIndex_ < int(listed.size())) {
    dyes_->SetSelection(dyeIndex_);
    Paint(dyeSwatch_, listed[size_t(dyeIndex_)]);
  } else {
    dyes_->SetSelection(wxNOT_FOUND);
    // The null colour returns the swatch to its default background, since there is no dye to show.
    dyeSwatch_->SetBackgroundColour(wxNullColour);
  }
  Paint(selectedSwatch_, selected_);
  selectedText_->ChangeValue(ChannelText(selected_));
}

void CDialogSelectColor::OnHue(int position) {
  const std::vector<COLORREF>& spectrum = strip_->Spectrum();
  // The slider's range is fixed, so a position is checked against the spectrum's real length
  // before it is used as an index.
  if (position < 0 || position >= int(spectrum.size())) return;
  hue_->SetValue(position);
  selected_ = spectrum[size_t(position)];
  last_ = Change::Slider;
  UpdateControls();
}

// A preset belongs to neither slider nor dye list, so UpdateControls moves both to their nearest
// match.
void CDialogSelectColor::OnPreset(COLORREF colour) {
  selected_ = colour;
  last_ = Change::Preset;
  UpdateControls();
}

void CDialogSelectColor::OnDye(int index) {
  const std::vector<COLORREF> listed = ListedColours();
  // An index outside the list, wxNOT_FOUND included, leaves the chosen colour as it was.
  if (index < 0 || index >= int(listed.size())) return;
  dyeIndex_ = index;
  selected_ = listed[size_t(index)];
  last_ = Change::Dye;
  UpdateControls();
}

// ---------------------------------------------------------------------------

CDialogColorComposite& ColorCompositeDialog() {
  // One instance serves the whole process and is created on first use. It outlives its windows, so
  // Open has to reset the state left by the last one.
  static CDialogColorComposite dialog;
  return dialog;
}

bool CDialogColorComposite::Open(wxWindow* owner, unsigned message, const std::vector<CompositeOffer>& sources,
                                 int32_t xPelsPerMeter, int32_t yPelsPerMeter) {
  // Refuses a second window while one is open; window_ is cleared only when the toolkit has
  // destroyed the old one.
  if (window_ || !owner) return false;
  owner_ = owner;
  message_ = message;
  record_ = ColourCompositeRecord{};
  engine_ = std::make_unique<CompositeEngine>();
  // Starts with the first source, no colour row, background row 0 (the "none" entry), and mode 1,
  // in which adjustments apply to the selected row.
  sourceIndex_ = 0, colourIndex_ = -1, backgroundIndex_ = 0, mode_ = 1;
  for (const CompositeOffer& offer : sources) {
    // An entry without an image ends the offers altogether, whereas one without a title is merely
    // skipped.
    if (!offer.image) break;
    if (offer.title.empty()) continue;
    // A source of another size, or one whose grey copy cannot be made, is
    // left out.
    engine_->Offer(offer.image, SourceName(offer.title));
  }
  // With no accepted source no composite is requested, yet the window still opens, with its source
  // and colour lists empty.
  if (!engine_->Sources().empty()) engine_->CreateComposite(xPelsPerMeter, yPelsPerMeter);
  record_.composite = engine_->Composite();
  Build();
  return window_ != nullptr;
}

void CDialogColorComposite::Build() {
  // The toolkit owns this window and its controls; they go through Destroy, and the destroy
  // handler bound below clears window_.
  window_ = new wxDialog(owner_, 1075, "Color Composite");
  wxDialog* w = window_;
  w->SetName("IDD_COLOR_COMPOSITE");
  auto* top = new wxBoxSizer(wxHORIZONTAL);

  auto* left = new wxBoxSizer(wxVERTICAL);
  left->Add(new wxStaticText(w, wxID_ANY, "Source Images:"));
  auto* sourceRow = new wxBoxSizer(wxHORIZONTAL);
  sourceList_ = new wxChoice(w, 1178, wxDefaultPosition, wxSize(180, -1));
  sourceRow->Add(sourceList_, 1, wxRIGHT, 4);
  add_ = new wxButton(w, 1175, "Add");
  sourceRow->Add(add_);
  left->Add(sourceRow, 0, wxEXPAND | wxBOTTOM, 8);
  left->Add(new wxStaticText(w, wxID_ANY, "Colors:"));
  auto* colourRow = new wxBoxSizer(wxHORIZONTAL);
  // The swatches stand beside their rows (PlaceSwatches), outside the
  // sizers; the column keeps their room.
  for (int i = 0; i < kMaxColours; ++i) {
    swatches_[i] = MakeSwatch(w, 3000 + i, wxSize(28, 22));
    swatches_[i]->Hide();
    swatches_[i]->Bind(wxEVT_BUTTON, [this, i](wxCommandEvent&) { ToggleVisible(i); });
  }
  colourRow->Add(32, 0);
  colourList_ = new wxListBox(w, 1185, wxDefaultPosition, wxSize(180, 170));
  colourRow->Add(colourList_, 1, wxEXPAND);
  left->Add(colourRow, 1, wxEXPAND | wxBOTTOM, 4);
  auto* rowButtons = new wxBoxSizer(wxHORIZONTAL);
  setColour_ = new wxButton(w, 1255, "Set Color...");
  delete_ = new wxButton(w, 1181, "Delete");
  rowButtons->Add(setColour_, 0, wxRIGHT, 4);
  rowButtons->Add(delete_);
  left->Add(rowButtons, 0, wxBOTTOM, 8);
  left->Add(new wxStaticText(w, wxID_ANY, "Background:"));
  backgroundList_ = new wxChoice(w, 1190);
  left->Add(backgroundList_, 0, wxEXPAND);
  top->Add(left, 1, wxEXPAND | wxALL, 8);

  auto* right = new wxStaticBoxSizer(wxVERTICAL, w, "Adjust");
  wxWindow* box = right->GetStaticBox();
  auto* modes = new wxBoxSizer(wxHORIZONTAL);
  all_ = new wxRadioButton(box, 1195, "All", wxDefaultPosition, wxDefaultSize, wxRB_GROUP);
  selected_ = new wxRadioButton(box, 1200, "Selected");
  modes->Add(all_, 0, wxRIGHT, 8);
  modes->Add(selected_);
  right->Add(modes, 0, wxALL, 4);

  auto* registration = new wxStaticBoxSizer(wxVERTICAL, box, "Registration");
  wxWindow* rbox = registration->GetStaticBox();
  auto* arrows = new wxGridSizer(3, 3, 2, 2);
  // The order up, left, reset, right, down is shared with the step table further down, so index 2
  // is the reset button in both. Spacers in the grid's corners make the cross shape.
  const int arrowIds[5] = {1346, 1225, 1205, 1213, 1350};
  const char* arrowTexts[5] = {"\u2191", "\u2190", "0,0", "\u2192", "\u2193"};
  for (int i = 0; i < 5; ++i) arrows_[i] = new wxButton(rbox, arrowIds[i], wxString::FromUTF8(arrowTexts[i]),
                                                        wxDefaultPosition, wxSize(40, -1));
  arrows->AddSpacer(0), arrows->Add(arrows_[0]), arrows->AddSpacer(0);
  arrows->Add(arrows_[1]), arrows->Add(arrows_[2]), arrows->Add(arrows_[3]);
  arrows->AddSpacer(0), arrows->Add(arrows_[4]), arrows->AddSpacer(0);
  registration->Add(arrows, 0, wxALL, 4);
  auto* shifts = new wxBoxSizer(wxHORIZONTAL);
  const int shiftIds[2] = {1228, 1230};
  for (int i = 0; i < 2; ++i) {
    shiftText_[i] = new wxTextCtrl(rbox, shiftIds[i], wxEmptyString, wxDefaultPosition, wxSize(70, -1), wxTE_READONLY);
    shifts->Add(shiftText_[i], 0, wxRIGHT, 4);
  }
  registration->Add(shifts, 0, wxALL, 4);
  right->Add(registration, 0, wxEXPAND | wxALL, 4);

  auto* contrast = new wxStaticBoxSizer(wxVERTICAL, box, "Contrast");
  wxWindow* cbox = contrast->GetStaticBox();
  auto* sliderRow = new wxBoxSizer(wxHORIZONTAL);
  const int sliderIds[3] = {1232, 1240, 1242}, valueIds[3] = {1237, 1245, 1308};
  const char* sliderNames[3] = {"B", "C", "G"};
  for (int i = 0; i < 3; ++i) {
    auto* column = new wxBoxSizer(wxVERTICAL);
    column->Add(new wxStaticText(cbox, wxID_ANY, sliderNames[i]), 0, wxALIGN_CENTER_HORIZONTAL);
    // A vertical slider has its minimum at the top, so the stored value is 100 minus the position:
    // a value of 70 puts the thumb at 30, and higher values sit higher.
    sliders_[i] = new wxSlider(cbox, sliderIds[i], 50, 0, 100, wxDefaultPosition, wxSize(-1, 110), wxSL_VERTICAL);
    column->Add(sliders_[i], 0, wxALIGN_CENTER_HORIZONTAL);
    valueText_[i] = new wxTextCtrl(cbox, valueIds[i], wxEmptyString, wxDefaultPosition, wxSize(44, -1),
                                   wxTE_READONLY | wxTE_CENTRE);
    column->Add(valueText_[i], 0, wxALIGN_CENTER_HORIZONTAL);
    sliderRow->Add(column, 0, wxRIGHT, 6);
  }
  contrast->Add(sliderRow, 0, wxALL, 4);
  auto* fitRow = new wxBoxSizer(wxHORIZONTAL);
  bestFit_ = new wxButton(cbox, 1247, "Best Fit");
  reset_ = new wxButton(cbox, 1251, "Reset");
  fitRow->Add(bestFit_, 0, wxRIGHT, 4);
  fitRow->Add(reset_);
  contrast->Add(fitRow, 0, wxALL, 4);
  right->Add(contrast, 0, wxEXPAND | wxALL, 4);

  auto* endRow = new wxBoxSizer(wxHORIZONTAL);
  new_ = new wxButton(box, 1234, "New");
  endRow->Add(new_, 0, wxRIGHT, 12);
  endRow->Add(new wxButton(box, wxID_OK, "OK"), 0, wxRIGHT, 4);
  endRow->Add(new wxButton(box, wxID_CANCEL, "Cancel"));
  right->Add(endRow, 0, wxALL, 4);
  top->Add(right, 0, wxEXPAND | wxALL, 8);
  w->SetSizerAndFit(top);
  lirrak_dialog(w, "IDD_COLOR_COMPOSITE");

  FillLists();
  UpdateControls();

  sourceList_->Bind(wxEVT_CHOICE, [this](wxCommandEvent&) { SelectSource(sourceList_->GetSelection()); });
  add_->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { Add(); });
  delete_->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { Delete(); });
  setColour_->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { SetColour(); });
  colourList_->Bind(wxEVT_LISTBOX, [this](wxCommandEvent&) { SelectColourRow(colourList_->GetSelection()); });
  backgroundList_->Bind(wxEVT_CHOICE, [this](wxCommandEvent&) { SelectBackground(backgroundList_->GetSelection()); });
  all_->Bind(wxEVT_RADIOBUTTON, [this](wxCommandEvent&) { SetMode(0); });
  selected_->Bind(wxEVT_RADIOBUTTON, [this](wxCommandEvent&) { SetMode(1); });
  // The arrows step once per click and repeat while held.
  const int steps[5][2] = {{0, 1}, {-1, 0}, {0, 0}, {1, 0}, {0, -1}};
  // Held by a plain pointer and deleted in OnDestroyed.
  repeat_ = new wxTimer();
  for (int i = 0; i < 5; ++i) {
    const int dx = steps[i][0], dy = steps[i][1];
    arrows_[i]->Bind(wxEVT_BUTTON, [this, i, dx, dy](wxCommandEvent&) {
      if (i == 2)
        ResetShift();
      else
        Shift(dx, dy);
    });
    // Reset has nothing to repeat, so it gets no press, release or leave handlers.
    if (i == 2) continue;
    arrows_[i]->Bind(wxEVT_LEFT_DOWN, [this, i](wxMouseEvent& e) {
      // Skipping passes the press on to the native button, which needs it to produce the click
      // event.
      e.Skip();
      repeatArrow_ = i;
      repeat_->StartOnce(250);
    });
    arrows_[i]->Bind(wxEVT_LEFT_UP, [this](wxMouseEvent& e) {
      e.Skip();
      repeat_->Stop();
      repeatArrow_ = -1;
    });
    // Leaving the button while it is held also ends the repetition, as the release may then happen
    // elsewhere.
    arrows_[i]->Bind(wxEVT_LEAVE_WINDOW, [this](wxMouseEvent& e) {
      e.Skip();
      repeat_->Stop();
      repeatArrow_ = -1;
    });
  }
  repeat_->Bind(wxEVT_TIMER, [this, steps](wxTimerEvent&) {
    if (repeatArrow_ < 0 || repeatArrow_ == 2) return;
    Shift(steps[repeatArrow_][0], steps[repeatArrow_][1]);
    // Rearmed only after Shift has finished recomposing, so a slow composition delays the next
    // step instead of letting ticks pile up.
    repeat_->StartOnce(250);
  });
  for (int i = 0; i < 3; ++i) {
    // These movements update the numbers without recomposing; releasing the thumb passes true and
    // triggers the costly step.
    for (const wxEventTypeTag<wxScrollEvent>& type : {wxEVT_SCROLL_THUMBTRACK, wxEVT_SCROLL_LINEUP, wxEVT_SCROLL_LINEDOWN,
                             wxEVT_SCROLL_PAGEUP, wxEVT_SCROLL_PAGEDOWN, wxEVT_SCROLL_TOP, wxEVT_SCROLL_BOTTOM})
      sliders_[i]->Bind(type, [this, i](wxScrollEvent& e) { SetAdjustment(i, 100 - e.GetPosition(), false); });
    sliders_[i]->Bind(wxEVT_SCROLL_THUMBRELEASE,
                      [this, i](wxScrollEvent& e) { SetAdjustment(i, 100 - e.GetPosition(), true); });
  }
  bestFit_->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { BestFit(); });
  reset_->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { ResetAdjustments(); });
  new_->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { New(); });
  // OK and Cancel do the same thing: edits have already been applied as they were made, so there
  // is nothing to commit or roll back.
  w->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { Close(); }, wxID_OK);
  w->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { Close(); }, wxID_CANCEL);
  w->Bind(wxEVT_CLOSE_WINDOW, [this](wxCloseEvent&) { Close(); });
  // The toolkit lays the list's rows out after they are added and again
  // when the theme or font changes.
  w->Bind(wxEVT_IDLE, [this](wxIdleEvent& e) {
    e.Skip();
    PlaceSwatches();
  });
  w->Bind(wxEVT_DESTROY, [this, w](wxWindowDestroyEvent& e) {
    e.Skip();
    // Destroy events propagate up from child controls too. Without this test the first child to go
    // would tear down the engine while the dialog still exists.
    if (e.GetEventObject() == w) OnDestroyed();
  });
}

// Rebuilds the three lists from the engine. A source appears either in the source list or in both
// the colour and background lists, where background row k + 1 matches colour row k because "none"
// comes first. Clearing drops the selections, so UpdateControls has to follow.
void CDialogColorComposite::FillLists() {
  sourceList_->Clear();
  colourList_->Clear();
  backgroundList_->Clear();
  backgroundList_->Append(wxString::FromUTF8(lirrak_string("ids_none")), reinterpret_cast<void*>(intptr_t(-1)));
  for (const CompositeSource& s : engine_->Sources()) {
    void* id = reinterpret_cast<void*>(intptr_t(s.id));
    if (s.inColours) {
      colourList_->Append(wxString::FromUTF8(s.name), id);
      backgroundList_->Append(wxString::FromUTF8(s.name), id);
    } else {
      sourceList_->Append(wxString::FromUTF8(s.name), id);
    }
  }
}

// Maps a colour row to its source by id, since row numbers differ from positions in the engine's
// collection. The result points into that collection, and is null for row -1 or one past the end.
CompositeSource* CDialogColorComposite::SourceOfRow(int row) {
  if (!engine_ || row < 0 || row >= int(colourList_->GetCount())) return nullptr;
  const intptr_t id = reinterpret_cast<intptr_t>(colourList_->GetClientData(unsigned(row)));
  for (CompositeSource& s : engine_->Sources())
    if (s.id == id) return &s;
  return nullptr;
}

CompositeSource* CDialogColorComposite::SelectedSource() { return SourceOfRow(colourIndex_); }

// Pushes members and engine state into the widgets, the opposite direction to ReadControls. It
// does not compose, so handlers that change the picture call Recompose separately.
void CDialogColorComposite::UpdateControls() {
  const int sources = int(sourceList_->GetCount()), rows = int(colourList_->GetCount());
  sourceList_->Enable(sources > 0);
  colourList_->Enable(rows > 0);
  backgroundList_->Enable(backgroundList_->GetCount() > 1);
  // Rows are capped at kMaxColours because that is how many swatches exist.
  add_->Enable(sources > 0 && rows < kMaxColours);
  delete_->Enable(colourIndex_ >= 0 && colourIndex_ < rows);
  setColour_->Enable(colourIndex_ >= 0 && colourIndex_ < rows);
  for (int i = 0; i < kMaxColours; ++i) {
    if (i < rows) {
      const CompositeSource* s = SourceOfRow(i);
      // A hidden colour shows in the button face.
      if (s && s->visible)
        Paint(swatches_[i], s->colour);
      else
        swatches_[i]->SetBackgroundColour(wxSystemSettings::GetColour(wxSYS_COLOUR_BTNFACE));
      swatches_[i]->Show();
    } else {
      swatches_[i]->Hide();
    }
  }
  CompositeSource* selected = SelectedSource();
  // The branch that shows values dereferences `selected` whenever mode_ is not 0; this condition
  // guarantees that it is not null there.
  const bool adjustable = rows > 0 && (mode_ == 0 || selected);
  for (wxButton* arrow : arrows_) arrow->Enable(adjustable);
  for (wxSlider* slider : sliders_) slider->Enable(adjustable);
  bestFit_->Enable(adjustable);
  reset_->Enable(adjustable);
  new_->Enable(rows > 0);
  if (!adjustable) {
    shiftText_[0]->ChangeValue("X:");
    shiftText_[1]->ChangeValue("Y:");
    for (int i = 0; i < 3; ++i) {
      valueText_[i]->ChangeValue(wxEmptyString);
      sliders_[i]->SetValue(50);
    }
  } else {
    // Mode 0 shows the engine-wide values and mode 1 those of the selected row. The two sets are
    // stored apart, so switching modes loses neither.
    const int32_t x = mode_ == 0 ? engine_->shiftX : selected->shiftX;
    const int32_t y = mode_ == 0 ? engine_->shiftY : selected->shiftY;
    const int32_t values[3] = {mode_ == 0 ? engine_->brightness : selected->brightness,
                               mode_ == 0 ? engine_->contrast : selected->contrast,
                               mode_ == 0 ? engine_->gamma : selected->gamma};
    shiftText_[0]->ChangeValue(wxString::Format("X:%3d", x));
    shiftText_[1]->ChangeValue(wxString::Format("Y:%3d", y));
    for (int i = 0; i < 3; ++i) {
      valueText_[i]->ChangeValue(wxString::Format("%d", values[i]));
      sliders_[i]->SetValue(100 - values[i]);
    }
  }
  // With an empty source list the index 0 fails this test and no selection is attempted.
  if (sourceIndex_ < sources) sourceList_->SetSelection(sourceIndex_);
  if (colourIndex_ >= 0 && colourIndex_ < rows)
    colourList_->SetSelection(colourIndex_);
  else
    colourList_->SetSelection(wxNOT_FOUND);
  // The "none" row is present after FillLists, so the upper bound is at least 0, as std::clamp
  // requires of its limits.
  backgroundList_->SetSelection(std::clamp(backgroundIndex_, 0, int(backgroundList_->GetCount()) - 1));
  all_->SetValue(mode_ == 0);
  selected_->SetValue(mode_ == 1);
  // Layout comes first because the swatches take their place from the list's final position.
  window_->Layout();
  PlaceSwatches();
}

void CDialogColorComposite::PlaceSwatches() {
  if (!window_) return;
  // From the left of "Set Color..." to the list, as high as the row the
  // toolkit drew: its row height comes from the theme and the font.
  const int rows = std::min(int(colourList_->GetCount()), kMaxColours);
  const wxPoint list = colourList_->GetPosition();
  const int left = setColour_->GetPosition().x;
  // With the list at x = 40 and the button at x = 8 the swatch is 32 wide; the minimum of 1 guards
  // against a list that is not yet placed.
  const int width = std::max(1, list.x - left);
  for (int i = 0; i < rows; ++i) {
    wxRect row;
    if (!cxui::ListBoxRowRect(*colourList_, i, &row)) {
      // Not laid out yet: a guess until the toolkit has drawn the rows.
      const int height = colourList_->GetCharHeight() + 8;
      row = wxRect(list.x, list.y + i * height, 0, height);
    }
    const wxRect target(left, row.y, width, row.height);
    // This runs on idle events, so an unchanged swatch is left alone to avoid needless resizing
    // and repainting.
    if (swatches_[i]->GetRect() != target) swatches_[i]->SetSize(target);
  }
}

// Takes the user's current choices from the widgets before an edit. No selection becomes row 0 for
// the source and background, but stays -1 for the colour list, where it means that no row is
// chosen.
void CDialogColorComposite::ReadControls() {
  sourceIndex_ = std::max(0, sourceList_->GetSelection());
  colourIndex_ = colourList_->GetSelection();
  backgroundIndex_ = std::max(0, backgroundList_->GetSelection());
  mode_ = all_->GetValue() ? 0 : 1;
}

// The owner receives the address of the record_ member, not a copy, with the composite pointer
// refreshed first. That pointer is null once the engine has gone. An owner already being deleted
// is not messaged.
void CDialogColorComposite::Notify(intptr_t action) {
  record_.composite = engine_ ? engine_->Composite() : nullptr;
  if (owner_ && !owner_->IsBeingDeleted())
    SendWindowMessage(owner_, message_, reinterpret_cast<uintptr_t>(&record_), action);
}

void CDialogColorComposite::Recompose() {
  if (!engine_) return;
  // Composing precedes the message, so the owner is told when the new pixels are already in place.
  engine_->Compose();
  Notify(0);
}

// A chooseColour callback, when set, replaces the modal dialog completely. In the dialog path
// `colour` changes only on OK, and callers drop the whole edit when this returns false.
bool CDialogColorComposite::AskColour(const std::string& name, COLORREF& colour) {
  if (chooseColour) return chooseColour(window_, name, colour);
  CDialogSelectColor dialog(window_, name, colour, dyePaths ? dyePaths() : DyeFilePaths{});
  if (dialog.ShowModal() != wxID_OK) return false;
  colour = dialog.Selected();
  return true;
}

void CDialogColorComposite::SelectSource(int index) {
  if (!window_) return;
  sourceIndex_ = std::max(0, index);
  UpdateControls();
}

void CDialogColorComposite::SelectColourRow(int index) {
  if (!window_) return;
  // An index of -1 is accepted and means no row; in mode 1 that disables the adjustment controls.
  colourIndex_ = index;
  UpdateControls();
}

void CDialogColorComposite::SetMode(int mode) {
  if (!window_) return;
  mode_ = mode ? 1 : 0;
  UpdateControls();
}

void CDialogColorComposite::Add() {
  if (!window_) return;
  ReadControls();
  const int sources = int(sourceList_->GetCount());
  if (sources == 0 || int(colourList_->GetCount()) >= kMaxColours) return;
  const intptr_t id = reinterpret_cast<intptr_t>(sourceList_->GetClientData(unsigned(std::min(sourceIndex_, sources - 1))));
  CompositeSource* source = nullptr;
  // The list shows only sources not yet in use, so its row number is no index into the engine's
  // sources and the id has to be looked up.
  for (CompositeSource& s : engine_->Sources())
    if (s.id == id) source = &s;
  if (!source) return;
  COLORREF colour = source->colour;
  // Asked before anything is changed, so cancelling leaves the source in the source list
  // untouched.
  if (!AskColour(source->name, colour)) return;
  source->colour = colour;
  // 50 is the neutral middle of the 0 to 100 range, the same value that ResetAdjustments restores.
  source->brightness = source->contrast = source->gamma = 50;
  source->inColours = 1;
  source->shiftX = source->shiftY = 0;
  source->background = 0;
  source->visible = 1;
  // The source list is about to lose a row. With 3 sources and index 2 the index becomes min(2, 1)
  // = 1; with a single source min(0, -1) is raised back to 0.
  sourceIndex_ = std::max(0, std::min(sourceIndex_, sources - 2));
  backgroundIndex_ = std::max(0, backgroundIndex_);
  FillLists();
  UpdateControls();
  Recompose();
}

// Takes a colour out of the composite but not out of the dialog: once its settings are cleared,
// FillLists shows it as an available source again.
void CDialogColorComposite::Delete() {
  if (!window_) return;
  ReadControls();
  CompositeSource* source = SelectedSource();
  if (!source) return;
  // Identity and image are saved before the record is overwritten. Losing the image pointer or its
  // ownership flag would leave the source without its picture.
  const int32_t id = source->id;
  const std::string name = source->name;
  PackedDib* image = source->image;
  const int32_t owns = source->ownsImage;
  *source = CompositeSource{};
  source->id = id, source->name = name, source->image = image, source->ownsImage = owns;
  const int rows = int(colourList_->GetCount()) - 1;
  // `rows` is the count after removal. Deleting the last of 3 rows gives rows = 2 and moves the
  // selection to 1; deleting the only row gives -1.
  colourIndex_ = rows > 0 ? std::min(colourIndex_, rows - 1) : -1;
  // The background list has one row more than the colour list because of "none", so its highest
  // index is `rows` itself.
  backgroundIndex_ = std::max(0, std::min(backgroundIndex_, rows));
  sourceIndex_ = std::max(0, sourceIndex_);
  FillLists();
  UpdateControls();
  Recompose();
}

void CDialogColorComposite::SetColour() {
  if (!window_) return;
  ReadControls();
  CompositeSource* source = SelectedSource();
  if (!source) return;
  COLORREF colour = source->colour;
  if (!AskColour(source->name, colour)) return;
  source->colour = colour;
  // Membership of the lists is unchanged, so a refresh is enough and FillLists is not needed.
  UpdateControls();
  Recompose();
}

void CDialogColorComposite::Shift(int dx, int dy) {
  if (!window_) return;
  ReadControls();
  if (colourList_->GetCount() == 0) return;
  // In mode 0 the step goes to the engine's common shift, otherwise to the selected source's own.
  // With no row selected in mode 1 nothing changes and no message is sent.
  if (mode_ == 0) {
    engine_->shiftX += dx, engine_->shiftY += dy;
  } else if (CompositeSource* s = SelectedSource()) {
    s->shiftX += dx, s->shiftY += dy;
  } else {
    return;
  }
  UpdateControls();
  Recompose();
}

void CDialogColorComposite::ResetShift() {
  if (!window_) return;
  ReadControls();
  if (colourList_->GetCount() == 0) return;
  // Clears just the shift that the current mode edits: in mode 0 the sources' own shifts survive,
  // and in mode 1 the common one does.
  if (mode_ == 0) {
    engine_->shiftX = engine_->shiftY = 0;
  } else if (CompositeSource* s = SelectedSource()) {
    s->shiftX = s->shiftY = 0;
  } else {
    return;
  }
  UpdateControls();
  Recompose();
}

// Clicking a swatch hides or shows its row's colour without selecting that row. The colour and
// adjustments are kept, so a second click restores the picture.
void CDialogColorComposite::ToggleVisible(int row) {
  if (!window_) return;
  ReadControls();
  CompositeSource* s = SourceOfRow(row);
  if (!s) return;
  s->visible = s->visible ? 0 : 1;
  UpdateControls();
  Recompose();
}

void CDialogColorComposite::SelectBackground(int index) {
  if (!window_) return;
  ReadControls();
  if (index < 0 || index >= int(backgroundList_->GetCount())) return;
  backgroundIndex_ = index;
  const intptr_t id = reinterpret_cast<intptr_t>(backgroundList_->GetClientData(unsigned(index)));
  // Assigning the flag across all the sources also clears the previous background, so the old
  // choice need not be remembered.
  for (CompositeSource& s : engine_->Sources()) s.background = s.id == id ? 1 : 0;
  Recompose();
}

// Slider 0 is brightness, 1 contrast and 2 gamma. `value` is already turned round from the
// slider's position, and larger or smaller numbers are limited to 0..100.
void CDialogColorComposite::SetAdjustment(int slider, int value, bool released) {
  if (!window_ || slider < 0 || slider > 2) return;
  ReadControls();
  value = std::clamp(value, 0, 100);
  int32_t* target = nullptr;
  if (mode_ == 0) {
    int32_t* global[3] = {&engine_->brightness, &engine_->contrast, &engine_->gamma};
    target = global[slider];
  } else if (CompositeSource* s = SelectedSource()) {
    int32_t* own[3] = {&s->brightness, &s->contrast, &s->gamma};
    target = own[slider];
  }
  if (!target) return;
  *target = value;
  UpdateControls();
  // While the thumb is dragged only the numbers follow; composing waits for the release.
  if (released) Recompose();
}

void CDialogColorComposite::BestFit() {
  if (!window_) return;
  ReadControls();
  if (colourList_->GetCount() == 0) return;
  if (mode_ == 1) {
    CompositeSource* s = SelectedSource();
    // A source without its grey picture has nothing to fit.
    if (!s || !s->image) return;
    // The :: is needed because the member function of the same name hides the free one. The fit
    // uses the source's own grey picture, not the composite.
    const BestFitValues fit = ::BestFit(s->image);
    s->brightness = fit.brightness, s->contrast = fit.contrast, s->gamma = fit.gamma;
  } else {
    if (!engine_->Composite()) return;
    // The flag must be set before this composition and cleared before Recompose below, so that the
    // picture measured for the fit is made in fitting mode and the final one is not.
    engine_->fitting = 1;
    engine_->Compose();
    const BestFitValues fit = ::BestFit(engine_->Composite());
    // Brightness and contrast come from the fit, while gamma is put back to the neutral 50.
    engine_->brightness = fit.brightness, engine_->contrast = fit.contrast, engine_->gamma = 50;
    engine_->fitting = 0;
  }
  UpdateControls();
  Recompose();
}

void CDialogColorComposite::ResetAdjustments() {
  if (!window_) return;
  ReadControls();
  // Shifts, colours and visibility are left alone; only the three values of the current mode
  // return to neutral.
  if (mode_ == 0) {
    engine_->brightness = engine_->contrast = engine_->gamma = 50;
  } else if (CompositeSource* s = SelectedSource()) {
    s->brightness = s->contrast = s->gamma = 50;
  } else {
    return;
  }
  UpdateControls();
  Recompose();
}

// Returns all sources to the source list and restores the opening state while the window and
// engine stay in place. As in Delete, id, name, image and ownership survive the clearing.
void CDialogColorComposite::New() {
  if (!window_) return;
  for (CompositeSource& s : engine_->Sources()) {
    const int32_t id = s.id;
    const std::string name = s.name;
    PackedDib* image = s.image;
    const int32_t owns = s.ownsImage;
    s = CompositeSource{};
    s.id = id, s.name = name, s.image = image, s.ownsImage = owns;
  }
  sourceIndex_ = 0, backgroundIndex_ = 0, colourIndex_ = -1, mode_ = 1;
  engine_->shiftX = engine_->shiftY = 0;
  engine_->fitting = 0;
  engine_->brightness = engine_->contrast = engine_->gamma = 50;
  FillLists();
  UpdateControls();
  // The pixels are blanked directly instead of being composed. The height's sign is dropped
  // because a top-down bitmap stores it as a negative number.
  if (PackedDib* composite = engine_->Composite())
    std::memset(DibBits(composite), 0, size_t(DibStride(composite->biWidth, 24)) * size_t(std::abs(composite->biHeight)));
  Notify(1);
}

void CDialogColorComposite::Close() {
  // Destroy may be deferred by the toolkit, so window_ is left set here and cleared in
  // OnDestroyed.
  if (window_) window_->Destroy();
}

void CDialogColorComposite::OnDestroyed() {
  // Cleared first, so that the `!window_` guards in the handlers turn away any call that arrives
  // during the rest of the teardown.
  window_ = nullptr;
  if (repeat_) {
    // Stopped and deleted before the engine goes, so no held-arrow tick can reach Shift
    // afterwards.
    repeat_->Stop();
    delete repeat_;
    repeat_ = nullptr;
  }
  // The composite goes with the window; the owner lets every window go.
  engine_.reset();
  record_.composite = nullptr;
  // Sent after the engine is released, so the owner sees a null composite, but before owner_ is
  // cleared, since Notify needs it to deliver the message.
  Notify(2);
  owner_ = nullptr;
}
