#pragma once
// The capture-naming dialogs: one form (base folder, subfolder, name
// format, prefix, file type and a sample name) shared by the Quick Save,
// Record and Capture preference pages, the Sequence Options, time-lapse
// and Batch Save dialogs, each adding its own controls and storing what it
// owns. UI thread only.
#include <wx/dialog.h>

#include <optional>
#include <string>
#include <vector>

#include "app/camera/engine/capture_settings.h"
#include "app/shell/engine/app_profile.h"
#include "app/shell/ui/preferences_sheet.h"

class wxButton;
class wxCheckBox;
class wxChoice;
class wxRadioButton;
class wxSizer;
class CBuddySpin;
class wxTextCtrl;

enum : int {
  IDC_NAMING_BASE = 1039,
  IDC_NAMING_BROWSE = 1040,
  IDC_NAMING_SUB = 1502,
  IDC_NAMING_FORMAT = 1143,
  IDC_NAMING_PREFIX = 1012,
  IDC_NAMING_TYPE = 1015,
  IDC_NAMING_SAMPLE = 1068,
};

// Where the dialogs read and write: the profile, the edition, the
// application's folder name and the capture settings of the run.
struct CaptureNamingEnv {
  bool astronomy = false;
  AppProfile profile;
  std::string appName = "Corvalux";
  CaptureSettings* settings = nullptr;  // null: TheCaptureSettings()
  CaptureSettings& Settings() const { return settings ? *settings : TheCaptureSettings(); }
};
// The application's environment (tests build their own).
CaptureNamingEnv AppCaptureNamingEnv();

// "ext (description)" for every format the image-file library writes in
// full colour, in table order; "fit (FITS)" after them in the astronomy
// edition.
std::vector<std::string> BuildSaveTypeList(bool astronomy);
// The format id of a type entry (0 when the library does not know it).
int32_t SelectedFormatId(const std::string& typeText);
// The still naming every later capture uses: prefix, type and name format
// of the run (and the values the application writes at exit).
void SetCaptureFileOptions(const CaptureNamingEnv& env, int32_t formatId, int nameFormat, const std::string& type,
                           const std::string& prefix);

// The shared form, built into its owner window.
class CaptureNamingForm {
 public:
  enum class SampleExt { Library, CaptureFit, Record };
  CaptureNamingForm(wxWindow* owner, bool astronomyKinds, SampleExt ext, std::vector<std::string> types);
  wxSizer* Sizer() const { return sizer_; }
  void Init(const std::string& base, uint32_t kind, int nameFormat, const std::string& prefix,
            const std::string& type);
  void RefreshSample();
  void EnableFields(bool enable);

  struct Values {
    std::string base;
    uint32_t kind = 0;
    int nameFormat = 0;
    std::string prefix;
    std::string type;
    int32_t formatId = 0;
  };
  // The OK step of the form: the base folder qualified (an information box
  // and the focus on it when empty or not a full path), the rest read.
  std::optional<Values> Take(const wxString& caption);

  wxTextCtrl* Base() const { return base_; }
  wxChoice* Sub() const { return sub_; }
  wxChoice* Format() const { return format_; }
  wxTextCtrl* Prefix() const { return prefix_; }
  wxChoice* Type() const { return type_; }
  wxTextCtrl* Sample() const { return sample_; }

 private:
  wxWindow* owner_;
  bool astronomyKinds_;
  SampleExt ext_;
  bool ready_ = false;
  wxSizer* sizer_ = nullptr;
  wxTextCtrl* base_ = nullptr;
  wxChoice* sub_ = nullptr;
  wxChoice* format_ = nullptr;
  wxTextCtrl* prefix_ = nullptr;
  wxChoice* type_ = nullptr;
  wxTextCtrl* sample_ = nullptr;
};

class CQuickSavePage : public CPreferencePage {
 public:
  CQuickSavePage(wxWindow* parent, const PreferencesContext& ctx, CaptureNamingEnv env);
  bool Apply() override;
  CaptureNamingForm& Form() { return form_; }
  wxCheckBox* Rename() const { return rename_; }

 private:
  CaptureNamingEnv env_;
  CaptureNamingForm form_;
  wxCheckBox* rename_ = nullptr;
};

