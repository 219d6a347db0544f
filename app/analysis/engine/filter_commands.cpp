/*
 * Keeps one constant table of command rows, built on first use, and answers questions from it. The
 * enabling rule goes through the id lookup, so an id without a row is disabled. That rule sees
 * only the bit depth in the facts; whether an 8-bit palette is a grey ramp is a separate test on
 * the image itself.
 */
#include "app/analysis/engine/filter_commands.h"

const std::vector<FilterCommand>& FilterCommands() {
  static const std::vector<FilterCommand> commands = {
      {30263, FilterRun::kDialog, false, false, "ids_den"},
      {30264, FilterRun::kDialog, false, false, "ids_den"},
      {31444, FilterRun::kDirect, false, true, "ids_den"},
      {31400, FilterRun::kDialog, false, false, "ids_pddll_histogram"},
      {31401, FilterRun::kDirect, false, true, "ids_sharpen"},
      {31403, FilterRun::kDialog, false, false, "ids_sharpen"},
      {30955, FilterRun::kDialog, false, false, "ids_llc"},
      {31445, FilterRun::kDirect, false, true, "ids_amsr"},
      {31449, FilterRun::kDirect, false, false, "ids_deinterlace"},
      {31021, FilterRun::kDecolor, true, true, "ids_decolor"},
      {30781, FilterRun::kDialog, true, false, "ids_smooth"},
      {30782, FilterRun::kDialog, true, false, "ids_detailenhance"},
  };
  return commands;
}

const FilterCommand* FindFilterCommand(int id) {
  // The pointer stays valid after the call because the table is static and const.
  for (const FilterCommand& c : FilterCommands())
    if (c.id == id) return &c;
  return nullptr;
}

bool IsGray8OrRgb24Dib(const PackedDib* image) {
  if (!image || image->biSize != sizeof(BITMAPINFOHEADER)) return false;
  if (image->biBitCount == 24) return true;
  if (image->biBitCount != 8) return false;
  // A short table (biClrUsed below 256) is no full grey ramp.
  if (image->biClrUsed != 0 && image->biClrUsed != 256) return false;
  // Palette entries follow the header directly, four bytes each; the fourth byte is not compared.
  const auto* palette = reinterpret_cast<const uint8_t*>(image) + image->biSize;
  for (int i = 0; i < 256; ++i)
    if (palette[4 * i] != i || palette[4 * i + 1] != i || palette[4 * i + 2] != i) return false;
  return true;
}

bool IsFilterCommandEnabled(int id, const FilterCommandFacts& facts) {
  const FilterCommand* command = FindFilterCommand(id);
  if (!command || !facts.hasImage || facts.kind == 3 || facts.counting) return false;
  return facts.bitCount == 24 || (!command->colourOnly && facts.bitCount == 8);
}
