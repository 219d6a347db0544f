#pragma once
// Packed-DIB helpers that need windows: drawing a block onto a wx DC, the
// clipboard's text, and stamping text labels into a 24-bit image. UI thread
// only. The pixel-only helpers (ConvertDibTo24Bit, DibToGlobalMemory, ...)
// are in app/view/engine/dib_utils.h.
#include <wx/dc.h>
#include <wx/font.h>
#include <wx/string.h>
#include <wx/window.h>

#include "app/view/engine/dib_utils.h"
#include "platform/win/dib.h"

// Draws the `src` rectangle of the image stretched onto the `dest`
// rectangle of the DC (nearest pixel, as colour-on-colour stretching does).
// Rectangles are left/top/right/bottom; a negative destination width or
// height mirrors the picture. `src` is in the bitmap's own coordinates: for
// a bottom-up image its top is counted from the bottom row, as StretchDIBits
// counts it (for the whole image, {0, 0, width, height}, both agree). Only
// the part of `dest` inside the DC's clip box is built and drawn. Handles 1,
// 4, 8, 16, 24 and 32 bits (16 and 32 also with colour masks). Returns the
// number of source rows (the source height) or 0 on failure.
int DrawDib(const PackedDib* image, wxDC& dc, const RECT* dest, const RECT* src);

// Puts text on the clipboard; nothing when the clipboard cannot be opened.
void CopyTextToClipboard(const wxString& text, wxWindow* owner = nullptr);

// Stamping text labels (count labels) into a 24-bit image.
struct TextStampContext {
  PackedDib* target = nullptr;  // not owned
  wxFont font;                  // the GUI font
};

// Prepares `context` for stamping into `target` and returns it.
TextStampContext* BeginTextStamp(TextStampContext* context, PackedDib* target);

// Renders `text` on one line in the context's font and blends it centred on
// column x and storage row y of the target (see BlendTextMask): inked pixels
// take `colour`, or are inverted when `invert` is not 0.
void StampText(TextStampContext* context, const wxString& text, int x, int y, COLORREF colour, int invert);
