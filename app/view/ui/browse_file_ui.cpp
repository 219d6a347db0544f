// The browser's file operations on the desktop: the trash, the clipboard,
// drag and drop, copies, moves and links with a question on conflicts and a
// progress window, and the properties of one file.
#include <sys/stat.h>
#include <wx/dnd.h>
#include <wx/progdlg.h>
#include <wx/sizer.h>
#include <wx/stattext.h>

#include <cstring>
#include <ctime>

#include "app/view/engine/browse_file_ops.h"
#include "app/view/ui/browse_clipboard.h"
#include "app/view/ui/browse_view.h"
#include "platform/lirrak/lirrak.h"
#include "platform/ui/message_box.h"
#include "platform/ui/window_message.h"

namespace {

// Carries out file operations for the browser grid and reports what failed. Paste and drops both
// end in HandleDrop, which runs the transfer with hooks for conflicts and progress; a drop gets
// there through a posted message, so that no dialog opens inside the drag loop. The message
// carries a heap-allocated BrowseDrop whose ownership passes from the drop target to the handler.
// The view's draggingFromHere flag links StartDrag to the drop target, which uses it in choosing
// the effect.
wxString Text(const char* key) { return wxString::FromUTF8(lirrak_string(key)); }

wxString Caption() { return Text("ids_browse"); }

// A drop, carried from the drag loop to the posted message.
struct BrowseDrop {
  // The folder shown at the moment of the drop, so browsing elsewhere before the message arrives
  // doesn't redirect the files.
  std::string folder;
  std::vector<std::string> files;
};

// Frees the payload of a posted drop. The parameter must be a pointer made by new BrowseDrop, as
// in OnData.
void ReleaseDrop(intptr_t lp) { delete reinterpret_cast<BrowseDrop*>(lp); }

// Does nothing for an empty list, so callers pass their result without checking it.
void ShowFailures(wxWindow* parent, const char* key, const std::vector<std::string>& failed) {
  if (failed.empty()) return;
  wxString text = Text(key);
  // Caps the list to keep the box on the screen: 12 failures show 10 lines and then "...", while
  // exactly 10 show no dots.
  const size_t shown = std::min<size_t>(failed.size(), 10);
  for (size_t i = 0; i < shown; ++i) text += "\n" + wxString::FromUTF8(failed[i]);
  if (failed.size() > shown) text += "\n...";
  ShowMessageBox(parent, text, Caption(), MB_OK | MB_ICONERROR);
}

// Drops onto the grid: the keys decide the effect; the work is done later,
// outside the drag loop.
class BrowseDropTarget : public wxDropTarget {
 public:
  // The drop target owns the composite, which in turn owns uris_, so the raw pointer stays valid
  // as long as the target and must not be deleted here.
  explicit BrowseDropTarget(CBrowseView* view) : view_(view) {
    auto* data = new wxDataObjectComposite;
    uris_ = new wxCustomDataObject(wxDataFormat("text/uri-list"));
    data->Add(uris_, true);
    SetDataObject(data);
  }

  wxDragResult OnEnter(wxCoord x, wxCoord y, wxDragResult def) override { return OnDragOver(x, y, def); }

  // Ignores the proposed effect and asks the keys on each move, so pressing or releasing one
  // changes the cursor during the drag. Without a folder there is nowhere to drop.
  wxDragResult OnDragOver(wxCoord, wxCoord, wxDragResult) override {
    if (!view_->State().context || view_->State().context->Folder().empty()) return wxDragNone;
    const int effect = DropEffectForKeys(view_->draggingFromHere, wxGetKeyState(WXK_CONTROL),
                                         wxGetKeyState(WXK_SHIFT), wxGetKeyState(WXK_ALT));
    switch (effect) {
      case kEffectCopy: return wxDragCopy;
      case kEffectMove: return wxDragMove;
      case kEffectLink: return wxDragLink;
      default: return wxDragNone;
    }
  }

