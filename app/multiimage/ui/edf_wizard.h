#pragma once
// The EDF wizard: where the user picks the focus series (open images or
// frames grabbed from a live window), the fusion method, its options and
// the alignment. It computes nothing; after Finish the caller reads the
// choices and hands them to the progress dialog (edf_progress_dialog.h).
// Source kinds: 0 browser files (no source page), 1 open images, 2 frames
// grabbed from a live or playback window. UI thread only.
#include <wx/wizard.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "app/multiimage/engine/edf_pyramid.h"
#include "app/multiimage/ui/wizard_finish.h"
#include "app/services/app_profile.h"
#include "platform/win/dib.h"

class wxButton;
class wxCheckBox;
class wxChoice;
class wxListBox;
class wxRadioButton;
class wxSlider;
class wxStaticText;
class CEdfPropertySheet;


// Control ids of the pages.
inline constexpr int IDC_EDF_OPEN_LIST = 1244;
inline constexpr int IDC_EDF_SELECTED_LIST = 1239;
inline constexpr int IDC_EDF_ADD = 1249;
inline constexpr int IDC_EDF_ADD_ALL = 1253;
inline constexpr int IDC_EDF_DELETE = 1256;
inline constexpr int IDC_EDF_CLEAR_SELECTED = 1259;
inline constexpr int IDC_EDF_CAPTURED = 1141;
inline constexpr int IDC_EDF_CAPTURE = 1111;
inline constexpr int IDC_EDF_CLEAR_FRAMES = 1120;
inline constexpr int IDC_EDF_DESCRIPTION = 1145;
inline constexpr int IDC_EDF_METHOD_DESCRIPTION = 1141;
inline constexpr int IDC_EDF_METHOD = 1143;
inline constexpr int IDC_EDF_DEFAULTS = 1092;
inline constexpr int IDC_EDF_AUTO_REFERENCE = 1059;
inline constexpr int IDC_EDF_ALIGN_NONE = 1197;
inline constexpr int IDC_EDF_ALIGN_SHIFT_SCALE = 1207;
inline constexpr int IDC_EDF_ALIGN_ROTATE = 1206;
inline constexpr int IDC_EDF_ANGLE_SLIDER = 1421;
inline constexpr int IDC_EDF_ANGLE_CAPTION = 1177;
inline constexpr int IDC_EDF_ANGLE_VALUE = 1141;

// An open image offered to the selection page: its path or title and the
// address of its window's image pointer, read whenever the image is needed.
struct EdfSourceImage {
  std::string name;
  PackedDib** image = nullptr;
};

// A page of the sheet: knows its successor and predecessor and reacts when
// it is shown, left (forward or back) and at Finish.
class CEdfPage : public wxWizardPage {
 public:
  CEdfPage(CEdfPropertySheet* sheet, const char* titleKey, const char* translationName);
  wxWizardPage* GetPrev() const override { return nullptr; }
  wxWizardPage* GetNext() const override { return nullptr; }
  // Shown: the first time also fills the controls.
  void Activate();
  // Leaving the page; false refuses.
  virtual bool Leave(bool forward) { return true; }
  virtual void Finish() {}
  const char* TranslationName() const { return translationName_; }

 protected:
  virtual void FirstDisplay() {}
  virtual void Activated() {}
  // The heading, then the page's own controls in `body`; translated once
  // everything is made.
  wxBoxSizer* Body() { return body_; }
  void Translate();
  // A description text, wrapped to the page (in `parent` when given).
  wxStaticText* Description(int id, const char* key, wxWindow* parent = nullptr);
  CEdfPropertySheet* sheet_;

 private:
  const char* translationName_;
  wxBoxSizer* body_ = nullptr;
  bool shown_ = false;
};

// Open images (kind 1): two lists, the candidates and the chosen ones.
class CEDFSelectPage : public CEdfPage {
 public:
  explicit CEDFSelectPage(CEdfPropertySheet* sheet);
  wxWizardPage* GetNext() const override;
  // Pairs of (path or title, address of the window's image pointer); an
  // empty name is skipped; the display name is what follows the last
  // backslash or slash.
  void AddSourceImages(const std::vector<EdfSourceImage>& pairs);
  bool Leave(bool forward) override;
  size_t ChosenCount() const { return chosen_.size(); }

 private:
  void FirstDisplay() override;
  void Activated() override;
  void UpdateButtons();
  void AddCandidates(const std::vector<int>& indices, UINT mismatchStyle);
  void DeleteChosen();
  void ClearChosen();
  std::vector<EdfSourceImage> candidates_;
  std::vector<EdfSourceImage> chosen_;
  wxListBox* open_ = nullptr;
  wxListBox* selected_ = nullptr;
  wxButton* add_ = nullptr;
  wxButton* addAll_ = nullptr;
  wxButton* delete_ = nullptr;
  wxButton* clear_ = nullptr;
};

