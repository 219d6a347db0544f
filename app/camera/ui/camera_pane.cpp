/*
 * Builds the camera side bar: a scrolled column with the camera list on top and collapsible groups
 * below, each a caption button over one panel. The panels are created once and kept; a change of
 * device type only swaps which of them stand in the column. The model owns the camera context and
 * calls back through hooks to ask for the shown panels and to have the groups rebuilt. Opening and
 * closing groups also decides which rectangles the live image shows, and those changes are posted
 * to the main window. The constructor depends on its order: model, content panel, panels, groups,
 * then the stored collapse states.
 */
#include "app/camera/ui/camera_pane.h"

#include <wx/bmpbndl.h>
#include <wx/button.h>
#include <wx/choice.h>
#include <wx/combobox.h>
#include <wx/hyperlink.h>
#include <wx/menu.h>
#include <wx/panel.h>
#include <wx/sizer.h>
#include <wx/statline.h>
#include <wx/stattext.h>

#include <cstring>
#include <string>

#include "app/camera/engine/camera_icons.h"
#include "app/camera/ui/camera_base_dlg.h"
#include "app/camera/ui/camera_profile.h"
#include "app/camera/ui/colour_panels.h"
#include "app/camera/ui/cooling_panel.h"
#include "app/camera/ui/device_panels.h"
#include "app/camera/ui/exposure_panels.h"
#include "app/camera/ui/levels_panel.h"
#include "app/camera/ui/resolution_panels.h"
#include "app/camera/ui/trigger_panel.h"
#include "app/camera/ui/video_panels.h"
#include "app/camera/ui/video_exposure_panels.h"
#include "app/camera/ui/net_gain_panels.h"
#include "app/camera/ui/pgt_panel.h"
#include "app/camera/ui/livestack_panel.h"
#include "app/camera/ui/st4_dialog.h"
#include "app/camera/ui/target_page.h"
#include "app/services/camera_list.h"
#include "app/services/sdk_libraries.h"
#include "app/controls/camera_menu.h"
#include "app/controls/frame_hooks.h"
#include "app/services/app_services.h"
#include "app/controls/theme.h"
#include "app/measure/ui/measure_pane.h"
#include "app/view/ui/live_frame.h"
#include "platform/lirrak/lirrak.h"
#include "platform/ui/accessible.h"
#include "platform/ui/window_message.h"

namespace {

// This profile section holds "DeviceType" and one entry for each stored group, with the group's
// number as key.
constexpr const char* kSection = "CameraPane";

wxString Text(const char* key) { return wxString::FromUTF8(lirrak_string(key)); }

wxString CaptionText(wxString text, bool collapsed) {
  // Captions such as "Exposure & Gain" are shown as they stand, not as
  // mnemonics.
  text.Replace("&", "&&");
  // The mark in front tells a closed group from an open one. Build captions from the plain text,
  // not from a button's label, or marks and doubled ampersands would pile up.
  return wxString::FromUTF8(collapsed ? "\xE2\x96\xB8 " : "\xE2\x96\xBE ") + text;
}

// The camera calls handed to the model at construction. They take the untyped object pointer, so
// each must be used only with a camera of its own kind.
CameraAttachServices AttachServices() {
  CameraAttachServices s;
  // Does more than answer: it also changes a setting of the camera.
  s.prepareSdkCameraIsMono = [](void* object) {
    auto* camera = static_cast<IVexolar*>(object);
    // The SDK's vignetting correction is never used with the side bar.
    camera->put_VignetEnable(0);
    // Compared with S_OK itself, because S_FALSE is a success code too and a plain success test
    // would take it for mono.
    return camera->get_MonoMode() == S_OK;
  };
  s.netRecord = [](void* object, NetCameraRecord* out) {
    const auto getInst = SdkEntry<decltype(&Jorvane_get_Inst)>(TheSdkLibraries().jorvane, kJorvaneGetInstIndex);
    if (!getInst) return false;
    NetCameraRecord buffer{};
    // The copy goes through the returned pointer, so it is right whether the library filled the
    // buffer or returned a record of its own. `out` stays untouched when false is returned.
    const NetCameraRecord* record = getInst(&buffer, static_cast<HJorvane>(object));
    if (!record) return false;
    std::memcpy(out, record, sizeof(NetCameraRecord));
    return true;
  };
  s.videoHasWhiteBalance = HasDirectShowWhiteBalance;
  return s;
}

// Lists and combo boxes of a panel are spoken by the label placed before
// them (the panels lay a label out, then its control), else by their tip,
// else by the panel's group: a screen reader would otherwise announce a bare
// "combo box".
void NameChoicesByTheirLabels(wxWindow* panel, const wxString& group) {
  // The last label seen, waiting for a choice. "Speed:" before a list names it "Speed"; a second
  // list after the same label falls back to its tip, then to the group.
  wxString label;
  for (wxWindow* child : panel->GetChildren()) {
    if (auto* text = dynamic_cast<wxStaticText*>(child)) {
      label = wxStripMenuCodes(text->GetLabel());
      label.Trim().Trim(false);
      if (label.EndsWith(":")) label.RemoveLast();
      continue;
    }
    const bool choice = dynamic_cast<wxChoice*>(child) || dynamic_cast<wxComboBox*>(child);
    // A name that a panel has set itself is kept.
    if (choice && cxui::AccessibleName(child).empty()) {
      const wxString tip = child->GetToolTipText();
      const wxString name = !label.empty() ? label : !tip.empty() ? tip : group;
      if (!name.empty()) cxui::SetAccessibleName(child, name);
    }
    // A label names one choice only. Cleared even when the choice already had a name, so it cannot
    // pass to the next one.
    if (choice) label.clear();
    // The nested call starts with no label, so a text outside a container does not name a choice
    // inside it.
    NameChoicesByTheirLabels(child, group);
  }
}

}  // namespace

