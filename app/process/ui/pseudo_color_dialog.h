#pragma once
// The Pseudo Color dialog: a grey picture's colour table becomes a ramp
// between two chosen colours, shown in the view at every choice. The
// dialog keeps a copy of the picture as it opened; each preview builds the
// new block from that copy before the shown one is let go, so a failed
// allocation leaves the view's picture in place. Cancel puts the copy back.
#include <wx/dialog.h>

#include "app/process/dialogs/preview_protocols.h"
#include "platform/win/win_types.h"

class CColorButton;

inline constexpr int IDC_PSEUDO_START = 1349;
inline constexpr int IDC_PSEUDO_END = 1397;
inline constexpr int IDC_PSEUDO_STRIP = 1333;

// The ramp between the two colours, 256 steps wide.
class CPddllGradient : public wxWindow {
 public:
  explicit CPddllGradient(wxWindow* parent);
  COLORREF start = 0x0000FF;
  COLORREF end = 0x4080FF;

 private:
  void OnPaint(wxPaintEvent& event);
};

class CPseudoColorDlg : public wxDialog {
 public:
  CPseudoColorDlg(wxWindow* parent, PackedDib** slot, const PreviewHost& host);
  ~CPseudoColorDlg() override;
  // Builds the picture again from the copy with the current ramp; false
  // when memory ran out (the shown picture stays).
  bool Apply();

 private:
  void OnPick(wxCommandEvent& event);
  void OnCancel(wxCommandEvent& event);
  bool PutBackup();
  PackedDib** slot_;
  PreviewHost host_;
  void* backup_ = nullptr;
  uint64_t size_ = 0;
  CPddllGradient* strip_ = nullptr;
  CColorButton* startButton_ = nullptr;
  CColorButton* endButton_ = nullptr;
};

int PdPseudoColor(PackedDib** slot, const PreviewHost& host, wxWindow* parent);
