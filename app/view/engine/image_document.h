#pragma once
// The file side of an image view: opening a file into the view's image,
// Save, Save As, Quick Save, the batch save of one view, the close question,
// the caption and the enable rules of the three save commands, and the batch
// save and save prompt over several views. The view keeps an ImageDocument;
// everything that needs a window or another subsystem (dialogs, message
// boxes, the layer document, the undo service, the recent-file list) comes
// in through DocumentHost, so the rules run and are tested without windows.
#include <cstdint>
#include <ctime>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/services/capture_naming.h"
#include "app/view/engine/image_file_io.h"

// Bits of ImageDocument::flags.
inline constexpr uint32_t kFlagFileWithoutLayers = 4;
inline constexpr uint32_t kFlagImageModified = 0x10000000;
inline constexpr uint32_t kFlagLayersModified = 0x20000000;
// The shown file holds layers that could not be read: writing the picture
// over that file would drop them, so that is never done without asking.
inline constexpr uint32_t kFlagLayersUnreadable = 0x40000000;

// The answer of the save prompt shown before several modified images close.
enum : int32_t {
  kSaveChoiceNone = 0,
  kSaveChoiceYes = 1,
  kSaveChoiceNo = 2,
  kSaveChoiceCancel = 3,
  kSaveChoiceYesToAll = 4,
  kSaveChoiceNoToAll = 5,
  kSaveChoiceBatchSave = 6,
};
// Process-wide: set by the prompt, read by each closing view, reset by the
// closing logic.
extern int32_t SaveAllChoice;

struct ImageDocument {
  int32_t kind = 0;             // 0 image, 1 live, 2 playback, 3 SER
  std::string path;             // the file, or the untitled name
  PackedDib* image = nullptr;   // malloc'd; freed by Release and the destructor
  SaveOptions captureInfo;      // format id and capture data of the image
  double resolution = 0;        // pixels per metre
  int32_t zvqCompress = 1;      // own-format variant of Save
  uint32_t flags = 0;
  int32_t hasFile = 0;
  int32_t fromCapture = 0;
  uint32_t untitledNumber = 0;
  std::time_t createdTime = 0;
  bool astronomy = false;       // the edition
  SerReader ser;                // SER views: the open file

  ImageDocument() = default;
  ImageDocument(const ImageDocument&) = delete;
  ImageDocument& operator=(const ImageDocument&) = delete;
  ~ImageDocument();
  // Frees the image, closes the SER file, clears path, flags and capture data.
  void Release();
  // Installs an image (the old one is freed).
  void SetImage(PackedDib* dib);
};

// What the document asks of its view, its frame and the application.
class DocumentHost {
 public:
  virtual ~DocumentHost() = default;
  // The layer document.
  virtual int32_t ShapeCount() { return 0; }
  virtual int32_t LayerCount() { return 0; }
  virtual std::vector<uint8_t> LayerBlob() { return {}; }
  virtual bool InstallLayers(const std::vector<uint8_t>& blob) { return !blob.empty(); }
  // Tells the user that the layers of the opened file cannot be read (the
  // layer library's message by its key, an error).
  virtual void ShowLayerError(const std::string& key) {}
  virtual double LayerCalibration() { return 0; }
  // Settings.
  virtual bool RemindNotOwnFormat() { return true; }  // Settings/RemindSaveNotSft
  virtual bool ShowQuickSaveRename() { return false; }  // QuickSave/ShowRenameDlg
  virtual std::string QuickSaveFolder() { return {}; }  // "" stops the quick save
  // Dialogs and messages. Question answers are IDYES, IDNO or IDCANCEL.
  virtual int ShowSaveAsDialog(const PackedDib* image, std::string* path, SaveOptions* options, int forceOwnFormat,
                               int resolutionKnown) { return 0; }
  virtual int RunReminder() { return 1; }
  virtual void ShowError(const char* key, const std::vector<std::string>& args) {}
  // A failed open of the document's path: the message names the file, then
  // gives the reason by translation key, else the reader's own text (both
  // may be empty: then the file alone is named).
  virtual void ShowOpenError(const std::string& key, const std::string& text) {}
  virtual int Ask(const char* key, const std::string& arg, uint32_t style) { return 2; }
  virtual bool RenameQuickSave(std::string* name, std::string* extension) { return true; }
  virtual void Busy(bool on) {}
  // Frame and application.
  virtual void TitleChanged(const std::string& caption) {}
  virtual void ActivateFrame() {}
  virtual void CloseFrame() {}
  virtual void AddToRecentFiles(const std::string& path) {}
  virtual void RefreshCameraList() {}
  virtual void ImageInstalled(bool fitNew) {}  // fit, drop the display cache, repaint
  virtual void SerOpened(int32_t index, int32_t frameCount) {}
  virtual void OpenedWithUndo(const std::string& path) {}  // undo registration and the "Open" step
  // Live and playback views: a grabbed frame (malloc'd, the caller frees it)
  // and the live binning's pixels per metre.
  virtual PackedDib* GrabCurrentFrame() { return nullptr; }
  virtual double LiveResolution() { return 0; }
  virtual bool CanCaptureImage() { return false; }
};

