/*
 * Drives real windows from test code and collects what they show or print. Nearly everything rests
 * on PumpEvents, which stands in for the main loop that is not running: the waits repeat it until
 * a condition or a deadline, and the screen grabs call it so that painting is done before pixels
 * are copied. StderrCapture redirects descriptor 2 into a scratch file for its lifetime, and
 * ToolkitComplaints picks the toolkit's lines out of such text.
 */
#include "support/gui_support.h"
#include "support/file_dialog_expect.h"

#include <wx/bitmap.h>
#include <wx/dcclient.h>
#include <wx/dcmemory.h>
#include <wx/dcscreen.h>
#include <wx/image.h>
#include <wx/timer.h>
#include <wx/uiaction.h>
#include <wx/utils.h>

#include <cstring>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <sstream>
#include <thread>

#include "support/test_env.h"

namespace cxtest {

// ShowModal blocks, so a 50 ms timer does the work from inside the dialog's own loop. Returns the
// dialog's answer, or nullopt if `target` never got the focus. `close` must end the dialog, or the
// call does not return.
std::optional<int> ShowModalPressingReturn(wxDialog& dialog, wxWindow* target, const std::function<void()>& beforeKey,
                                           const std::function<void()>& close) {
  bool sent = false, noFocus = false;
  int ticks = 0;
  wxTimer timer;
  timer.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
    if (!dialog.IsModal()) return;
    ++ticks;
    if (!sent) {
      if (wxWindow::FindFocus() == target) {
        if (beforeKey) beforeKey();
        wxUIActionSimulator sim;
        // The key goes where the pointer is when no window manager runs.
        sim.MouseMove(target->GetScreenPosition() + wxPoint(4, 4));
        PumpEvents();
        sim.Char(WXK_RETURN);
        sent = true;
        // Counting restarts at the key, so the dialog gets 60 more ticks, about three seconds, to
        // react.
        ticks = 0;
      } else if (ticks > 40) {
        // More than 40 ticks, about two seconds, passed without the focus arriving.
        noFocus = true;
        close();
      } else {
        target->SetFocus();
      }
      return;
    }
    // Still up long after the key: the key did something else.
    if (ticks > 60) close();
  });
  // Deferred so that the timer starts once events are being processed.
  dialog.CallAfter([&] { timer.Start(50); });
  const int answer = dialog.ShowModal();
  timer.Stop();
  if (noFocus) return std::nullopt;
  return answer;
}

void PumpEvents() {
  if (!wxTheApp) return;
  // Handling one event may queue others, so several rounds are made; the fixed number keeps idle
  // work that always asks for more from looping forever.
  for (int i = 0; i < 4; ++i) {
    while (wxTheApp->Pending()) wxTheApp->Dispatch();
    wxTheApp->ProcessPendingEvents();
    wxTheApp->ProcessIdle();
  }
  wxYield();
}

namespace {
// Hands the event straight to the window's handler; the real pointer does not move.
void SendMouse(wxWindow* win, wxEventType type, wxPoint p, bool leftDown) {
  wxMouseEvent e(type);
  e.SetPosition(p);
  e.m_leftDown = leftDown;
  e.SetEventObject(win);
  win->GetEventHandler()->ProcessEvent(e);
}
}  // namespace

void DragLeftButton(wxWindow* win, wxPoint from, wxPoint to) {
  SendMouse(win, wxEVT_MOTION, from, false);
  SendMouse(win, wxEVT_LEFT_DOWN, from, true);
  // A midpoint step makes the drag more than one jump: from (0,0) to (10,20) it passes (5,10).
  SendMouse(win, wxEVT_MOTION, (from + to) / 2, true);
  SendMouse(win, wxEVT_MOTION, to, true);
  SendMouse(win, wxEVT_LEFT_UP, to, false);
  PumpEvents();
}