  wxDragResult OnData(wxCoord x, wxCoord y, wxDragResult def) override {
    // Asks again at the release, so the keys held then decide, and a missing folder refuses the
    // drop before any data is fetched.
    const wxDragResult result = OnDragOver(x, y, def);
    // GetData fills uris_, so it has to succeed before the text is read below.
    if (result == wxDragNone || !GetData()) return wxDragNone;
    const std::string text(static_cast<const char*>(uris_->GetData()), uris_->GetSize());
    auto files = ParseUriList(text.substr(0, text.find('\0')));
    if (!files) return wxDragNone;
    auto* drop = new BrowseDrop{view_->State().context->Folder(), std::move(*files)};
    const int effect = result == wxDragCopy ? kEffectCopy : result == wxDragMove ? kEffectMove : kEffectLink;
    // Once posted, the drop no longer belongs to this method; only when posting fails must it be
    // deleted here.
    if (!PostWindowMessage(view_, WM_BROWSE_FILE_DROP, uintptr_t(effect), reinterpret_cast<intptr_t>(drop),
                           &ReleaseDrop)) {
      delete drop;
      return wxDragNone;
    }
    return result;
  }

 private:
  CBrowseView* view_;
  wxCustomDataObject* uris_;
};

}  // namespace

void InstallBrowseDropTarget(CBrowseView* view) {
  view->SetDropTarget(new BrowseDropTarget(view));
  BindWindowMessage(view, WM_BROWSE_FILE_DROP, [view](uintptr_t wp, intptr_t lp) {
    // Takes ownership first, so the drop is freed on every way out of the handler.
    std::unique_ptr<BrowseDrop> drop(reinterpret_cast<BrowseDrop*>(lp));
    if (drop) view->HandleDrop(drop->folder, drop->files, int(wp));
    return intptr_t(0);
  });
}

// Moves to the trash, or deletes for good after a question. One failure doesn't stop the rest:
// each is collected with its reason and shown at the end, after the grid has been updated.
void CBrowseView::DeleteSelection(bool permanent) {
  const std::vector<std::string> paths = SelectedPaths();
  if (paths.empty() || !state_.context) return;
  if (permanent) {
    wxString question = Text("ids_corvalux_browse_deletesure");
    if (paths.size() == 1) question += "\n" + wxString::FromUTF8(paths[0]);
    else question += wxString::Format("\n(%zu)", paths.size());
    // Anything but Yes, closing the box included, leaves the files alone.
    if (ShowMessageBox(this, question, Caption(), MB_YESNO | MB_ICONQUESTION) != IDYES) return;
  }
  std::vector<std::string> failed;
  for (const std::string& p : paths) {
    std::string why;
    const bool ok = permanent ? DeletePermanently(p, &why) : MoveToTrash(p, &why);
    if (!ok) failed.push_back(p + ": " + why);
  }
  // Only the items whose files are really gone leave the grid.
  if (state_.context->RemoveVanishedSelected()) {
    bitmaps_.clear();
    LayoutItems();
  }
  ResumeWorker();
  ShowFailures(this, "ids_corvalux_browse_deletefail", failed);
}

// A cut only marks the files on the clipboard; they stay in place until a paste moves them.
void CBrowseView::CopySelection(bool cut) {
  const std::vector<std::string> paths = SelectedPaths();
  if (paths.empty()) return;
  if (!WriteClipboardFiles(paths, cut))
    ShowMessageBox(this, Text("ids_clipboard_copyfail"), Caption(), MB_OK | MB_ICONERROR);
}

void CBrowseView::Paste(bool shortcut) {
  if (!state_.context || state_.context->Folder().empty()) return;
  const auto plan = PlanPaste(ReadClipboardFiles(), shortcut);
  if (!plan) return;
  const bool complete = HandleDrop(state_.context->Folder(), plan->paths, plan->effect);
  // A cut pasted whole is done: the files are no longer where the clipboard
  // says. After a failure or a cancel some are still there, and the
  // clipboard keeps them for another try.
  if (plan->effect == kEffectMove && complete) ClearClipboardFiles();
}

