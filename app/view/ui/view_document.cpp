/*
 * Runs the file operations of an image window by lending the view's fields to an ImageDocument,
 * letting the document engine work on them, and copying the results back. Each operation goes
 * through RunOver, which calls Pull on entry and Push on exit and shares one depth counter, so
 * that operations started inside another one do not reload half-changed fields. While it runs, the
 * engine calls back through the DocumentHost methods at the end for layers, settings, dialogs and
 * the frame. Callbacks that show a new image push early, because the view must hold that image
 * before it can fit or draw it.
 */
#include "app/layers/engine/layer_blob.h"
#include "app/layers/engine/layer_document.h"
#include "app/layers/engine/layer_settings.h"
#include "app/view/ui/view_document.h"

#include <wx/utils.h>

#include <cstdlib>
#include <filesystem>
#include <memory>

#include "app/resources/menus/frame_menus.h"
#include "app/services/app_services.h"
#include "app/services/capture_naming.h"
#include "app/services/menu_text.h"
#include "app/controls/frame_host.h"
#include "app/controls/frame_hooks.h"
#include "app/view/ui/open_save_dialogs.h"
#include "app/view/ui/save_prompt_dialogs.h"
#include "app/view/ui/scope_frame.h"
#include "platform/lirrak/lirrak.h"
#include "platform/ui/message_box.h"
#include "platform/ui/window_message.h"

namespace {

// Without the application services a default-constructed profile stands in, so the settings
// readers below need no null check of their own.
AppProfile Profile() {
  if (AppServices* app = TheAppServices()) return app->Profile();
  return AppProfile();
}

wxString AppCaption() {
  if (AppServices* app = TheAppServices())
    if (!app->Identity().appName.empty()) return wxString::FromUTF8(app->Identity().appName);
  return "Corvalux";
}

// Picks the parent for dialogs and message boxes: the main frame when there is one, otherwise the
// window passed in, here the document's own frame.
wxWindow* MainWindow(wxWindow* fallback) {
  if (FrameHost* main = FrameHost::Instance()) return main;
  return fallback;
}

// Fills in at most two arguments; further ones are ignored. With none, the text is returned
// without going through Format, so a placeholder or a doubled percent sign in it stays as written.
wxString Formatted(const char* key, const std::vector<std::string>& args) {
  const wxString format = wxString::FromUTF8(lirrak_format(key));
  if (args.size() >= 2) return wxString::Format(format, wxString::FromUTF8(args[0]), wxString::FromUTF8(args[1]));
  if (args.size() == 1) return wxString::Format(format, wxString::FromUTF8(args[0]));
  return format;
}

}  // namespace

ScopeViewDocument::ScopeViewDocument(CScopeFrame& frame) : frame_(frame), view_(frame.view) {
  // The kind is copied here already, so it is right before the first Pull.
  doc_.kind = view_.kind;
  Bind();
}

// The handlers capture this object and nothing here unbinds them, so it must exist for as long as
// the view can still deliver these events.
void ScopeViewDocument::Bind() {
  // The path travels as a malloc'd UTF-8 text that the view frees on every
  // road; an empty or missing one opens nothing.
  BindWindowMessage(&view_, WM_OPEN_IMAGE_PATH, [this](uintptr_t wp, intptr_t) {
    char* text = reinterpret_cast<char*>(wp);
    // The text is copied before it is freed. A null pointer becomes an empty path, for which
    // OpenImageFile returns 0, and freeing null does nothing.
    const std::string path = text ? text : "";
    std::free(text);
    return intptr_t(OpenImageFile(path));
  });
  view_.Bind(wxEVT_MENU, [this](wxCommandEvent&) { Save(); }, CommandToWxId(ID_FILE_SAVE));
  view_.Bind(wxEVT_MENU, [this](wxCommandEvent&) { SaveAs(); }, CommandToWxId(ID_FILE_SAVE_AS));
  view_.Bind(wxEVT_MENU, [this](wxCommandEvent&) { QuickSave(); }, CommandToWxId(ID_QUICK_SAVE));
  // Each enable rule is a full operation of its own, so it judges the view's fields as they are at
  // that moment, or the document's when another operation is under way.
  view_.Bind(wxEVT_UPDATE_UI, [this](wxUpdateUIEvent& e) { e.Enable(CanSave()); }, CommandToWxId(ID_FILE_SAVE));
  view_.Bind(wxEVT_UPDATE_UI, [this](wxUpdateUIEvent& e) { e.Enable(CanSaveAs()); },
             CommandToWxId(ID_FILE_SAVE_AS));
  view_.Bind(wxEVT_UPDATE_UI, [this](wxUpdateUIEvent& e) { e.Enable(CanQuickSave()); },
             CommandToWxId(ID_QUICK_SAVE));
}

