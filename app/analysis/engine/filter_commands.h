#pragma once
// The image view's twelve enhancement-filter commands as data: what each
// runs, which images it takes, whether it shows the wait cursor and the
// label of its undo step; and the rule that enables them.
#include <cstdint>
#include <vector>

#include "platform/win/dib.h"

enum class FilterRun { kDialog, kDirect, kDecolor };

struct FilterCommand {
  int id;
  FilterRun run;
  bool colourOnly;        // 24-bit only (else 24-bit or grey 8-bit)
  bool waitCursor;
  const char* undoLabel;  // translation key
};

const std::vector<FilterCommand>& FilterCommands();
// The command of that id, or null.
const FilterCommand* FindFilterCommand(int id);

// A 24-bit image, or an 8-bit one whose 256 palette entries are the grey
// ramp (entry i is i, i, i).
bool IsGray8OrRgb24Dib(const PackedDib* image);

struct FilterCommandFacts {
  bool hasImage = false;
  int32_t kind = 0;       // view kind; 3 is a SER view
  bool counting = false;  // a count engine or a counting window
  int bitCount = 0;
};
bool IsFilterCommandEnabled(int id, const FilterCommandFacts& facts);
