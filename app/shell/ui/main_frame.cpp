#include "app/shell/ui/main_frame.h"

#include <wx/aui/auibook.h>
#include <wx/dcmemory.h>
#include <wx/display.h>
#include <wx/hyperlink.h>
#include <wx/menu.h>
#include <wx/modalhook.h>
#include <wx/sizer.h>
#include <wx/statline.h>
#include <wx/stattext.h>
#include <wx/mimetype.h>
#include <wx/settings.h>
#include <wx/utils.h>

#include <algorithm>
#include <filesystem>

#include "app/layers/engine/drawing_tools.h"
#include "app/resources/menus/frame_menus.h"
#include "app/services/camera_list.h"
#include "app/shell/engine/capture/device_watcher.h"
#include "app/services/exml_config.h"
#include "app/shell/engine/updater/nxupdate.h"
#include "app/controls/app_icons.h"
#include "app/controls/camera_menu.h"
#include "app/shell/ui/drop_target.h"
#include "app/shell/ui/main_frame_live.h"
#include "app/controls/menu_loader.h"
#include "app/controls/theme.h"
#include "app/controls/themed_pane.h"
#include "app/controls/pane_menu.h"
#include "app/shell/ui/main_frame_tabs.h"
#include "app/shell/ui/document_command_rules.h"
#include "app/controls/pane_menu.h"
#include "app/shell/ui/undo_pane.h"
#include "app/shell/ui/windows_manager_dialog.h"
#include "app/view/ui/scope_view.h"
#include "platform/framix/framix.h"
#include "platform/lirrak/lirrak.h"
#include "platform/paths/paths.h"
#include "platform/registry/registry.h"
#include "platform/ui/accessible.h"
#include "platform/ui/accessible_aui.h"
#include "platform/ui/window_message.h"

namespace {

constexpr int kAboutCommand = 57664;
constexpr int kHelpContentsCommand = 57667;
constexpr const char* kWorkspaceLayoutValue = "DockingLayout";
constexpr const char* kToolbarPaneName = "toolbar";

// The window placement, kept beside the docking layout.
constexpr const char* kPlacementLeft = "WindowLeft";
constexpr const char* kPlacementTop = "WindowTop";
constexpr const char* kPlacementWidth = "WindowWidth";
constexpr const char* kPlacementHeight = "WindowHeight";
constexpr const char* kPlacementMaximized = "WindowMaximized";

// Device timers: base period after a removal or change (doubled for each
// further timer), and the arrival timer's period.
constexpr int kDeviceTimerPeriodMs = 300;
constexpr int kArrivalTimerPeriodMs = 500;
constexpr int kArrivalTimerIndex = 4;

// The View menu's pane items and the panes they show or hide.
struct PaneCommand {
  int command;
  int paneId;
};
constexpr PaneCommand kPaneCommands[] = {
    {30238, kCameraPaneId},      {30987, kFoldersPaneId},       {30988, kUndoPaneId},
    {30859, kLayerPaneId},       {30860, kMeasureSheetPaneId},  {30989, kMeasurePropertiesPaneId},
    {31451, kHistogramPaneId},   {31453, kHistogramPaneId},
};

// 96-dpi design widths to screen pixels.
int ScaleWidth(int value) {
  static const int dpi = [] {
    const wxSize ppi = wxGetDisplayPPI();
    return ppi.x > 0 ? ppi.x : 96;
  }();
  return MulDiv(value, dpi, 96);
}

wxString Text(const char* key) { return wxString::FromUTF8(lirrak_string(key)); }

// Width of a maximised window.
int MaximizedWidth() {
  const wxRect r = wxGetClientDisplayRect();
  return r.width > 0 ? r.width : 1024;
}

// The picture of a toolbar command: its own icon; a command without one
// gets the first letters of its tooltip on a tinted square, so it can still
// be told apart (a test lists such commands: there should be none).
wxBitmapBundle ToolGlyph(int command, const wxString& tip) {
  const wxSize size(16, 16);
  if (const char* name = ToolbarIconName(command)) {
    wxBitmapBundle icon = IconBundle(name, size);
    if (icon.IsOk()) return icon;
  }
  wxBitmap bmp(size);
  wxMemoryDC dc(bmp);
  const unsigned hue = static_cast<unsigned>(command) * 2654435761u;
  dc.SetBackground(wxBrush(wxColour(90 + (hue & 0x5f), 90 + ((hue >> 8) & 0x5f), 120 + ((hue >> 16) & 0x5f))));
  dc.Clear();
  wxString letters;
  for (wxUniChar c : tip) {
    if (wxIsalnum(c)) letters += c;
    if (letters.size() == 2) break;
  }
  wxFont font(wxFontInfo(6).Bold());
  dc.SetFont(font);
  dc.SetTextForeground(*wxWHITE);
  const wxSize ext = dc.GetTextExtent(letters);
  dc.DrawText(letters, (size.x - ext.x) / 2, (size.y - ext.y) / 2);
  dc.SelectObject(wxNullBitmap);
  return bmp;
}

// Panes the frame creates: id, caption key, the icon of the caption.
struct PaneSpec {
  int id;
  const char* captionKey;
  const char* icon;
};
constexpr PaneSpec kCommonPanes[] = {
    {kCameraPaneId, "ids_camera", "camera"},
    {kFoldersPaneId, "ids_folders", "folders"},
    {kUndoPaneId, "ids_corvalux_undoredo", "undo"},
};
constexpr PaneSpec kMeasurePanes[] = {
    {kMeasureSheetPaneId, "ids_corvalux_pane_measuresheet", "pane_measuresheet"},
    {kLayerPaneId, "ids_corvalux_pane_layer", "pane_layers"},
    {kMeasurePropertiesPaneId, "ids_corvalux_pane_measurement", "pane_properties"},
};
constexpr PaneSpec kHistogramPane = {kHistogramPaneId, "ids_corvalux_camerapane_histogram", "histogram"};

// The perspective without the toolbar's entry: the toolbar never keeps a
// stored place.
std::string WithoutToolbar(const std::string& perspective) {
  std::string out;
  size_t start = 0;
  while (start <= perspective.size()) {
    size_t end = perspective.find('|', start);
    if (end == std::string::npos) end = perspective.size();
    const std::string part = perspective.substr(start, end - start);
    if (part.rfind(std::string("name=") + kToolbarPaneName + ";", 0) != 0) {
      if (!out.empty()) out += '|';
      out += part;
    }
    start = end + 1;
  }
  return out;
}

// The camera pane until the camera side bar takes its place: the device
// list as links (command 31201 + index), or the no-device text; a right
// click offers the same list as the frame's camera list menu.
class CameraListPane : public wxPanel, public CameraListView {
 public:
  explicit CameraListPane(CMainFrame* frame) : wxPanel(frame, wxID_ANY), frame_(frame) {
    SetSizer(new wxBoxSizer(wxVERTICAL));
    Bind(wxEVT_CONTEXT_MENU, [this](wxContextMenuEvent&) {
      if (wxMenu* menu = frame_->CameraListMenu(); menu && menu->GetMenuItemCount() > 0) PopupMenu(menu);
    });
    UpdateCameraList();
  }