bool PumpUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
  auto end = std::chrono::steady_clock::now() + timeout;
  while (!done()) {
    // One last look, as the condition may have come true since the loop tested it.
    if (std::chrono::steady_clock::now() > end) return done();
    PumpEvents();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

wxImage ScreenImage(wxWindow* win) {
  win->Update();
  PumpEvents();
  const wxSize sz = win->GetClientSize();
  // Callers must test IsOk, because a window without area yields an invalid image.
  if (sz.x <= 0 || sz.y <= 0) return wxImage();
  wxBitmap bmp(sz.x, sz.y, 24);
  {
    // The inner scope ends the memory DC, which releases the bitmap before it is converted.
    wxClientDC src(win);
    wxMemoryDC dst(bmp);
    dst.Blit(0, 0, sz.x, sz.y, &src, 0, 0);
  }
  return bmp.ConvertToImage();
}

// Grabs frames at least 120 ms apart until two in a row are identical. If `wait` runs out first,
// the newest frame is returned although it may still be changing.
wxImage SettledScreenImage(wxWindow* win, std::chrono::milliseconds wait) {
  const auto end = std::chrono::steady_clock::now() + wait;
  wxImage last = ScreenImage(win);
  while (std::chrono::steady_clock::now() < end) {
    const auto next = std::chrono::steady_clock::now() + std::chrono::milliseconds(120);
    PumpUntil([&] { return std::chrono::steady_clock::now() > next; }, std::chrono::milliseconds(1000));
    wxImage now = ScreenImage(win);
    // Sizes are compared first so that memcmp, at three bytes a pixel, stays inside both buffers.
    const bool same = now.IsOk() && last.IsOk() && now.GetSize() == last.GetSize() &&
                      std::memcmp(now.GetData(), last.GetData(), 3u * now.GetWidth() * now.GetHeight()) == 0;
    last = now;
    if (same) break;
  }
  return last;
}

std::string SaveScreenshot(wxWindow* win, const std::string& name) {
  if (!win) return {};
  const wxImage image = ScreenImage(win);
  if (!image.IsOk()) return {};
  if (!wxImage::FindHandler(wxBITMAP_TYPE_PNG)) wxImage::AddHandler(new wxPNGHandler);
  std::string path = (ArtifactDir() / (name + ".png")).string();
  if (!image.SaveFile(path, wxBITMAP_TYPE_PNG)) return {};
  return path;
}

StderrCapture::StderrCapture() {
  static int counter = 0;
  file_ = MakeScratchDir("stderr") / ("stderr" + std::to_string(++counter) + ".txt");
  // Text buffered before the switch still belongs to the old stderr.
  std::fflush(stderr);
  const int fd = ::open(file_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  if (fd < 0) return;
  saved_ = ::dup(2);
  if (saved_ >= 0) ::dup2(fd, 2);
  ::close(fd);
}

StderrCapture::~StderrCapture() {
  std::fflush(stderr);
  if (saved_ < 0) return;
  ::dup2(saved_, 2);
  ::close(saved_);
  // What was captured is passed on to the restored stderr, so the test's log keeps it.
  const std::string text = Text();
  if (!text.empty()) (void)!::write(2, text.data(), text.size());
}

std::string StderrCapture::Text() const {
  std::fflush(stderr);
  return ReadFile(file_);
}

std::vector<std::string> ToolkitComplaints(const std::string& text) {
  static const char* const kMarks[] = {"Gtk-CRITICAL", "GLib-GObject-WARNING", "GLib-GObject-CRITICAL",
                                       "GLib-CRITICAL", "invalid cast", "pixman",
                                       // a window whose frame could not be drawn at all
                                       "drawing failure"};
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);)
    for (const char* mark : kMarks)
      if (line.find(mark) != std::string::npos) {
        out.push_back(line);
        // A line with several marks is listed once.
        break;
      }
  return out;
}

void LetFileChooserSettle() {
  // The full 300 ms always pass, as no condition is tested here.
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
  while (std::chrono::steady_clock::now() < end) {
    PumpEvents();
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

}  // namespace cxtest
