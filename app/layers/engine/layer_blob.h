#pragma once
// The layer data block: all layers and shapes of a document in one
// version-tagged block protected by an MD5 digest, as the own image files
// and captures with measurements carry it.
//
// Layout (little-endian): 16-byte version signature, 16-byte MD5 of bytes 32
// to the end, u32 block size, i32 layer count, i32 current layer index,
// i32 reserved value, double calibration (version 5 only), then per layer
// i32 shape count, i32 visible flag, the name (64 UTF-16 units; 64 bytes of
// code page 1252 text before version 3, version 1 adding 212 unused bytes)
// and the shape records.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <vector>

class LayerDocument;

inline constexpr size_t kLayerBlobHeaderV5 = 56;
inline constexpr size_t kLayerBlobHeaderOld = 48;

// The five version signatures, version 1 first.
extern const uint8_t kLayerBlobSignatures[5][16];

// Size of the block WriteLayerBlob writes for the document.
uint32_t GetLayerBlobSize(const LayerDocument& document);

// The version-5 block of the document with every shape shifted by (-dx, -dy);
// shapes that cannot be stored (one still being placed) are left out.
// False (and `out` empty) when the block would not fit its 32-bit size.
bool WriteLayerBlob(const LayerDocument& document, std::vector<uint8_t>& out, int32_t dx, int32_t dy);
// Writes the block at the stream's position; true when every byte went out.
bool WriteLayerBlobToStream(const LayerDocument& document, FILE* stream);

// Replaces the document's layers by those of `length` bytes of block. A
// refused signature, digest or structure reports its message and leaves the
// document as it was. A single shape record that is whole but refused is
// skipped (one message for the block) and the rest is read. Notifications
// are held back while reading; success ends with code 2 alone.
bool ReadLayerBlob(LayerDocument& document, const uint8_t* data, size_t length);
// Reads a block that starts at the stream's position (reads only the block).
bool ReadLayerBlobFromStream(LayerDocument& document, FILE* stream);

// Messages of the block reader (translation keys).
inline constexpr const char* kLayerErrorFile = "ids_layerdll_errorfile";
inline constexpr const char* kLayerErrorData = "ids_layerdll_errordata";
