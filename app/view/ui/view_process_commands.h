#pragma once
// The image view's Image and Process menu commands: the enable rules of
// app/process/dialogs gathered from the view, the processing entries of
// app/process/ui run on the view's picture, and what the view does after
// a command changed it (display cache, geometry, modified marks). Crop
// moves the layers' shapes with the picture. UI thread only.
#include "app/process/dialogs/process_commands.h"
#include "app/process/dialogs/preview_protocols.h"

class CScopeView;

ProcessFacts GatherProcessFacts(const CScopeView& view);
// The host callbacks as the entries reach this view.
PreviewHost ProcessHostFor(CScopeView& view);

// Runs one command of the family as its menu item does; nonzero when the
// picture changed.
int RunViewProcessCommand(CScopeView& view, int id);

void BindViewProcessCommands(CScopeView& view);