  void UpdateCameraList() override {
    wxSizer* sizer = GetSizer();
    sizer->Clear(true);
    const CaptureDeviceList& list = AppDeviceList();
    const size_t room = static_cast<size_t>(kCameraListLastCommand - kCameraListFirstCommand + 1);
    const auto separator = [&] { sizer->Add(new wxStaticLine(this), 0, wxEXPAND | wxALL, 4); };
    if (list.Count() == 0) {
      separator();
      sizer->Add(new wxStaticText(this, wxID_ANY, Text("ids_corvalux_nodevice")), 0, wxLEFT | wxRIGHT, 8);
    }
    for (size_t i = 0; i < list.Count() && i < room; ++i) {
      separator();
      const int command = kCameraListFirstCommand + static_cast<int>(i);
      auto* link = new wxGenericHyperlinkCtrl(this, wxID_ANY, DeviceDisplayName(*list.At(i)), wxString(),
                                              wxDefaultPosition, wxDefaultSize,
                                              wxHL_ALIGN_LEFT | wxNO_BORDER);
      link->SetName(wxString::Format("camera%d", command));
      // The link opens the camera through the frame, never a browser.
      link->Bind(wxEVT_HYPERLINK, [this, command](wxHyperlinkEvent&) {
        wxCommandEvent event(wxEVT_MENU, command);
        event.SetEventObject(frame_);
        frame_->GetEventHandler()->ProcessEvent(event);
      });
      sizer->Add(link, 0, wxLEFT | wxRIGHT, 8);
    }
    separator();
    // New entries take the style's colours like the rest of the pane.
    for (wxWindow* child : GetChildren()) ThemeChildWindow(child, false);
    Layout();
    Refresh();
  }

 private:
  CMainFrame* frame_;
};

}  // namespace

CMainFrame* CMainFrame::instance_ = nullptr;

namespace {
// A modal window owned by the main frame takes all input until it closes:
// what the views were doing with the mouse cannot go on, so they end it
// first (a drag, a shape half placed, their tool windows). Switching to
// another program is no such moment: the user comes back to the polygon
// being placed. A dialog owned by another window (a tool window asking a
// question) leaves the views alone, as it leaves the main frame usable.
class CancelModesOnModal : public wxModalDialogHook {
 protected:
  int Enter(wxDialog* dialog) override {
    wxWindow* owner = dialog->GetParent() ? dialog->GetParent() : dialog->GetParentForModalDialog();
    if (auto* frame = dynamic_cast<CMainFrame*>(owner ? wxGetTopLevelParent(owner) : nullptr))
      BroadcastWindowMessage(frame, WM_CANCEL_VIEW_MODES, 0, 0);
    return wxID_NONE;
  }
  void Exit(wxDialog*) override {}
};
}  // namespace

CMainFrame::CMainFrame() {
  zoomText_ = "100%";
  // One hook serves every main frame, for the whole run. It is an object of
  // its own rather than a block nobody points at once the toolkit has let go
  // of its hook list, which the leak checker reports at exit.
  static CancelModesOnModal cancelModes;
  static const bool registered = (cancelModes.Register(), true);
  (void)registered;
}

CMainFrame::~CMainFrame() {
  CloseTwain();
  // No device event may reach a frame that is going away.
  StopDeviceWatch();
  for (auto& timer : deviceTimers_)
    if (timer) timer->Stop();
  // Document windows go first, while the frame they report to is whole; the
  // base class would delete them after this part of the frame is gone.
  if (wxAuiNotebook* notebook = GetNotebook()) {
    while (notebook->GetPageCount() > 0) delete notebook->GetPage(notebook->GetPageCount() - 1);
  }
  dockManager_.UnInit();
  if (instance_ == this) instance_ = nullptr;
  if (FrameHost::Instance() == this) SetInstance(nullptr);
}

bool CMainFrame::LoadFrame(int resourceId, const MainFrameSettings& settings,
                           std::function<void(CMainFrame&)> startEngine) {
  settings_ = settings;
  settings_.astronomy = resourceId == 129 ? true : resourceId == 128 ? false : settings.astronomy;
  if (!Create(nullptr, wxID_ANY, TitleText(), wxDefaultPosition, wxSize(1200, 800),
              wxDEFAULT_FRAME_STYLE, kMainWindowClassName))
    return false;
  instance_ = this;
  SetInstance(this);
  // The notebook's own Window menu would duplicate ours.
  SetWindowMenu(nullptr);
  GetNotebook()->SetWindowStyleFlag(GetNotebook()->GetWindowStyleFlag() | wxAUI_NB_WINDOWLIST_BUTTON |
                                    wxAUI_NB_CLOSE_ON_ACTIVE_TAB);

  const wxIconBundle icons = ApplicationIcons();
  if (!icons.IsEmpty()) {
    SetIcons(icons);
    appIcon_ = icons.GetIcon(wxSize(16, 16), wxIconBundle::FALLBACK_NEAREST_LARGER);
  }

  cameraListMenu_ = std::make_unique<wxMenu>();
  if (!BuildMenuBar(resourceId) || !BuildStatusBar()) return false;
  dockManager_.SetManagedWindow(this);
  dockManager_.SetFlags(wxAUI_MGR_DEFAULT | wxAUI_MGR_ALLOW_ACTIVE_PANE | wxAUI_MGR_LIVE_RESIZE);
  if (!BuildToolBar(resourceId)) return false;
  dockManager_.AddPane(GetClientWindow(), wxAuiPaneInfo().Name("documents").CenterPane().PaneBorder(false));
  CreatePanes();
  InstallPaneCaptionMenu(dockManager_);
  // The panes' close and pin buttons are drawn in the captions: a screen
  // reader finds them by the pane they act on.
  cxui::ExposePaneButtons(dockManager_, [](const wxAuiPaneInfo& pane, int button) {
    const char* key = button == wxAUI_BUTTON_CLOSE ? "ids_corvalux_pane_close"
                      : button == wxAUI_BUTTON_PIN ? "ids_corvalux_pane_float"
                                                   : nullptr;
    return key ? wxString::Format(wxString::FromUTF8(lirrak_format(key)), pane.caption) : pane.caption;
  });

  const bool restored = HasSavedWorkspace() && RestoreWorkspaceLayout();
  if (!restored) {
    if (wxWindow* camera = FindPane(kCameraPaneId)) {
      dockManager_.GetPane(camera).Show();
      camera->SetFocus();
    }
  }
  ApplyThemeToAuiManager(dockManager_);
  ApplyThemeToAuiNotebook(GetNotebook());
  BindMessages();
  if (!settings_.astronomy) InitTwain();
  // Files, pictures and live windows dropped on the frame or its status bar.
  SetDropTarget(new COleDropTargetEx(this));
  if (wxStatusBar* bar = GetStatusBar()) bar->SetDropTarget(new COleDropTargetEx(this));
  if (startEngine) startEngine(*this);
  return true;
}