// Live frames (kind 2): grabs frames of one size.
class CEDFPage : public CEdfPage {
 public:
  explicit CEDFPage(CEdfPropertySheet* sheet);
  wxWizardPage* GetNext() const override;
  bool Leave(bool forward) override;
  void Capture();
  void ClearFrames();

 private:
  void Activated() override;
  void Update();
  wxStaticText* count_ = nullptr;
  wxButton* clear_ = nullptr;
};

class CEdfMethodPage : public CEdfPage {
 public:
  explicit CEdfMethodPage(CEdfPropertySheet* sheet);
  wxWizardPage* GetPrev() const override;
  wxWizardPage* GetNext() const override;
  bool Leave(bool forward) override;

 private:
  void FirstDisplay() override;
  int Chosen() const;
  wxChoice* list_ = nullptr;
};

class CEdfPydPage : public CEdfPage {
 public:
  explicit CEdfPydPage(CEdfPropertySheet* sheet);
  wxWizardPage* GetPrev() const override;
  wxWizardPage* GetNext() const override;
  bool Leave(bool forward) override;

 private:
  void Activated() override;
  void ShowValue(int index, int value);
  int loadedMethod_ = -1;
  wxSlider* sliders_[3] = {};
  wxStaticText* values_[3] = {};
};

class CEdfPydStackPage : public CEdfPage {
 public:
  explicit CEdfPydStackPage(CEdfPropertySheet* sheet);
  wxWizardPage* GetPrev() const override;
  wxWizardPage* GetNext() const override;
  bool Leave(bool forward) override;

 private:
  void FirstDisplay() override;
  void ShowValue(int index, int value);
  wxSlider* sliders_[5] = {};
  wxStaticText* values_[5] = {};
};

class CEdfFmPage : public CEdfPage {
 public:
  explicit CEdfFmPage(CEdfPropertySheet* sheet);
  wxWizardPage* GetPrev() const override;
  void Finish() override;

 private:
  void FirstDisplay() override;
  wxCheckBox* check_ = nullptr;
};

class CEdfAlignPage : public CEdfPage {
 public:
  explicit CEdfAlignPage(CEdfPropertySheet* sheet);
  wxWizardPage* GetPrev() const override;
  void Finish() override;

 private:
  void FirstDisplay() override;
  int ChosenMode() const;
  void EnableAngle();
  void ShowAngle(int tenths);
  wxRadioButton* modes_[3] = {};
  wxSlider* slider_ = nullptr;
  wxStaticText* caption_ = nullptr;
  wxStaticText* value_ = nullptr;
};

class CEdfPropertySheet : public wxWizard {
 public:
  // `grab` (kind 2) asks the live window for its current frame: a new
  // 24-bit image the sheet then owns, or null. Settings are read from and
  // written to `profile`.
  CEdfPropertySheet(wxWindow* parent, const wxString& title, int32_t kind, AppProfile profile,
                    std::function<PackedDib*()> grab = {});
  ~CEdfPropertySheet() override;

  // ID_WIZFINISH when the user pressed Finish, else wxID_CANCEL.
  int DoModal();

  // Kind 2: hands the grabbed frames to the caller, who frees them from
  // then on; the sheet keeps none.
  std::vector<PackedDib*> TakeFrames();

  // The choices; valid after Finish.
  const int32_t kind;
  int32_t method = 0;
  EdfOptions options;
  int32_t alignment = 0;
  // Kind 1: the chosen images (their windows own them); kind 2: the
  // grabbed frames (the sheet owns them until TakeFrames).
  std::vector<PackedDib*> sources;
  // Kind 1: the display names of the chosen images, one for each source, so
  // that the job can name an image it cannot take.
  std::vector<std::string> sourceNames;
  BITMAPINFOHEADER frameHeader{};

  const AppProfile& Profile() const { return profile_; }
  std::function<PackedDib*()> grab;

  CEDFSelectPage* selectPage = nullptr;
  CEDFPage* capturePage = nullptr;
  CEdfPydStackPage* stackPage = nullptr;
  CEdfMethodPage* methodPage = nullptr;
  CEdfPydPage* pyramidPage = nullptr;
  CEdfFmPage* referencePage = nullptr;
  CEdfAlignPage* alignPage = nullptr;

  // The page shown now (tests drive the sheet through it).
  CEdfPage* Current() const { return dynamic_cast<CEdfPage*>(GetCurrentPage()); }
  // Wide pages beside the selection lists, narrow ones otherwise.
  int PageWidth() const;
  // Enables or disables the Next/Finish button.
  void EnableNext(bool enable);
  void EnableBack(bool enable);

 private:
  void FreeFrames();
  AppProfile profile_;
};
