#pragma once
// The count result list as data: columns by approximation kind, the texts of
// each row in the current length unit, the average row, the sort orders of
// the columns, and the sheet that the export writes. No windows.
#include <cstdint>
#include <string>
#include <vector>

#include "app/analysis/engine/count_engine.h"

struct MeasurementSheet;

// Units per pixel: factor / calibration when both are positive, else 1
// (values stay in pixels).
double CountUnitScale(double calibration, double unitFactor);

// Header keys (translation keys) of the columns of an approximation kind.
std::vector<const char*> CountColumnKeys(int32_t kind);

// The records in the order a column sorts them (stable, ascending; column 0
// and unknown columns keep record order).
std::vector<CountObjectRecord> SortCountRecords(const std::vector<CountObjectRecord>& records, int32_t kind,
                                                int32_t column);

// The texts of one row, `scale` units per pixel, `decimals` 0..6.
std::vector<std::string> CountRowTexts(const CountObjectRecord& r, int32_t kind, double scale, int32_t decimals);
// The average row below at least two rows (first cell `avgText`); empty
// otherwise.
std::vector<std::string> CountAverageTexts(const std::vector<CountObjectRecord>& rows, int32_t kind, double scale,
                                           int32_t decimals, const std::string& avgText);

// The exported sheet: the header texts, then one row per record in the
// order given (the list's order; no average row); the object number is a
// number, the other cells the list's texts.
MeasurementSheet BuildCountSheet(const std::vector<CountObjectRecord>& rows, int32_t kind, double scale,
                                 int32_t decimals, const std::vector<std::string>& titles);

// A PNG of a 24-bit or 8-bit image, top row first; empty on failure.
std::vector<uint8_t> EncodeDibPng(const PackedDib* image);