wxString CMainFrame::TitleText() const {
  const wxString app = wxString::FromUTF8(settings_.appName.empty() ? "Corvalux" : settings_.appName);
  if (settings_.showCompanyOnMainWindow && !settings_.companyName.empty())
    return wxString::Format("%s %s", wxString::FromUTF8(settings_.companyName), app);
  return app;
}

bool CMainFrame::BuildMenuBar(int resourceId) {
  wxMenuBar* bar = LoadMenuBarResource(settings_.astronomy ? 129 : 128);
  if (!bar) return false;
  SetMenuBar(bar);
  if (!OpenHelpFile(false)) RemoveHelpContents();
  return true;
}

// Without a help file the Help popup goes: a top-level entry carrying the
// About command takes its place, titled with the About text.
void CMainFrame::RemoveHelpContents() {
  wxMenuBar* bar = GetMenuBar();
  const size_t position = settings_.astronomy ? 10 : 12;
  if (!bar || position >= bar->GetMenuCount()) return;
  wxMenu* help = bar->GetMenu(position);
  if (wxMenuItem* contents = help->FindItem(CommandToWxId(kHelpContentsCommand))) help->Destroy(contents);
  wxMenuItem* about = help->FindItem(CommandToWxId(kAboutCommand));
  if (!about) return;
  wxString text = about->GetItemLabelText();
  while (text.EndsWith(".")) text.RemoveLast();
  auto* replacement = new wxMenu;
  replacement->Append(CommandToWxId(kAboutCommand), about->GetItemLabel().BeforeFirst('\t').Trim());
  delete bar->Replace(position, replacement, text);
}

bool CMainFrame::BuildStatusBar() {
  statusBar_ = new CMFCStatusBarMoreClick(this, CommandToWxId(kStatusBarId));
  SetStatusBar(statusBar_);
  const StatusLayoutSpec& desc = ::StatusLayout(kStatusLayoutDefault, settings_.astronomy);
  statusBar_->ApplyLayout(desc, StatusPaneWidths(desc, MaximizedWidth()));
  statusBar_->SetPaneText(122, TitleText());
  statusBar_->SetMainPaneIcon(appIcon_);
  return true;
}

CMFCToolBarComboBoxButtonTooltip* CMainFrame::AddCombo(int id, bool editable, int width) {
  auto* combo = new CMFCToolBarComboBoxButtonTooltip(toolBar_, id, editable, width);
  toolBar_->AddControl(combo, GetToolbarButtonToolTipText(id));
  combo->SetToolTip(GetToolbarButtonToolTipText(id));
  // The tooltip is the combo box's label: what a screen reader says of it.
  cxui::SetAccessibleName(combo, GetToolbarButtonToolTipText(id));
  return combo;
}

bool CMainFrame::BuildToolBar(int resourceId) {
  const int resource = settings_.astronomy ? 129 : 128;
  toolBar_ = new CMFCToolBarNoClose(this, CommandToWxId(kToolBarId));
  toolBar_->SetName(Text("ids_corvalux_toolbar"));
  const std::span<const ToolbarMenuButton> menuButtons = ToolbarMenuButtons(settings_.astronomy);
  const auto isMenuButton = [&](int id) {
    return std::any_of(menuButtons.begin(), menuButtons.end(), [id](const auto& b) { return b.command == id; });
  };
  for (int id : ToolbarButtons(resource)) {
    if (id == 0) {
      toolBar_->AddSeparator();
      continue;
    }
    if (id == kZoomComboId) {
      // Wide enough for the longest fit text.
      zoomCombo_ = AddCombo(id, true, ScaleWidth(80));
      for (const char* item : ZoomComboPercentItems()) zoomCombo_->Append(item);
      for (const char* key : {"ids_corvalux_zoom_0", "ids_corvalux_zoom_1", "ids_corvalux_zoom_2"})
        zoomCombo_->Append(Text(key));
      zoomCombo_->FitToItems(ScaleWidth(80));
      zoomCombo_->SetValue("100%");
      zoomText_ = "100%";
      zoomCombo_->Bind(wxEVT_TEXT_ENTER, &CMainFrame::OnZoomComboEnter, this);
      zoomCombo_->Bind(wxEVT_COMBOBOX, &CMainFrame::OnZoomComboSelect, this);
      continue;
    }
    if (id == kTargetComboId && settings_.astronomy) {
      targetCombo_ = AddCombo(id, false, ScaleWidth(80));
      continue;
    }
    if (id == kUnitComboId && !settings_.astronomy) {
      unitCombo_ = AddCombo(id, false, ScaleWidth(90));
      continue;
    }
    if (id == kMagnificationComboId && !settings_.astronomy) {
      magnificationCombo_ = AddCombo(id, false, ScaleWidth(80));
      continue;
    }
    const wxString tip = GetToolbarButtonToolTipText(id);
    toolBar_->AddTool(CommandToWxId(id), tip, ToolGlyph(id, tip), tip);
    if (isMenuButton(id)) toolBar_->SetToolDropDown(CommandToWxId(id), true);
  }
  toolBar_->Realize();
  if (settings_.astronomy) {
    FillTargetCombo();
  } else {
    FillUnitCombo(true);
    FillMagnificationCombo(true);
  }
  toolBar_->Realize();
  cxui::SetAccessibleName(toolBar_, Text("ids_corvalux_toolbar"));
  // The tools are drawn by the toolbar: each becomes a button named by its
  // tooltip for screen readers, and a tool's drop-down arrow a menu button
  // named after its tool.
  cxui::ExposeToolbarTools(toolBar_, [](const wxString& tool) {
    return wxString::Format(wxString::FromUTF8(lirrak_format("ids_corvalux_toolbar_menu")), tool);
  });
  toolBar_->Bind(wxEVT_AUITOOLBAR_TOOL_DROPDOWN, &CMainFrame::OnToolbarDropDown, this);
  // A click on a measuring group's face drops its menu down as the arrow
  // does (the go button has its own command).
  for (const ToolbarMenuButton& b : menuButtons)
    if (b.command != kTargetGoButtonId)
      Bind(wxEVT_MENU, [this, c = b.command](wxCommandEvent&) { DropDownToolbarMenu(c); }, CommandToWxId(b.command));
  toolBar_->Bind(wxEVT_AUITOOLBAR_RIGHT_CLICK, &CMainFrame::OnToolbarRightClick, this);
  dockManager_.AddPane(toolBar_, wxAuiPaneInfo()
                                     .Name(kToolbarPaneName)
                                     .Caption(Text("ids_corvalux_toolbar"))
                                     .ToolbarPane()
                                     .Top()
                                     .Row(0)
                                     .TopDockable(true)
                                     .BottomDockable(false)
                                     .LeftDockable(false)
                                     .RightDockable(false)
                                     .CloseButton(false));
  return true;
}

