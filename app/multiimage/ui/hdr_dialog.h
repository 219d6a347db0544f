#pragma once
// CHdrDlg: picks an exposure series among the open image windows; images
// whose size differs from the first picked are refused with a message.
#include <wx/dialog.h>

#include "app/multiimage/engine/hdr_pick_model.h"

class wxListBox;
class wxButton;

// Control ids of the picker (dialog 1363).
inline constexpr int kHdrAvailableList = 1441;
inline constexpr int kHdrSelectedList = 1440;
inline constexpr int kHdrAdd = 1437;
inline constexpr int kHdrAddAll = 1445;
inline constexpr int kHdrRemove = 1438;
inline constexpr int kHdrClear = 1439;

class CHdrDlg : public wxDialog {
 public:
  CHdrDlg(wxWindow* parent, std::vector<HdrPickEntry> entries);
  // After OK: the chosen series in the order added.
  const HdrPickModel& Model() const { return model_; }

 private:
  void OnAdd(bool all);
  void OnRemove();
  void OnClear();
  void FillSelected();
  void UpdateControls();

  HdrPickModel model_;
  wxListBox* available_ = nullptr;
  wxListBox* selected_ = nullptr;
};
