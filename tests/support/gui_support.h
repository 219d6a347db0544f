#pragma once
// Helpers for gui tests: run pending events, wait bounded for a condition,
// save a screenshot of a window as a test artefact.
#include <wx/app.h>
#include <wx/dialog.h>
#include <wx/image.h>
#include <wx/window.h>

#include <chrono>
#include <functional>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace cxtest {

// The control `id` of `panel` (or one of its children) as a T, or null.
template <typename T>
T* Child(wxWindow* panel, int id) {
  return dynamic_cast<T*>(panel->FindWindow(id));
}

// Processes pending and idle events once.
void PumpEvents();

// Processes events until `done` returns true or `timeout` passes; returns the
// last value of `done`.
bool PumpUntil(const std::function<bool()>& done,
               std::chrono::milliseconds timeout = std::chrono::milliseconds(3000));

// The left button pressed at client point `from` of `win`, moved to `to`
// in two steps and released there, as the toolkit's mouse events.
void DragLeftButton(wxWindow* win, wxPoint from, wxPoint to);

// What the screen shows of the window's client area after pending paints
// (an empty image when it has no area).
wxImage ScreenImage(wxWindow* win);

// The same once the toolkit's transitions have run out: pictures are taken
// until two in a row agree, for at most `wait` (a blinking cursor never
// agrees; the last picture is returned then).
wxImage SettledScreenImage(wxWindow* win, std::chrono::milliseconds wait = std::chrono::milliseconds(3000));

// Saves a PNG of the window's client area under the artefact folder and
// returns its path (empty when the screen could not be read).
std::string SaveScreenshot(wxWindow* win, const std::string& name);

// Shows `dialog` modally and, once `target` has the keyboard focus, calls
// `beforeKey` and presses Return as a user would; a dialog still up long
// after the key is closed by `close`. The dialog's modal result, or nullopt
// when the display gave no keyboard focus (the dialog closed by `close`).
std::optional<int> ShowModalPressingReturn(wxDialog& dialog, wxWindow* target, const std::function<void()>& beforeKey,
                                           const std::function<void()>& close);

// Collects what is written on the process's stderr while it lives: GLib's
// warnings and criticals and pixman's complaints go there directly, past
// every log handler. The text is passed on to the real stderr at the end.
class StderrCapture {
 public:
  StderrCapture();
  ~StderrCapture();
  StderrCapture(const StderrCapture&) = delete;
  StderrCapture& operator=(const StderrCapture&) = delete;
  std::string Text() const;

 private:
  int saved_ = -1;
  std::filesystem::path file_;
};

// The lines of `text` that report toolkit misuse: Gtk-CRITICAL,
// GLib-GObject warnings and criticals, invalid casts, pixman's invalid
// rectangles and GTK's drawing failures (a window frame left undrawn).
std::vector<std::string> ToolkitComplaints(const std::string& text);

}  // namespace cxtest