wxString CMainFrame::GetToolbarButtonToolTipText(int command) const {
  const auto& keys = ToolbarTooltipKeyTable();
  auto it = keys.find(command);
  if (it != keys.end()) {
    const wxString text = Text(it->second.c_str());
    if (!text.empty()) return text;
  }
  // Fall back to the command's menu text.
  if (wxMenuBar* bar = GetMenuBar())
    if (wxMenuItem* item = bar->FindItem(CommandToWxId(command))) return item->GetItemLabelText();
  return wxString();
}

void CMainFrame::FillUnitCombo(bool refill) {
  if (!unitCombo_) return;
  if (refill) {
    const std::vector<UnitSlotText> slots = sources_.unitSlots ? sources_.unitSlots() : std::vector<UnitSlotText>{};
    std::vector<std::string> texts = UnitComboTexts(slots);
    if (texts.empty()) texts.push_back("Pixel");
    unitCombo_->Clear();
    for (const std::string& t : texts) unitCombo_->Append(wxString::FromUTF8(t));
    unitCombo_->FitToItems(ScaleWidth(90));
    ToolbarSizeChanged();
  }
  const int current = sources_.currentUnit ? sources_.currentUnit() : 0;
  unitCombo_->SetSelection(current >= 0 && current < static_cast<int>(unitCombo_->GetCount()) ? current
                                                                                             : wxNOT_FOUND);
}

void CMainFrame::FillMagnificationCombo(bool refill) {
  if (!magnificationCombo_) return;
  const std::vector<std::string> table =
      sources_.magnificationNames ? sources_.magnificationNames() : std::vector<std::string>{};
  if (refill) {
    magnificationCombo_->Clear();
    for (const std::string& name : MagnificationComboNames(table)) magnificationCombo_->Append(wxString::FromUTF8(name));
    magnificationCombo_->Append(Text("ids_na"));
    magnificationCombo_->FitToItems(ScaleWidth(80));
    ToolbarSizeChanged();
  }
  const int current = sources_.currentMagnification ? sources_.currentMagnification() : -1;
  magnificationCombo_->SetSelection(MagnificationComboSelection(table, current));
}

void CMainFrame::FillTargetCombo() {
  if (!targetCombo_) return;
  const std::vector<std::string> names = sources_.targetNames ? sources_.targetNames() : std::vector<std::string>{};
  std::string current = "NA";
  if (!settings_.registryKey.empty()) {
    if (auto key = reg::Key::Open("Software\\" + settings_.registryKey + "\\" + settings_.profileName + "\\Settings"))
      if (auto value = key->GetString("Target")) current = *value;
  }
  targetCombo_->Clear();
  for (const std::string& name : names) targetCombo_->Append(wxString::FromUTF8(name));
  targetCombo_->Append(Text("ids_na"));
  targetCombo_->FitToItems(ScaleWidth(80));
  ToolbarSizeChanged();
  targetCombo_->SetSelection(TargetComboSelection(names, current));
}

void CMainFrame::ToolbarSizeChanged() {
  // Before the bar is docked its size is measured when it is added.
  wxAuiPaneInfo& pane = dockManager_.GetPane(toolBar_);
  if (!pane.IsOk()) return;
  pane.BestSize(toolBar_->GetBestSize());
  dockManager_.Update();
}

void CMainFrame::ShowZoomPercent(uint32_t numerator, uint32_t denominator) {
  const std::optional<std::string> text = ZoomPercentText(numerator, denominator);
  if (!text || !zoomCombo_) return;
  const wxString value = wxString::FromUTF8(*text);
  if (value == zoomText_) return;
  zoomCombo_->ChangeValue(value);
  zoomText_ = value;
}

void CMainFrame::ApplyZoomComboText() {
  if (!zoomCombo_) return;
  zoomText_ = zoomCombo_->GetValue();
  const std::array<std::string, 3> fits = {lirrak_string("ids_corvalux_zoom_0"), lirrak_string("ids_corvalux_zoom_1"),
                                           lirrak_string("ids_corvalux_zoom_2")};
  const std::optional<int> value = ParseZoomComboText(zoomText_.utf8_string(), fits);
  if (!value) return;
  MdiDocumentFrame* active = ActiveDocument();
  if (active && active->IsImageType()) active->ZoomTo(*value);
}

void CMainFrame::OnZoomComboEnter(wxCommandEvent&) { ApplyZoomComboText(); }

void CMainFrame::OnZoomComboSelect(wxCommandEvent&) {
  // The selected item is in the edit field by now.
  ApplyZoomComboText();
  FocusActiveDocument();
}

