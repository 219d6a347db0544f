#pragma once
// ParameterGroup: a camera model's list of named parameter groups, kept in
// the registry under the model's key as one list image ("pgt", or
// "pgt@WBRGB" for cameras in RGB-gain white balance, whose settings blocks
// hold white balance differently). Loaded once when the camera's parameter
// helper is built and written back whole after every change. Without a
// registry path the list lives in memory only and every write-back reports
// -1 after the change is made.
//
// The list is guarded by its own lock: the application's thread and a
// callback thread may both reach it through IVexolarPgt.
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "include/vexolar.h"
#include "sdk/core/params/pgt_image.h"

class ParameterGroup {
 public:
  // registryPath: "Software\\Quindar\\capi\\<model>" (backslashes), or empty.
  // wbMode: nonzero temperature/tint, 0 RGB gains.
  ParameterGroup(const std::string& registryPath, uint8_t wbMode);
  ParameterGroup(const ParameterGroup&) = delete;
  ParameterGroup& operator=(const ParameterGroup&) = delete;

  // 0, -1 when the key or value is missing or empty, else ReadPgtImage's.
  int LoadFromRegistry();
  // -3 when a group of that name exists; else appends and writes back.
  int Add(const ParameterGroupRecord& record);
  // -1 when index >= count; else replaces the record (keeping its name) and
  // writes back.
  int Overwrite(uint32_t index, const ParameterGroupRecord& record);
  // A copy; 400 zero bytes when index >= count.
  ParameterGroupRecord GetRecord(uint32_t index) const;
  // Count 0 (or no records) empties the list; else it becomes a copy.
  int ReplaceAll(const ParameterGroupRecord* records, uint32_t count);
  // 0, or -1 without a path or when the image cannot be built or stored.
  int WriteRegistry();
  void Clear();

  uint32_t Count() const;
  // The product text with its terminator, 32 units.
  void GetProduct(char16_t out[kPgtProductUnits]) const;
  const char* ValueName() const { return wbMode_ ? "pgt" : "pgt@WBRGB"; }
  // 0 when the key lives under the default base "...\\capi".
  uint32_t DefaultBase() const { return defaultBase_; }

  // Exact comparison through the terminator (at most 128 units each).
  static bool SameName(const char16_t* a, const char16_t* b);

 private:
  int WriteLocked();
  void ClearVignetteLocked();

  mutable std::mutex lock_;
  std::string path_;  // empty: memory only
  uint8_t wbMode_ = 0;
  uint32_t defaultBase_ = 1;
  char16_t product_[kPgtProductUnits] = {};
  std::vector<ParameterGroupRecord> records_;
};
