#pragma once
// Helpers for gui tests: run pending events, wait bounded for a condition,
// save a screenshot of a window as a test artefact.
#include <wx/app.h>
#include <wx/window.h>

#include <chrono>
#include <functional>
#include <string>

namespace cxtest {

// Processes pending and idle events once.
void PumpEvents();

// Processes events until `done` returns true or `timeout` passes; returns the
// last value of `done`.
bool PumpUntil(const std::function<bool()>& done,
               std::chrono::milliseconds timeout = std::chrono::milliseconds(3000));

// Saves a PNG of the window's client area under the artefact folder and
// returns its path (empty when the screen could not be read).
std::string SaveScreenshot(wxWindow* win, const std::string& name);

}  // namespace cxtest
