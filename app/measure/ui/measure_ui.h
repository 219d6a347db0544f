#pragma once
// The measurement windows' shared pieces: the profile they remember their
// choices in, translated texts and error boxes, and the start-up that hands
// their commands to the main frame and the image views.
#include <wx/string.h>
#include <wx/window.h>

#include <string>

#include "platform/win/win_types.h"

class AppProfile;

// The application's profile (a fixed test profile when no application
// runs).
const AppProfile& MeasureProfile();
void SetMeasureProfileForTests(const AppProfile& profile);

wxString MeasureText(const char* key);
// A translated message in a box under the application's title; returns the
// button pressed.
int MeasureMessage(wxWindow* parent, const wxString& text, UINT style);

// The number of decimals of every measurement value (the layer option).
int MeasureDecimals();

// Gives the main frame its measurement option, length-unit, angle-unit and
// magnification commands, and the image views their resolution command.
void InstallMeasurementUi();

// The magnification command: the table edited in the dialog, adopted on OK
// (the current index clamped, the file written, the main frame told).
void RunMagnificationCommand(wxWindow* parent);
