/*
 * Runs the image filters on a view's picture and records the result for undo. RunViewFilterCommand
 * looks the id up in the filter table, checks the pixel format, sets the undo base image and then
 * takes one of three paths: a dialog with callbacks into the view, a direct filter that changes
 * the pixels in place, or a grey conversion that replaces the image block. A successful run on
 * each path ends in Finish, which pushes the undo step and redraws the view.
 */
#include <wx/event.h>
#include <wx/utils.h>

#include <cstdlib>
#include <string>

#include "app/analysis/engine/enhance_filters.h"
#include "app/analysis/ui/filter_dialogs.h"
#include "app/resources/menus/frame_menus.h"
#include "app/shell/engine/undo_history.h"
#include "app/view/ui/scope_view.h"
#include "app/view/ui/view_analysis_commands.h"
#include "app/view/ui/view_process_commands.h"
#include "platform/lirrak/lirrak.h"
#include "platform/ui/message_box.h"

namespace {

int RunDirectFilter(int id, PackedDib* image) {
  switch (id) {
    case 31444: return AdaptiveWienerDib(image);
    case 31401: return LaplacianSharpenDib(image);
    case 31445: return AmsrDib(image);
    case 31449: return DeinterlaceDib(image);
    default: return -1;
  }
}

// The changed image becomes one undo step under the command's label and the
// view shows it as modified.
void Finish(CScopeView& view, const FilterCommand& command) {
  if (undo::UndoHistory* h = undo::TheUndoHistory())
    h->PushUndoStep(&view, lirrak_string(command.undoLabel), view.image, undo::kImageState);
  view.FreeDisplayCache();
  // Other kinds of view get no modified mark, and a picture already marked needs no new title, so
  // a second filter skips this block.
  if (view.kind == kViewImage && !(view.flags & kViewImageModified)) {
    view.flags |= kViewImageModified;
    view.UpdateTitle();
  }
  view.Refresh();
  // A line profile of this picture shows the new pixels.
  RefreshLineProfile(view);
}

}  // namespace

FilterCommandFacts GatherFilterCommandFacts(const CScopeView& view) {
  FilterCommandFacts f;
  f.hasImage = view.image != nullptr;
  f.kind = view.kind;
  f.counting = ViewIsCounting(view);
  f.bitCount = view.image ? view.image->biBitCount : 0;
  return f;
}

void RunViewFilterCommand(CScopeView& view, int id) {
  const FilterCommand* command = FindFilterCommand(id);
  // These cases end silently, as does a colour filter on a picture that is not 24-bit; an
  // unsupported format for the other filters is reported to the user.
  if (!command || !view.image || view.kind == kViewSer || ViewIsCounting(view)) return;
  if (command->colourOnly) {
    if (view.image->biBitCount != 24) return;
  } else if (!IsGray8OrRgb24Dib(view.image)) {
    ShowMessageBox(&view, wxString::FromUTF8(lirrak_string("ids_unsupport_format")), view.TitleText(),
                   MB_OK | MB_ICONINFORMATION);
    return;
  }
  undo::UndoHistory* history = undo::TheUndoHistory();
  // The base has to be set before a filter touches the pixels: the dialog's restore callback and
  // the failure path of a direct filter both go back through the history.
  if (history) history->SetUndoBaseImage(&view, view.image);

  switch (command->run) {
    case FilterRun::kDialog: {
      FilterDialogHost host;
      // The callback reads view.image at the time of the call, so the dialog need not hold a
      // pointer that a restore may have replaced.
      host.image = [&view] { return view.image; };
      host.restore = [&view] {
        if (undo::UndoHistory* h = undo::TheUndoHistory()) h->RestoreImage(&view);
      };
      host.refresh = [&view] { RefreshView(&view); };
      if (RunFilterDialog(&view, id, host)) Finish(view, *command);
      return;
    }
    case FilterRun::kDirect: {
      int code;
      if (command->waitCursor) {
        wxBusyCursor wait;
        code = RunDirectFilter(id, view.image);
      } else {
        code = RunDirectFilter(id, view.image);
      }
      if (code < 0) {
        // The pixels may be partly written: put the image back, record nothing.
        if (history) history->RestoreImage(&view);
        RefreshView(&view);
        ReportFilterResult(&view, code);
        return;
      }
      Finish(view, *command);
      return;
    }
    case FilterRun::kDecolor: {
      int code = 0;
      PackedDib* grey;
      {
        wxBusyCursor wait;
        grey = DecolorDib(view.image, &code);
      }
      // The grey picture is a separate block: the old one is freed and the pointer replaced before
      // the view is told, so that OnImageChanged and the undo step see the new image.
      if (grey) {
        std::free(view.image);
        view.image = grey;
        view.OnImageChanged(0);
        Finish(view, *command);
      }
      if (code < 0) ReportFilterResult(&view, code);
      return;
    }
  }
}

void BindViewFilterCommands(CScopeView& view) {
  for (const FilterCommand& c : FilterCommands()) {
    const int id = c.id;
    view.Bind(wxEVT_MENU, [&view, id](wxCommandEvent&) { RunViewFilterCommand(view, id); }, CommandToWxId(id));
    view.Bind(
        wxEVT_UPDATE_UI,
        [&view, id](wxUpdateUIEvent& e) { e.Enable(IsFilterCommandEnabled(id, GatherFilterCommandFacts(view))); },
        CommandToWxId(id));
  }
}
