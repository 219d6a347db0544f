#pragma once
// The camera models the library knows, registered once at load, and the
// enumeration and opening of attached cameras.
#include <cstdint>
#include <string>
#include <vector>

#include "include/vexolar.h"

// Creates a camera object for an id (prefix removed), registry base (null: no
// persistence), white-balance mode (0 RGB gains, 1 temperature/tint) and the
// entry's model record; null on failure.
using ModelFactory = IVexolar* (*)(const char16_t* id, const char16_t* registryBase, uint8_t wbMode,
                                   const CameraModelRecord* model);
struct ModelTableEntry;
using ModelRegister = void (*)(ModelTableEntry* entry, const CameraModelRecord** outModel,
                               CameraModelRecord* records, int count);

struct ModelTableEntry {
  uint16_t productIds[3];
  ModelFactory factory;
  ModelRegister registerModel;
  const CameraModelRecord* model;
};

inline constexpr int kModelCount = 8;
// Writable: filled by the registration functions at load.
extern ModelTableEntry g_modelTable[kModelCount];
extern CameraModelRecord g_modelRecords[kModelCount];

// Runs every entry's registration function once (at load; later calls do
// nothing).
void RegisterModels();

// The first table entry with that product id (0 never matches), or null.
ModelTableEntry* FindModelByProductId(uint16_t productId);

// One camera attached to the machine, as the transport lists it.
struct AttachedCamera {
  uint16_t vendorId;
  uint16_t productId;
  unsigned number;  // 0..7 among the cameras of that product id
};
using CameraLister = std::vector<AttachedCamera> (*)();
// Replaces the transport's list (tests); null restores it.
void SetCameraLister(CameraLister lister);

// The vendor id of the maker's cameras.
inline constexpr uint16_t kVexolarVendorId = 0x0547;

// Lists attached cameras into at most `capacity` entries of `out` (may be
// null); returns the number written (never more than capacity).
unsigned EnumCameras(CameraEnumEntry* out, unsigned capacity);

// Strict parsers of the two id forms; true only when every character was
// consumed and the numbers are in range.
bool ParseKernelId(const char16_t* id, unsigned* number, uint16_t* productId);
bool ParseWinUsbId(const char16_t* id, uint16_t* vendorId, uint16_t* productId);

IVexolar* OpenCameraById(const char16_t* id);
IVexolar* OpenFirstCamera(char16_t prefix);
