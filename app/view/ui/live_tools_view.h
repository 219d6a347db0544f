#pragma once
// The view's tools over its picture: the calibration line with its dialog,
// the grey-calibration dialog of a live picture, the astronomy reticles,
// and the calibrated scale of a live picture (scale bar, rulers, grid).
// The dialogs belong to the measurement windows, which install how they
// open. UI thread only.
#include <functional>

#include "app/view/engine/live_scale.h"
#include "app/view/engine/live_tools.h"
#include "platform/framix/framix.h"
#include "platform/win/win_types.h"

class CScopeView;
class wxWindow;

// The live geometry, the current unit, the edition and the screen as the
// live scale needs them.
LiveScaleInput CurrentLiveScaleInput();

// Opens the calibration dialog for a view with the line (the view keeps
// the dialog in calibDialog); null when it could not open.
using CalibrationDialogOpener = std::function<wxWindow*(CScopeView& view, const double line[4])>;
void SetCalibrationDialogOpener(CalibrationDialogOpener opener);
// Opens the grey-calibration dialog for a live view's rectangle and capture
// handle; `onGone` runs when the dialog goes.
using GreyDialogOpener =
    std::function<wxWindow*(CScopeView& view, const RECT& rect, FramixHandle handle, std::function<void()> onGone)>;
void SetGreyDialogOpener(GreyDialogOpener opener);

// Binds Calibrate, Gray Calibration, the reticle commands and the saving of
// the reticle centre to a view.
void BindViewLiveTools(CScopeView& view);
// The view goes: its reticle centre is saved and its grey dialog closed.
void ReleaseViewLiveTools(CScopeView& view);

// The commands and their update rules (tests call them as the menus do).
bool CanCalibrate(const CScopeView& view);
void RunCalibrateCommand(CScopeView& view);
bool CanToggleGreyCalibration(const CScopeView& view);
void RunGreyCalibrationCommand(CScopeView& view);
bool CanUseReticles(const CScopeView& view);
void RunReticleCommand(CScopeView& view, int command);
void CentreReticle(CScopeView& view);

// The reticle centre a live view leaves in the profile, read back when a
// new frame size leaves the current one outside; false when none is saved.
bool ReadSavedReticleCentre(int32_t out[2]);
void SaveReticleCentre(const CScopeView& view);
