#pragma once
// The default style of every shape kind as the option sheet's property page
// shows it: 18 groups of rows, each row bound to a field of LayerDefaults.
// Rows are read into plain values, edited there and written back with the
// limits of each row; Defaults resets them to fixed values.
//
// UI thread only.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "app/layers/engine/layer_settings.h"

enum class DefaultRowKind { kLabelType, kInteger, kColour, kPenStyle, kArrow, kBool, kCombo, kFont };

// A row's value: the label type, number, colour, 0/1, option index or font.
struct DefaultRowValue {
  int32_t value = 0;
  LOGFONTW font{};
};

struct DefaultRowDef {
  DefaultRowKind kind = DefaultRowKind::kInteger;
  int32_t styleType = 0;   // its caption is the caption of this style row type
  int32_t min = 0, max = 0;
  COLORREF automatic = 0;  // colour rows
  int32_t arrowSet = 0;    // arrow rows
  int32_t labelKind = -1;  // label-type rows: the shape kind
  std::function<DefaultRowValue(const LayerDefaultsData&)> read;
  std::function<void(LayerDefaultsData&, const DefaultRowValue&)> write;
};

struct DefaultGroupDef {
  const char* headingKey = "";
  std::vector<DefaultRowDef> rows;
};

// The 18 groups, point to arrow.
const std::vector<DefaultGroupDef>& DefaultPropertyGroups();

using DefaultRowValues = std::vector<std::vector<DefaultRowValue>>;
DefaultRowValues ReadDefaultRows(const LayerDefaultsData& d);
// Writes every row back within its limits; label types the kind does not
// offer become its first one.
void WriteDefaultRows(const DefaultRowValues& rows, LayerDefaultsData& d);
// The Defaults button: fixed values, every colour its automatic colour; the
// construction lines of the parallel and vertical groups keep theirs. `face`
// is the default face of the text font.
void ResetDefaultRows(DefaultRowValues& rows, const std::u16string& face);
