#pragma once
// SER video files of planetary cameras, read frame by frame into 24-bit
// images, and the deletion of one frame.
//
// Layout (little-endian): a 178-byte header, then frame count frames of
// width x height samples (one byte up to 8 bits per sample, two above; rows
// top first), then optionally a trailer of one 8-byte time stamp per frame.
//
// The file is opened read-only; only DeleteSerFrame writes, and it does so
// by writing a new file beside the old one and renaming it over it.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

#include "platform/win/dib.h"

#pragma pack(push, 1)
struct SerHeader {
  char fileId[14];        // "LUCAM-RECORDER"
  int32_t cameraId;
  int32_t colourId;       // 0 mono, 8 RGGB, 9 GRBG, 10 GBRG, 11 BGGR (named row by row)
  int32_t byteOrder;      // not 0: 16-bit samples are stored high byte first
  int32_t width;          // 8 .. 8192
  int32_t height;         // 8 .. 8192
  int32_t bitsPerSample;  // 1 .. 16
  int32_t frameCount;     // at least 1
  char observer[40];
  char instrument[40];
  char telescope[40];
  int64_t dateTime;
  int64_t dateTimeUtc;
};
#pragma pack(pop)
static_assert(sizeof(SerHeader) == 178);
static_assert(offsetof(SerHeader, colourId) == 18);
static_assert(offsetof(SerHeader, frameCount) == 38);
static_assert(offsetof(SerHeader, observer) == 42);
static_assert(offsetof(SerHeader, dateTime) == 162);

constexpr int32_t kSerMono = 0;
constexpr int32_t kSerRggb = 8;
constexpr int32_t kSerGrbg = 9;
constexpr int32_t kSerGbrg = 10;
constexpr int32_t kSerBggr = 11;

// Results of OpenSerFile.
constexpr int kSerOpened = 0;
constexpr int kSerCannotOpen = -1;
constexpr int kSerInvalid = -2;      // not a SER file, or too short for its frames
constexpr int kSerUnsupported = -3;  // colour id, or a Bayer frame of fewer than 8 bits

// ReadSerFrame steps besides 0 (first), 1 (next) and ~index (that frame).
constexpr int32_t kSerPreviousFrame = INT32_MIN;

struct SerReader {
  int file = -1;  // read-only descriptor, -1 when closed
  SerHeader header{};
  int32_t index = 0;  // current frame
  std::filesystem::path path;
};

// Opens and checks a file; on any failure the reader is left empty.
int OpenSerFile(const std::filesystem::path& path, SerReader* reader);
void CloseSerFile(SerReader* reader);

// Bytes of one frame.
uint64_t SerFrameSize(const SerHeader& header);

// The Bayer code (for Vexolar_deBayer) of a frame stored with the given SER
// colour id once its rows are turned bottom-up; "YYYY" for mono.
uint32_t SerDemosaicFourcc(int32_t colourId, int32_t height);

// Moves to a frame and reads it into a new 24-bit image (malloc'd), or null.
// Step 0: first frame; 1: next; kSerPreviousFrame: previous; another
// negative value v: frame -v - 1; another positive value: the current frame.
// The index is clamped to the frames the file holds.
PackedDib* ReadSerFrame(SerReader* reader, int32_t step);

// Removes the current frame (and its time stamp, when the file has them)
// from the file. The following frame, if any, takes its place and the index
// is lowered by one, so that the next-frame step shows it; after the last
// frame was removed the index stays and the next read clamps it. 1 done;
// 0 with an English reason and the file untouched (also for the only frame).
int DeleteSerFrame(SerReader* reader, std::string* error = nullptr);

// The first frame of a file, or null (thumbnails, open preview).
PackedDib* ReadSerFirstFrame(const std::filesystem::path& path);
