#pragma once
// The image view's enhancement-filter and counting commands, bound on the
// view by id (view_filter_commands.cpp, view_count_commands.cpp). UI thread
// only.
#include <cstdint>

#include "app/analysis/engine/filter_commands.h"

class CScopeView;

void BindViewFilterCommands(CScopeView& view);
void BindViewCountCommands(CScopeView& view);
// Process > Color Composite.
void BindViewCompositeCommand(CScopeView& view);

// What the filter commands' rule needs to know of a view.
FilterCommandFacts GatherFilterCommandFacts(const CScopeView& view);
// Runs one of the twelve filter commands on the view (the guards first).
void RunViewFilterCommand(CScopeView& view, int id);

// Whether the view holds a count engine or has a counting window open.
bool ViewIsCounting(const CScopeView& view);
// The colour cube or the channel histogram is open: it previews into the
// picture and puts its working copy back when it closes, so the picture's
// history must not move beneath it.
bool CountWindowPreviews(const CScopeView& view);
