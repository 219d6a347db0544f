#pragma once
// The road by which a path or a computed image becomes a document window:
// a CScopeFrame (a CSerFrame for SER files) made through the main frame,
// told to open the file or given the image as an untitled picture. The
// program installs it into the application object before start-up. UI
// thread only.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "platform/win/dib.h"

class FrameHost;
class CScopeFrame;
class CScopeView;

// A new document window under `main` whose view is told to open `path`
// (WM_OPEN_IMAGE_PATH); 1 when the window was made.
int OpenPathInNewFrame(FrameHost* main, const std::string& path);
// A copy of the packed DIB `image` (colour count completed) in a new
// untitled window; the view, or null when no window could be made.
CScopeView* OpenDibCopyInNewWindow(const void* image);
// The packed DIB `image` itself (ownership passes; freed when no window can
// be made) in a new untitled window with the origin flag and resolution
// (pixels per metre) given; the view, or null.
CScopeView* OpenDibInNewWindow(PackedDib* image, int32_t originFlag, double resolution);
// A new untitled image window under `main` (no picture yet), or null.
CScopeFrame* NewImageFrame(FrameHost* main);
// Brings the window of `view` forward.
void ActivateViewFrame(CScopeView* view);
// Hands the road to the application object and the save question to the
// document frames.
void InstallImageWindows();
// The dialog a batch save asks its folder and naming with (the folder, or
// nullopt on Cancel); null keeps the plain folder chooser.
void SetBatchSaveFolderDialog(std::function<std::optional<std::string>()> dialog);
// The folder of a batch save: the dialog above, else a plain folder chooser;
// nullopt on Cancel.
std::optional<std::string> AskBatchSaveFolder();
