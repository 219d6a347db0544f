/*
 * Routes Cut, Copy, Paste and Delete in a view to its drawn shapes, its picture or the current SER
 * frame. BindViewEditCommands ties the four ids to their handlers. GatherViewCommandFacts takes a
 * snapshot of the view; from it EditCommandTarget picks what the command acts on, and
 * IsEditCommandEnabled decides whether the menu item is active. The snapshot is taken anew for
 * each event, so nothing is kept between a menu update and the command that follows.
 */
#include <wx/event.h>

#include <cstdlib>
#include <string>

#include "app/layers/engine/layer_document.h"
#include "app/layers/engine/shape_clipboard.h"
#include "app/resources/menus/frame_menus.h"
#include "app/shell/engine/app_lists.h"
#include "app/view/engine/capture_naming.h"
#include "app/view/ui/live_frame.h"
#include "app/view/ui/scope_frame.h"
#include "app/view/ui/scope_view.h"
#include "app/view/ui/view_analysis_commands.h"
#include "app/view/ui/view_clipboard.h"
#include "app/view/ui/view_commands_ui.h"
#include "app/view/ui/view_document.h"
#include "platform/lirrak/lirrak.h"
#include "platform/ui/message_box.h"
#include "platform/win/utf16.h"

namespace {

LiveSession* Live(const CScopeView& view) { return view.frame ? view.frame->live.get() : nullptr; }

CLayer* CurrentLayer(const CScopeView& view) { return view.layers ? view.layers->currentLayer : nullptr; }

// The whole grabbed live frame (already cropped to a shown selection, as an
// image view copies its selection), with the magnification's calibration.
void CopyLivePicture(CScopeView& view) {
  LiveSession* live = Live(view);
  if (!live) return;
  // The grabbed frame belongs to this function: its header can be changed freely, and it is
  // released with free once the clipboard call returns.
  PackedDib* frame = live->GrabCurrentFrame(false, 0, nullptr, nullptr, true);
  if (!frame) return;
  int32_t binning[2] = {1, 1};
  live->GetLiveBinning(binning);
  const double scale = GetMagnificationScale(MagnificationSlots(TheAppLists().Magnification()),
                                             TheAppLists().CurrentMagnification(), binning[0], binning[1]);
  // The header field is a 32-bit integer, so a scale that is zero, negative or at least 2147483647
  // is written as 0, while 2500000.8 becomes 2500000.
  const int32_t ppm = scale > 0 && scale < 2147483647.0 ? int32_t(scale) : 0;
  frame->biXPelsPerMeter = frame->biYPelsPerMeter = ppm;
  // A DIB with a negative height stores its rows top-down; -1080 counts as 1080 rows here.
  const int32_t height = frame->biHeight < 0 ? -frame->biHeight : frame->biHeight;
  PdCopyToClipboard(frame, &view, 0, 0, frame->biWidth, height);
  std::free(frame);
}

void CopyPicture(CScopeView& view) {
  if (view.kind == kViewLive || view.kind == kViewPlayback) {
    CopyLivePicture(view);
    return;
  }
  if (!view.image) return;
  const int32_t height = view.image->biHeight < 0 ? -view.image->biHeight : view.image->biHeight;
  const PictureRect r =
      PictureCopyRect((view.flags & kViewSelectionShown) != 0, view.selectionRect, view.image->biWidth, height);
  // An empty rectangle leaves the clipboard untouched.
  if (r.width <= 0 || r.height <= 0) return;
  PdCopyToClipboard(view.image, &view, r.left, r.top, r.width, r.height);
}

void DeleteSerFrameOfView(CScopeView& view) {
  CScopeFrame* frame = view.frame;
  if (!frame || !frame->document) return;
  const wxString question = wxString::FromUTF8(lirrak_string("ids_pddll_deletesure"));
  if (ShowMessageBox(&view, question, view.TitleText(), MB_YESNO | MB_ICONQUESTION) != IDYES) return;
  std::string error;
  if (!frame->document->DeleteCurrentSerFrame(&error)) {
    ShowMessageBox(&view, wxString::FromUTF8(error), view.TitleText(), MB_ICONERROR);
    return;
  }
  // The slider gets the reduced frame count first, so the step below moves within the range that
  // is left after the deletion.
  frame->ShowSeekSlider(frame->document->SerFrameCount());
  // The next-frame step shows the frame that followed the deleted one (or
  // the new last frame).
  frame->StepSerFrame(1, true);
}

void RunEditCommand(CScopeView& view, int id) {
  // The clipboard is queried for Paste alone; for the other ids clipboardHasShapes keeps its
  // default.
  const ViewCommandFacts facts = GatherViewCommandFacts(view, id == ID_EDIT_PASTE);
  const EditTarget target = EditCommandTarget(id, facts);
  CLayer* layer = CurrentLayer(view);
  switch (target) {
    case EditTarget::kShapes:
      if (!layer) return;
      if (id == ID_EDIT_CUT) layer->DeleteSelection(true, false);
      else if (id == ID_EDIT_COPY) CopyShapesToClipboard(view.layers->selection.get());
      else if (id == ID_EDIT_PASTE) PasteShapesFromClipboard(layer);
      else if (id == ID_EDIT_DELETE) layer->DeleteSelection(false, true);
      view.Refresh();
      return;
    case EditTarget::kPicture:
      CopyPicture(view);
      return;
    case EditTarget::kSerFrame:
      DeleteSerFrameOfView(view);
      return;
    case EditTarget::kNothing:
      return;
  }
}

}  // namespace

