#pragma once
// FITS images through CFITSIO: colour and grey images read as 24-bit
// images, images saved as colour FITS files, and raw captured frames (grey
// or Bayer mosaic) saved with their capture data.
//
// Paths go to CFITSIO's disk-file calls only, so a file name is always a
// file name and never CFITSIO's extended syntax ("[1]", "+2", "!", ...).
// Saves write a temporary file beside the target and rename it over it:
// saving over an existing file works, and a failed save leaves nothing
// behind and the old file untouched.
#include <cstdint>
#include <filesystem>
#include <string>

#include "platform/win/dib.h"
#include "platform/win/hresult.h"

// Capture data of the writers, written as keywords: exposure in seconds
// (only above 0), instrument = camera model (only when not empty; non-ASCII
// characters become '?', FITS headers hold ASCII only), pixel size x and y
// in micrometres (only when both are above 0), binning (only above 0).

// Both writers store the top row of the picture first and say so with
// ROWORDER = 'TOP-DOWN', since FITS readers otherwise take the first row as
// the bottom.

// The first image with data as a new 24-bit image (malloc'd), or null. Two
// axes give grey, three axes with three planes give R, G, B. Samples of 8,
// 16 and 32 bits (unsigned after BZERO/BSCALE) keep their high-order byte.
// The first row is the top of the picture, except in files that say
// ROWORDER = 'BOTTOM-UP', whose first row is the bottom.
PackedDib* ReadFitsImage(const std::filesystem::path& path);

// Saves a 24-bit image as 8-bit planes or a 48-bit image as unsigned 16-bit
// planes (R, G, B; first FITS row = top of the picture). 0 on success, the
// CFITSIO status on failure, E_NOTIMPL for any other depth.
HRESULT WriteFitsImage(const std::filesystem::path& path, const PackedDib* image, double exposure,
                       const std::string& instrument, float pixelSizeX, float pixelSizeY, int32_t binning);

// Saves a raw frame: a 40-byte header followed directly by width x height
// samples (bytes up to 8 bits, else 16-bit), stored bottom row first as the
// camera delivers them, with the camera's Bayer code in biCompression
// ("RGGB", "GRBG", "GBRG", "BGGR"; "YYYY" grey; see BayerCellFromTop). The
// file holds the top row first and COLORTYP names the pattern row by row
// from there. 0 on success, else the CFITSIO status (E_INVALIDARG for an
// unusable header).
HRESULT WriteFitsFrame(const std::filesystem::path& path, const BITMAPINFOHEADER* frame, double exposure,
                       const std::string& instrument, float pixelSizeX, float pixelSizeY, int32_t binning);
