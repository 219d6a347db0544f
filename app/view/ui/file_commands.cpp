#include "app/view/ui/file_commands.h"

#include <wx/accel.h>

#include <memory>

#include "app/resources/menus/frame_menus.h"
#include "app/controls/frame_host.h"
#include "app/controls/frame_hooks.h"
#include "app/services/app_services.h"
#include "app/view/engine/image_document.h"
#include "app/view/ui/image_windows.h"
#include "app/view/ui/open_save_dialogs.h"
#include "app/view/ui/scope_frame.h"
#include "app/view/ui/scope_view.h"
#include "app/view/ui/view_document.h"
#include "platform/ui/window_message.h"
#include "platform/win/utf16.h"

namespace {

// The open pictures as the batch save goes over them, in list order.
struct OpenPictures {
  std::vector<std::unique_ptr<SaveableView>> owned;
  std::vector<SaveableView*> views;
  OpenPictures() {
    for (CScopeView* view : CScopeView::OpenViews().Views())
      if (view && view->frame && view->frame->document) {
        owned.push_back(view->frame->document->MakeSaveable());
        views.push_back(owned.back().get());
      }
  }
};

void OpenUrl(FrameHost& main) {
  COpenurlDlg dialog(&main);
  if (dialog.ShowModal() != wxID_OK || dialog.url.empty()) return;
  // A stream: the frame opens it in a live window when none is open.
  if (char16_t* copy = DupWideText(WideFromUtf8(dialog.url)))
    PostWindowMessage(&main, WM_REQUEST_OPEN_VIDEO, reinterpret_cast<uintptr_t>(copy), 1);
}

}  // namespace

bool AnyOpenPictureNeedsSaving() {
  OpenPictures pictures;
  for (SaveableView* v : pictures.views)
    if (v->NeedsSaving()) return true;
  return false;
}

int BatchSaveOpenPictures() {
  OpenPictures pictures;
  return BatchSave(pictures.views, &AskBatchSaveFolder);
}

std::vector<std::string> RunOpenImageDialog(wxWindow* parent, const wxString& filter, int filterIndex) {
  AppServices* app = TheAppServices();
  COpenDlg dialog(parent, app ? app->Profile() : AppProfile(), app && app->IsAstronomy(), filter);
  dialog.SetFilterIndex(filterIndex);
  std::vector<std::string> out;
  if (dialog.ShowModal() != wxID_OK) return out;
  wxArrayString paths;
  dialog.GetPaths(paths);
  for (const wxString& p : paths) out.push_back(p.utf8_string());
  return out;
}

void InstallFileCommands() {
  static bool installed = false;
  if (installed) return;
  installed = true;
  RegisterFrameCommandBinder([](FrameHost& frame) {
    FrameHost* main = &frame;
    main->Bind(wxEVT_MENU, [](wxCommandEvent&) { BatchSaveOpenPictures(); }, ID_BATCH_SAVE);
    main->Bind(wxEVT_UPDATE_UI, [](wxUpdateUIEvent& e) { e.Enable(AnyOpenPictureNeedsSaving()); }, ID_BATCH_SAVE);
    main->Bind(wxEVT_MENU, [main](wxCommandEvent&) { OpenUrl(*main); }, ID_OPEN_URL);
    // File > Close: the active document window closes as its tab's Close
    // closes it (with its save question); a window that takes the command
    // itself has done so before it gets here.
    main->Bind(wxEVT_MENU, [main](wxCommandEvent&) {
      if (MdiDocumentFrame* doc = main->ActiveDocument()) doc->Close();
    }, CommandToWxId(ID_FILE_CLOSE));
    main->Bind(wxEVT_UPDATE_UI, [main](wxUpdateUIEvent& e) {
      if (!e.GetSetEnabled()) e.Enable(main->ActiveDocument() != nullptr);
    }, CommandToWxId(ID_FILE_CLOSE));
    // Open URL has no menu item; its key is the frame's own.
    wxAcceleratorEntry key(wxACCEL_CTRL | wxACCEL_ALT | wxACCEL_SHIFT, 'U', ID_OPEN_URL);
    main->SetAcceleratorTable(wxAcceleratorTable(1, &key));
  });
}
