#pragma once
// Inside the engine: the overlay settings as they are kept in the user's
// settings store. A value read back is outside data (the file may have been
// edited or damaged), so it is decoded with its size checked and its
// enumerated fields brought into range.
#include <cstddef>
#include <cstdint>
#include <optional>

#include "platform/framix/framix.h"

namespace framix {

MarkerGeoRecord DefaultMarkerGeo();
MarkerTxtRecord DefaultMarkerTxt();

// nullopt unless `size` is exactly the record's size.
std::optional<MarkerGeoRecord> DecodeMarkerGeo(const uint8_t* data, size_t size);
std::optional<MarkerTxtRecord> DecodeMarkerTxt(const uint8_t* data, size_t size);

// Value names under the store's key.
inline constexpr const char* kMarkerGeoValue = "markergeo";
inline constexpr const char* kMarkerTxtValue = "markertxt";
inline constexpr const char* kCaptureAfterValue = "captureafter";

}  // namespace framix