// Shared by Paste and the drop message. True means that every file went through without failure or
// cancel, which Paste relies on before it clears the clipboard; empty input or an unknown effect
// gives false.
bool CBrowseView::HandleDrop(const std::string& folder, const std::vector<std::string>& files, int effect) {
  if (folder.empty() || files.empty()) return false;
  if (effect != kEffectCopy && effect != kEffectMove && effect != kEffectLink) return false;
  std::unique_ptr<wxProgressDialog> progress;
  if (files.size() > 1)
    progress = std::make_unique<wxProgressDialog>(Caption(), Text("ids_corvalux_browse_copying"), int(files.size()),
                                                  this, wxPD_CAN_ABORT | wxPD_APP_MODAL | wxPD_AUTO_HIDE);
  TransferHooks hooks;
  // Called when a destination is already taken. Yes replaces it, No skips it, and any other answer
  // cancels.
  hooks.conflict = [this](const std::string& dest) {
    // For "/pics/a.jpg" the last slash is at 5 and the name starts at 6. Without a slash, npos + 1
    // wraps to 0 and the whole text is the name.
    const size_t slash = dest.rfind('/');
    wxString text = Text("ids_corvalux_browse_replace");
    text.Replace("%s", wxString::FromUTF8(dest.substr(slash + 1)));
    switch (ShowMessageBox(this, text, Caption(), MB_YESNOCANCEL | MB_ICONQUESTION)) {
      case IDYES: return ConflictAnswer::kReplace;
      case IDNO: return ConflictAnswer::kSkip;
      default: return ConflictAnswer::kCancel;
    }
  };
  hooks.progress = [&progress](size_t done, size_t total) {
    // A single file has no progress window and so no cancel button here: the hook then always says
    // go on. With a window, Update returns false once the user aborts.
    if (!progress) return true;
    return progress->Update(int(std::min(done, total)));
  };
  const TransferResult r = TransferFiles(files, folder, effect, hooks);
  // Closes the modal progress window before the failure box opens. The hook refers to this
  // pointer, so it may go only after TransferFiles has returned.
  progress.reset();
  ShowFailures(this, "ids_corvalux_browse_transferfail", r.failed);
  // New files show up through the refresh timer.
  return r.failed.empty() && !r.cancelled;
}

void CBrowseView::ShowProperties() {
  const std::vector<std::string> paths = SelectedPaths();
  if (paths.size() != 1) return;
  const std::string& path = paths[0];
  wxDialog dialog(this, wxID_ANY, Text("ids_file_properties"));
  auto* grid = new wxFlexGridSizer(2, 6, 12);
  auto row = [&](const char* key, const wxString& value) {
    grid->Add(new wxStaticText(&dialog, wxID_ANY, Text(key)));
    grid->Add(new wxStaticText(&dialog, wxID_ANY, value));
  };
  const size_t slash = path.rfind('/');
  row("ids_name", wxString::FromUTF8(path.substr(slash + 1)));
  // Keeps the trailing slash, so a file in the root folder shows "/" instead of an empty text.
  row("ids_file_folder", wxString::FromUTF8(path.substr(0, slash + 1)));
  struct stat st{};
  char when[64] = "-";
  wxString size = "-";
  // stat follows links, so a link shows the size and time of its target; a broken link fails here
  // and keeps the dashes.
  if (::stat(path.c_str(), &st) == 0) {
    size = wxString::Format("%lld", static_cast<long long>(st.st_size));
    std::tm local{};
    localtime_r(&st.st_mtime, &local);
    std::strftime(when, sizeof when, "%Y-%m-%d %H:%M:%S", &local);
  }
  row("ids_file_size", size);
  row("ids_file_modified", when);
  // The item is found again by its path, since the link target is kept in the item and not in the
  // path list.
  for (const auto& it : state_.context->Items())
    if (it->path == path && it->IsLink()) row("ids_corvalux_browse_target", wxString::FromUTF8(it->target));
  auto* top = new wxBoxSizer(wxVERTICAL);
  top->Add(grid, 1, wxALL | wxEXPAND, 12);
  top->Add(dialog.CreateButtonSizer(wxOK), 0, wxALL | wxEXPAND, 8);
  dialog.SetSizerAndFit(top);
  dialog.ShowModal();
}

void CBrowseView::StartDrag() {
  const std::vector<std::string> paths = SelectedPaths();
  if (paths.empty()) return;
  wxFileDataObject data;
  for (const std::string& p : paths) data.AddFile(wxString::FromUTF8(p));
  wxDropSource source(data, this);
  // DoDragDrop returns only when the drag is over, so the flag is set for exactly that time and a
  // drop on this grid can tell its own files from those of other programs.
  draggingFromHere = true;
  source.DoDragDrop(wxDrag_AllowMove);
  draggingFromHere = false;
}
