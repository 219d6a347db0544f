/*
 * Binds three menu commands to the main frame, each enabled and run on its own test, and carries
 * their results to new image windows. HDR fusion and video stacking finish before their command
 * returns and pass the picture straight to OpenResult. Stitching fills a reference-counted context
 * with pictures of its own, starts the job and shows a modal progress dialog; the panorama comes
 * back by window message to OnStitchDone. A finished picture is one heap block with one owner at a
 * time: OpenResult consumes it, and a panorama that is not opened is freed in OnStitchDone.
 */
#include "app/multiimage/ui/multiimage_commands.h"

#include <wx/filedlg.h>
#include <wx/utils.h>

#include <cstdlib>
#include <cstring>

#include "app/multiimage/engine/fuse_exposures.h"
#include "app/multiimage/ui/browse_jobs.h"
#include "app/multiimage/ui/hdr_dialog.h"
#include "app/multiimage/ui/stacking_dialog.h"
#include "app/multiimage/ui/stitch_wizard.h"
#include "app/services/app_documents.h"
#include "app/resources/menus/frame_menus.h"
#include "app/controls/frame_hooks.h"
#include "app/services/app_services.h"
#include "app/view/ui/live_frame.h"
#include "app/view/ui/save_prompt_dialogs.h"
#include "app/view/ui/scope_view.h"
#include "platform/lirrak/lirrak.h"
#include "platform/ui/message_box.h"
#include "platform/ui/window_message.h"

namespace {

wxString Text(const char* key) { return wxString::FromUTF8(lirrak_string(key)); }

wxString Caption(wxWindow* main) {
  if (auto* frame = dynamic_cast<FrameHost*>(main)) return frame->TitleText();
  return wxTheApp ? wxTheApp->GetAppDisplayName() : wxString();
}

// The result as a new image window; the block is ours and freed whether or
// not a window could be made.
void OpenResult(PackedDib* image) {
  // The free follows openDib at once, so the receiver has to take what it needs during the call. A
  // null image, as from a stack with too few frames, opens nothing.
  if (!image) return;
  if (const ImageWindowRoad& road = TheImageWindowRoad(); road.openDib) road.openDib(image);
  std::free(image);
}

// The post function handed to StartStitchJob. With lParam zero no release function goes along.
bool PostJobMessage(WindowHandle window, UINT message, uintptr_t wParam, intptr_t lParam) {
  // A done message carries the context in lParam as well: should the main
  // window go before it is handled, the context is released all the same.
  return PostWindowMessage(window, message, wParam, lParam, lParam ? &ReleaseUndeliveredStitchJob : nullptr);
}

// The common end of the three stitch messages. wp carries the context, and one reference to it is
// dropped here however the job ended. Files left out are reported after a success as well as after
// a failure; for a job that read no files the list is empty.
void OnStitchDone(FrameHost* main, uintptr_t wp) {
  auto* context = reinterpret_cast<StitchContextBase*>(wp);
  if (!context) return;
  // Only the browser's job reads files, and may have had to leave some out.
  const auto* files = dynamic_cast<const StitchFileContext*>(context);
  const std::vector<std::string> leftOut = files ? files->leftOut : std::vector<std::string>();
  switch (StitchDoneActionFor(*context)) {
    case StitchDoneAction::OpenResult:
      OpenResult(context->result);
      // OpenResult has already freed the block; without this reset the free after the switch would
      // release it a second time.
      context->result = nullptr;
      TellJobOutcome(main, nullptr, leftOut);
      break;
    case StitchDoneAction::ShowFailure:
      TellJobOutcome(main, "ids_corvalux_stitch_fail", leftOut);
      break;
    case StitchDoneAction::Nothing:
      break;
  }
  // A panorama nobody opened (the user cancelled) is still ours to free.
  std::free(context->result);
  context->result = nullptr;
  ReleaseJobContext(context);
}

// The live window's frames as the wizard's video page asks for them.
class LiveFrames : public StitchFrameSource {
 public:
  // Keeps only a reference, so the source must outlive this object. The live runner below meets
  // this: both last until RunVideoStitch returns.
  explicit LiveFrames(const LiveStitchSource& source) : source_(source) {}
  PackedDib* SnapFrameWithScale() override { return source_.snap ? source_.snap() : nullptr; }
  wxSize LivePictureSize() const override { return source_.pictureSize ? source_.pictureSize() : wxSize(); }