class CRecordPage : public CPreferencePage {
 public:
  CRecordPage(wxWindow* parent, const PreferencesContext& ctx, CaptureNamingEnv env);
  bool Apply() override;
  CaptureNamingForm& Form() { return form_; }
  wxCheckBox* Rename() const { return rename_; }
  wxCheckBox* TimeOn() const { return timeOn_; }
  wxCheckBox* FrameOn() const { return frameOn_; }
  wxTextCtrl* Time() const { return time_; }
  wxTextCtrl* Frames() const { return frames_; }

 private:
  void Enabling();
  CaptureNamingEnv env_;
  CaptureNamingForm form_;
  wxCheckBox* rename_ = nullptr;
  wxCheckBox* timeOn_ = nullptr;
  wxCheckBox* frameOn_ = nullptr;
  wxTextCtrl* time_ = nullptr;
  wxTextCtrl* frames_ = nullptr;
  CBuddySpin* timeSpin_ = nullptr;
  CBuddySpin* framesSpin_ = nullptr;
};

// The time-lapse controls of the Capture page and the time-lapse dialog.
struct TimeLapseControls {
  wxRadioButton* everyFrame = nullptr;
  wxRadioButton* slot = nullptr;
  wxTextCtrl* interval = nullptr;
  CBuddySpin* intervalSpin = nullptr;
  wxCheckBox* totalOn = nullptr;
  wxTextCtrl* total = nullptr;
  CBuddySpin* totalSpin = nullptr;
  wxSizer* Build(wxWindow* owner, bool every, int intervalValue, bool totalChecked, int totalValue);
  void Enabling();
};

class CAutoastroPage : public CPreferencePage {
 public:
  CAutoastroPage(wxWindow* parent, const PreferencesContext& ctx, bool raw, CaptureNamingEnv env);
  bool Apply() override;
  CaptureNamingForm& Form() { return form_; }
  TimeLapseControls& Lapse() { return lapse_; }

 private:
  CaptureNamingEnv env_;
  bool raw_;
  CaptureNamingForm form_;
  TimeLapseControls lapse_;
};

class CSequenceOptionsDlg : public wxDialog {
 public:
  CSequenceOptionsDlg(wxWindow* parent, bool raw, CaptureNamingEnv env = AppCaptureNamingEnv());
  // The OK step; false keeps the dialog open.
  bool Accept();
  const std::string& BasePath() const { return basePath_; }
  CaptureNamingForm& Form() { return form_; }
  wxRadioButton* ShowInWindow() const { return show_; }
  wxRadioButton* SaveToDisk() const { return save_; }

 private:
  void Enabling();
  CaptureNamingEnv env_;
  bool raw_;
  CaptureNamingForm form_;
  wxRadioButton* show_ = nullptr;
  wxRadioButton* save_ = nullptr;
  std::string basePath_;
};

class CAutoDlg : public wxDialog {
 public:
  CAutoDlg(wxWindow* parent, bool raw, CaptureNamingEnv env = AppCaptureNamingEnv());
  bool Accept();
  CaptureNamingForm& Form() { return form_; }
  TimeLapseControls& Lapse() { return lapse_; }
  // After OK.
  const std::string& BasePath() const { return basePath_; }
  bool EveryFrame() const { return everyFrame_ != 0; }
  int Interval() const { return interval_; }
  bool TotalOn() const { return totalOn_ != 0; }
  int Total() const { return total_; }

 private:
  CaptureNamingEnv env_;
  CaptureNamingForm form_;
  TimeLapseControls lapse_;
  int32_t everyFrame_ = 0, totalOn_ = 1, interval_ = 6, total_ = 100;
  std::string basePath_;
};

class CBatchSaveDlg : public wxDialog {
 public:
  explicit CBatchSaveDlg(wxWindow* parent, CaptureNamingEnv env = AppCaptureNamingEnv());
  bool Accept();
  CaptureNamingForm& Form() { return form_; }
  const std::string& BasePath() const { return basePath_; }

 private:
  CaptureNamingEnv env_;
  CaptureNamingForm form_;
  std::string basePath_;
};

// Hosts the Quick Save, Record and Capture pages and the overlay-text and
// capture-option pages in the preferences sheet.
void InstallCaptureNamingPages();
