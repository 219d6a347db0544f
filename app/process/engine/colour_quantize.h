#pragma once
// Changes the bit depth of an image: to 24 bits by expanding the colour
// table, or to 8, 4 or 1 bits by learning a table of 256, 16 or 2 colours
// (NeuQuant, a self-organising network in integer arithmetic, sampling about
// one pixel in ten) and mapping every pixel to its nearest colour, without
// dithering.
#include "platform/win/dib.h"

// 1 when the image in `*image` was replaced by one of `targetBits` (1, 4, 8
// or 24); 0 when nothing was done (null slot or image, target equal to the
// current depth, a depth or target outside 1, 4, 8, 24, or no memory), with
// the image untouched.
int DibColorQuantize(PackedDib** image, int targetBits);