void CMainFrame::FocusActiveDocument() {
  if (MdiDocumentFrame* active = ActiveDocument()) active->SetFocus();
}

bool CMainFrame::IsZoomComboMessage(const wxEvent& event) const {
  if (!zoomCombo_) return false;
  auto* window = dynamic_cast<wxWindow*>(event.GetEventObject());
  if (!window) return false;
  for (wxWindow* w = window; w; w = w->GetParent()) {
    if (w == zoomCombo_) return true;
    if (w == toolBar_) break;
  }
  if (window != toolBar_) return false;
  const wxEventType type = event.GetEventType();
  if (type != wxEVT_MOTION && type != wxEVT_LEFT_DOWN && type != wxEVT_LEFT_UP) return false;
  const auto& mouse = static_cast<const wxMouseEvent&>(event);
  return toolBar_->ToolbarCommandFromPoint(mouse.GetPosition()) == kZoomComboId;
}

bool CMainFrame::CloseTabOnDoubleClick(const wxMouseEvent& event) {
  if (event.GetEventType() != wxEVT_LEFT_DCLICK) return false;
  auto* tabs = dynamic_cast<wxAuiTabCtrl*>(event.GetEventObject());
  if (!tabs || tabs->GetParent() != GetNotebook()) return false;
  MdiDocumentFrame* active = ActiveDocument();
  if (!active) return false;
  if (tabs->GetIdxFromWindow(active) == wxNOT_FOUND) return false;
  active->GetEventHandler()->QueueEvent(new wxCloseEvent(wxEVT_CLOSE_WINDOW, active->GetId()));
  return true;
}

MdiDocumentFrame* CMainFrame::ActiveDocument() const {
  return dynamic_cast<MdiDocumentFrame*>(GetActiveChild());
}

MdiDocumentFrame* CMainFrame::CreateChildFrame(const std::function<MdiDocumentFrame*(CMainFrame*)>& make,
                                               int resourceId) {
  // A shape half placed in another window would stay half made.
  CancelAllToolShapes();
  creatingChild_ = 1;
  MdiDocumentFrame* frame = make ? make(this) : nullptr;
  creatingChild_ = 0;
  if (!frame) return nullptr;
  // The notebook activates a new page while the frame is still being made,
  // before the frame listens: it hears its activation once it is whole.
  if (GetActiveChild() == frame) {
    wxActivateEvent activated(wxEVT_ACTIVATE, true, frame->GetId());
    activated.SetEventObject(frame);
    frame->GetEventHandler()->ProcessEvent(activated);
  }
  unsigned message = 0;
  switch (frame->FrameKind()) {
    case MdiDocumentFrame::Kind::Video:
      message = WM_STATUS_LAYOUT_VIDEO;
      break;
    case MdiDocumentFrame::Kind::Image:
      message = WM_STATUS_LAYOUT_IMAGE;
      break;
    case MdiDocumentFrame::Kind::Browse:
      message = WM_STATUS_LAYOUT_BROWSE;
      break;
    case MdiDocumentFrame::Kind::Other:
      break;
  }
  if (message) PostWindowMessage(this, message, 1, 0);
  (void)resourceId;
  return frame;
}

void CMainFrame::SetStatusLayout(int layout, bool rebuildPanes) {
  if (creatingChild_ || statusLayout_ == layout) return;
  statusLayout_ = layout;
  if (rebuildPanes) {
    const StatusLayoutSpec& desc = ::StatusLayout(layout, settings_.astronomy);
    statusBar_->ApplyLayout(desc, StatusPaneWidths(desc, MaximizedWidth()));
    if (layout == kStatusLayoutDefault) {
      statusBar_->SetPaneText(122, TitleText());
      statusBar_->SetMainPaneIcon(appIcon_);
    } else {
      statusBar_->SetMainPaneIcon(wxIcon());
    }
  }
  statusBar_->Refresh();
  dockManager_.Update();
}

void CMainFrame::BindMessages() {
  BindWindowMessage(this, WM_STATUS_LAYOUT_VIDEO, [this](uintptr_t wp, intptr_t) {
    SetStatusLayout(kStatusLayoutLive, wp != 0);
    return 0;
  });
  BindWindowMessage(this, WM_STATUS_LAYOUT_BROWSE, [this](uintptr_t wp, intptr_t) {
    SetStatusLayout(kStatusLayoutBrowse, wp != 0);
    return 0;
  });
  BindWindowMessage(this, WM_STATUS_LAYOUT_IMAGE, [this](uintptr_t wp, intptr_t) {
    SetStatusLayout(kStatusLayoutImage, wp != 0);
    return 0;
  });
  BindWindowMessage(this, WM_STATUS_LAYOUT_DEFAULT, [this](uintptr_t, intptr_t) {
    if (!ActiveDocument()) SetStatusLayout(kStatusLayoutDefault, true);
    return 0;
  });
  BindWindowMessage(this, WM_REFRESH_CAMERA_LIST, [this](uintptr_t, intptr_t lp) {
    // Posts with LPARAM 0 (recent files, open, save) have nothing to refresh here.
    if (lp != 0) RefreshCameraList();
    return 0;
  });
  BindWindowMessage(this, WM_SHOW_PANE, [this](uintptr_t wp, intptr_t) {
    ShowPane(static_cast<intptr_t>(wp));
    return 0;
  });
  BindWindowMessage(this, WM_DEVICECHANGE, [this](uintptr_t wp, intptr_t) {
    OnDeviceChange(static_cast<uint32_t>(wp));
    return 1;
  });
  BindWindowMessage(this, WM_RUN_DOWNLOADED_UPDATE, [](uintptr_t, intptr_t) {
    nxupdate_check();
    return 0;
  });
  BindWindowMessage(this, WM_DEVICES_CHANGED, [this](uintptr_t, intptr_t) {
    ++devicesChangedCount_;
    if (EnumerateCameras()) PostWindowMessage(this, WM_REFRESH_CAMERA_LIST, 0, 1);
    return 0;
  });
  for (int i = 0; i < kDeviceTimerCount; ++i) {
    deviceTimers_[i] = std::make_unique<wxTimer>(this, kFirstDeviceTimer + i);
    Bind(wxEVT_TIMER, [this, i](wxTimerEvent&) { OnDeviceTimer(i); }, kFirstDeviceTimer + i);
  }
  Bind(wxEVT_MENU, &CMainFrame::OnCameraListCommand, this, kCameraListFirstCommand, kCameraListLastCommand);
  for (const PaneCommand& pc : kPaneCommands) {
    Bind(wxEVT_MENU, &CMainFrame::OnPaneCommand, this, pc.command);
    Bind(wxEVT_UPDATE_UI, &CMainFrame::OnUpdatePaneCommand, this, pc.command);
  }
  GetNotebook()->Bind(wxEVT_AUINOTEBOOK_TAB_RIGHT_UP, &CMainFrame::OnTabRightUp, this);
  Bind(wxEVT_CLOSE_WINDOW, &CMainFrame::OnClose, this);
  // Opening live windows, the toolbar's boxes and the camera panels' requests.
  BindLiveWindowMessages(*this);
  Bind(wxEVT_MENU, [this](wxCommandEvent&) { ShowWindowsManager(this); }, CommandToWxId(ID_WINDOW_MANAGER));
  BindTabGroupCommands(*this);
  ExposeDocumentTabs(*this);
  BindDocumentCommandRules(*this);
  // The item is there only when a help file is installed.
  Bind(wxEVT_MENU, [](wxCommandEvent&) { OpenHelpFile(true); }, CommandToWxId(kHelpContentsCommand));
}