// ------------------------------------------------------------------ keeping in step

void ScopeViewDocument::Pull() {
  // Copies every field that Push writes back, plus the kind, the creation time and the edition,
  // which go one way. A field added to Push but not here would overwrite the view with a stale
  // value. The open SER file in doc_.ser is not touched and lasts from one operation to the next.
  doc_.kind = view_.kind;
  doc_.path = view_.path;
  doc_.image = view_.image;
  // The options are copied by value, so the document can edit them without changing the object the
  // view shares; a view without any lends default ones.
  doc_.captureInfo = view_.captureInfo ? *view_.captureInfo : SaveOptions{};
  doc_.resolution = view_.resolution;
  doc_.zvqCompress = view_.zvqCompress;
  doc_.flags = view_.flags;
  doc_.hasFile = view_.hasFile;
  doc_.fromCapture = view_.fromCapture;
  doc_.untitledNumber = view_.untitledNumber;
  doc_.createdTime = static_cast<std::time_t>(view_.createdTime);
  doc_.astronomy = CScopeView::IsAstronomyEdition();
}

void ScopeViewDocument::Push(bool done) {
  // The document wins here: a change made to one of these fields on the view alone during an
  // operation is overwritten by the next Push.
  view_.path = doc_.path;
  if (view_.image != doc_.image) {
    // The document replaced the image (and freed the one it was lent).
    view_.image = doc_.image;
    // The cache was built from the previous image, so it must go together with the pointer.
    view_.FreeDisplayCache();
  }
  // A new object is made each time, so other holders of the old options keep their values. After
  // any operation, even a mere question, the view's captureInfo is no longer null.
  view_.captureInfo = std::make_shared<SaveOptions>(doc_.captureInfo);
  view_.resolution = doc_.resolution;
  view_.zvqCompress = doc_.zvqCompress;
  view_.flags = doc_.flags;
  view_.hasFile = doc_.hasFile;
  view_.fromCapture = doc_.fromCapture;
  view_.untitledNumber = doc_.untitledNumber;
  // Dropping the pointer leaves the document with no stale image if the view replaces its own
  // between operations. An inner operation passes false, since the outer one still needs the loan.
  if (done) doc_.image = nullptr;
}

namespace {
// Runs one operation of the document with the view's fields lent to it.
template <typename F>
auto RunOver(int& depth, F&& body, std::function<void()> pull, std::function<void(bool)> push) {
  // Only the outermost call pulls. Say Save raises the depth from 0 to 1 and pulls, and CanSave is
  // asked meanwhile: the depth goes from 1 to 2 without a pull, which would have replaced the
  // document's newer fields with the view's.
  if (depth++ == 0) pull();
  struct End {
    int& depth;
    std::function<void(bool)>& push;
    // Runs on every way out, also when the body throws. In the same example the inner call drops
    // the depth to 1 and pushes with false, then Save drops it to 0 and pushes with true. The
    // result of the body is computed before this push.
    ~End() { push(--depth == 0); }
  } end{depth, push};
  return body();
}
}  // namespace

