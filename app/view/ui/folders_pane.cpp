#include "app/view/ui/folders_pane.h"

#include <unistd.h>
#include <wx/artprov.h>
#include <wx/settings.h>
#include <wx/sizer.h>
#include <wx/treectrl.h>

#include <filesystem>

#include "app/controls/theme.h"
#include "app/services/capture_naming.h"
#include "platform/lirrak/lirrak.h"
#include "platform/ui/accessible_lists.h"

CFoldersPane* CFoldersPane::instance_ = nullptr;

namespace {
wxString Text(const char* key) { return wxString::FromUTF8(lirrak_string(key)); }
}  // namespace

std::string FolderHistory::Back() {
  if (!CanBack()) return {};
  forward_.push_back(back_.back());
  back_.pop_back();
  std::string previous = back_.back();
  back_.pop_back();
  return previous;
}

std::string FolderHistory::Forward() {
  if (!CanForward()) return {};
  std::string next = forward_.back();
  forward_.pop_back();
  return next;
}

CFoldersPane::CFoldersPane(wxWindow* parent, std::function<std::string()> autoFolder,
                           std::function<bool()> openBrowser, bool dblclickOpens)
    : wxPanel(parent, wxID_ANY), autoFolder_(std::move(autoFolder)), openBrowser_(std::move(openBrowser)),
      dblclickOpens_(dblclickOpens) {
  instance_ = this;
  toolbar_ = new wxToolBar(this, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxTB_HORIZONTAL | wxTB_FLAT | wxTB_NODIVIDER);
  const wxSize icon(16, 16);
  toolbar_->AddTool(ID_FOLDERS_BACK, Text("ids_back"), wxArtProvider::GetBitmap(wxART_GO_BACK, wxART_TOOLBAR, icon),
                    Text("ids_back"));
  toolbar_->AddTool(ID_FOLDERS_FORWARD, Text("ids_corvalux_browse_forward"),
                    wxArtProvider::GetBitmap(wxART_GO_FORWARD, wxART_TOOLBAR, icon), Text("ids_corvalux_browse_forward"));
  // Its own name, so that a screen reader tells it from Browse; the tooltip
  // names the folder.
  toolbar_->AddTool(ID_FOLDERS_AUTOSAVE, Text("ids_corvalux_folders_autosave"),
                    wxArtProvider::GetBitmap(wxART_GO_HOME, wxART_TOOLBAR, icon), AutoSaveTooltip());
  toolbar_->AddTool(ID_FOLDERS_BROWSE, Text("ids_browse"), wxArtProvider::GetBitmap(wxART_FOLDER_OPEN, wxART_TOOLBAR, icon),
                    Text("ids_browse"));
  toolbar_->Realize();
  tree_ = new wxGenericDirCtrl(this, 1, wxEmptyString, wxDefaultPosition, wxDefaultSize,
                               wxDIRCTRL_DIR_ONLY | wxDIRCTRL_3D_INTERNAL | wxBORDER_NONE);
  ApplyThemeColors();
  // The tree draws its folders itself: a screen reader reads them here.
  cxui::ExposeTreeItems(tree_->GetTreeCtrl(), Text("ids_folders"));
  auto* sizer = new wxBoxSizer(wxVERTICAL);
  sizer->Add(toolbar_, 0, wxEXPAND);
  sizer->Add(tree_, 1, wxEXPAND | wxALL, 1);
  SetSizer(sizer);
  tree_->Bind(wxEVT_DIRCTRL_SELECTIONCHANGED, [this](wxTreeEvent&) { OnSelectionChanged(); });
  if (wxTreeCtrl* t = tree_->GetTreeCtrl()) {
    t->Bind(wxEVT_TREE_ITEM_ACTIVATED, [this](wxTreeEvent& e) {
      // A double click opens the browser when the setting says so; else
      // it only expands or collapses.
      if (dblclickOpens_ && openBrowser_) openBrowser_();
      else e.Skip();
    });
    // The tree selects its first folder while the pane has no size yet and
    // scrolls to it by steps smaller than a row: with its real size it
    // would start part way into a row. Until the user moves in it, each new
    // size shows it from the top again where the selection allows.
    t->Bind(wxEVT_SIZE, [this](wxSizeEvent& e) {
      e.Skip();
      if (!userMoved_) CallAfter([this] { ShowSelectionFromTop(); });
    });
    const auto moved = [this](wxEvent& e) {
      userMoved_ = true;
      e.Skip();
    };
    for (const auto& type : {wxEVT_LEFT_DOWN, wxEVT_RIGHT_DOWN, wxEVT_MOUSEWHEEL}) t->Bind(type, moved);
    t->Bind(wxEVT_KEY_DOWN, moved);
    for (const auto& type : {wxEVT_SCROLLWIN_TOP, wxEVT_SCROLLWIN_BOTTOM, wxEVT_SCROLLWIN_LINEUP,
                             wxEVT_SCROLLWIN_LINEDOWN, wxEVT_SCROLLWIN_PAGEUP, wxEVT_SCROLLWIN_PAGEDOWN,
                             wxEVT_SCROLLWIN_THUMBTRACK})
      t->Bind(type, moved);
  }
  // The dialogs that choose where captures go store it (on this thread)
  // while the pane lives: the tooltip names the folder the button goes to,
  // not the one of the pane's start.
  baseListener_ = AddCaptureBaseListener([this](const std::string&) { UpdateAutoSaveTooltip(); });
  toolbar_->Bind(wxEVT_TOOL, &CFoldersPane::OnCommand, this);
  toolbar_->Bind(wxEVT_UPDATE_UI, [this](wxUpdateUIEvent& e) {
    if (e.GetId() == ID_FOLDERS_BACK) e.Enable(history_.CanBack());
    else if (e.GetId() == ID_FOLDERS_FORWARD) e.Enable(history_.CanForward());
    else e.Enable(true);
  });
}