void CMainFrame::RefreshCameraList() {
  FillCameraListMenu(cameraListMenu_.get(), AppDeviceList());
  if (auto* view = dynamic_cast<CameraListView*>(FindPane(kCameraPaneId))) view->UpdateCameraList();
}

void CMainFrame::OnCameraListCommand(wxCommandEvent& event) {
  CaptureDeviceEntry* record = AppDeviceList().MakeMenuRecord(event.GetId());
  if (!record) return;
  // With a live window the camera replaces its source; otherwise a new live
  // window is asked for.
  wxWindow* target = liveFrame ? liveFrame : this;
  const unsigned message = liveFrame ? WM_OPEN_CAMERA : WM_REQUEST_OPEN_CAMERA;
  if (!PostWindowMessage(target, message, reinterpret_cast<uintptr_t>(record), 0)) FreeCaptureDeviceRecord(record);
}

bool CMainFrame::ShowPane(intptr_t paneId) {
  if (paneId == -1) {
    if (wxMenuBar* bar = GetMenuBar(); bar && !bar->IsShown()) bar->Show();
    wxAuiPaneInfo& tools = dockManager_.GetPane(toolBar_);
    if (tools.IsOk() && !tools.IsShown()) tools.Show();
    barsHiddenForFullScreen_ = false;
    dockManager_.Update();
    return true;
  }
  if (paneId == 2) paneId = kFoldersPaneId;
  if (paneId == 3) paneId = kUndoPaneId;
  if (paneId < INT32_MIN || paneId > INT32_MAX) return false;
  wxAuiPaneInfo& pane = dockManager_.GetPane(PaneName(static_cast<int>(paneId)));
  if (!pane.IsOk()) return false;
  if (!pane.IsShown()) {
    pane.Show();
    dockManager_.Update();
    if (pane.window) pane.window->SetFocus();
  }
  return true;
}

bool CMainFrame::IsPaneShown(int paneId) {
  wxAuiPaneInfo& pane = dockManager_.GetPane(PaneName(paneId));
  return pane.IsOk() && pane.IsShown();
}

void CMainFrame::TogglePane(int paneId) {
  wxAuiPaneInfo& pane = dockManager_.GetPane(PaneName(paneId));
  if (!pane.IsOk()) return;
  pane.Show(!pane.IsShown());
  dockManager_.Update();
}

void CMainFrame::OnPaneCommand(wxCommandEvent& event) {
  for (const PaneCommand& pc : kPaneCommands)
    if (CommandToWxId(pc.command) == event.GetId()) TogglePane(pc.paneId);
}

void CMainFrame::OnUpdatePaneCommand(wxUpdateUIEvent& event) {
  for (const PaneCommand& pc : kPaneCommands) {
    if (CommandToWxId(pc.command) != event.GetId()) continue;
    const bool exists = dockManager_.GetPane(PaneName(pc.paneId)).IsOk();
    event.Enable(exists);
    CheckWhereCheckable(event, exists && IsPaneShown(pc.paneId));
    return;
  }
}

bool CMainFrame::StartDeviceWatch() {
  if (!deviceWatcher_) deviceWatcher_ = std::make_unique<DeviceWatcher>();
  // The watcher's threads only post: the frame may be gone by the time an
  // event arrives, and posting to a dead handle does nothing.
  const WindowHandle self = GetWindowHandle(this);
  return deviceWatcher_->Start([self](DeviceChange change) {
    PostWindowMessage(self, WM_DEVICECHANGE, static_cast<uintptr_t>(change), 0);
  });
}

void CMainFrame::StopDeviceWatch() {
  if (deviceWatcher_) deviceWatcher_->Stop();
}

void CMainFrame::OnDeviceChange(uint32_t event) {
  const auto arm = [this](int index, int periodMs) {
    if (++deviceTimerCounts_[index] == 1 && deviceTimers_[index]) deviceTimers_[index]->Start(periodMs);
  };
  switch (static_cast<DeviceChange>(event)) {
    case DeviceChange::NodesChanged:
    case DeviceChange::RemoveComplete:
      // The list is read again at growing intervals: devices settle at their
      // own pace after a change.
      for (int i = 0; i < 3; ++i) arm(i, kDeviceTimerPeriodMs << i);
      break;
    case DeviceChange::Arrival:
      arm(kArrivalTimerIndex, kArrivalTimerPeriodMs);
      break;
  }
}

void CMainFrame::OnDeviceTimer(int index) {
  PostWindowMessage(this, WM_DEVICES_CHANGED, 0, 0);
  if (--deviceTimerCounts_[index] <= 0) {
    deviceTimerCounts_[index] = 0;
    deviceTimers_[index]->Stop();
  }
}

std::string CMainFrame::PaneName(int paneId) { return "pane" + std::to_string(paneId); }

