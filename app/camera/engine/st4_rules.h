#pragma once
// The guide-port test's numbers: the pulse length kept in the profile and
// typed by the user. No wx.
#include <cstdint>

inline constexpr int kSt4MinDuration = 100;
inline constexpr int kSt4MaxDuration = 60000;
inline constexpr int kSt4DefaultDuration = 2000;

// Direction codes of IVexolarST4::PlusGuide.
inline constexpr uint32_t kSt4North = 0, kSt4South = 1, kSt4East = 2, kSt4West = 3, kSt4Stop = 4;

// A stored pulse length brought into 100..60000 ms.
int ClampSt4Duration(int stored);
// The length field: an unsigned decimal number (blanks around it allowed)
// within 100..60000; false for anything else.
bool ParseSt4Duration(const char* text, int* ms);
