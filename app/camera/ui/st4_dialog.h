#pragma once
// The guide-port test of a live window: four direction buttons send a pulse
// of the typed length to the camera's ST4 port, a stop button ends it, and
// the direction buttons stay disabled while a pulse runs (polled every
// 100 ms). The camera's guide interface is asked for on every use, never
// kept. Modeless; it deletes itself once its window is gone. UI thread only.
#include <wx/dialog.h>
#include <wx/timer.h>
#include <wx/weakref.h>

#include <array>

#include "platform/framix/framix.h"

class CScopeView;
class wxButton;
class CBuddySpin;
class wxTextCtrl;
struct IVexolarST4;

enum {
  IDC_ST4_NORTH = 1346,
  IDC_ST4_SOUTH = 1350,
  IDC_ST4_EAST = 1213,
  IDC_ST4_WEST = 1225,
  IDC_ST4_STOP = 1222,
  IDC_ST4_LENGTH = 1039,
  IDC_ST4_SPIN = 1149,
};

class CSt4Dlg : public wxDialog {
 public:
  // `view` keeps the dialog pointer and busy flag; it is held weakly, so a
  // view that goes away while the warning box shows leaves nothing dangling.
  CSt4Dlg(CScopeView* view, FramixHandle handle, wxWindow* parent);
  // Clears the view's pointer and busy flag, sends a stop and keeps the
  // last length sent.
  ~CSt4Dlg() override;

  // As a click on a direction button (0 north .. 3 west) or on stop.
  void OnDirection(uint32_t direction);
  void OnStop();
  // As timer 1.
  void Poll();
  int RememberedLength() const { return length_; }

  // The view's ST4 command: opens the dialog for the view, or closes an open
  // one unless it shows its warning box.
  static void Toggle(CScopeView& view, FramixHandle handle);

 private:
  // The camera's guide interface behind the handle, or null; the caller
  // releases it.
  IVexolarST4* Guide() const;
  void EnableDirections(bool enable);

  const FramixHandle handle_;
  int length_;
  wxWeakRef<CScopeView> view_;
  std::array<wxButton*, 4> directions_{};
  wxButton* stop_ = nullptr;
  wxTextCtrl* edit_ = nullptr;
  CBuddySpin* spin_ = nullptr;
  wxTimer timer_;
};
