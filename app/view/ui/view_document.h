#pragma once
// The file side of a document window: keeps the view's fields and an
// ImageDocument in step and answers the document's questions with the
// windows, dialogs and settings of the program. It handles the view's
// WM_OPEN_IMAGE_PATH and the Save, Save As and Quick Save commands with
// their enable rules. One per document frame; UI thread only.
#include <memory>
#include <string>

#include "app/view/engine/image_document.h"

class CScopeFrame;
class CScopeView;

// Commands of the view's file side.
inline constexpr int ID_FILE_SAVE = 57603;
inline constexpr int ID_FILE_SAVE_AS = 57604;
inline constexpr int ID_QUICK_SAVE = 30248;

class ScopeViewDocument : public DocumentHost {
 public:
  explicit ScopeViewDocument(CScopeFrame& frame);
  ScopeViewDocument(const ScopeViewDocument&) = delete;
  ScopeViewDocument& operator=(const ScopeViewDocument&) = delete;

  // The operations of the view, each run over the document.
  int OpenImageFile(const std::string& path);
  int Save();
  int SaveAs();
  void QuickSave();
  int AskSaveModified();
  // The image or its layers changed since the last save.
  bool IsModified();
  // The document as one of several views a batch save or the save prompt
  // goes over; lives no longer than this document.
  std::unique_ptr<SaveableView> MakeSaveable();
  bool CanSave();
  bool CanSaveAs();
  bool CanQuickSave();
  std::string Caption();
  void UpdateTitle();

  // SER windows: one step through the open file (the steps of
  // ReadSerFrame); true when a frame was read and now shows in the view.
  bool StepSerFrame(int32_t step);
  int32_t SerIndex() const { return doc_.ser.index; }
  int32_t SerFrameCount() const { return doc_.ser.file >= 0 ? doc_.ser.header.frameCount : 0; }
  // Removes the current frame from the open SER file; false (the file
  // untouched) with an English reason otherwise.
  bool DeleteCurrentSerFrame(std::string* error) { return doc_.ser.file >= 0 && DeleteSerFrame(&doc_.ser, error) == 1; }

  // DocumentHost
  int32_t ShapeCount() override;
  int32_t LayerCount() override;
  std::vector<uint8_t> LayerBlob() override;
  bool InstallLayers(const std::vector<uint8_t>& blob) override;
  void ShowLayerError(const std::string& key) override;
  double LayerCalibration() override;
  bool RemindNotOwnFormat() override;
  bool ShowQuickSaveRename() override;
  std::string QuickSaveFolder() override;
  int ShowSaveAsDialog(const PackedDib* image, std::string* path, SaveOptions* options, int forceOwnFormat,
                       int resolutionKnown) override;
  int RunReminder() override;
  void ShowError(const char* key, const std::vector<std::string>& args) override;
  void ShowOpenError(const std::string& key, const std::string& text) override;
  int Ask(const char* key, const std::string& arg, uint32_t style) override;
  bool RenameQuickSave(std::string* name, std::string* extension) override;
  void Busy(bool on) override;
  void TitleChanged(const std::string& caption) override;
  void ActivateFrame() override;
  void CloseFrame() override;
  void AddToRecentFiles(const std::string& path) override;
  void RefreshCameraList() override;
  void ImageInstalled(bool fitNew) override;
  void SerOpened(int32_t index, int32_t frameCount) override;
  void OpenedWithUndo(const std::string& path) override;

 private:
  // View -> document before an operation (the image is lent, never owned).
  void Pull();
  // Document -> view; `done` ends the loan of the image.
  void Push(bool done);
  void Bind();

  CScopeFrame& frame_;
  CScopeView& view_;
  ImageDocument doc_;
  int depth_ = 0;
};