CFoldersPane::~CFoldersPane() {
  RemoveCaptureBaseListener(baseListener_);
  if (instance_ == this) instance_ = nullptr;
}

wxString CFoldersPane::AutoSaveTooltip() const {
  const std::string folder = autoFolder_ ? autoFolder_() : std::string();
  return Text("ids_browse") + " " + wxString::FromUTF8(folder);
}

void CFoldersPane::UpdateAutoSaveTooltip() {
  if (!toolbar_) return;
  const wxString tip = AutoSaveTooltip();
  if (toolbar_->GetToolShortHelp(ID_FOLDERS_AUTOSAVE) != tip) toolbar_->SetToolShortHelp(ID_FOLDERS_AUTOSAVE, tip);
}

std::string CFoldersPane::GetSelectedFolder() const {
  if (!tree_) return {};
  const wxString path = tree_->GetPath();
  if (path.empty() || !wxDirExists(path)) return {};
  std::string p = path.utf8_string();
  if (p.empty() || p.back() != '/') p += '/';
  return p;
}

void CFoldersPane::ApplyThemeColors() {
  if (!tree_) return;
  const wxColour text = ThemeTextColour();
  const wxColour back = IsPanelStyle() ? ThemeBackColour() : wxSystemSettings::GetColour(wxSYS_COLOUR_WINDOW);
  tree_->SetForegroundColour(text);
  tree_->SetBackgroundColour(back);
  if (wxTreeCtrl* t = tree_->GetTreeCtrl()) {
    t->SetForegroundColour(text);
    t->SetBackgroundColour(back);
    t->Refresh();
  }
}

bool CFoldersPane::SelectFolder(const std::string& folder) {
  if (!tree_ || folder.empty()) return false;
  std::error_code ec;
  if (!std::filesystem::is_directory(folder, ec)) return false;
  std::string path = folder;
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  const wxString wanted = wxString::FromUTF8(path);
  // On its way the tree may select other folders (reading the disk again
  // starts at its root): only the folder it ends on is visited, so Back
  // never returns to one of those and the browser never lists them.
  selecting_ = true;
  bool found = tree_->ExpandPath(wanted) && tree_->GetPath() == wanted;
  if (!found) {
    // The tree lists a folder's children when it first opens it: a folder
    // made since is found after the tree reads the disk again.
    tree_->ReCreateTree();
    found = tree_->ExpandPath(wanted) && tree_->GetPath() == wanted;
  }
  selecting_ = false;
  ShowSelectionFromTop();
  if (GetSelectedFolder() != shown_) OnSelectionChanged();
  return found;
}

void CFoldersPane::ShowSelectionFromTop() {
  wxTreeCtrl* t = tree_ ? tree_->GetTreeCtrl() : nullptr;
  if (!t) return;
  const wxTreeItemId selected = t->GetSelection();
  wxRect row;
  if (!selected.IsOk() || !t->GetBoundingRect(selected, row)) return;
  int unitX = 0, unitY = 0, startX = 0, startY = 0;
  t->GetScrollPixelsPerUnit(&unitX, &unitY);
  t->GetViewStart(&startX, &startY);
  // The row's bottom as it would be with the tree at its top.
  const int bottom = row.GetBottom() + 1 + startY * unitY;
  if (startY != 0 && bottom <= t->GetClientSize().y) t->Scroll(-1, 0);
}

void CFoldersPane::OnSelectionChanged() {
  if (selecting_) return;
  const std::string folder = GetSelectedFolder();
  shown_ = folder;
  if (!folder.empty()) {
    // The process follows the folder; exit keeps it for the next run.
    if (::chdir(folder.c_str()) == 0) history_.Visited(folder);
  }
  if (onFolderChanged) onFolderChanged(folder);
}

void CFoldersPane::OnCommand(wxCommandEvent& e) {
  switch (e.GetId()) {
    case ID_FOLDERS_BACK: {
      const std::string f = history_.Back();
      if (!f.empty()) SelectFolder(f);
      break;
    }
    case ID_FOLDERS_FORWARD: {
      const std::string f = history_.Forward();
      if (!f.empty()) SelectFolder(f);
      break;
    }
    case ID_FOLDERS_AUTOSAVE:
      if (autoFolder_) SelectFolder(autoFolder_());
      break;
    case ID_FOLDERS_BROWSE:
      if (openBrowser_) openBrowser_();
      break;
    default:
      e.Skip();
  }
}
