#pragma once
// The main frame's enable rule for the commands only a document window
// takes (app/shell/engine/document_commands.h).
class CMainFrame;

// Binds the rule for every such command: disabled while no window of the
// kind the command needs is active; with one active and silent about the
// command, enabled (the window's own handler takes it).
void BindDocumentCommandRules(CMainFrame& main);
