#pragma once
// The processing entries of the Image menu: each runs its dialog or engine
// call on the view's picture (the slot: the address of the view's image
// pointer) and records one named undo step through the host. Nonzero when
// the picture changed and the step was recorded; 0 when cancelled, refused
// or given no picture. UI thread only; every dialog is modal.
#include "app/process/dialogs/preview_protocols.h"

class wxWindow;

// Dialog protocol: preview while open, one step after OK.
int PdBrightnessContrast(PackedDib** slot, const PreviewHost& host, wxWindow* parent);
int PdAdjustColor(PackedDib** slot, const PreviewHost& host, wxWindow* parent);
int PdAdjustHms(PackedDib** slot, const PreviewHost& host, wxWindow* parent);
int PdGamma(PackedDib** slot, const PreviewHost& host, wxWindow* parent);

// Direct protocol: ask (when there is a question), run once, record on
// success.
int PdAutoLevel(PackedDib** slot, const PreviewHost& host);
int PdAutoContrast(PackedDib** slot, const PreviewHost& host);
int PdColorQuantize(PackedDib** slot, const PreviewHost& host, wxWindow* parent);
int PdFilterColor(PackedDib** slot, const PreviewHost& host, wxWindow* parent);
int PdExtractColor(PackedDib** slot, const PreviewHost& host, wxWindow* parent);
// 90, 180 and 270 turn at once; any other angle asks in the rotate dialog.
int PdRotate(PackedDib** slot, const PreviewHost& host, int angle, wxWindow* parent);
int PdScale(PackedDib** slot, const PreviewHost& host, wxWindow* parent);

// The clipping shares of Auto Level and Auto Contrast (no picture).
void PdAutoCorrectionSetup(wxWindow* parent);

// Private-copy road: the Binary dialog previews from a copy of the picture;
// one step "Binary: <threshold>" after OK.
int PdBinary(PackedDib** slot, const PreviewHost& host, wxWindow* parent);

// Private-copy road: the Range dialog; Invert is kept by every later preview
// and by OK. One step "Range: <low> <high>" after OK.
int PdRange(PackedDib** slot, const PreviewHost& host, wxWindow* parent);
