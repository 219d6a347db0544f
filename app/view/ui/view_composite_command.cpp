// Process > Color Composite of the image view: the open images of this
// image's size (24-bit or grey) go to the composite dialog, locked against
// closing while it may use them.
#include <wx/event.h>

#include <vector>

#include "app/analysis/engine/composite.h"
#include "app/analysis/ui/colour_composite_dialog.h"
#include "app/controls/frame_host.h"
#include "app/controls/frame_hooks.h"
#include "app/services/app_services.h"
#include "app/view/ui/scope_view.h"
#include "app/view/ui/view_analysis_commands.h"

namespace {

// The bit of a view's fileLocked that the composite sets and clears.
constexpr int32_t kCompositeLock = 1;

bool CanCompose(const PackedDib* image) {
  return image && (image->biBitCount == 24 || IsGray8Dib(image));
}

DyeFilePaths ProgramDyePaths() {
  AppServices* app = TheAppServices();
  const AppIdentity identity = app ? app->Identity() : AppIdentity{};
  return ProgramDyeFilePaths(identity.companyName.empty() ? "Nambrix" : identity.companyName,
                             identity.appName.empty() ? "Corvalux" : identity.appName);
}

void OpenColourComposite(CScopeView& view) {
  CDialogColorComposite& dialog = ColorCompositeDialog();
  FrameHost* main = FrameHost::Instance();
  if (!main || dialog.IsOpen() || view.fileLocked || !CanCompose(view.image)) return;
  std::vector<CompositeOffer> offers;
  std::vector<CScopeView*> locked;
  for (CScopeView* other : CScopeView::OpenViews().Views()) {
    if (other->kind != kViewImage || !CanCompose(other->image)) continue;
    if (other->image->biWidth != view.image->biWidth || other->image->biHeight != view.image->biHeight) continue;
    offers.push_back(CompositeOffer{other->path, other->image});
    other->fileLocked |= kCompositeLock;
    locked.push_back(other);
  }
  offers.push_back(CompositeOffer{});
  if (!dialog.dyePaths) dialog.dyePaths = ProgramDyePaths;
  if (!dialog.Open(main, WM_COLORCOMPOSITE_NOTIFY, offers, view.image->biXPelsPerMeter,
                   view.image->biYPelsPerMeter)) {
    // Nothing will release them: a dialog that did not open unlocks now.
    for (CScopeView* other : locked) other->fileLocked &= ~kCompositeLock;
    return;
  }
  dialog.Window()->CentreOnParent();
  dialog.Window()->Show();
}

}  // namespace

void BindViewCompositeCommand(CScopeView& view) {
  view.Bind(wxEVT_MENU, [&view](wxCommandEvent&) { OpenColourComposite(view); }, ID_COLOR_COMPOSITE);
  view.Bind(
      wxEVT_UPDATE_UI,
      [&view](wxUpdateUIEvent& e) {
        e.Enable(!view.fileLocked && view.kind == kViewImage && CanCompose(view.image) &&
                 !ColorCompositeDialog().IsOpen());
      },
      ID_COLOR_COMPOSITE);
}
