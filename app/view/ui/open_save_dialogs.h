#pragma once
// The Open Image and Save As file dialogs with their extra controls (preview
// with width and height; Option button and calibration boxes), the options
// dialog of the own format and the one-line URL dialog.
//
// The file dialogs are the toolkit's native ones; their extra controls live
// in panels that the dialog creates below its own controls. The panels take
// what they need of the dialog as functions, so they also run (and are
// tested) on their own.
#include <wx/dialog.h>
#include <wx/filedlg.h>
#include <wx/panel.h>
#include <wx/timer.h>

#include <functional>
#include <string>
#include <vector>

#include "app/services/app_profile.h"
#include "app/view/engine/image_file_io.h"

class wxCheckBox;
class wxStaticText;
class wxButton;
class wxChoice;
class wxSlider;
class CBuddySpin;
class wxTextCtrl;

// Shows one image fitted into its area, or a blue cross without one.
class CBitmapPreview : public wxWindow {
 public:
  CBitmapPreview(wxWindow* parent, wxWindowID id, const wxSize& size);
  ~CBitmapPreview() override;
  // 1 when an image with non-zero width and height is shown, else 0 (empty).
  int LoadPreview(const std::string& path, bool astronomy);
  void Empty();
  const PackedDib* Image() const { return image_; }
  int32_t ImageWidth() const { return width_; }
  int32_t ImageHeight() const { return height_; }
  // Where an image of w x h goes in a client area of cw x ch, aspect kept.
  static wxRect FitRect(int w, int h, int cw, int ch);

 private:
  void OnPaint(wxPaintEvent& event);
  PackedDib* image_ = nullptr;
  int owner_ = 0;  // 0 image-file library, 1 program heap
  int32_t width_ = 0;
  int32_t height_ = 0;
};

// The extra controls of the Open dialog.
class COpenDlgPanel : public wxPanel {
 public:
  COpenDlgPanel(wxWindow* parent, AppProfile profile, bool astronomy);
  // The dialog's current path changed (empty: none) / its folder changed.
  void FileNameChanged(const std::string& path);
  void FolderChanged();
  void PreviewToggled();
  CBitmapPreview* Preview() const { return preview_; }
  wxCheckBox* PreviewBox() const { return box_; }
  wxString CurrentFileText() const;
  wxString WidthText() const;
  wxString HeightText() const;
  // Polled from the dialog while it runs.
  std::function<wxString()> currentPath;
  void PollDialog();

 private:
  void Clear();
  // The native dialog sends its extra controls no update events: they ask
  // it themselves, a few times a second.
  wxTimer poll_;
  AppProfile profile_;
  bool astronomy_;
  int previewOn_ = 1;
  std::string lastPath_;
  CBitmapPreview* preview_ = nullptr;
  wxCheckBox* box_ = nullptr;
  wxStaticText* file_ = nullptr;
  wxStaticText* width_ = nullptr;
  wxStaticText* height_ = nullptr;
};

class COpenDlg : public wxFileDialog {
 public:
  COpenDlg(wxWindow* parent, AppProfile profile, bool astronomy, const wxString& wildcard);

 private:
  static wxWindow* CreatePanel(wxWindow* parent);
  AppProfile profile_;
  bool astronomy_;
};

// The extra controls of the Save As dialog and its file-type rules.
class CSaveDlgPanel : public wxPanel {
 public:
  CSaveDlgPanel(wxWindow* parent, AppProfile profile, int calibrationMode, std::vector<std::string> patterns);
  // The selected file type changed (1-based filter index): format id,
  // Option button, default option set, and the name's extension.
  void FileTypeChanged(int filterIndex);
  void OnOption();
  // The calibration boxes when the name is confirmed.
  void NameConfirmed();
  wxButton* OptionButton() const { return option_; }
  wxCheckBox* CalibrationBox() const { return calibration_; }
  wxCheckBox* DefaultBox() const { return default_; }

  // Results.
  int32_t formatId = 0;
  ImageOptionSet optionSet{};
  int32_t ownCompression = 1;
  int32_t ownQuality = 75;
  int includeCalibration = 1;
  std::string defaultExtension;
  // The dialog's file-name field and filter index while it runs.
  std::function<wxString()> getFileName;
  std::function<void(const wxString&)> setFileName;
  std::function<int()> currentFilter;
  // Runs the file-type change steps when the dialog's file type changed.
  void PollDialog();
  // Runs the per-format options dialog (tests replace it).
  std::function<ImageOptionSet(int32_t id, wxWindow* parent)> runLibraryOptions;

