#pragma once
// "Color Composite": up to eight open grey (or colour) images of one size,
// each tinted with a colour, registered by whole-pixel shifts and adjusted,
// added into one picture that the main frame shows in an image window of
// its own; and "Select Color", the colour picker it uses (dyes of the .dye
// file, a hue strip, seven presets). UI thread only.
#include <wx/dialog.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/analysis/engine/composite.h"
#include "app/analysis/ui/dye_list_dialog.h"
#include "app/controls/frame_hooks.h"
#include "platform/win/win_types.h"

class CGradient;
class wxButton;
class wxChoice;
class wxListBox;
class wxRadioButton;
class wxSlider;
class wxStaticText;
class wxTextCtrl;
class wxTimer;

class CDialogSelectColor : public wxDialog {
 public:
  CDialogSelectColor(wxWindow* parent, const std::string& sourceName, COLORREF current, const DyeFilePaths& dyes);

  // The list entry nearest to `colour` (squared RGB distance, ties to the
  // lowest index); -1 for an empty list.
  static int NearestDye(const std::vector<COLORREF>& listed, COLORREF colour);

  // The controls' reactions, also driven by tests.
  void OnHue(int position);
  void OnPreset(COLORREF colour);
  void OnDye(int index);

  COLORREF Selected() const { return selected_; }
  wxSlider* HueSlider() const { return hue_; }
  wxChoice* DyeChoice() const { return dyes_; }
  wxTextCtrl* SelectedText() const { return selectedText_; }
  static constexpr COLORREF kPresets[7] = {0x0000FF, 0x00FF00, 0xFF0000, 0x00FFFF, 0xFFFF00, 0xFF00FF, 0xFFFFFF};

 private:
  enum class Change { None, Slider, Preset, Dye };
  void UpdateControls();
  std::vector<COLORREF> ListedColours() const;

  COLORREF selected_, current_;
  Change last_ = Change::None;
  int dyeIndex_ = 0;
  CGradient* strip_ = nullptr;
  wxSlider* hue_ = nullptr;
  wxChoice* dyes_ = nullptr;
  wxButton* selectedSwatch_ = nullptr;
  wxButton* currentSwatch_ = nullptr;
  wxButton* dyeSwatch_ = nullptr;
  wxTextCtrl* selectedText_ = nullptr;
  wxTextCtrl* currentText_ = nullptr;
};

// A source offered to the composite: its window title and image.
struct CompositeOffer {
  std::string title;
  const PackedDib* image = nullptr;
};

// The one composite dialog of the program. Its window exists only while it
// is open; the object lives for the run.
class CDialogColorComposite {
 public:
  static constexpr int kMaxColours = 8;

  // Opens the window over the sources (up to the first with no image; empty
  // titles and sizes other than the first's are left out) with the owner as
  // parent; the owner hears every change through `message`. False when the
  // window is already open or cannot be made.
  bool Open(wxWindow* owner, unsigned message, const std::vector<CompositeOffer>& sources, int32_t xPelsPerMeter,
            int32_t yPelsPerMeter);
  bool IsOpen() const { return window_ != nullptr; }
  wxDialog* Window() const { return window_; }
  // Where Select Color reads the dyes.
  std::function<DyeFilePaths()> dyePaths;
  // Asks the colour for a source (Select Color by default; tests answer).
  std::function<bool(wxWindow* parent, const std::string& name, COLORREF& colour)> chooseColour;

  // The controls' reactions, also driven by tests.
  void SelectSource(int index);
  void SelectColourRow(int index);
  void SetMode(int mode);  // 0 the whole composite, 1 the selected colour
  void Add();
  void Delete();
  void SetColour();
  void Shift(int dx, int dy);
  void ResetShift();
  void ToggleVisible(int row);
  void SelectBackground(int index);
  // `released`: the slider let go (recomposes); else the numbers only.
  void SetAdjustment(int slider, int value, bool released);
  void BestFit();
  void ResetAdjustments();
  void New();
  void Close();

  // What the controls show, for tests.
  CompositeEngine* Engine() const { return engine_.get(); }
  const ColourCompositeRecord& Record() const { return record_; }
  wxChoice* SourceList() const { return sourceList_; }
  wxListBox* ColourList() const { return colourList_; }
  wxChoice* BackgroundList() const { return backgroundList_; }
  wxButton* AddButton() const { return add_; }
  wxButton* Swatch(int row) const { return swatches_[row]; }
  wxTextCtrl* ShiftText(int axis) const { return shiftText_[axis]; }
  wxTextCtrl* ValueText(int slider) const { return valueText_[slider]; }
  wxSlider* Slider(int slider) const { return sliders_[slider]; }
  wxButton* NewButton() const { return new_; }

 private:
  void Build();
  void FillLists();
  void UpdateControls();
  void PlaceSwatches();
  void ReadControls();
  void Recompose();
  void Notify(intptr_t action);
  void OnDestroyed();
  CompositeSource* SelectedSource();
  CompositeSource* SourceOfRow(int row);
  bool AskColour(const std::string& name, COLORREF& colour);

  wxWindow* owner_ = nullptr;
  unsigned message_ = 0;
  ColourCompositeRecord record_;
  std::unique_ptr<CompositeEngine> engine_;
  int sourceIndex_ = 0, colourIndex_ = -1, backgroundIndex_ = 0, mode_ = 1;

  wxDialog* window_ = nullptr;
  wxChoice* sourceList_ = nullptr;
  wxButton* add_ = nullptr;
  wxButton* delete_ = nullptr;
  wxListBox* colourList_ = nullptr;
  wxButton* swatches_[kMaxColours] = {};
  wxButton* setColour_ = nullptr;
  wxChoice* backgroundList_ = nullptr;
  wxRadioButton* all_ = nullptr;
  wxRadioButton* selected_ = nullptr;
  wxButton* arrows_[5] = {};  // up, left, 0,0, right, down
  wxTextCtrl* shiftText_[2] = {};
  wxSlider* sliders_[3] = {};
  wxTextCtrl* valueText_[3] = {};
  wxButton* bestFit_ = nullptr;
  wxButton* reset_ = nullptr;
  wxButton* new_ = nullptr;
  wxTimer* repeat_ = nullptr;
  int repeatArrow_ = -1;
};

// The program's composite dialog.
CDialogColorComposite& ColorCompositeDialog();
