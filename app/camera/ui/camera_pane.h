#pragma once
// The camera side bar (pane 21 of the main frame): the capture devices as
// links, then one collapsible group per camera panel of the current device
// type, in a scrolled column. It owns the camera context that every panel
// reads and tells the main frame which overlay rectangles the live view
// shows. UI thread only.
#include <wx/scrolwin.h>

#include <array>
#include <memory>
#include <vector>

#include "app/camera/engine/camera_context.h"
#include "app/camera/engine/panel_sets.h"
#include "app/controls/frame_host.h"
#include "app/controls/pane_menu.h"

class wxButton;
class wxSizer;
class CCameraBaseDlg;

// Pane menu commands.
inline constexpr int ID_CAMERAPANE_EXPANDALL = 30240;
inline constexpr int ID_CAMERAPANE_COLLAPSEALL = 30241;

class CCameraPane : public wxScrolledWindow,
                    public CameraListView,
                    public CameraSideBarView,
                    public PaneMenuClient {
 public:
  CCameraPane(wxWindow* parent, bool astronomy, int configDeviceType);
  ~CCameraPane() override;

  void AttachCamera(uintptr_t engineHandle, void* camera, int32_t kind, bool fbs,
                    const CameraModelRecord* model) override;
  void SetBusy(bool set, uint32_t bits) override;
  void OnNetParaChanged(int32_t id, int32_t value) override;
  void UpdateCameraList() override;
  void ReloadPanels();
  // A panel took another height (a row of its broke into lines or joined
  // again): the column is laid out anew once the current event is over.
  void PanelHeightChanged();
  void SetDeviceType(int type);
  int DeviceType() const { return model_->DeviceType(); }
  bool Astronomy() const { return astronomy_; }
  const CameraContext& Context() const { return model_->Context(); }

  void PostExposureOverlay();
  void UpdateAwbOverlay();
  // Writes the collapse state of every group from index 2 on.
  void SaveCollapseStates();
  void SetAllCollapsed(bool collapsed);

  // The panel object of a class (null when it was not made).
  CCameraBaseDlg* Panel(CameraPanel panel) const { return panels_[static_cast<size_t>(panel)]; }
  // Group indices as the profile counts them: 0 the camera list, 1 the
  // resolution group, 2.. the panel groups (-1 when no group shows the panel).
  int GroupIndexOf(CameraPanel panel) const;
  int GroupCount() const { return groups_.empty() ? 2 : groups_.back().index + 1; }
  bool IsGroupCollapsed(int index) const;
  // As a click on the group's caption.
  void ToggleGroup(int index);
  // The overlay rectangles last posted (0 AE, 1 AWB, 2 ROI).
  const std::array<int, 3>& OverlayShown() const { return overlayShown_; }
  // The caption button of a group (null when there is no such group).
  wxButton* GroupCaption(int index) const;

  // The docking menu, from the caption or the body alike: the docking
  // entries as every pane shows them, then Collapse All and Expand All.
  bool OnBeforeShowPaneMenu(wxMenu* menu) override;
  void OnAfterPaneMenu(int chosen) override;

 private:
  struct Group {
    int index = 0;
    CameraPanel panel = CameraPanel::None;
    GroupRole role = GroupRole::None;
    wxButton* caption = nullptr;
    wxWindow* body = nullptr;
    bool collapsed = false;
    wxString text;
  };

  void CreatePanels();
  void AddPanelGroups();
  void RemovePanelGroups();
  void RestoreCollapseStates();
  Group* GroupOfRole(GroupRole role);
  bool RoleExpanded(GroupRole role) const;
  void SetGroupCollapsed(Group& group, bool collapsed);
  void UpdateOverlayGroups();
  void PostOverlay(bool show, int rectangle);
  bool AutoExposureChecked() const;
  std::vector<CameraPanelEvents*> ShownPanels();
  void Relayout();
  void OnContextMenu(wxContextMenuEvent& event);

  bool astronomy_;
  std::unique_ptr<CameraSideBarModel> model_;
  std::array<CCameraBaseDlg*, kCameraPanelCount> panels_{};
  // The scrolled window's only child, parent of everything the bar shows.
  wxWindow* content_ = nullptr;
  wxSizer* column_ = nullptr;
  wxButton* listCaption_ = nullptr;
  wxWindow* listBody_ = nullptr;
  std::vector<Group> groups_;
  // Remembered collapse states of the overlay groups: white balance,
  // exposure, histogram, ROI.
  bool wbCollapsed_ = true, exposureCollapsed_ = true, histogramCollapsed_ = true, roiCollapsed_ = true;
  std::array<int, 3> overlayShown_{{-1, -1, -1}};
  bool relayoutPending_ = false;
};

// Registers the side bar as the main frame's camera pane.
void InstallCameraPane();
