#pragma once
// The image view's Image and Process menu commands: the enable rules of
// app/process/dialogs gathered from the view, the processing entries of
// app/process/ui run on the view's picture, and what the view does after
// a command changed it (display cache, geometry, modified marks). Crop
// moves the layers' shapes with the picture. UI thread only.
#include <cstdint>
#include <vector>

#include "app/process/dialogs/process_commands.h"
#include "app/process/dialogs/preview_protocols.h"
#include "platform/framix/framix.h"

class CScopeView;

ProcessFacts GatherProcessFacts(const CScopeView& view);
// The host callbacks as the entries reach this view.
PreviewHost ProcessHostFor(CScopeView& view);

// Runs one command of the family as its menu item does; nonzero when the
// picture changed.
int RunViewProcessCommand(CScopeView& view, int id);

void BindViewProcessCommands(CScopeView& view);

// The line profile: whether exactly one straight line is selected, and the
// colours of the picture along it (COLORREFs, in line order, points inside
// the picture only); 1 when there are some.
bool IsSingleLineSelected(const CScopeView& view);
// The engine session of a live or playback view (0 for other views or
// without a session).
FramixHandle LiveCaptureHandle(const CScopeView& view);
// Line Profile: image views with a picture; live and playback views while
// their source is open.
bool IsLineProfileEnabled(const CScopeView& view);
int SampleLinePixels(CScopeView& view, std::vector<uint32_t>* samples);
// Image > Line Profile: shows the window and makes it follow this view.
void OnLineProfile(CScopeView& view);
// The window re-reads the line when the layers of the view it follows
// changed (shapes moved, selected, added, removed, shifted).
void RefreshLineProfileOnLayerEvent(CScopeView& view, int32_t code);
// An activated view becomes the one a shown window follows.
void FollowWithLineProfile(CScopeView& view);
// A view that goes away is no longer followed.
void ForgetViewInProcessWindows(CScopeView& view);
// The picture of the view changed (a preview, a restore, undo or redo, a new
// picture): a shown window that follows this view re-reads its one selected
// straight line, so the curves never show pixels that are gone.
void RefreshLineProfile(CScopeView& view);