CCameraPane::CCameraPane(wxWindow* parent, bool astronomy, int configDeviceType)
    : wxScrolledWindow(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxVSCROLL | wxTAB_TRAVERSAL),
      astronomy_(astronomy) {
  SetName("camerapane");
  // No horizontal scrolling; the vertical step is 8 pixels.
  SetScrollRate(0, 8);
  // The type stored in the profile wins over the configured one, which serves as the default.
  const int profileType = CameraProfile().GetInt(kSection, "DeviceType", configDeviceType);
  CameraSideBarModel::Hooks hooks;
  hooks.shownPanels = [this] { return ShownPanels(); };
  // Runs when the model takes a new device type. The old groups must go before the new ones are
  // added, since both use the same list. The new groups start closed from number 2 on instead of
  // taking the stored states.
  hooks.deviceTypeChanged = [this](int type) {
    CameraProfile().WriteInt(kSection, "DeviceType", type);
    RemovePanelGroups();
    AddPanelGroups();
    for (Group& g : groups_)
      if (g.index >= 2) SetGroupCollapsed(g, true);
    // These flags hold what UpdateOverlayGroups last saw. Setting them to match the groups just
    // closed keeps the next comparison from posting a change that did not happen.
    wbCollapsed_ = histogramCollapsed_ = roiCollapsed_ = true;
    // With a trigger camera exposure and gain live in group 1, which is
    // always open.
    exposureCollapsed_ = type != kDeviceTrigger;
    Relayout();
  };
  // Made before the panels, because each of them is given the model's context at creation.
  model_ = std::make_unique<CameraSideBarModel>(InitialDeviceType(profileType, astronomy), hooks, AttachServices());

  // Everything the bar shows sits on one panel, the scrolled window's only
  // child: a scroll moves that panel alone. Scrolling moves every direct
  // child, and GTK refuses to place the hidden ones (the panels of other
  // device types, closed groups) with a critical message for each.
  content_ = new wxPanel(this, wxID_ANY);
  content_->SetName("camerapanecontent");
  auto* outer = new wxBoxSizer(wxVERTICAL);
  outer->Add(content_, 0, wxEXPAND);
  SetSizer(outer);
  column_ = new wxBoxSizer(wxVERTICAL);
  content_->SetSizer(column_);
  listCaption_ = new wxButton(content_, wxID_ANY, CaptionText(Text("ids_corvalux_camerapane_cameralist"), false),
                              wxDefaultPosition, wxDefaultSize, wxBU_LEFT | wxBORDER_NONE);
  listCaption_->SetName("group0");
  listCaption_->SetBitmap(CameraIconBundle(kIconCameraList));
  listBody_ = new wxPanel(content_, wxID_ANY);
  listBody_->SetName("cameralist");
  listBody_->SetSizer(new wxBoxSizer(wxVERTICAL));
  // The camera list is not in `groups_`: whether its body is shown is its whole state, and it is
  // not stored in the profile, so the list starts open.
  listCaption_->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) {
    const bool show = !listBody_->IsShown();
    listBody_->Show(show);
    listCaption_->SetLabel(CaptionText(Text("ids_corvalux_camerapane_cameralist"), !show));
    Relayout();
  });
  column_->Add(listCaption_, 0, wxEXPAND | wxLEFT | wxRIGHT | wxTOP, 2);
  column_->Add(listBody_, 0, wxEXPAND | wxLEFT | wxRIGHT, 2);
  UpdateCameraList();

  // The order matters: groups are made only for panels that exist, and collapse states can be
  // restored only to groups that exist.
  CreatePanels();
  InstallCapturePanelHooks();
  AddPanelGroups();
  RestoreCollapseStates();
  Bind(wxEVT_CONTEXT_MENU, &CCameraPane::OnContextMenu, this);
  Relayout();
}

