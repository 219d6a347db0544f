#pragma once
// What the EDF progress dialog prepares before it posts a job, apart from
// any window: the output block of an image job, the rows of each input, and
// the files a browser job takes. No wx here.
#include <cstdint>
#include <string>
#include <vector>

#include "app/view/engine/edf_entries.h"
#include "platform/win/dib.h"

// The output block of a job over open images: a 24-bit image of the first
// input's size carrying its resolution, with a header that describes the
// block (no colour table, its true image size). Null when the first input
// is not a usable 24-bit image or memory runs out; the caller frees it.
PackedDib* NewEdfOutputForImages(const PackedDib* first);

// The output block of a job over grabbed frames: built from the frame
// header (size and the magnification's resolution). Null as above.
PackedDib* NewEdfOutputForFrames(const BITMAPINFOHEADER& frameHeader);

// The first pixel row of an input image: after its header and any colour
// table. Null for an image the engine cannot take (not 24-bit, not bottom-up,
// compressed, or of another size than width x height).
const uint8_t* EdfInputRows(const PackedDib* image, int32_t width, int32_t height);

// One entry of the thumbnail browser's list: EdfBrowserEntry
// (app/view/engine/edf_entries.h).

// The files of a browser job: the selected entries when more than one is
// selected, otherwise every entry when there are two or more; in list order.
// Fewer than two names means no job (nothing is posted).
std::vector<std::string> EdfBrowserFiles(const std::vector<EdfBrowserEntry>& list);
