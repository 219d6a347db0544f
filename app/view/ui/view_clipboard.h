#pragma once
// The image view's clipboard: a rectangle of a picture as a device-
// independent bitmap, and the shapes' private format through the toolkit's
// clipboard (so shapes travel between windows and running instances). UI
// thread only.
#include <wx/window.h>

#include <wx/dataobj.h>

#include <cstdint>
#include <functional>
#include <memory>

#include "platform/win/dib.h"

// Puts the rectangle (image pixels, top-down, clipped to the picture) of a
// picture on the clipboard as a DIB ("image/bmp", a BMP file's bytes) and as
// the toolkit's bitmap. A failure is reported in a message box; false then.
bool PdCopyToClipboard(const PackedDib* image, wxWindow* owner, int32_t left, int32_t top, int32_t width,
                       int32_t height);

// What a picture dragged out of an image view offers: a copy of the block,
// written as BMP or PNG only when the drop asks. Null without a picture.
std::unique_ptr<wxDataObject> PictureDragData(const PackedDib* image);
// Tests take the data of a picture dragged out of a view instead of the
// modal drag loop (an empty function restores the loop).
void SetPictureDragRunnerForTesting(std::function<void(wxDataObject&)> runner);
const std::function<void(wxDataObject&)>& PictureDragRunner();

// A new 24-bit picture of that rectangle (malloc'd), null when it is empty
// or memory runs out. The resolution fields are kept.
PackedDib* CropDibRect(const PackedDib* image, int32_t left, int32_t top, int32_t width, int32_t height);

// Hands the layer library the toolkit's clipboard for shapes.
void InstallShapeClipboard();
