#pragma once
// The image view's Edit commands (Cut, Copy, Paste, Delete) and its
// measurement-layer commands (z order, Export to Image, Export to
// Spreadsheet, the file-path commands, Export All), bound on the view by
// id. The rules are app/view/engine/view_commands.h; this is the window
// side that gathers the facts and carries the commands out. UI thread only.
#include <functional>
#include <string>

#include "app/view/engine/view_commands.h"

class wxWindow;

class CScopeView;

// What the rules need to know of a view now. Whether the clipboard offers
// shapes is asked only with `askClipboard` (Paste's rule): the toolkit
// asks the clipboard's owner, which costs a round trip.
ViewCommandFacts GatherViewCommandFacts(const CScopeView& view, bool askClipboard = false);

void BindViewEditCommands(CScopeView& view);
void BindViewLayerCommands(CScopeView& view);

// The HTML table of every layer of the active document, written to a new
// private file in the temporary folder and shown in the default browser
// (the measurement pane's command); nothing without an active document.
bool ExportMeasurementsHtml();
// Shows the written HTML file; the default is the desktop's browser (tests
// put their own in to read the file). Empty restores the default.
using HtmlFileViewer = std::function<bool(const std::string& path)>;
void SetHtmlFileViewer(HtmlFileViewer viewer);

// Where a spreadsheet export goes: the chooser fills the path and answers
// false when the user cancelled. The default asks with a save dialog
// (.xlsx or .csv by the name); tests put their own in.
using SpreadsheetPathChooser = std::function<bool(wxWindow* parent, std::string& path, bool& csv)>;
void SetSpreadsheetPathChooser(SpreadsheetPathChooser chooser);
// Opens a written sheet with the desktop's program for it; the user hears
// when none could be started (the file itself is there).
void OpenExportedFile(wxWindow* parent, const std::string& path);
// The default chooser: a save dialog over `parent`'s top window; a name
// ending in .csv is CSV, any other a workbook (".xlsx" added when missing).
bool AskSpreadsheetPath(wxWindow* parent, std::string& path, bool& csv);

// The program installs the shape clipboard and Export All's hooks once.
void InstallViewCommandServices();
