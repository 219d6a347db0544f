#pragma once
// The stitching wizard: the images to join (chosen among the open image
// windows, or snapped one by one from a live window) and the nine settings
// of profile section `Stitch` on two option pages. Finish hands the options
// to the caller's callback; the caller then takes the chosen images or the
// snapped frames and starts the job. The rules live in
// app/multiimage/engine/stitch_wizard_model.h.
#include <wx/vlbox.h>
#include <wx/wizard.h>

#include <functional>
#include <memory>
#include <vector>

#include "app/multiimage/engine/stitch_wizard_model.h"
#include "app/multiimage/ui/wizard_finish.h"
#include "app/services/app_profile.h"

class wxButton;
class wxChoice;
class wxListBox;
class wxSlider;
class wxStaticText;
class CStitchPropertySheet;

inline constexpr unsigned WM_STITCH_SCROLL = 1928;

// The live window a video page snaps from.
class StitchFrameSource {
 public:
  virtual ~StitchFrameSource() = default;
  // A new 24-bit picture of the live view (the caller frees it), or null
  // when the window cannot give one now.
  virtual PackedDib* SnapFrameWithScale() = 0;
  // The live picture's size; 0 until the first picture arrives.
  virtual wxSize LivePictureSize() const = 0;
};

// The profile the wizard reads and writes: the application's, or one of
// its own when there is no application (tests).
const AppProfile& StitchProfile();
void SetStitchProfileForTests(const AppProfile* profile);

class CStitchPage : public wxWizardPageSimple {
 public:
  CStitchPage(CStitchPropertySheet* sheet, const char* resourceName);
  // The page became current: it sets the wizard's buttons.
  virtual void OnActivated() {}
  // The page is left or Finish was pressed on it.
  virtual void OnLeaving() {}

 protected:
  CStitchPropertySheet* sheet_;
};

class CStitchImagePage : public CStitchPage {
 public:
  CStitchImagePage(CStitchPropertySheet* sheet, std::vector<ImageCandidate> offered);
  const StitchImageSelection& Selection() const { return selection_; }
  wxListBox* AvailableList() const { return available_; }
  wxListBox* SelectedList() const { return selected_; }
  wxButton* AddButton() const { return add_; }
  wxButton* AddAllButton() const { return addAll_; }
  wxButton* RemoveButton() const { return remove_; }
  wxButton* ClearButton() const { return clear_; }
  void OnAdd();
  void OnAddAll();
  void OnRemove();
  void OnClear();
  void UpdateButtons();
  void OnActivated() override { UpdateButtons(); }

 private:
  void FillSelected();
  StitchImageSelection selection_;
  wxListBox* available_;
  wxListBox* selected_;
  wxButton* add_;
  wxButton* addAll_;
  wxButton* remove_;
  wxButton* clear_;
};

class CStitchvideoPage;

// The owner-drawn list of snapped frames: one thumbnail an item.
class CStitchlistBox : public wxVListBox {
 public:
  CStitchlistBox(CStitchvideoPage* page, wxWindow* parent, int id);
  // The height an item gets now.
  int ItemHeight(size_t n) const { return OnMeasureItem(n); }

 protected:
  wxCoord OnMeasureItem(size_t n) const override;
  void OnDrawItem(wxDC& dc, const wxRect& rect, size_t n) const override;
  void OnDrawBackground(wxDC& dc, const wxRect& rect, size_t n) const override;

 private:
  CStitchvideoPage* page_;
};

class CStitchvideoPage : public CStitchPage {
 public:
  CStitchvideoPage(CStitchPropertySheet* sheet, StitchFrameSource* source);
  StitchFrameList& Frames() { return frames_; }
  StitchFrameSource* Source() const { return source_; }
  CStitchlistBox* List() const { return list_; }
  wxButton* SnapButton() const { return snap_; }
  wxButton* ResetButton() const { return reset_; }
  wxStaticText* CountLabel() const { return count_; }
  void OnSnap();
  void OnReset();
  // The Delete key in the list: the current item goes.
  void OnDeleteCurrent();
  void Update();
  void OnActivated() override { Update(); }
  void DrawItem(wxDC& dc, const wxRect& rect, size_t n, bool selected) const;
  static int32_t Margin();