ViewCommandFacts GatherViewCommandFacts(const CScopeView& view, bool askClipboard) {
  ViewCommandFacts f;
  f.astronomy = CScopeView::IsAstronomyEdition();
  f.kind = view.kind;
  f.hasImage = view.image != nullptr;
  if (view.layers) {
    // -1 stands for no usable layer: either none is current or, in the branch below, the document
    // has no selection object.
    f.currentLayer = view.layers->currentLayer ? view.layers->currentIndex : -1;
    f.totalShapes = view.layers->GetShapeCount();
    if (LayerSelection* sel = view.layers->selection.get()) {
      // The line-profile functions take the first selected shape from here.
      sel->enumIndex = 0;
      f.selectedShapes = int32_t(sel->selected.size());
    } else if (f.currentLayer != -1) {
      f.currentLayer = -1;
    }
  }
  // Asking the clipboard comes last in the test, so it is skipped when there is no layer to paste
  // into or in the astronomy edition.
  if (askClipboard && f.currentLayer != -1 && !f.astronomy) f.clipboardHasShapes = ShapeClipboardOffersShapes();
  if (view.frame && view.frame->document) {
    f.serFrames = view.frame->document->SerFrameCount();
    f.serOpen = f.serFrames > 0;
  }
  if (const LiveSession* live = Live(view)) {
    f.liveCanGrab = live->captureHandle && live->CanCaptureImage();
    f.fullScreen = live->InFullScreen();
    if (live->source.kind == kSourceVideoFile && live->source.id) f.videoPath = Utf8FromWide(live->source.id);
  }
  f.path = view.path;
  f.hasFile = view.hasFile != 0;
  f.counting = ViewIsCounting(view);
  return f;
}

void BindViewEditCommands(CScopeView& view) {
  // The id is captured by value because the loop variable changes, the view by reference, so the
  // view must outlive its handlers.
  for (int id : {ID_EDIT_CUT, ID_EDIT_COPY, ID_EDIT_PASTE, ID_EDIT_DELETE}) {
    const int wxId = CommandToWxId(id);
    view.Bind(wxEVT_MENU, [&view, id](wxCommandEvent&) { RunEditCommand(view, id); }, wxId);
    view.Bind(
        wxEVT_UPDATE_UI,
        [&view, id](wxUpdateUIEvent& e) {
          e.Enable(IsEditCommandEnabled(id, GatherViewCommandFacts(view, id == ID_EDIT_PASTE)));
        },
        wxId);
  }
}