// Open: 1 opened, 0 not (message shown and the frame closed).
int DocOpenImageFile(ImageDocument& doc, DocumentHost& host, const std::string& path);

bool DocIsLayersModified(const ImageDocument& doc, DocumentHost& host);
bool DocNeedsSaving(const ImageDocument& doc, DocumentHost& host);
// The frame caption: the file name, "*" when modified.
std::string DocCaption(const ImageDocument& doc, DocumentHost& host);

// Save writes over the shown file; when that file holds layers that could
// not be read, Save goes to Save As instead.
int DocSave(ImageDocument& doc, DocumentHost& host);
int DocSaveAs(ImageDocument& doc, DocumentHost& host);
void DocSaveLiveFrameAs(ImageDocument& doc, DocumentHost& host);
void DocQuickSave(ImageDocument& doc, DocumentHost& host);
void DocQuickSaveImage(ImageDocument& doc, DocumentHost& host, PackedDib* image, double resolution);
// Batch save of one view: into `path` (adopted) or its own file. 1 saved.
int DocSaveToFile(ImageDocument& doc, DocumentHost& host, const std::string* path, const SaveOptions* options);
// 1 the view may close, 0 the close is cancelled.
int DocAskSaveModified(ImageDocument& doc, DocumentHost& host);

// Enable rules of Save, Save As and Quick Save.
bool DocCanSave(const ImageDocument& doc, DocumentHost& host);
bool DocCanSaveAs(const ImageDocument& doc, DocumentHost& host);
bool DocCanQuickSave(const ImageDocument& doc, DocumentHost& host);

// ---------------------------------------------------------------- several views
class SaveableView {
 public:
  virtual ~SaveableView() = default;
  virtual bool NeedsSaving() = 0;
  virtual bool HasFile() = 0;
  virtual bool HasMeasurementObjects() = 0;
  virtual std::time_t CreatedTime() = 0;
  virtual uint32_t UntitledNumber() = 0;
  virtual int SaveToFile(const std::string* path, const SaveOptions* options) = 0;
};
// A view made of a document and its host.
class DocumentSaveable : public SaveableView {
 public:
  DocumentSaveable(ImageDocument& doc, DocumentHost& host) : doc_(doc), host_(host) {}
  bool NeedsSaving() override { return DocNeedsSaving(doc_, host_); }
  bool HasFile() override { return doc_.hasFile != 0; }
  bool HasMeasurementObjects() override { return host_.ShapeCount() > 0; }
  std::time_t CreatedTime() override { return doc_.createdTime; }
  uint32_t UntitledNumber() override { return doc_.untitledNumber; }
  int SaveToFile(const std::string* path, const SaveOptions* options) override {
    return DocSaveToFile(doc_, host_, path, options);
  }

 private:
  ImageDocument& doc_;
  DocumentHost& host_;
};

// Saves every view that needs it; views without a file go to the folder the
// batch-save dialog gives (`askFolder`, nullopt on Cancel). 1 when nothing
// is left unsaved.
int BatchSave(const std::vector<SaveableView*>& views,
              const std::function<std::optional<std::string>()>& askFolder,
              CaptureNamingSettings& naming = TheCaptureNaming());
// Before several views close: with two or more to save, runs the prompt
// (`runPrompt` returns the chosen SaveAllChoice, 3 when closed otherwise)
// and stores its answer. 1 to go on closing, 0 to stop.
int PromptSaveAll(const std::vector<SaveableView*>& views, const std::function<int32_t()>& runPrompt,
                  const std::function<std::optional<std::string>()>& askFolder,
                  CaptureNamingSettings& naming = TheCaptureNaming());