 private:
  const LiveStitchSource& source_;
};

bool HdrEnabled() { return OpenImageCandidates().size() >= 2; }
bool StitchEnabled() { return OpenImageCandidates().size() >= 2; }

bool StackingEnabled() { return ProgramStackingVideoApi().Complete(); }

// The handlers are bound on the frame itself, so the captured pointer does not outlive it. Each
// command tests its condition again, because the menu state can be older than the set of open
// windows.
void BindCommands(FrameHost& frame) {
  FrameHost* main = &frame;
  main->Bind(wxEVT_MENU, [main](wxCommandEvent&) {
    if (HdrEnabled()) RunHdrCommand(main);
  }, CommandToWxId(ID_HDR));
  main->Bind(wxEVT_UPDATE_UI, [](wxUpdateUIEvent& e) { e.Enable(HdrEnabled()); }, CommandToWxId(ID_HDR));
  main->Bind(wxEVT_MENU, [main](wxCommandEvent&) {
    if (StackingEnabled()) RunImageStackingCommand(main);
  }, CommandToWxId(ID_IMAGE_STACKING));
  main->Bind(wxEVT_UPDATE_UI, [](wxUpdateUIEvent& e) { e.Enable(StackingEnabled()); },
             CommandToWxId(ID_IMAGE_STACKING));
  main->Bind(wxEVT_MENU, [main](wxCommandEvent&) {
    if (StitchEnabled()) RunStitchCommand(main);
  }, CommandToWxId(ID_STITCH));
  main->Bind(wxEVT_UPDATE_UI, [](wxUpdateUIEvent& e) { e.Enable(StitchEnabled()); }, CommandToWxId(ID_STITCH));
  for (UINT message : {WM_STITCH_DONE_IMAGES, WM_STITCH_DONE_BROWSE, WM_STITCH_DONE_VIDEO}) {
    BindWindowMessage(main, message, [main](uintptr_t wp, intptr_t) {
      OnStitchDone(main, wp);
      return intptr_t(0);
    });
  }
}

}  // namespace

void InstallMultiImageCommands() {
  // Once: a second set of bindings would run every command twice.
  static bool installed = false;
  if (installed) return;
  installed = true;
  RegisterFrameCommandBinder(&BindCommands);
  InstallBrowserJobs();
  SetLiveStitchRunner([](const LiveStitchSource& source) {
    LiveFrames frames(source);
    RunVideoStitch(FrameHost::Instance(), &frames);
  });
}

std::vector<HdrPickEntry> OpenImageCandidates() {
  std::vector<HdrPickEntry> out;
  for (CScopeView* view : CScopeView::OpenViews().Views()) {
    if (!view || !view->image) continue;
    if (view->image->biBitCount != 8 && view->image->biBitCount != 24) continue;
    std::string name = view->path;
    // Cuts at the last slash of either kind: in "/data/run1/cell.tif" it is at index 10, so 11
    // characters go and "cell.tif" stays. A picture without a path, or with one that ends in a
    // slash, takes the window title; with no title either it is not offered.
    if (const size_t cut = name.find_last_of("/\\"); cut != std::string::npos) name.erase(0, cut + 1);
    if (name.empty()) name = view->TitleText().utf8_string();
    if (name.empty()) continue;
    out.push_back({name, &view->image});
  }
  return out;
}

void RunHdrCommand(wxWindow* main) {
  std::vector<HdrPickEntry> candidates = OpenImageCandidates();
  if (candidates.size() < 2) return;
  // Borrowed pointers to the pictures of open windows: nothing here frees or changes them, and the
  // fusion reads them within this same call.
  std::vector<const PackedDib*> series;
  {
    CHdrDlg dialog(main, std::move(candidates));
    if (dialog.ShowModal() != wxID_OK) return;
    // A chosen picture whose window has gone ends the command with the
    // failure text: the fusion must not run on fewer pictures than chosen.
    for (const HdrPickEntry& e : dialog.Model().Selected()) {
      if (!e.Image()) {
        ShowMessageBox(main, Text("ids_corvalux_hdr_fail"), Caption(main), MB_ICONERROR);
        return;
      }
      series.push_back(e.Image());
    }
  }
  if (series.size() < 2) return;
  PackedDib* fused = nullptr;
  {
    wxBusyCursor wait;
    fused = FuseExposures(series.data(), unsigned(series.size()));
  }
  if (!fused) {
    ShowMessageBox(main, Text("ids_corvalux_hdr_fail"), Caption(main), MB_ICONERROR);
    return;
  }
  OpenResult(fused);
}

