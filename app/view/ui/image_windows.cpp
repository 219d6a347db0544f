/*
 * Turns file paths and packed DIBs into document windows, and hooks that ability into the
 * application. InstallImageWindows fills the hook tables, so callers can open, activate and ask
 * about windows without knowing the frame classes. A new window is made by MakeFrame; its embedded
 * view is then either sent a path or handed a DIB that it owns from then on. Close All gathers the
 * modified documents for one question, whose answer travels in SaveAllChoice. The colour composite
 * handler remembers its window as a view pointer and looks it up among the open views before using
 * it.
 */
#include "app/view/ui/image_windows.h"

#include <wx/dirdlg.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <vector>

#include "app/controls/frame_host.h"
#include "app/controls/frame_hooks.h"
#include "app/services/app_services.h"
#include "app/view/engine/image_document.h"
#include "app/view/engine/image_file_io.h"
#include "app/view/ui/file_commands.h"
#include "app/view/ui/save_prompt_dialogs.h"
#include "app/view/ui/scope_frame.h"
#include "app/view/ui/view_commands_ui.h"
#include "platform/lirrak/lirrak.h"
#include "platform/ui/window_message.h"
#include "platform/win/dib.h"

namespace {

// The resource of every document window.
constexpr int kDocumentResource = 130;

// Frame must be CScopeFrame or derive from it, or the cast would not hold. The result is null when
// the frame could not be made, so each caller tests it.
template <class Frame>
CScopeFrame* MakeFrame(FrameHost* main) {
  return static_cast<CScopeFrame*>(main->CreateDocumentFrame(
      [](FrameHost* parent) -> MdiDocumentFrame* {
        auto* f = new Frame;
        if (!f->Create(parent, wxEmptyString)) {
          // wxWidgets windows are disposed of with Destroy rather than delete, also when Create
          // failed.
          f->Destroy();
          return nullptr;
        }
        return f;
      },
      kDocumentResource));
}

// The document of an image window, or null for any other window.
ScopeViewDocument* DocumentOf(wxWindow* window) {
  // The dynamic cast gives null for a null window or one of another class, so callers may pass
  // whatever window they hold.
  auto* frame = dynamic_cast<CScopeFrame*>(window);
  return frame && frame->document ? frame->document.get() : nullptr;
}

// The folder a batch save puts untitled pictures in; nullopt on Cancel.
std::function<std::optional<std::string>()>& BatchSaveFolderDialog() {
  static std::function<std::optional<std::string>()> dialog;
  return dialog;
}

}  // namespace

std::optional<std::string> AskBatchSaveFolder() {
  if (BatchSaveFolderDialog()) return BatchSaveFolderDialog()();
  wxDirDialog dialog(FrameHost::Instance(), wxString::FromUTF8(lirrak_string("ids_corvalux_batchsave_folder")));
  if (dialog.ShowModal() != wxID_OK) return std::nullopt;
  return dialog.GetPath().utf8_string();
}

void SetBatchSaveFolderDialog(std::function<std::optional<std::string>()> dialog) {
  BatchSaveFolderDialog() = std::move(dialog);
}

namespace {

// Close All's one question over several modified windows. A Batch Save
// that left pictures unsaved answers 7, so only the saved windows close.
int32_t PromptSaveAllWindows(const std::vector<wxWindow*>& windows) {
  // Owns the SaveableViews while PromptSaveAll works on the plain pointers in `views`; it has to
  // live until that call returns. Growing this vector moves the owners, not the objects, so the
  // pointers stay valid.
  std::vector<std::unique_ptr<SaveableView>> owned;
  std::vector<SaveableView*> views;
  for (wxWindow* window : windows)
    if (ScopeViewDocument* document = DocumentOf(window)) {
      owned.push_back(document->MakeSaveable());
      views.push_back(owned.back().get());
    }
  const int goOn = PromptSaveAll(
      views, [] { return RunPromptSaveDlg(FrameHost::Instance()); }, &AskBatchSaveFolder);
  if (SaveAllChoice == kSaveChoiceBatchSave && !goOn) return 7;
  return SaveAllChoice;
}

// The colour composite's window: shows the composite (a copy) in the
// recorded window when it is still open, else in a new one, and keeps that
// window from closing until the dialog lets it go.
constexpr int32_t kCompositeLock = 1;

intptr_t ColourCompositeNotify(ColourCompositeRecord* record, intptr_t action) {
  // Gathered anew on each call, so a window closed since the last one is no longer in the list.
  std::vector<CScopeView*> views;
  for (CScopeView* view : CScopeView::OpenViews().Views())
    if (view->kind == kViewImage) views.push_back(view);
  // The recorded pointer is only compared here, not followed, since its window may have been
  // closed and its view destroyed in the meantime.
  const auto recorded = [&]() -> CScopeView* {
    for (CScopeView* view : views)
      if (view == record->window) return view;
    return nullptr;
  };
  switch (action) {
    case 0: {
      if (!record->composite) return -1;
      CScopeView* view = recorded();
      if (view) {
        const auto* source = static_cast<const PackedDib*>(record->composite);
        // The view gets a copy because the record keeps its composite for the next change. If the
        // allocation fails the window keeps its former picture and is still locked below.
        if (auto* copy = static_cast<PackedDib*>(std::malloc(DibBlockSize(source)))) {
          std::memcpy(copy, source, DibBlockSize(source));
          CompleteColourCount(copy);
          view->SetImage(copy, "Color Composite", 0);
        }
      } else {
        view = OpenDibCopyInNewWindow(record->composite);
      }
      if (!view) return 0;
      record->window = view;
      // Only this bit is touched, so other reasons for a lock survive: a value of 2 becomes 3 here
      // and goes back to 2 when the bit is cleared.
      view->fileLocked |= kCompositeLock;
      return 0;
    }
    case 1:
      // New: the composite's window closes without questions and is
      // forgotten; the next change opens a fresh one.
      if (CScopeView* view = recorded()) {
        // The lock has to go before the close message, or the window would refuse to close.
        view->fileLocked &= ~kCompositeLock;
        if (wxWindow* frame = view->GetParent()) SendWindowMessage(frame, WM_CLOSE_FRAME, 0, 0);
      }
      record->window = nullptr;
      return 0;
    case 2:
      // Unlocks every image window but leaves record->window set, so a later action 0 finds the
      // same window again and locks it anew.
      for (CScopeView* view : views) view->fileLocked &= ~kCompositeLock;
      return 0;
    default:
      return 0;
  }
}

}  // namespace

