/*
 * Gathers the open image windows for the EDF wizard and binds its command to a view.
 * RegisterEdfRunners keeps the callbacks in one function-local store, and the menu handler reads
 * them when the command is given, so registering after binding still works. The menu and update
 * handlers both build the window list afresh through OpenEdfImages.
 */
#include "app/view/ui/view_edf_commands.h"

#include <wx/event.h>

#include "app/services/app_documents.h"
#include "app/controls/frame_host.h"
#include "app/view/ui/live_frame.h"
#include "app/view/ui/scope_view.h"

namespace {
EdfRunners& Runners() {
  static EdfRunners runners;
  return runners;
}
}  // namespace

void RegisterEdfRunners(EdfRunners runners) { Runners() = std::move(runners); }
const EdfRunners& TheEdfRunners() { return Runners(); }

std::vector<EdfOpenImage> OpenEdfImages() {
  std::vector<EdfOpenImage> out;
  for (CScopeView* view : CScopeView::OpenViews().Views()) {
    const PackedDib* image = view->image;
    // A capture whose resolution is known carries its calibration.
    const bool calibrated = view->fromCapture && image && image->biXPelsPerMeter > 0 && image->biYPelsPerMeter > 0;
    // The entry holds the address of the view's image pointer, so it must not outlive the view.
    out.push_back({view->path, &view->image, calibrated});
  }
  return out;
}

void BindViewEdfCommand(CScopeView& view) {
  const auto live = [&view] { return view.kind == kViewLive || view.kind == kViewPlayback; };
  view.Bind(
      wxEVT_MENU,
      [live](wxCommandEvent& e) {
        if (live()) {
          e.Skip();
          return;
        }
        if (const EdfRunners& run = TheEdfRunners(); run.onOpenImages)
          run.onOpenImages(FrameHost::Instance(), OpenEdfImages());
      },
      ID_EDF);
  view.Bind(
      wxEVT_UPDATE_UI,
      [live](wxUpdateUIEvent& e) {
        if (live()) {
          e.Skip();
          return;
        }
        e.Enable(CanRunEdfOnOpenImages(OpenEdfImages()));
      },
      ID_EDF);
}
