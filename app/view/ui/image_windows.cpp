#include "app/view/ui/image_windows.h"

#include <cstdlib>
#include <cstring>

#include "app/shell/ui/main_frame.h"
#include "app/shell/ui/scope_app.h"
#include "app/view/engine/image_file_io.h"
#include "app/view/ui/scope_frame.h"
#include "platform/ui/window_message.h"
#include "platform/win/dib.h"

namespace {

// The resource of every document window.
constexpr int kDocumentResource = 130;

template <class Frame>
CScopeFrame* MakeFrame(CMainFrame* main) {
  return static_cast<CScopeFrame*>(main->CreateChildFrame(
      [](CMainFrame* parent) -> MdiDocumentFrame* {
        auto* f = new Frame;
        if (!f->Create(parent, wxEmptyString)) {
          f->Destroy();
          return nullptr;
        }
        return f;
      },
      kDocumentResource));
}

}  // namespace

int OpenPathInNewFrame(CMainFrame* main, const std::string& path) {
  if (!main || path.empty()) return 0;
  CScopeFrame* frame = PathMatchesSpec(path, "*.ser") ? MakeFrame<CSerFrame>(main) : MakeFrame<CScopeFrame>(main);
  if (!frame) return 0;
  // The view takes the copy and frees it.
  SendWindowMessage(&frame->view, WM_OPEN_IMAGE_PATH, reinterpret_cast<uintptr_t>(::strdup(path.c_str())), 0);
  return 1;
}

CScopeView* OpenDibCopyInNewWindow(const void* block) {
  CMainFrame* main = CMainFrame::Instance();
  if (!block || !main) return nullptr;
  const auto* source = static_cast<const PackedDib*>(block);
  const uint64_t size = DibBlockSize(source);
  auto* copy = static_cast<PackedDib*>(std::malloc(size));
  if (!copy) return nullptr;
  std::memcpy(copy, source, size);
  CompleteColourCount(copy);
  CScopeFrame* frame = MakeFrame<CScopeFrame>(main);
  if (!frame) {
    std::free(copy);
    return nullptr;
  }
  frame->view.InitNewImage(copy, nullptr, 0, 0, nullptr, 0, 0.0);
  return &frame->view;
}

CScopeFrame* NewImageFrame(CMainFrame* main) { return main ? MakeFrame<CScopeFrame>(main) : nullptr; }

void ActivateViewFrame(CScopeView* view) {
  if (!view) return;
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
  road.askSaveModified = [](CScopeView* view) {
    return !view || !view->frame || !view->frame->document || view->frame->document->AskSaveModified() != 0;
  };
  SetImageWindowRoad(std::move(road));
  CScopeFrame::SetSaveQuestion([](CScopeView& view) {
    return !view.frame || !view.frame->document || view.frame->document->AskSaveModified() != 0;
  });
}