int OpenPathInNewFrame(FrameHost* main, const std::string& path) {
  if (!main || path.empty()) return 0;
  CScopeFrame* frame = PathMatchesSpec(path, "*.ser") ? MakeFrame<CSerFrame>(main) : MakeFrame<CScopeFrame>(main);
  if (!frame) return 0;
  // The view takes the copy and frees it.
  SendWindowMessage(&frame->view, WM_OPEN_IMAGE_PATH, reinterpret_cast<uintptr_t>(::strdup(path.c_str())), 0);
  // Reports that a window was made, not that the file opened: the message's result is not looked
  // at.
  return 1;
}

CScopeView* OpenDibCopyInNewWindow(const void* block) {
  FrameHost* main = FrameHost::Instance();
  if (!block || !main) return nullptr;
  const auto* source = static_cast<const PackedDib*>(block);
  const uint64_t size = DibBlockSize(source);
  auto* copy = static_cast<PackedDib*>(std::malloc(size));
  if (!copy) return nullptr;
  std::memcpy(copy, source, size);
  // Done on the copy, since the caller's block is const and must stay unchanged.
  CompleteColourCount(copy);
  CScopeFrame* frame = MakeFrame<CScopeFrame>(main);
  if (!frame) {
    // No view has taken the copy yet, so it is still ours to free.
    std::free(copy);
    return nullptr;
  }
  frame->view.InitNewImage(copy, nullptr, 0, 0, nullptr, 0, 0.0);
  return &frame->view;
}

CScopeView* OpenDibInNewWindow(PackedDib* image, int32_t originFlag, double resolution) {
  FrameHost* main = FrameHost::Instance();
  if (!image) return nullptr;
  // A missing main frame is handled like a failed window, so the image is freed in both cases and
  // the caller never has to.
  CScopeFrame* frame = main ? MakeFrame<CScopeFrame>(main) : nullptr;
  if (!frame) {
    std::free(image);
    return nullptr;
  }
  frame->view.InitNewImage(image, nullptr, 0, 0, nullptr, originFlag, resolution);
  return &frame->view;
}

CScopeFrame* NewImageFrame(FrameHost* main) { return main ? MakeFrame<CScopeFrame>(main) : nullptr; }

void ActivateViewFrame(CScopeView* view) {
  if (!view) return;
  // The view's own frame comes first; without one, a parent that is an MDI child is activated, and
  // with neither nothing happens.
  if (view->frame) {
    view->frame->Activate();
    return;
  }
  if (auto* child = dynamic_cast<wxAuiMDIChildFrame*>(view->GetParent())) child->Activate();
}

void InstallImageWindows() {
  ImageWindowRoad road;
  road.openFile = &OpenPathInNewFrame;
  road.pathOf = [](const CScopeView* view) { return view->path; };
  road.activate = &ActivateViewFrame;
  road.openDib = [](const void* image) -> void* { return OpenDibCopyInNewWindow(image); };
  road.openDibOwned = [](void* image, int32_t originFlag, double resolution) -> void* {
    return OpenDibInNewWindow(static_cast<PackedDib*>(image), originFlag, resolution);
  };
  // A view without a frame or document has nothing to ask about and counts as a yes; only an
  // AskSaveModified result of 0 stops the caller.
  road.askSaveModified = [](CScopeView* view) {
    return !view || !view->frame || !view->frame->document || view->frame->document->AskSaveModified() != 0;
  };
  road.runOpenDialog = &RunOpenImageDialog;
  SetImageWindowRoad(std::move(road));
  InstallFileCommands();
  InstallViewCommandServices();
  // The same rule for the frames: false only when the document's question returns 0.
  CScopeFrame::SetSaveQuestion([](CScopeView& view) {
    return !view.frame || !view.frame->document || view.frame->document->AskSaveModified() != 0;
  });
  // Close All asks once for several modified windows.
  CloseAllHooks closeAll;
  closeAll.isModified = [](wxWindow* window) {
    ScopeViewDocument* document = DocumentOf(window);
    return document && document->IsModified();
  };
  closeAll.promptSaveAll = &PromptSaveAllWindows;
  // Clears the shared answer, so that the choice made in one Close All does not decide the next.
  closeAll.resetChoice = [] { SaveAllChoice = kSaveChoiceNone; };
  SetCloseAllHooks(std::move(closeAll));
  RegisterColourCompositeHandler(&ColourCompositeNotify);
}