// Only the stored flags of the groups are needed here, not their windows.
CCameraPane::~CCameraPane() { SaveCollapseStates(); }

void CCameraPane::CreatePanels() {
  const CameraContext& context = model_->Context();
  // Enters a panel under its enum value; kinds that are not created stay null and get no group.
  // Panels are entered before they are initialised, so a lookup made during a panel's first attach
  // can find it. The content panel owns the windows.
  const auto keep = [this](CameraPanel p, CCameraBaseDlg* panel) { panels_[static_cast<size_t>(p)] = panel; };
  // Capture options: the resolution panel, the trigger panel (group 1 of
  // the device types), the ROI, cooling and dark-field groups.
  auto* preview = new CCameraPreviewDlg(content_, context, this);
  keep(CameraPanel::Preview, preview);
  preview->InitPanel(PanelInfo(CameraPanel::Preview).translationName);
  auto* trigger = new CCameraTriggerDlg(content_, context, this);
  keep(CameraPanel::Trigger, trigger);
  trigger->InitControls();
  auto* roi = new CCameraRoiDlg(content_, context, this);
  keep(CameraPanel::Roi, roi);
  roi->InitPanel(PanelInfo(CameraPanel::Roi).translationName);
  auto* levels = new CCameraHistogramDlg(content_, context, this);
  keep(CameraPanel::Histogram, levels);
  levels->InitControls();
  // The dark-field panel works with the trigger panel, which therefore has to be created first.
  auto* dfc = new CCameraDfcDlg(content_, context, this, trigger);
  keep(CameraPanel::Dfc, dfc);
  dfc->Init();
  auto* cool = new CCameraCoolDlg(content_, context, this);
  keep(CameraPanel::Cool, cool);
  cool->Init();
  auto* exposure = new CCameraUExposureDlg(content_, context, this);
  keep(CameraPanel::UExposure, exposure);
  exposure->CreateStep();
  // Astronomy and the other mode create different panels, so code that asks for one of these must
  // expect null.
  if (astronomy_) {
    auto* gains = new CCameraUWBAscomDlg(content_, context, this);
    keep(CameraPanel::UWBAscom, gains);
    gains->CreateStep();
  } else {
    auto* wb = new CCameraUWBDlg(content_, context, this);
    keep(CameraPanel::UWB, wb);
    wb->CreateStep();
    auto* netWb = new CCameraNetOnePushWBDlg(content_, context, this);
    keep(CameraPanel::NetOnePushWB, netWb);
    netWb->CreateStep();
    auto* netCheckWb = new CCameraNetCheckWBDlg(content_, context, this);
    keep(CameraPanel::NetCheckWB, netCheckWb);
    netCheckWb->CreateStep();
    // Video devices and the network cameras that share their panels.
    const auto made = [&](CameraPanel p, auto* panel) {
      // The parameter keeps each panel's own class, because CreateStep is not part of the base
      // class.
      keep(p, panel);
      panel->CreateStep();
    };
    made(CameraPanel::SExposure, new CCameraSExposureDlg(content_, context, this));
    made(CameraPanel::SExposureFbs, new CCameraSExposureFbsDlg(content_, context, this));
    made(CameraPanel::NetOnePushGainWB, new CCameraNetOnePushGainWBDlg(content_, context, this));
    made(CameraPanel::NetCheckGainWB, new CCameraNetCheckGainWBDlg(content_, context, this));
    made(CameraPanel::SHSB, new CCameraSHSBDlg(content_, context, this));
    made(CameraPanel::SHSBFbs, new CCameraSHSBFbsDlg(content_, context, this));
  }
  auto* hsb = new CCameraUHSBDlg(content_, context, this);
  keep(CameraPanel::UHSB, hsb);
  hsb->CreateStep();
  // The device-setting panels translate themselves at creation.
  const auto plain = [&](CameraPanel p, CCameraBaseDlg* panel) {
    // The base pointer is enough here, as InitPanel belongs to the base class.
    keep(p, panel);
    panel->InitPanel(PanelInfo(p).translationName);
  };
  plain(CameraPanel::Speed, new CCameraSpeedDlg(content_, context, this));
  plain(CameraPanel::Bps, new CCameraBpsDlg(content_, context, this));
  plain(CameraPanel::Mode, new CCameraModeDlg(content_, context, this));
  plain(CameraPanel::Flip, new CCameraFlipDlg(content_, context, this));
  plain(CameraPanel::Sample, new CCameraSampleDlg(content_, context, this));
  if (astronomy_) {
    plain(CameraPanel::BlackLevel, new CCameraBlackLevelDlg(content_, context, this));
    plain(CameraPanel::LiveStack, new CCameraLiveStackDlg(content_, context, this));
  } else {
    plain(CameraPanel::UMisc, new CCameraUMiscDlg(content_, context, this));
  }
  CreateDeviceSettingPanels(content_, context, this, astronomy_, keep);
  plain(CameraPanel::Pgt, new CCameraPgtDlg(content_, context, this));
  // Done after all panels are built and translated, so that spoken names come from the translated
  // labels. Every panel is then hidden until a group shows it.
  for (size_t i = 0; i < panels_.size(); ++i) {
    CCameraBaseDlg* panel = panels_[i];
    if (!panel) continue;
    // A panel without a caption gives an empty group name; a choice with neither label nor tip
    // then stays unnamed.
    const char* caption = PanelInfo(static_cast<CameraPanel>(i)).captionKey;
    NameChoicesByTheirLabels(panel, caption && *caption ? Text(caption) : wxString());
    panel->Hide();
  }
}