 private:
  AppProfile profile_;
  int calibrationMode_;
  std::vector<std::string> patterns_;
  int lastFilter_ = -1;
  wxTimer poll_;
  wxButton* option_ = nullptr;
  wxCheckBox* calibration_ = nullptr;
  wxCheckBox* default_ = nullptr;
};

// The name in a native save dialog's name field as it stands now (the
// toolkit's file dialog reports it only once the dialog has ended).
wxString SaveDialogTypedName(const wxFileDialog& dialog);

class CSaveDlg : public wxFileDialog {
 public:
  CSaveDlg(wxWindow* parent, AppProfile profile, int calibrationMode, const std::string& proposedName);
  // The filter list (each counted entry's patterns kept upper-cased).
  void PrepareFilterList(const SaveFilterList& list);
  // Selects the filter of the proposed name's extension, else of the default
  // extension (or titleext/save).
  void SelectDefaultFilter(const char* defaultExtension);
  // Runs the dialog; a name of an existing file is confirmed first (No shows
  // the dialog again with the same name).
  int ShowModal() override;

  // Results after OK.
  int32_t FormatId() const { return result_.formatId; }
  ImageOptionSet OptionSet() const { return result_.optionSet; }
  int32_t OwnCompression() const { return result_.ownCompression; }
  int32_t OwnQuality() const { return result_.ownQuality; }
  int IncludeCalibration() const { return result_.includeCalibration; }
  const std::vector<std::string>& Patterns() const { return patterns_; }
  int FilterIndex1() const { return filterIndex_; }
  // The chosen path.
  std::string ChosenPath() const;

  // Asks before a file is replaced (tests replace it); true to go on.
  std::function<bool(const std::string& path)> confirmReplace;

 private:
  static wxWindow* CreatePanel(wxWindow* parent);
  AppProfile profile_;
  int calibrationMode_;
  std::string proposed_;
  std::vector<std::string> patterns_;
  int filterIndex_ = 1;
  std::string chosen_;  // the confirmed path, its extension made to match the type
  CSaveDlgPanel* panel_ = nullptr;
  struct Result {
    int32_t formatId = 0;
    ImageOptionSet optionSet{};
    int32_t ownCompression = 1;
    int32_t ownQuality = 75;
    int includeCalibration = 1;
  } result_;
};

// Options of the own format: compression (0 none, 1 lossless, 2 JPEG) and
// JPEG quality. Mode 0 from the save dialog, 1 from the preferences.
class CZvqDlg : public wxDialog {
 public:
  CZvqDlg(wxWindow* parent, int mode, AppProfile profile);
  int32_t compression = 1;
  int32_t quality = 75;
  bool TransferDataToWindow() override;
  bool TransferDataFromWindow() override;
  void ApplyDefaults();
  wxChoice* Combo() const { return combo_; }
  wxSlider* Slider() const { return slider_; }
  wxTextCtrl* QualityEdit() const { return edit_; }
  wxCheckBox* SaveDefaults() const { return save_; }

 private:
  void UpdateEnabling();
  int mode_;
  AppProfile profile_;
  wxChoice* combo_ = nullptr;
  wxSlider* slider_ = nullptr;
  wxTextCtrl* edit_ = nullptr;
  CBuddySpin* spin_ = nullptr;
  wxCheckBox* save_ = nullptr;
};
// The profile values of the own format, clamped.
int32_t ReadZvqCompress(const AppProfile& profile);
int32_t ReadZvqCompressRatio(const AppProfile& profile);

// Asks for the address of a video stream.
class COpenurlDlg : public wxDialog {
 public:
  explicit COpenurlDlg(wxWindow* parent);
  std::string url;  // out: the edited text without surrounding white space
  bool TransferDataFromWindow() override;
  wxTextCtrl* Edit() const { return edit_; }

 private:
  wxTextCtrl* edit_ = nullptr;
};

// The Save As dialog of an image view: builds the filter list of the formats
// that can hold `image`, proposes the file name of `path` (own-format
// extension with `forceOwnFormat`; a raw ".dng" name loses its extension),
// runs the dialog and fills the options and `path`. Remembers the chosen
// extension in titleext/save (not the own format's). 1 chosen, 0 cancelled.
int ShowSaveAsDialog(wxWindow* parent, const AppProfile& profile, bool astronomy, const PackedDib* image,
                     std::string* path, SaveOptions* options, int forceOwnFormat, int resolutionKnown);
