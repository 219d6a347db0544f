#pragma once
// Entropy ranking of a series of equally sized 24-bit images: the index of
// the image whose entropy lies nearest the mean entropy of the series (the
// frequency method's reference), or a negative value when it cannot be had.
#include <cstdint>

int TryImageEntropyRank(const uint8_t* const* rows, int count, int32_t width, int32_t height);
