#pragma once
// Paste as New File: the picture on the clipboard in a new untitled image
// window. The clipboard may hold a device-independent bitmap ("image/bmp",
// a BMP file or a bare DIB block) or a bitmap of the toolkit's own.
#include <cstdint>
#include <vector>

#include "app/view/ui/clipboard_picture.h"

// The clipboard's picture as a DIB block (empty when there is none or the
// clipboard cannot be opened).
std::vector<uint8_t> ReadClipboardDib();

// Opens the clipboard's picture in a new image window; false when there is
// no usable picture or no window could be made.
bool PasteAsNewFile();