void CMainFrame::CreatePanes() {
  const int width = ScaleWidth(300);
  const auto make = [&](const PaneSpec& desc) -> wxWindow* {
    wxWindow* window = nullptr;
    auto it = PaneFactories().find(desc.id);
    if (it != PaneFactories().end() && it->second) window = it->second(this);
    if (!window && desc.id == kUndoPaneId) window = new CUrImplPane(this);
    if (!window && desc.id == kCameraPaneId) window = new CameraListPane(this);
    if (!window) window = new wxPanel(this, wxID_ANY);
    window->SetSize(wxSize(width, 640));
    // The caption is drawn by the dock manager: a screen reader entering
    // the pane hears it as the pane's name.
    cxui::SetAccessibleName(window, Text(desc.captionKey));
    panes_[desc.id] = window;
    return window;
  };
  const auto info = [&](const PaneSpec& desc) {
    return wxAuiPaneInfo()
        .Name(PaneName(desc.id))
        .Icon(desc.icon ? IconBundle(desc.icon) : wxBitmapBundle())
        .Caption(Text(desc.captionKey))
        .BestSize(width, 640)
        .FloatingSize(width, 640)
        .Floatable(true)
        .CloseButton(true)
        .PinButton(true)
        .Resizable(true)
        .DestroyOnClose(false);
  };
  // Camera, folders and undo share the left column, one above the other.
  int position = 0;
  for (const PaneSpec& desc : kCommonPanes) {
    wxWindow* window = make(desc);
    dockManager_.AddPane(window, info(desc).Left().Layer(0).Row(0).Position(position++));
  }
  if (settings_.astronomy) {
    wxWindow* window = make(kHistogramPane);
    wxAuiPaneInfo pane = info(kHistogramPane).Bottom().BestSize(width, 160);
    // Without a saved layout the histogram starts out of the way.
    if (!HasSavedWorkspace()) pane.Hide();
    dockManager_.AddPane(window, pane);
  } else {
    position = 0;
    for (const PaneSpec& desc : kMeasurePanes) {
      wxWindow* window = make(desc);
      if (desc.id == kMeasureSheetPaneId) {
        // The sheet is wide and low: it docks at the bottom and stays out
        // of the way until shown on a first start.
        wxAuiPaneInfo pane = info(desc).Bottom().BestSize(width * 3, 160);
        if (!HasSavedWorkspace()) pane.Hide();
        dockManager_.AddPane(window, pane);
        continue;
      }
      dockManager_.AddPane(window, info(desc).Left().Layer(0).Row(1).Position(position++));
    }
  }
}

wxWindow* CMainFrame::FindPane(int paneId) const {
  auto it = panes_.find(paneId);
  return it == panes_.end() ? nullptr : it->second;
}

std::string CMainFrame::WorkspaceKeyPath() const {
  if (settings_.registryKey.empty() || settings_.profileName.empty()) return {};
  return "Software\\" + settings_.registryKey + "\\" + settings_.profileName + "\\Workspace";
}

bool CMainFrame::HasSavedWorkspace() const {
  const std::string path = WorkspaceKeyPath();
  if (path.empty()) return false;
  auto key = reg::Key::Open(path);
  return key && key->GetString(kWorkspaceLayoutValue).has_value();
}

bool CMainFrame::SaveWorkspaceLayout() {
  const std::string path = WorkspaceKeyPath();
  if (path.empty()) return false;
  auto key = reg::Key::Create(path);
  if (!key) return false;
  return key->SetString(kWorkspaceLayoutValue, WithoutToolbar(dockManager_.SavePerspective().utf8_string()));
}

bool CMainFrame::RestoreWorkspaceLayout() {
  const std::string path = WorkspaceKeyPath();
  if (path.empty()) return false;
  auto key = reg::Key::Open(path);
  if (!key) return false;
  const std::optional<std::string> layout = key->GetString(kWorkspaceLayoutValue);
  if (!layout || layout->empty()) return false;
  // A layout from another build may name panes this one lacks or miss ones
  // it has: LoadPerspective keeps unnamed panes as they are.
  if (!dockManager_.LoadPerspective(wxString::FromUTF8(WithoutToolbar(*layout)), false)) return false;
  // The center pane and the toolbar always keep their places.
  dockManager_.GetPane(GetClientWindow()).CenterPane().Show();
  dockManager_.GetPane(toolBar_).Top().Row(0).Show();
  dockManager_.Update();
  return true;
}

void CMainFrame::OnClose(wxCloseEvent& event) {
  StopDeviceWatch();
  SaveWorkspaceLayout();
  SaveWindowPlacement();
  event.Skip();
}

bool CMainFrame::SaveWindowPlacement() {
  const std::string path = WorkspaceKeyPath();
  if (path.empty()) return false;
  auto key = reg::Key::Create(path);
  if (!key) return false;
  const bool maximized = IsMaximized();
  bool ok = key->SetDword(kPlacementMaximized, maximized ? 1 : 0);
  // A maximised or minimised window keeps the normal rectangle saved last.
  if (!maximized && !IsIconized()) {
    const wxRect r = GetRect();
    ok = key->SetDword(kPlacementLeft, static_cast<uint32_t>(r.x)) && ok;
    ok = key->SetDword(kPlacementTop, static_cast<uint32_t>(r.y)) && ok;
    ok = key->SetDword(kPlacementWidth, static_cast<uint32_t>(r.width)) && ok;
    ok = key->SetDword(kPlacementHeight, static_cast<uint32_t>(r.height)) && ok;
  }
  return ok;
}

bool CMainFrame::RestoreWindowPlacement() {
  const std::string path = WorkspaceKeyPath();
  if (path.empty()) return false;
  auto key = reg::Key::Open(path);
  if (!key) return false;
  const std::optional<uint32_t> maximized = key->GetDword(kPlacementMaximized);
  const auto left = key->GetDword(kPlacementLeft), top = key->GetDword(kPlacementTop);
  const auto width = key->GetDword(kPlacementWidth), height = key->GetDword(kPlacementHeight);
  const bool haveRect = left && top && width && height;
  if (!maximized && !haveRect) return false;
  if (haveRect) {
    wxRect r(static_cast<int32_t>(*left), static_cast<int32_t>(*top), static_cast<int32_t>(*width),
             static_cast<int32_t>(*height));
    // A size from a larger screen or a screen that is gone is brought back
    // onto the screen the window will show on.
    const wxRect screen = wxGetClientDisplayRect();
    r.width = std::clamp(r.width, 200, std::max(200, screen.width));
    r.height = std::clamp(r.height, 150, std::max(150, screen.height));
    if (wxDisplay::GetFromPoint(r.GetTopLeft() + wxPoint(40, 20)) == wxNOT_FOUND)
      r.SetTopLeft(screen.GetTopLeft());
    SetSize(r);
  }
  if (maximized && *maximized) Maximize(true);
  return true;
}