void RunImageStackingCommand(wxWindow* main) {
  const std::string filter =
      StackingVideoFilter(lirrak_string("ids_corvalux_videofile"), lirrak_string("ids_corvalux_allfile"));
  wxFileDialog dialog(main, wxString(), wxString(), wxString(), wxString::FromUTF8(filter),
                      wxFD_OPEN | wxFD_FILE_MUST_EXIST);
  if (dialog.ShowModal() != wxID_OK || dialog.GetPath().empty()) return;
  StackVideoFile(main, dialog.GetPath().utf8_string());
}

void StackVideoFile(wxWindow* main, const std::string& path) {
  PackedDib* mean = nullptr;
  {
    CStackingDlg dialog(main, path, ProgramStackingVideoApi());
    if (dialog.ShowModal() != wxID_OK) return;
    // Fetched while the dialog still lives, since the stacker that makes the picture is a member
    // of it.
    mean = dialog.GetResultImage();
  }
  OpenResult(mean);
}

void RunStitchCommand(FrameHost* main) {
  std::vector<ImageCandidate> offered;
  for (const HdrPickEntry& e : OpenImageCandidates()) offered.push_back({e.name, e.image});
  if (offered.size() < 2) return;
  StitchOptions options;
  std::vector<PackedDib*> sources;
  {
    CStitchPropertySheet wizard(main, offered, Text("ids_toolbar_stich"));
    if (wizard.DoModal() != ID_WIZFINISH) return;
    options = wizard.Options();
    // The job gets copies: the windows stay free to change or close while
    // it runs. A picture that cannot be copied ends the command with the
    // failure text rather than a stitch of fewer pictures than chosen.
    std::vector<const PackedDib*> chosen;
    for (const ImageCandidate& c : wizard.ImagePage()->Selection().Selected()) chosen.push_back(c.Image());
    if (!CopyJobSources(chosen, &sources)) {
      ShowMessageBox(main, Text("ids_corvalux_stitch_fail"), main->TitleText(), MB_ICONERROR);
      return;
    }
  }
  // A stitch needs two pictures. The copies belong to the command until a context takes them, so
  // this exit has to free them.
  if (sources.size() < 2) {
    for (PackedDib* p : sources) std::free(p);
    return;
  }
  auto* context = new StitchImageVideoContext(options);
  context->sources = std::move(sources);
  // The done message can be handled inside the progress dialog's modal loop, where OnStitchDone
  // drops a reference. This one keeps the context alive for the dialog until ShowModal has
  // returned.
  context->AddRef();  // the command's
  RunStitchJobWithProgress(main, context, WM_STITCH_DONE_IMAGES);
  ReleaseJobContext(context);
}

void RunVideoStitch(FrameHost* main, StitchFrameSource* source) {
  if (!main || !source) return;
  StitchOptions options;
  std::vector<PackedDib*> frames;
  {
    CStitchPropertySheet wizard(main, source, Text("ids_toolbar_stich"));
    if (wizard.DoModal() != ID_WIZFINISH) return;
    options = wizard.Options();
    // Take hands the snapped frames over, so they outlast the wizard. From here on they must be
    // freed or given to a context.
    frames = wizard.VideoPage()->Frames().Take();
  }
  if (frames.size() < 2) {
    for (PackedDib* p : frames) std::free(p);
    return;
  }
  auto* context = new StitchImageVideoContext(options);
  context->sources = std::move(frames);
  context->AddRef();  // the command's
  RunStitchJobWithProgress(main, context, WM_STITCH_DONE_VIDEO);
  ReleaseJobContext(context);
}

// Blocks until the progress dialog closes, yet returns no panorama: that travels with the done
// message. A failed start is told to the user and leaves the caller's reference for the caller to
// release.
void RunStitchJobWithProgress(FrameHost* main, StitchImageVideoContext* context, UINT doneMessage) {
  if (!main || !context) return;
  if (!StartStitchJob(context, GetWindowHandle(main), doneMessage, &PostJobMessage)) {
    ShowMessageBox(main, Text("ids_corvalux_stitch_fail"), main->TitleText(), MB_ICONERROR);
    return;
  }
  CProgressDlg progress(main, context);
  progress.ShowModal();
}
