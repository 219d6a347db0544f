#pragma once
// The main frame's question to the camera side bar: the still format chosen
// there (0 processed RGB, 1 raw). The side bar answers for the device types
// that have the choice (its resolution panel for SDK cameras, its trigger
// panel for trigger cameras); 0 for the others and without a side bar. The
// live window asks before every grab, the preferences sheet when it opens.
// UI thread only.
#include <functional>
#include <utility>

inline std::function<int()>& CaptureModeSource() {
  static std::function<int()> source;
  return source;
}

inline int GetCaptureMode() { return CaptureModeSource() ? CaptureModeSource()() : 0; }

// Installed by the camera side bar (empty: no side bar).
inline void SetCaptureModeSource(std::function<int()> source) { CaptureModeSource() = std::move(source); }
