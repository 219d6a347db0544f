#pragma once
// The enhancement filters: denoising, smoothing, sharpening, contrast and
// colour correction, decolorization, deinterlacing and retinex. Each works
// on a 24-bit image or an 8-bit grey image in place and returns
//    0 success, -2 out of memory, -1 any other failure.
// A depth a filter does not take gives -1 with the pixels untouched; so does
// an image whose header is not a plain bottom-up 40-byte one. After -1 or -2
// from a filter that writes in place the pixels may be partly written:
// callers restore the image (the dialogs) or record no step (the commands).
#include "platform/win/dib.h"

// The application's OpenCL switch (user option on and OpenCL usable); only
// the non-local-means and bilateral filters read it.
extern bool OpenClEnabled;

// Library filters.
int DenoiseNlm(PackedDib* image, float h, float hColor, int templateWindowSize, int searchWindowSize);
int BilateralFilterDib(PackedDib* image, int diameter, int sigma);
// A new 8-bit grey-ramp image (free with free()) of a 24-bit one, which is
// left as it is; null with the code in *code on failure.
PackedDib* DecolorDib(const PackedDib* image, int* code);
int EdgePreservingFilterDib(PackedDib* image, int kind, int sigmaS, int sigmaRPercent);
int DetailEnhanceDib(PackedDib* image, int sigmaS, int sigmaRPercent);

// Filters of our own arithmetic.
int LocalColorCorrectionDib(PackedDib* image, int strength);
int AdaptiveWienerDib(PackedDib* image);
int ClaheDib(PackedDib* image, int strength);
int UnsharpMaskDib(PackedDib* image, int radius, int threshold, int amount);
int LaplacianSharpenDib(PackedDib* image);
int DeinterlaceDib(PackedDib* image);
int AmsrDib(PackedDib* image);