// Shown means having a group in the column: the panels of closed groups are included and so still
// get the model's events.
std::vector<CameraPanelEvents*> CCameraPane::ShownPanels() {
  std::vector<CameraPanelEvents*> shown;
  for (const Group& g : groups_)
    if (CCameraBaseDlg* panel = Panel(g.panel)) shown.push_back(panel);
  return shown;
}

void CCameraPane::AddPanelGroups() {
  Freeze();
  // Passed on so that groups of missing panels are left out; the loop below uses each body without
  // a null test.
  const auto exists = [this](CameraPanel p) { return Panel(p) != nullptr; };
  std::vector<PanelGroup> list;
  const CameraPanel first = GroupOnePanel(model_->DeviceType());
  if (Panel(first)) list.push_back({first, PanelInfo(first).captionKey, PanelInfo(first).icon, GroupRole::None});
  for (const PanelGroup& group : PanelGroupsFor(model_->DeviceType(), astronomy_, exists)) list.push_back(group);
  // Number 1 belongs to the device type's first panel. Without that panel counting starts at 2, so
  // the other groups keep the numbers under which their states are stored: three groups are 1, 2,
  // 3 with it, and the two left are 2, 3 without it.
  int index = Panel(first) ? 1 : 2;
  for (const PanelGroup& group : list) {
    Group g;
    g.index = index++;
    g.panel = group.panel;
    g.role = group.role;
    g.text = Text(group.captionKey);
    g.body = Panel(group.panel);
    g.caption = new wxButton(content_, wxID_ANY, CaptionText(g.text, false), wxDefaultPosition, wxDefaultSize,
                             wxBU_LEFT | wxBORDER_NONE);
    g.caption->SetName(wxString::Format("group%d", g.index));
    const wxBitmapBundle icon = CameraIconBundle(group.icon);
    if (icon.IsOk()) g.caption->SetBitmap(icon);
    // The handler keeps the number, not the address of the group, which is a local copy here and
    // can move when the list grows.
    const int groupIndex = g.index;
    g.caption->Bind(wxEVT_BUTTON, [this, groupIndex](wxCommandEvent&) { ToggleGroup(groupIndex); });
    column_->Add(g.caption, 0, wxEXPAND | wxLEFT | wxRIGHT | wxTOP, 2);
    column_->Add(g.body, 0, wxEXPAND | wxLEFT | wxRIGHT, 2);
    // New groups start open; the caller then closes those that should be closed.
    g.body->Show();
    groups_.push_back(g);
  }
  Thaw();
}