int ScopeViewDocument::OpenImageFile(const std::string& path) {
  if (path.empty()) return 0;
  // The window starts empty: nothing of an earlier image is lent.
  view_.ReleaseImageState();
  return RunOver(depth_, [&] { return DocOpenImageFile(doc_, *this, path); }, [this] { Pull(); },
                 [this](bool d) { Push(d); });
}

int ScopeViewDocument::Save() {
  return RunOver(depth_, [&] { return DocSave(doc_, *this); }, [this] { Pull(); }, [this](bool d) { Push(d); });
}

int ScopeViewDocument::SaveAs() {
  return RunOver(
      depth_,
      [&] {
        // Live and playback windows save the frame at hand instead of the document, and report 1
        // whatever comes of it.
        if (doc_.kind == kViewLive || doc_.kind == kViewPlayback) {
          DocSaveLiveFrameAs(doc_, *this);
          return 1;
        }
        return DocSaveAs(doc_, *this);
      },
      [this] { Pull(); }, [this](bool d) { Push(d); });
}

void ScopeViewDocument::QuickSave() {
  RunOver(
      depth_, [&] { DocQuickSave(doc_, *this); return 0; }, [this] { Pull(); }, [this](bool d) { Push(d); });
}

int ScopeViewDocument::AskSaveModified() {
  return RunOver(depth_, [&] { return DocAskSaveModified(doc_, *this); }, [this] { Pull(); },
                 [this](bool d) { Push(d); });
}

bool ScopeViewDocument::IsModified() {
  // The flag covers the image; the layers are compared only when it is clear.
  return RunOver(depth_, [&] { return (doc_.flags & kFlagImageModified) != 0 || DocIsLayersModified(doc_, *this); },
                 [this] { Pull(); }, [this](bool d) { Push(d); });
}

namespace {
// Each question and the save run with the view's fields lent to the
// document, as the document's own operations do.
class ViewSaveable : public SaveableView {
 public:
  // Shares the document and the depth counter of the host by reference, so calls made through this
  // object nest correctly with the host's own operations.
  ViewSaveable(ImageDocument& doc, ScopeViewDocument& host, int& depth, std::function<void()> pull,
               std::function<void(bool)> push)
      : doc_(doc), host_(host), depth_(depth), pull_(std::move(pull)), push_(std::move(push)) {}
  bool NeedsSaving() override { return Run([&] { return DocNeedsSaving(doc_, host_); }); }
  bool HasFile() override { return Run([&] { return doc_.hasFile != 0; }); }
  // Needs no loan, because ShapeCount reads the view's layers directly.
  bool HasMeasurementObjects() override { return host_.ShapeCount() > 0; }
  std::time_t CreatedTime() override { return Run([&] { return doc_.createdTime; }); }
  uint32_t UntitledNumber() override { return Run([&] { return doc_.untitledNumber; }); }
  int SaveToFile(const std::string* path, const SaveOptions* options) override {
    return Run([&] { return DocSaveToFile(doc_, host_, path, options); });
  }

 private:
  template <typename F>
  auto Run(F&& body) -> decltype(body()) {
    return RunOver(depth_, std::forward<F>(body), pull_, push_);
  }
  ImageDocument& doc_;
  ScopeViewDocument& host_;
  int& depth_;
  std::function<void()> pull_;
  std::function<void(bool)> push_;
};
}  // namespace

std::unique_ptr<SaveableView> ScopeViewDocument::MakeSaveable() {
  return std::make_unique<ViewSaveable>(doc_, *this, depth_, [this] { Pull(); }, [this](bool d) { Push(d); });
}

bool ScopeViewDocument::CanSave() {
  return RunOver(depth_, [&] { return DocCanSave(doc_, *this); }, [this] { Pull(); }, [this](bool d) { Push(d); });
}