 private:
  StitchFrameSource* source_;
  StitchFrameList frames_;
  CStitchlistBox* list_;
  wxButton* snap_;
  wxButton* reset_;
  wxStaticText* count_;
};

class CStitchOption1Page : public CStitchPage {
 public:
  CStitchOption1Page(CStitchPropertySheet* sheet, bool firstPage);
  const StitchOptions& Options() const { return options_; }
  wxChoice* Choice(size_t index) const { return choices_[index]; }
  void OnDefaults();
  void OnActivated() override;
  void OnLeaving() override;

 private:
  StitchOptions options_;
  bool firstPage_;
  std::vector<wxChoice*> choices_;
};

class CStitchOption2Page : public CStitchPage {
 public:
  CStitchOption2Page(CStitchPropertySheet* sheet, const CStitchOption1Page* first);
  const StitchOptions& Options() const { return options_; }
  wxSlider* Slider(size_t index) const { return sliders_[index]; }
  wxStaticText* ValueLabel(size_t index) const { return labels_[index]; }
  void OnDefaults();
  void OnSlider(size_t index);
  void OnActivated() override;
  void OnLeaving() override;

 private:
  StitchOptions options_;
  std::vector<wxSlider*> sliders_;
  std::vector<wxStaticText*> labels_;
};

class CStitchPropertySheet : public wxWizard {
 public:
  using FinishCallback = std::function<void(const StitchOptions& options)>;

  // The open-images wizard: the image page, then the option pages.
  CStitchPropertySheet(wxWindow* parent, std::vector<ImageCandidate> entries, const wxString& caption);
  // The live-video wizard: the video page, then the option pages.
  CStitchPropertySheet(wxWindow* parent, StitchFrameSource* frame, const wxString& caption);
  // The browser's wizard: the option pages alone (its images are files).
  CStitchPropertySheet(wxWindow* parent, const wxString& caption);
  ~CStitchPropertySheet() override;

  // Called with the ten option values when the user finishes.
  void SetFinishCallback(FinishCallback callback) { onFinish_ = std::move(callback); }
  // ID_WIZFINISH when the user finished, else wxID_CANCEL.
  int DoModal();
  // Finish, as its button does it (the current page is left first).
  void Finish();

  // The ten values the job needs (the finder kind included).
  StitchOptions Options() const;
  CStitchImagePage* ImagePage() const { return imagePage_; }
  CStitchvideoPage* VideoPage() const { return videoPage_; }
  CStitchOption1Page* Option1Page() const { return option1_; }
  CStitchOption2Page* Option2Page() const { return option2_; }
  wxWizardPage* FirstPage() const { return first_; }
  wxButton* FinishButton() const { return finish_; }
  wxButton* NextButton() const { return m_btnNext; }
  wxButton* BackButton() const { return m_btnPrev; }
  // The buttons a page asks for (Finish is always there).
  void SetWizardButtons(bool back, bool next);

 protected:
  void DoCreateControls() override;

 private:
  void Build(wxWindow* parent, const wxString& caption);
  void Chain(wxWizardPageSimple* source, bool firstPage);
  void OnPageChanged(wxWizardEvent& event);
  void OnPageChanging(wxWizardEvent& event);

  CStitchImagePage* imagePage_ = nullptr;
  CStitchvideoPage* videoPage_ = nullptr;
  CStitchOption1Page* option1_ = nullptr;
  CStitchOption2Page* option2_ = nullptr;
  wxWizardPage* first_ = nullptr;
  wxButton* finish_ = nullptr;
  bool finished_ = false;
  FinishCallback onFinish_;
};