// Captions belong to their group and are destroyed, while bodies are only hidden and taken out of
// the sizer, because the panels live on and may come back with another device type.
void CCameraPane::RemovePanelGroups() {
  for (auto it = groups_.rbegin(); it != groups_.rend(); ++it) {
    it->body->Hide();
    column_->Detach(it->body);
    column_->Detach(it->caption);
    it->caption->Destroy();
  }
  groups_.clear();
}

void CCameraPane::RestoreCollapseStates() {
  const AppProfile profile = CameraProfile();
  // A group without a stored entry starts closed, since the default is 1. Group 1 is left open.
  for (Group& g : groups_)
    if (g.index >= 2) SetGroupCollapsed(g, profile.GetInt(kSection, std::to_string(g.index), 1) != 0);
  const int type = model_->DeviceType();
  // Records the restored states without posting anything; AttachCamera posts the rectangles once
  // there is a camera.
  if (type == kDeviceSdk || type == kDeviceTrigger) {
    wbCollapsed_ = !RoleExpanded(GroupRole::WhiteBalance);
    exposureCollapsed_ = type == kDeviceTrigger ? false : !RoleExpanded(GroupRole::Exposure);
    histogramCollapsed_ = !RoleExpanded(GroupRole::Histogram);
    roiCollapsed_ = !RoleExpanded(GroupRole::Roi);
  }
}

void CCameraPane::SaveCollapseStates() {
  const AppProfile profile = CameraProfile();
  if (!profile.IsSet()) return;
  // The key is the number alone, so device types share their entries. Group 1 is not stored and
  // starts open.
  for (const Group& g : groups_)
    if (g.index >= 2) profile.WriteInt(kSection, std::to_string(g.index), g.collapsed ? 1 : 0);
}

// The first group with the role, or null. The pointer is good until the groups are rebuilt.
CCameraPane::Group* CCameraPane::GroupOfRole(GroupRole role) {
  for (Group& g : groups_)
    if (g.role == role) return &g;
  return nullptr;
}

bool CCameraPane::RoleExpanded(GroupRole role) const {
  // The exposure group of a trigger camera is group 1, always open.
  if (role == GroupRole::Exposure && model_->DeviceType() == kDeviceTrigger) return true;
  for (const Group& g : groups_)
    if (g.role == role) return !g.collapsed;
  // A role without a group counts as closed, so its rectangle is not shown.
  return false;
}

int CCameraPane::GroupIndexOf(CameraPanel panel) const {
  for (const Group& g : groups_)
    if (g.panel == panel) return g.index;
  return -1;
}

// Number 0 is the camera list; an unknown number gives null.
wxButton* CCameraPane::GroupCaption(int index) const {
  if (index == 0) return listCaption_;
  for (const Group& g : groups_)
    if (g.index == index) return g.caption;
  return nullptr;
}

bool CCameraPane::IsGroupCollapsed(int index) const {
  if (index == 0) return !listBody_->IsShown();
  for (const Group& g : groups_)
    if (g.index == index) return g.collapsed;
  // An unknown number reads as collapsed.
  return true;
}

// Changes one group but does not lay the bar out, so that a caller closing several can call
// Relayout once at the end.
void CCameraPane::SetGroupCollapsed(Group& group, bool collapsed) {
  group.collapsed = collapsed;
  group.caption->SetLabel(CaptionText(group.text, collapsed));
  // A hidden panel keeps no keyboard focus.
  if (collapsed) {
    wxWindow* focus = wxWindow::FindFocus();
    // The focus may sit on a control deep inside the body, so its parents are searched too. It
    // moves to the pane before the body is hidden.
    for (wxWindow* w = focus; w; w = w->GetParent())
      if (w == group.body) {
        SetFocus();
        break;
      }
  }
  group.body->Show(!collapsed);
}

void CCameraPane::ToggleGroup(int index) {
  if (index == 0) {
    // Number 0 replays a click on the caption, so that one handler holds the list's toggling. That
    // handler lays the bar out itself, hence the early return.
    wxCommandEvent click(wxEVT_BUTTON, listCaption_->GetId());
    click.SetEventObject(listCaption_);
    listCaption_->GetEventHandler()->ProcessEvent(click);
    return;
  }
  for (Group& g : groups_)
    if (g.index == index) SetGroupCollapsed(g, !g.collapsed);
  // The layout, the stored states and the rectangles all follow from the new collapse flags, so
  // they come after the change.
  Relayout();
  SaveCollapseStates();
  UpdateOverlayGroups();
}

