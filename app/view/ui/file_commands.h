#pragma once
// The main frame's commands that go over the open image windows or need
// their dialogs: Batch Save over every open picture, Open URL (a stream in
// a live window), and the Open dialog with its preview for File > Open.
#include <wx/string.h>

#include <string>
#include <vector>

class wxWindow;

inline constexpr int ID_BATCH_SAVE = 31405;
inline constexpr int ID_FILE_CLOSE = 57602;

// Whether an open picture needs saving (its image or its layers changed).
bool AnyOpenPictureNeedsSaving();
// Saves every open picture that needs it (untitled ones by the batch naming
// rule into the folder the batch-save dialog gives); 1 when none is left
// unsaved.
int BatchSaveOpenPictures();
// The Open dialog with its preview; the chosen paths, none on Cancel.
std::vector<std::string> RunOpenImageDialog(wxWindow* parent, const wxString& filter, int filterIndex);
// Binds Batch Save and Open URL (with its key, Ctrl+Alt+Shift+U) on every
// main frame made from now on.
void InstallFileCommands();
