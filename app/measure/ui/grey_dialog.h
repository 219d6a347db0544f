#pragma once
// The grey-calibration dialog: while it is open the capture engine reports
// the average grey level of a rectangle of the live picture to it.
#include <wx/dialog.h>

#include <functional>

#include "app/view/ui/scope_view.h"
#include "platform/framix/framix.h"
#include "platform/win/win_types.h"

class wxTextCtrl;

inline constexpr UINT WM_GREY_VALUE = 2135;

class CGreycalibrationDlg : public wxDialog, public IGreyRectSink {
 public:
  // How the dialog registers with the capture engine (the engine's own call
  // unless a test puts another in).
  using Registration = std::function<void(FramixHandle, const RECT*, uintptr_t window, UINT message)>;

  // Builds and shows the dialog over `owner`; it deletes itself when closed
  // and then calls `onGone`.
  static CGreycalibrationDlg* Open(wxWindow* owner, const RECT& rect, FramixHandle capture,
                                   std::function<void()> onGone, Registration registration = nullptr);
  ~CGreycalibrationDlg() override;

  wxTextCtrl* ValueEdit() const { return value_; }
  // The user dragged the rectangle: the engine measures the new one.
  void SetMeasuredRect(const RECT& rect) override;
  const RECT& MeasuredRect() const { return rect_; }

 private:
  CGreycalibrationDlg(wxWindow* owner, const RECT& rect, FramixHandle capture, std::function<void()> onGone,
                      Registration registration);

  RECT rect_;
  FramixHandle capture_;
  std::function<void()> onGone_;
  Registration registration_;
  wxTextCtrl* value_ = nullptr;
};
