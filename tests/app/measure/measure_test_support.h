#pragma once
// Shared pieces of the measurement window tests: the units of the
// microscopy edition and a modal dialog driven while it runs.
#include <wx/app.h>
#include <wx/dialog.h>

#include <chrono>
#include <functional>
#include <string>

#include "app/layers/engine/unit_table.h"
#include "app/measure/engine/calibration_rules.h"
#include "support/gui_support.h"

namespace measuretest {

// Pixel, m, cm, mm, µm, in; the current unit pixels.
inline void UseMicroscopyUnits() {
  SetSystemUnits(UnitTable, nullptr, 0, [](const char* key) {
    const std::string k = key;
    if (k == "ids_um") return std::string("Micrometer");
    if (k == "ids_mm") return std::string("Millimeter");
    return k.substr(4);
  });
  SetUnitText(UnitTable.slots[4].symbol, "\xC2\xB5m");
}

// The list index of the unit whose symbol is `symbol` among `slots`.
inline int UnitIndex(const std::vector<int>& slots, const std::string& symbol) {
  for (size_t i = 0; i < slots.size(); ++i)
    if (UnitSymbolText(UnitTable.slots[slots[i]]) == symbol) return static_cast<int>(i);
  return -1;
}

// Runs `drive` on the next modal dialog of type T once it shows; `drive`
// ends it.
template <class T>
void WhenModal(std::function<void(T&)> drive) {
  wxTheApp->CallAfter([drive] {
    for (wxWindow* w : wxTopLevelWindows)
      if (auto* d = dynamic_cast<T*>(w); d && d->IsModal()) {
        drive(*d);
        return;
      }
  });
}

// Lets the window draw what it shows now before it is photographed (GTK
// shows a change of a button's state a few frames later).
inline void Settle() {
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(250);
  cxtest::PumpUntil([until] { return std::chrono::steady_clock::now() >= until; });
}

}  // namespace measuretest
