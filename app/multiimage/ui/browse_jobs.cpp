/*
 * Runs the thumbnail browser's Stitch and HDR commands from the file list to the final message
 * box. Each command makes a reference-counted context, starts a job that reports to the main
 * window by posted messages, and waits in a modal progress dialog. The command holds its own
 * reference throughout; the one travelling with the HDR done message is dropped by OnHdrDone, or
 * by the release function if the message is not delivered.
 */
#include "app/multiimage/ui/browse_jobs.h"

#include <cstdlib>

#include "app/multiimage/ui/stitch_wizard.h"
#include "app/controls/frame_hooks.h"
#include "app/services/app_services.h"
#include "app/view/ui/browse_view.h"
#include "app/view/ui/save_prompt_dialogs.h"
#include "platform/lirrak/lirrak.h"
#include "platform/ui/message_box.h"
#include "platform/ui/window_message.h"

namespace {

wxString Text(const char* key) { return wxString::FromUTF8(lirrak_string(key)); }

// A done message carries the context in LPARAM too, so a message the main
// window never handles still releases its job.
bool PostStitchMessage(WindowHandle window, UINT message, uintptr_t wParam, intptr_t lParam) {
  // A zero lParam carries no context, so such a message gets no release function.
  return PostWindowMessage(window, message, wParam, lParam, lParam ? &ReleaseUndeliveredStitchJob : nullptr);
}
bool PostHdrMessage(WindowHandle window, UINT message, uintptr_t wParam, intptr_t lParam) {
  return PostWindowMessage(window, message, wParam, lParam, lParam ? &ReleaseUndeliveredHdrJob : nullptr);
}

// Takes over the reference that came with the message, so every path past the null check must
// reach ReleaseJobContext, the silent Nothing case included.
void OnHdrDone(FrameHost* main, uintptr_t wp) {
  auto* context = reinterpret_cast<HdrFileContext*>(wp);
  if (!context) return;
  switch (HdrDoneActionFor(*context)) {
    case HdrDoneAction::OpenResult:
      // The result is only lent to openDib; it is freed below in every case.
      if (const ImageWindowRoad& road = TheImageWindowRoad(); road.openDib) road.openDib(context->result);
      TellJobOutcome(main, nullptr, context->leftOut);
      break;
    case HdrDoneAction::ShowSizeMismatch:
      TellJobOutcome(main, "ids_corvalux_imagesizemismatch", context->leftOut);
      break;
    case HdrDoneAction::ShowFailure:
      TellJobOutcome(main, "ids_corvalux_hdr_fail", context->leftOut);
      break;
    case HdrDoneAction::Nothing:
      break;
  }
  // The block is ours whether or not a window was made of it.
  std::free(context->result);
  // The command may still hold its reference, so the context can outlive this handler; clearing
  // the pointer keeps it from naming a freed block.
  context->result = nullptr;
  ReleaseJobContext(context);
}

void BindHdrDone(FrameHost& frame) {
  FrameHost* main = &frame;
  BindWindowMessage(main, WM_HDR_DONE, [main](uintptr_t wp, intptr_t) {
    OnHdrDone(main, wp);
    return intptr_t(0);
  });
}

}  // namespace

void InstallBrowserJobs() {
  RegisterFrameCommandBinder(&BindHdrDone);
  // The frame is looked up when the command runs, because none exists yet at registration. A null
  // frame makes the run return at once.
  SetBrowseJobRunner(ID_BROWSE_STITCH, [](std::vector<std::string> files) {
    RunBrowserStitch(FrameHost::Instance(), std::move(files));
  });
  SetBrowseJobRunner(ID_BROWSE_HDR, [](std::vector<std::string> files) {
    RunBrowserHdr(FrameHost::Instance(), std::move(files));
  });
}

void RunBrowserStitch(FrameHost* main, std::vector<std::string> files) {
  if (!main || files.size() < 2) return;
  StitchOptions options;
  {
    // The inner scope destroys the wizard before the job's progress dialog opens, so the options
    // are copied out first.
    CStitchPropertySheet wizard(main, Text("ids_toolbar_stich"));
    if (wizard.DoModal() != ID_WIZFINISH) return;
    options = wizard.Options();
  }
  auto* context = new StitchFileContext(options, std::move(files));
  // Taken before the job starts, so the context stays alive until the progress dialog has
  // returned, even if the job's side lets go earlier.
  context->AddRef();  // the command's
  RunBatchStitchWithProgress(main, context);
  ReleaseJobContext(context);
}

void RunBrowserHdr(FrameHost* main, std::vector<std::string> files) {
  if (!main || files.size() < 2) return;
  auto* context = new HdrFileContext(std::move(files));
  context->AddRef();  // the command's
  RunBatchHdrWithProgress(main, context);
  ReleaseJobContext(context);
}

void RunBatchStitchWithProgress(FrameHost* main, StitchFileContext* context) {
  if (!main || !context) return;
  // On failure no dialog is shown, and the caller's reference is left for the caller to release.
  if (!StartBatchStitchJob(context, GetWindowHandle(main), &PostStitchMessage)) {
    TellJobOutcome(main, "ids_corvalux_stitch_fail", {});
    return;
  }
  CProgressDlg progress(main, context);
  progress.ShowModal();
}

void RunBatchHdrWithProgress(FrameHost* main, HdrFileContext* context) {
  if (!main || !context) return;
  // A job that cannot start says so, as one that fails later does.
  if (!StartBatchHdrJob(context, GetWindowHandle(main), &PostHdrMessage)) {
    TellJobOutcome(main, "ids_corvalux_hdr_fail", {});
    return;
  }
  // The dialog borrows the context; ShowModal blocks, so RunBrowserHdr releases its reference only
  // after the dialog has ended.
  CProgressDlg progress(main, context);
  progress.ShowModal();
}

// Failure text and file list share one box: with both, the list follows after a blank line, one
// path per line. A failure keeps the error icon even when files were left out.
void TellJobOutcome(FrameHost* main, const char* failureKey, const std::vector<std::string>& leftOut) {
  if (!main) return;
  wxString text = failureKey ? Text(failureKey) : wxString();
  if (!leftOut.empty()) {
    wxString names;
    for (const std::string& path : leftOut) names << (names.empty() ? "" : "\n") << wxString::FromUTF8(path);
    // The translated text is itself a format, with the joined names as its one argument.
    const wxString list = wxString::Format(wxString::FromUTF8(lirrak_format("ids_corvalux_files_leftout")), names);
    text = text.empty() ? list : text + "\n\n" + list;
  }
  // Reached with no text when the job succeeded and used every file.
  if (text.empty()) return;
  ShowMessageBox(main, text, main->TitleText(), failureKey ? MB_ICONERROR : MB_ICONWARNING);
}
