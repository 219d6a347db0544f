#pragma once
// The image view's Edit commands (Cut, Copy, Paste, Delete) and its
// measurement-layer commands (z order, Export to Image, Export to
// Spreadsheet, the file-path commands, Export All), bound on the view by
// id. The rules are app/view/engine/view_commands.h; this is the window
// side that gathers the facts and carries the commands out. UI thread only.
#include "app/view/engine/view_commands.h"

class CScopeView;

// What the rules need to know of a view now.
ViewCommandFacts GatherViewCommandFacts(const CScopeView& view);

void BindViewEditCommands(CScopeView& view);
void BindViewLayerCommands(CScopeView& view);

// The HTML table of every layer of the active document, written to a new
// private file in the temporary folder and shown in the default browser
// (the measurement pane's command); nothing without an active document.
bool ExportMeasurementsHtml();

// The program installs the shape clipboard and Export All's hooks once.
void InstallViewCommandServices();
