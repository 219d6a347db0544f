#pragma once
// The dialog that runs one EDF job after the wizard: it posts the job to the
// engine, follows its progress, frees grabbed frames as soon as the engine
// holds its own copies, and hands the fused image (or, for browser files,
// the error) to the main window. Every way out waits until the engine is
// idle, so no job outlives the dialog. UI thread only, except
// EdfProgressCallback, which the engine calls on its thread.
#include <wx/dialog.h>
#include <wx/timer.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "app/multiimage/engine/edf_job_setup.h"
#include "app/multiimage/engine/edf_pyramid.h"
#include "platform/ui/window_handle.h"
#include "platform/win/dib.h"

class wxGauge;

// Progress reports of the engine to the dialog: WPARAM data, LPARAM code.
inline constexpr unsigned WM_EDF_PROGRESS = 2030;

inline constexpr int IDC_EDF_PROGRESS = 1169;
inline constexpr int IDC_EDF_CANCEL = 1216;

// The engine's progress callback: code 1000 allocates the result block of a
// file job (kept on the dialog's account until it takes it); every other code
// is posted to the dialog whose window handle is `context`. A done report
// that finds the dialog gone frees the block it carries.
void* EdfProgressCallback(void* data, uint32_t width, uint32_t height, void* context, int32_t code);

// Sees every report on the engine thread before the callback acts on it
// (tests hold a job at a chosen point this way); null removes it.
void SetEdfProgressObserverForTesting(void (*observer)(int32_t code));

// Result blocks allocated for a dialog and not yet taken by it (tests).
size_t EdfResultBlocksHeld(WindowHandle dialog);

class CEDFProgessDlg : public wxDialog {
 public:
  // Open images (kind 1): the images stay their windows'; `calibrated` is
  // passed on with the result. `names` (one for each input, or none) name
  // an image that the job cannot take when it starts.
  CEDFProgessDlg(const std::vector<PackedDib*>& inputs, int32_t method, int32_t alignment, const EdfOptions* options,
                 int32_t calibrated, const std::vector<std::string>& names = {});
  // Grabbed frames (kind 2): the dialog owns the frames from now on.
  CEDFProgessDlg(const std::vector<PackedDib*>& frames, const BITMAPINFOHEADER& frameHeader, int32_t method,
                 int32_t alignment, const EdfOptions* options);
  // Browser files (kind 0): `browserList` gives the browser's current list
  // when the dialog is first shown.
  CEDFProgessDlg(int32_t method, int32_t alignment, const EdfOptions* options,
                 std::function<std::vector<EdfBrowserEntry>()> browserList);
  ~CEDFProgessDlg() override;

  int DoModal() { return ShowModal(); }

  // The window that receives WM_EDF_RESULT and WM_EDF_ERROR: the main frame,
  // unless a test names another (null: back to the main frame).
  static void SetResultWindow(wxWindow* window);

  int32_t Kind() const { return kind_; }
  // What the dialog holds now (tests).
  const std::vector<PackedDib*>& Inputs() const { return inputs_; }
  const std::vector<std::string>& FileNames() const { return names_; }
  bool JobPosted() const { return posted_; }
  int Progress() const;

  // The cancel path of the Cancel button, Esc and every end of a job: asks
  // the engine to stop and returns at once; the dialog closes once the
  // engine is idle.
  void CancelJob();
  // True from CancelJob until the engine is idle and the dialog closes.
  bool Stopping() const;

 private:
  void Build();
  void OnInit();
  void StartJob();
  int32_t CheckInputs(size_t* index) const;
  void RefuseJob(int32_t code, size_t index);
  void TellMainWindow(intptr_t code, const std::string& name);
  void OnProgress(uintptr_t data, intptr_t code);
  void PostResult(PackedDib* image);
  void OnIdlePoll();
  void CloseNow();

  static constexpr int kIdlePollMs = 20;

  int32_t kind_;
  int32_t method_;
  const EdfOptions* options_;
  int32_t alignment_;
  int32_t calibrated_;
  std::vector<std::string> names_;
  std::vector<PackedDib*> inputs_;
  std::vector<std::string> inputNames_;  // kind 1, one for each input or none
  PackedDib* output_ = nullptr;
  std::function<std::vector<EdfBrowserEntry>()> browserList_;
  wxGauge* gauge_ = nullptr;
  WindowHandle handle_ = 0;
  bool posted_ = false;
  bool ended_ = false;
  bool released_ = false;  // the engine was idle and cleared after the end
  bool busy_ = false;      // the wait cursor is up
  wxTimer idleTimer_;
};
