#pragma once
// Commands that only a document window takes: the picture commands of an
// image or live window's view (edit, zoom, grids, image, process, count,
// measurements, saving and printing) and the commands of a live window
// (capture, recording, start and pause, full screen, watermark, the live
// tools). With no such window active nothing would take them, so they are
// shown disabled then; with one active its own rules decide. No wx here.
#include <vector>

enum class ActiveDocumentKind { None, Picture, Live, Other };

// The commands of each kind (the menu ids, the 0xE000 range unmapped).
const std::vector<int>& PictureWindowCommands();
const std::vector<int>& LiveWindowCommands();
// Commands that only some windows of a kind take, whose own rule enables
// them there (the measuring groups' toolbar buttons, the SER file's frame
// steps): whatever else is active, they wait.
const std::vector<int>& OwnRuleCommands();

// False when `command` needs a kind of window that is not active; true
// otherwise (the window, or whoever takes the command, decides).
bool CommandAllowedFor(int command, ActiveDocumentKind active);