bool ScopeViewDocument::CanSaveAs() {
  return RunOver(depth_, [&] { return DocCanSaveAs(doc_, *this); }, [this] { Pull(); },
                 [this](bool d) { Push(d); });
}

bool ScopeViewDocument::CanQuickSave() {
  return RunOver(depth_, [&] { return DocCanQuickSave(doc_, *this); }, [this] { Pull(); },
                 [this](bool d) { Push(d); });
}

std::string ScopeViewDocument::Caption() {
  return RunOver(depth_, [&] { return DocCaption(doc_, *this); }, [this] { Pull(); }, [this](bool d) { Push(d); });
}

void ScopeViewDocument::UpdateTitle() {
  // Leaves before Caption, which would run a whole operation for a title that TitleChanged refuses
  // for these kinds anyway.
  if (view_.kind == kViewLive || view_.kind == kViewPlayback) return;
  TitleChanged(Caption());
}

// ------------------------------------------------------------------ DocumentHost

int32_t ScopeViewDocument::ShapeCount() { return view_.layers ? view_.layers->GetShapeCount() : 0; }

int32_t ScopeViewDocument::LayerCount() { return view_.layers ? view_.layers->LayerCount() : 0; }

std::vector<uint8_t> ScopeViewDocument::LayerBlob() {
  // A view without layers gives an empty block, and InstallLayers returns false for such a view.
  std::vector<uint8_t> block;
  if (view_.layers) WriteLayerBlob(*view_.layers, block, 0, 0);
  return block;
}

bool ScopeViewDocument::InstallLayers(const std::vector<uint8_t>& blob) {
  return view_.layers && ReadLayerBlob(*view_.layers, blob.data(), blob.size());
}

void ScopeViewDocument::ShowLayerError(const std::string& key) {
  // The layer library's own message, as it shows it for a block it refuses.
  LayerMessage(key.c_str(), LayerMessageKind::kError);
}

double ScopeViewDocument::LayerCalibration() { return view_.layers ? view_.layers->calibration : 0.0; }

bool ScopeViewDocument::RemindNotOwnFormat() { return Profile().GetInt("Settings", "RemindSaveNotSft", 1) != 0; }

bool ScopeViewDocument::ShowQuickSaveRename() { return Profile().GetInt("QuickSave", "ShowRenameDlg", 0) != 0; }

std::string ScopeViewDocument::QuickSaveFolder() {
  return GetCaptureBaseDirectory(Profile(), "QuickSave", AppCaption().utf8_string());
}

int ScopeViewDocument::ShowSaveAsDialog(const PackedDib* image, std::string* path, SaveOptions* options,
                                        int forceOwnFormat, int resolutionKnown) {
  // The leading colons reach the free function; the plain name would find this member instead.
  return ::ShowSaveAsDialog(MainWindow(&frame_), Profile(), CScopeView::IsAstronomyEdition(), image, path, options,
                            forceOwnFormat, resolutionKnown);
}

int ScopeViewDocument::RunReminder() {
  // The callback stores the choice under the same key that RemindNotOwnFormat reads, where 0
  // silences the reminder and a missing entry counts as 1.
  CSftDlg dlg(MainWindow(&frame_), [](int remind) { Profile().WriteInt("Settings", "RemindSaveNotSft", remind); });
  dlg.remind = 1;
  dlg.ShowModal();
  return dlg.choice;
}

void ScopeViewDocument::ShowError(const char* key, const std::vector<std::string>& args) {
  ShowMessageBox(MainWindow(&frame_), Formatted(key, args), AppCaption(), MB_ICONERROR);
}

void ScopeViewDocument::ShowOpenError(const std::string& key, const std::string& text) {
  // The file first (a reader's text seldom names it), then the reason.
  const wxString reason = key.empty() ? wxString::FromUTF8(text) : wxString::FromUTF8(lirrak_string(key.c_str()));
  wxString message = Formatted("ids_corvalux_openfilefail", {doc_.path});
  if (!reason.empty()) message += "\n\n" + reason;
  ShowMessageBox(MainWindow(&frame_), message, AppCaption(), MB_ICONERROR);
}