void CMainFrame::OnToolbarDropDown(wxAuiToolBarEvent& event) {
  if (!event.IsDropDownClicked()) {
    event.Skip();
    return;
  }
  if (!DropDownToolbarMenu(event.GetId())) event.Skip();
}

bool CMainFrame::DropDownToolbarMenu(int command) {
  for (const ToolbarMenuButton& button : ToolbarMenuButtons(settings_.astronomy)) {
    if (button.command != command) continue;
    std::unique_ptr<wxMenu> menu(LoadPopupMenuResource(button.menuResource));
    if (menu) toolBar_->PopupMenu(menu.get(), toolBar_->GetToolRect(CommandToWxId(command)).GetBottomLeft());
    return true;
  }
  return false;
}

wxMenu* CMainFrame::BuildToolbarContextMenu() const {
  return LoadPopupMenuResource(settings_.astronomy ? 370 : 416);
}

void CMainFrame::OnToolbarRightClick(wxAuiToolBarEvent& event) {
  std::unique_ptr<wxMenu> menu(BuildToolbarContextMenu());
  if (menu) toolBar_->PopupMenu(menu.get(), event.GetClickPoint());
}

wxMenu* CMainFrame::BuildTabContextMenu() const {
  MdiDocumentFrame* active = ActiveDocument();
  if (!active) return nullptr;
  wxMenu* menu = LoadPopupMenuResource(active->IsImageType() ? 314 : 315);
  if (!menu) return nullptr;
  const TabGroupCommands groups = TabGroupCommandState(ActiveTabGroupLayout(*this));
  if (!groups.newHorizontal) menu->Delete(ID_NEW_HORIZONTAL_TAB_GROUP);
  if (!groups.newVertical) menu->Delete(ID_NEW_VERTICAL_TAB_GROUP);
  if (!groups.moveNext) menu->Delete(ID_MOVE_TO_NEXT_TAB_GROUP);
  if (!groups.movePrevious) menu->Delete(ID_MOVE_TO_PREVIOUS_TAB_GROUP);
  // No separator at the end when the group items all went.
  const size_t count = menu->GetMenuItemCount();
  if (count > 0 && menu->FindItemByPosition(count - 1)->IsSeparator()) menu->Destroy(menu->FindItemByPosition(count - 1));
  return menu;
}

void CMainFrame::OnShowMDITabContextMenu(const wxPoint& screenPoint) {
  std::unique_ptr<wxMenu> menu(BuildTabContextMenu());
  MdiDocumentFrame* active = ActiveDocument();
  if (menu && active) active->PopupMenu(menu.get(), active->ScreenToClient(screenPoint));
}

void CMainFrame::OnTabRightUp(wxAuiNotebookEvent& event) {
  if (event.GetSelection() != wxNOT_FOUND) GetNotebook()->SetSelection(event.GetSelection());
  OnShowMDITabContextMenu(wxGetMousePosition());
}

void CMainFrame::ShowBarsForFullScreen(bool fullScreen) {
  wxAuiPaneInfo& bar = dockManager_.GetPane(toolBar_);
  if (fullScreen) {
    // A docked bar stays where it is; a floating one would cover the picture.
    if (bar.IsOk() && bar.IsShown() && bar.IsFloating()) {
      bar.Hide();
      barsHiddenForFullScreen_ = true;
    }
  } else if (barsHiddenForFullScreen_ && bar.IsOk() && bar.IsFloating()) {
    bar.Show();
    barsHiddenForFullScreen_ = false;
  }
  dockManager_.Update();
}

void CMainFrame::RefreshTheme() {
  if (auto* undo = dynamic_cast<CUrImplPane*>(FindPane(kUndoPaneId))) undo->ApplyThemeColors();
  for (const auto& [id, window] : panes_)
    if (auto* themed = dynamic_cast<ThemedPane*>(window)) themed->ApplyThemeColors();
  ApplyThemeToAuiManager(dockManager_);
  ApplyThemeToAuiNotebook(GetNotebook());
  Layout();
  Refresh(true);
}

bool CMainFrame::RaiseMainFrame() {
  CMainFrame* frame = instance_;
  if (!frame) frame = dynamic_cast<CMainFrame*>(wxWindow::FindWindowByName(kMainWindowClassName));
  if (!frame) return false;
  if (frame->IsIconized()) frame->Iconize(false);
  if (!frame->IsShown()) frame->Show();
  frame->Raise();
  return true;
}

std::optional<std::string> FindHelpFile(const std::string& executableDir, const std::string& language) {
  namespace fs = std::filesystem;
  const fs::path folder = fs::path(executableDir).parent_path() / "help";
  std::error_code ec;
  if (!language.empty() && language != "en" && lirrak_valid_code(language.c_str())) {
    const fs::path own = folder / (language + ".pdf");
    if (fs::is_regular_file(own, ec)) return own.string();
  }
  const fs::path english = folder / "en.pdf";
  if (fs::is_regular_file(english, ec)) return english.string();
  return std::nullopt;
}

bool OpenHelpFile(bool open) {
  const std::optional<std::filesystem::path> dir = paths::ExecutableDir();
  if (!dir) return false;
  const std::optional<std::string> file = FindHelpFile(dir->string(), lirrak_current());
  if (!file) return false;
  if (open) wxLaunchDefaultApplication(wxString::FromUTF8(*file));
  return true;
}

long StartCaptureEngine(CMainFrame& frame, const ExmlConfig& config) {
  // The engine keeps its settings under the same names as the application
  // (the defaults when the configuration names no company or program).
  const std::string& company = frame.Settings().companyName.empty() ? config.companyName : frame.Settings().companyName;
  const std::string& application = frame.Settings().appName.empty() ? config.appName : frame.Settings().appName;
  return framix_init(kFramixCurrentUser, company.c_str(), application.c_str(),
                     config.vexolarLibrary.c_str(), config.jorvaneLibrary.c_str(), WM_ENGINE_CAPTURE,
                     WM_ENGINE_VIDEO_SIZE, WM_ENGINE_STATE, WM_DFC_PROGRESS, WM_ENGINE_PIPELINE,
                     config.jorvaneEnabled ? 1 : 0, config.astronomyEdition ? 1 : 0, GetWindowHandle(&frame),
                     WM_DEVICES_CHANGED, 0);
}
