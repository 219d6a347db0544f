#pragma once
// Hands the image windows, live windows, panes, dialogs and commands of the
// libraries above the shell to the application object. Runs once; the
// program calls it before start-up, and so do tests that bring the whole
// program up in their own process.
void InstallProgramParts();