// Covers every group including number 1, but not the camera list.
void CCameraPane::SetAllCollapsed(bool collapsed) {
  for (Group& g : groups_) SetGroupCollapsed(g, collapsed);
  Relayout();
  SaveCollapseStates();
  UpdateOverlayGroups();
}

void CCameraPane::Relayout() {
  // The content's height follows its open groups.
  content_->InvalidateBestSize();
  // FitInside sets the scrolled size from the content, then Layout places the content panel, and
  // last the panel lays out its own column within the size it was given.
  FitInside();
  Layout();
  content_->Layout();
  Refresh();
}

// Rectangle 0 belongs to auto exposure, 1 to white balance and 2 to the ROI. The wish is recorded
// even when there is no main window to tell.
void CCameraPane::PostOverlay(bool show, int rectangle) {
  overlayShown_[static_cast<size_t>(rectangle)] = show ? 1 : 0;
  if (FrameHost* main = FrameHost::Instance()) PostWindowMessage(main, WM_CAMERA_OVERLAY, show ? 1 : 0, rectangle);
}

bool CCameraPane::AutoExposureChecked() const {
  // The trigger panel holds auto exposure for trigger cameras, in video mode.
  if (model_->DeviceType() == kDeviceTrigger) {
    const auto* trigger = dynamic_cast<const CCameraTriggerDlg*>(Panel(CameraPanel::Trigger));
    return trigger && trigger->AutoExposureChecked();
  }
  // The cast gives null for a missing panel, which then counts as unchecked.
  const auto* exposure = dynamic_cast<const CCameraUExposureDlg*>(Panel(CameraPanel::UExposure));
  return exposure && exposure->AutoExposureChecked();
}

// Takes both: the exposure group open and auto exposure checked.
void CCameraPane::PostExposureOverlay() { PostOverlay(RoleExpanded(GroupRole::Exposure) && AutoExposureChecked(), 0); }

void CCameraPane::UpdateAwbOverlay() {
  // Only video devices through the fbs layer choose their white-balance
  // rectangle: shown while the group is open and "ROI" is chosen.
  const CameraContext& c = model_->Context();
  // Other cameras return without a message, so their white-balance rectangle is left as it is.
  if (c.cameraKind != kCameraVideoDevice || !c.fbsFlag) return;
  const auto* wb = dynamic_cast<const CCameraWBFbsDlg*>(Panel(CameraPanel::WBFbs));
  PostOverlay(RoleExpanded(GroupRole::WhiteBalance) && wb && wb->RoiChecked(), 1);
}

// Compares each group with the state seen last and acts only on a difference, so calling it after
// anything that may have changed a group is cheap.
void CCameraPane::UpdateOverlayGroups() {
  const int type = model_->DeviceType();
  const CameraContext& c = model_->Context();
  if (type == kDeviceSdk || type == kDeviceTrigger) {
    const bool wb = !RoleExpanded(GroupRole::WhiteBalance);
    const bool exposure = !RoleExpanded(GroupRole::Exposure);
    const bool histogram = !RoleExpanded(GroupRole::Histogram);
    const bool roi = !RoleExpanded(GroupRole::Roi);
    if (wb != wbCollapsed_) {
      wbCollapsed_ = wb;
      // With a colour flag other than 1, opening the group posts "hide", since white balance has
      // nothing to show.
      PostOverlay(!wb && c.colorFlag == 1, 1);
    }
    if (exposure != exposureCollapsed_) {
      exposureCollapsed_ = exposure;
      PostExposureOverlay();
    }
    if (histogram != histogramCollapsed_) {
      // The flag is set before the request, so whatever the panel asks the pane about already
      // agrees with the group.
      histogramCollapsed_ = histogram;
      // Histograms of every frame only while the levels group is open.
      if (auto* levels = dynamic_cast<CCameraHistogramDlg*>(Panel(CameraPanel::Histogram))) levels->RequestHistogram();
    }
    if (roi != roiCollapsed_) {
      roiCollapsed_ = roi;
      PostOverlay(!roi, 2);
    }
  } else if (type == kDeviceVideoFbs) {
    // This type has only the white-balance rectangle, and its visibility also depends on the
    // panel's own choice.
    const bool wb = !RoleExpanded(GroupRole::WhiteBalance);
    if (wb != wbCollapsed_) {
      wbCollapsed_ = wb;
      UpdateAwbOverlay();
    }
  }
}