int ScopeViewDocument::Ask(const char* key, const std::string& arg, uint32_t style) {
  return ShowMessageBox(MainWindow(&frame_), Formatted(key, {arg}), AppCaption(), style);
}

bool ScopeViewDocument::RenameQuickSave(std::string* name, std::string* extension) {
  CQuicksaveRenameDlg dlg(MainWindow(&frame_));
  dlg.name = *name;
  dlg.extension = *extension;
  // Anything but OK leaves the caller's name and extension unchanged.
  if (dlg.ShowModal() != wxID_OK) return false;
  *name = dlg.name;
  *extension = dlg.extension;
  return true;
}

void ScopeViewDocument::Busy(bool on) {
  // Busy cursors nest, so each on needs its own off; an off without a matching on is ignored.
  if (on)
    wxBeginBusyCursor();
  else if (wxIsBusy())
    wxEndBusyCursor();
}

void ScopeViewDocument::TitleChanged(const std::string& caption) {
  // Tested here as well as in UpdateTitle, because the document can call this method directly.
  if (view_.kind == kViewLive || view_.kind == kViewPlayback) return;
  // A file name need not be UTF-8; the tab and the window list show it all the same.
  frame_.SetTitle(wxString::FromUTF8(ValidUtf8(caption)));
}

void ScopeViewDocument::ActivateFrame() { frame_.Activate(); }

void ScopeViewDocument::CloseFrame() {
  // A failed open never leaves an empty window; the frame goes without
  // asking anything.
  PostWindowMessage(&frame_, WM_CLOSE_FRAME, 0, 0);
}

void ScopeViewDocument::AddToRecentFiles(const std::string& path) {
  if (AppServices* app = TheAppServices()) app->AddToRecentFileList(path);
}

void ScopeViewDocument::RefreshCameraList() {
  // AddToRecentFileList has posted the refresh already when the
  // application runs.
  if (!TheAppServices())
    if (FrameHost* main = FrameHost::Instance()) PostWindowMessage(main, WM_REFRESH_CAMERA_LIST, 1, 0);
}

void ScopeViewDocument::ImageInstalled(bool fitNew) {
  // The operation is still running, so the loan stays open; without this push the view would fit
  // and redraw its former image.
  Push(false);
  if (fitNew && view_.image) view_.FitNewImage(view_.image);
  // Push drops the cache only when the pointer differs, so it is dropped here in every case.
  view_.FreeDisplayCache();
  view_.OnImageChanged(3);
}

bool ScopeViewDocument::StepSerFrame(int32_t step) {
  // A negative file means that no SER file is open.
  if (doc_.ser.file < 0) return false;
  PackedDib* frame = ReadSerFrame(&doc_.ser, step);
  if (!frame) return false;
  // No undo step: a frame of the file is not an edit.
  view_.SetImage(frame, std::string(), -1);
  return true;
}

void ScopeViewDocument::SerOpened(int32_t index, int32_t frameCount) {
  frame_.ShowSeekSlider(frameCount);
  // The SER status pane shows the position from the start, not only after
  // the first step.
  if (FrameHost* main = FrameHost::Instance())
    PostWindowMessage(main, WM_SER_POSITION, static_cast<uintptr_t>(index), frameCount);
}

void ScopeViewDocument::OpenedWithUndo(const std::string& /*path*/) {
  // The view registers with the undo service and records the "Open" step;
  // the file as read is not a change.
  Push(false);
  // SetImage may mark the view as modified, so the flags are kept and put back after it.
  const uint32_t before = view_.flags;
  view_.SetImage(view_.image, std::string(), 0);
  view_.flags = before;
  // The document's copy is set too, because the closing Push writes it over the view's.
  doc_.flags = before;
  TitleChanged(DocCaption(doc_, *this));
}