void CCameraPane::AttachCamera(uintptr_t engineHandle, void* camera, int32_t kind, bool fbs,
                               const CameraModelRecord* model) {
  // Goes first: the context and the group states read below must be those of the new camera.
  model_->AttachCamera(engineHandle, camera, static_cast<uint32_t>(kind), fbs, model);
  const CameraContext& c = model_->Context();
  if (c.cameraKind == kCameraSdk) {
    // Posted without comparing to the last state. Groups that stayed open across a change of
    // camera would otherwise send nothing, and their rectangles would be missing from the new
    // image.
    PostOverlay(RoleExpanded(GroupRole::WhiteBalance) && c.colorFlag == 1, 1);
    PostOverlay(RoleExpanded(GroupRole::Roi), 2);
    PostExposureOverlay();
  } else if (c.cameraKind == kCameraVideoDevice && fbs) {
    UpdateAwbOverlay();
  }
  Relayout();
}

void CCameraPane::SetBusy(bool set, uint32_t bits) { model_->SetBusy(set, bits); }

void CCameraPane::ReloadPanels() { model_->ReloadPanels(); }

// Panels call this from within their own size handling, where a layout of the bar would re-enter
// it, so the layout waits until that event is over. Several calls before then share one layout.
void CCameraPane::PanelHeightChanged() {
  if (relayoutPending_) return;
  relayoutPending_ = true;
  CallAfter([this] {
    // Cleared before the layout, so that a panel whose height changes during it can ask for
    // another.
    relayoutPending_ = false;
    Relayout();
  });
}

// The groups are rebuilt by the deviceTypeChanged hook, not here.
void CCameraPane::SetDeviceType(int type) { model_->SetDeviceType(type); }

// Passes a value reported by a network camera to the one panel that shows the parameter. Which one
// depends on the camera's kind and record and on astronomy mode.
void CCameraPane::OnNetParaChanged(int32_t id, int32_t value) {
  const CameraContext& c = model_->Context();
  const CameraPanel to = NetParamReceiver(c.cameraKind, c.netRecord, id, astronomy_);
  // None is no panel to look up, so another value takes its place in the call; the next line drops
  // the result.
  CCameraBaseDlg* panel = Panel(to == CameraPanel::None ? CameraPanel::UExposure : to);
  if (to == CameraPanel::None || !panel) return;
  // The casts work as a switch on the panel's class: those that do not fit give null and are
  // passed over, and a panel that fits none ignores the value.
  if (auto* exposure = dynamic_cast<CCameraUExposureDlg*>(panel)) exposure->OnNetParaChanged(id, value);
  if (auto* wb = dynamic_cast<CCameraWBBaseDlg*>(panel)) wb->OnNetParaChanged(id, value);
  if (auto* hsb = dynamic_cast<CCameraUHSBDlg*>(panel)) hsb->OnNetParaChanged(id, value);
  if (auto* sample = dynamic_cast<CCameraSampleDlg*>(panel)) sample->ShowMode(value);
  if (auto* bps = dynamic_cast<CCameraBpsDlg*>(panel)) bps->OnNetParaChanged(value);
  if (auto* ls = dynamic_cast<CCameraSLsDlg*>(panel)) ls->ShowNetValue(value);
  if (auto* misc = dynamic_cast<CCameraSMiscDlg*>(panel)) misc->OnNetParaChanged(id, value);
  if (auto* swb = dynamic_cast<CCameraSWBDlg*>(panel)) swb->OnNetParaChanged(id, value);
  if (auto* exposure = dynamic_cast<CCameraSExposureDlg*>(panel)) exposure->OnNetParaChanged(id, value);
  if (auto* hsb = dynamic_cast<CCameraSHSBDlg*>(panel)) hsb->OnNetParaChanged(id, value);
  if (auto* gains = dynamic_cast<CCameraNetGainWBDlg*>(panel)) gains->OnNetParaChanged(id, value);
}

void CCameraPane::UpdateCameraList() {
  wxSizer* sizer = listBody_->GetSizer();
  // Destroys the old links and lines too, so no pointer to them may be kept across an update.
  sizer->Clear(true);
  const CaptureDeviceList& list = AppDeviceList();
  const auto separator = [&] { sizer->Add(new wxStaticLine(listBody_), 0, wxEXPAND | wxALL, 4); };
  if (list.Count() == 0) {
    separator();
    sizer->Add(new wxStaticText(listBody_, wxID_ANY, Text("ids_corvalux_nodevice")), 0, wxLEFT | wxRIGHT, 8);
  }
  for (size_t i = 0; i < list.Count(); ++i) {
    separator();
    // A link's command is the first camera command plus its place in the list, so the links depend
    // on the order of the device list and must be rebuilt whenever that changes.
    const int command = kCameraListFirstCommand + static_cast<int>(i);
    auto* link = new wxGenericHyperlinkCtrl(listBody_, wxID_ANY, DeviceDisplayName(*list.At(i)), wxString(),
                                            wxDefaultPosition, wxDefaultSize, wxHL_ALIGN_LEFT | wxNO_BORDER);
    link->SetName(wxString::Format("camera%d", command));
    // Drawn by us: a screen reader hears the camera's name as a link.
    cxui::SetAccessibleName(link, DeviceDisplayName(*list.At(i)));
    cxui::SetAccessibleRole(link, cxui::AccessibleRole::Link);
    // Links past the frame's last camera command open nothing; the frame
    // never sees them.
    link->Bind(wxEVT_HYPERLINK, [command](wxHyperlinkEvent&) {
      FrameHost* main = FrameHost::Instance();
      if (!main || command > kCameraListLastCommand) return;
      // Sent to the main window as a menu command, so a link opens the camera the way a menu entry
      // with that command would. The link event itself is not skipped, which keeps the toolkit
      // from opening the link's empty address.
      wxCommandEvent event(wxEVT_MENU, command);
      event.SetEventObject(main);
      main->GetEventHandler()->ProcessEvent(event);
    });
    sizer->Add(link, 0, wxLEFT | wxRIGHT, 8);
  }
  separator();
  // Each update makes new windows, so they need theming each time.
  for (wxWindow* child : listBody_->GetChildren()) ThemeChildWindow(child, false);
  Relayout();
}

void CCameraPane::OnContextMenu(wxContextMenuEvent& event) {
  wxPoint at = event.GetPosition();
  // A menu called up from the keyboard carries no position and opens at the pane's top left
  // corner.
  at = at == wxDefaultPosition ? wxPoint(0, 0) : ScreenToClient(at);
  if (ShowPaneMenu(this, this, at)) return;
  // Outside a dock manager there are no docking entries: the pane's own.
  wxMenu menu;
  menu.Append(ID_CAMERAPANE_COLLAPSEALL, Text("ids_corvalux_camerapane_collapseall"));
  menu.Append(ID_CAMERAPANE_EXPANDALL, Text("ids_corvalux_camerapane_expandall"));
  // Both menus use the same two commands, so one function handles the choice. A cancelled menu
  // gives a number that matches neither.
  OnAfterPaneMenu(GetPopupMenuSelectionFromUser(menu, at));
}

// Adds the pane's two commands below the translated docking entries.
bool CCameraPane::OnBeforeShowPaneMenu(wxMenu* menu) {
  TranslatePaneMenu(menu);
  menu->AppendSeparator();
  menu->Append(ID_CAMERAPANE_COLLAPSEALL, Text("ids_corvalux_camerapane_collapseall"));
  menu->Append(ID_CAMERAPANE_EXPANDALL, Text("ids_corvalux_camerapane_expandall"));
  return true;
}

// Any other result, a cancelled menu included, only compares the groups again, and that posts
// nothing if none has changed.
void CCameraPane::OnAfterPaneMenu(int chosen) {
  if (chosen == ID_CAMERAPANE_COLLAPSEALL) SetAllCollapsed(true);
  else if (chosen == ID_CAMERAPANE_EXPANDALL) SetAllCollapsed(false);
  else UpdateOverlayGroups();
}

// Must run before the main window creates its panes, because the pane is made through the factory
// registered here.
void InstallCameraPane() {
  SetSt4DialogToggle(&CSt4Dlg::Toggle);
  InstallTargetPage();
  FrameHost::RegisterPaneFactory(kCameraPaneId, [](wxWindow* parent) -> wxWindow* {
    // Services and main window are looked up when the pane is made, not at registration. Without a
    // main window the pane is built for the non-astronomy mode, and without services the default
    // device type is 0.
    const AppServices* app = TheAppServices();
    const FrameHost* main = FrameHost::Instance();
    const bool astronomy = main ? main->IsAstronomy() : false;
    return new CCameraPane(parent, astronomy, app ? app->Config().cameraSideBarDeviceType : 0);
  });
}
