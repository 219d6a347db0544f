#include "app/camera/ui/histogram_pane.h"

#include <wx/bitmap.h>
#include <wx/dcclient.h>
#include <wx/dcmemory.h>
#include <wx/settings.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <unordered_map>

#include "app/camera/ui/camera_profile.h"
#include "platform/lirrak/lirrak.h"
#include "platform/ui/window_message.h"

namespace {

wxString Text(const char* key) { return wxString::FromUTF8(lirrak_string(key)); }

// The three 16 x 16 buttons: a straight rise (linear), a bent one (log) and
// two bars (pause).
wxBitmap ButtonBitmap(int command, const wxSize& size) {
  wxBitmap bitmap(size);
  wxMemoryDC dc(bitmap);
  dc.SetBackground(wxBrush(wxSystemSettings::GetColour(wxSYS_COLOUR_BTNFACE)));
  dc.Clear();
  const int w = size.x, h = size.y;
  dc.SetPen(wxPen(wxSystemSettings::GetColour(wxSYS_COLOUR_BTNTEXT), std::max(1, w / 8)));
  if (command == ID_HISTOGRAM_LINEAR) {
    dc.DrawLine(2, h - 3, w - 3, 2);
  } else if (command == ID_HISTOGRAM_LOG) {
    wxPoint points[5] = {{2, h - 3}, {w / 4, h / 3}, {w / 2, h / 5}, {3 * w / 4, h / 7}, {w - 3, 2}};
    dc.DrawLines(5, points);
  } else {
    dc.SetBrush(wxBrush(wxSystemSettings::GetColour(wxSYS_COLOUR_BTNTEXT)));
    dc.DrawRectangle(w / 4, 2, w / 6 + 1, h - 4);
    dc.DrawRectangle(w - w / 4 - w / 6 - 1, 2, w / 6 + 1, h - 4);
  }
  dc.SelectObject(wxNullBitmap);
  return bitmap;
}

}  // namespace

namespace {

// The newest counts of each pane that its message has not fetched yet. A
// pane has at most one message on its way: a newer frame replaces the
// waiting counts instead of queueing another block, so a stalled UI thread
// never piles up histograms.
struct PendingCounts {
  uint32_t* block = nullptr;
  uint32_t format = 0;
};

struct PendingTable {
  std::mutex lock;
  std::unordered_map<WindowHandle, PendingCounts> panes;
  int inFlight = 0;
  int mostInFlight = 0;
};

PendingTable& Pending() {
  static PendingTable table;
  return table;
}

// WPARAM of the message that fetches a pane's waiting counts (LPARAM: the
// pane's handle); never a heap address.
constexpr uintptr_t kFetchPendingCounts = 1;

// Takes the waiting counts of `handle` out of the table (null when none).
PendingCounts TakePending(WindowHandle handle, bool delivered) {
  PendingTable& t = Pending();
  std::lock_guard<std::mutex> guard(t.lock);
  PendingCounts taken;
  const auto it = t.panes.find(handle);
  if (it != t.panes.end()) {
    taken = it->second;
    t.panes.erase(it);
  }
  if (delivered && t.inFlight > 0) --t.inFlight;
  return taken;
}

// A fetch message that never ran (the pane went first) frees the counts.
void ReleaseUnfetched(intptr_t handle) {
  std::free(TakePending(static_cast<WindowHandle>(handle), true).block);
}

}  // namespace

bool LiveHistogramFormatAccepted(uint32_t format) { return (format & kLiveHistogramBitsMask) <= kLiveHistogramMaxBits; }

int LiveHistogramMostPending(bool reset) {
  PendingTable& t = Pending();
  std::lock_guard<std::mutex> guard(t.lock);
  const int most = t.mostInFlight;
  if (reset) t.mostInFlight = t.inFlight;
  return most;
}

void LiveHistogramCallback(const int32_t* counts, uint32_t format, void* context) {
  // The camera's processing thread: only the handle, the arguments and the
  // table of waiting counts are touched, and the window only through a post.
  const auto handle = static_cast<WindowHandle>(reinterpret_cast<uintptr_t>(context));
  if (!IsWindowHandleAlive(handle)) return;
  if (!counts) {
    PostWindowMessage(handle, WM_LIVE_HISTOGRAM, 0, 0);
    return;
  }
  // More than 16 bits a sample would ask for billions of bins.
  if (!LiveHistogramFormatAccepted(format)) return;
  const size_t bytes = LiveHistogramCountTotal(format) * sizeof(uint32_t);
  auto* block = static_cast<uint32_t*>(std::malloc(bytes));
  if (!block) return;  // this frame's histogram is dropped
  std::memcpy(block, counts, bytes);
  uint32_t* replaced = nullptr;
  bool post = false;
  {
    PendingTable& t = Pending();
    std::lock_guard<std::mutex> guard(t.lock);
    PendingCounts& p = t.panes[handle];
    replaced = p.block;
    post = replaced == nullptr;
    p.block = block;
    p.format = format;
    if (post) t.mostInFlight = std::max(t.mostInFlight, ++t.inFlight);
  }
  std::free(replaced);
  if (post && !PostWindowMessage(handle, WM_LIVE_HISTOGRAM, kFetchPendingCounts, static_cast<intptr_t>(handle),
                                 &ReleaseUnfetched))
    ReleaseUnfetched(static_cast<intptr_t>(handle));
}

CHistogramPaneToolBar::CHistogramPaneToolBar(wxWindow* parent)
    : wxToolBar(parent, kToolBarId, wxDefaultPosition, wxDefaultSize, wxTB_VERTICAL | wxTB_FLAT | wxTB_NODIVIDER) {
  const wxSize icon = FromDIP(wxSize(16, 16));
  SetToolBitmapSize(icon);
  // The labels are not shown (icons only); a screen reader says them.
  AddCheckTool(ID_HISTOGRAM_LINEAR, Text("ids_linear"), ButtonBitmap(ID_HISTOGRAM_LINEAR, icon), wxNullBitmap,
               Text("ids_linear"));
  AddCheckTool(ID_HISTOGRAM_LOG, Text("ids_log"), ButtonBitmap(ID_HISTOGRAM_LOG, icon), wxNullBitmap,
               Text("ids_log"));
  AddSeparator();
  AddCheckTool(ID_HISTOGRAM_PAUSE, Text("ids_pause"), ButtonBitmap(ID_HISTOGRAM_PAUSE, icon), wxNullBitmap,
               Text("ids_pause"));
  Realize();
}

CHistogramPane::CHistogramPane(wxWindow* parent) : wxPanel(parent, wxID_ANY) {
  control_ = new CHistogramCtrl(this, CHistogramCtrl::kControlId);
  toolBar_ = new CHistogramPaneToolBar(this);
  // A window is made shown; the docking manager hides it (and tells) when
  // the pane starts hidden.
  visible_ = IsShown();
  // The toolbar's commands are the pane's own: they reach it before the
  // main frame.
  for (int command : {ID_HISTOGRAM_LINEAR, ID_HISTOGRAM_LOG, ID_HISTOGRAM_PAUSE}) {
    Bind(wxEVT_TOOL, &CHistogramPane::OnCommand, this, command);
    Bind(wxEVT_UPDATE_UI, &CHistogramPane::OnUpdateCommand, this, command);
  }
  Bind(wxEVT_SHOW, &CHistogramPane::OnShow, this);
  Bind(wxEVT_PAINT, &CHistogramPane::OnPaint, this);
  Bind(wxEVT_SIZE, [this](wxSizeEvent& event) {
    AdjustLayout();
    event.Skip();
  });
  handle_ = GetWindowHandle(this);
  BindWindowMessage(this, WM_LIVE_HISTOGRAM,
                    [this](uintptr_t block, intptr_t format) { return OnLiveHistogram(block, format); });
  AdjustLayout();
}

CHistogramPane::~CHistogramPane() {
  if (subscribed_ && camera_) camera_->put_HistogramCallback(nullptr, nullptr);
  camera_ = nullptr;
  // Blocks still queued for the pane are the pane's to free: run their
  // handler (with no camera it only frees) before wx drops the queue.
  const auto pending = [this] {
    wxCriticalSectionLocker lock(m_pendingEventsLock);
    return m_pendingEvents && !m_pendingEvents->IsEmpty();
  };
  for (int guard = 0; guard < 1024 && pending(); ++guard) ProcessPendingEvents();
  // Counts a callback left after the last fetch.
  std::free(TakePending(handle_, false).block);
}

void CHistogramPane::AdjustLayout() {
  if (!control_ || !toolBar_) return;
  const wxSize client = GetClientSize();
  const int toolWidth = toolBar_->GetBestSize().x;
  toolBar_->SetSize(0, 0, toolWidth, client.y);
  control_->SetSize(toolWidth + 1, 1, std::max(0, client.x - toolWidth - 2), std::max(0, client.y - 2));
}

void CHistogramPane::AttachCamera(IVexolar* camera, int32_t kind) {
  // The camera that fed the pane stops before it is replaced or goes.
  if (subscribed_ && camera_ && camera_ != camera) camera_->put_HistogramCallback(nullptr, nullptr);
  subscribed_ = false;
  camera_ = camera;
  kind_ = kind;
  if (kind_ == 1 && camera_)
    Subscribe();
  else
    control_->SetData(nullptr, 0);
}

void CHistogramPane::Subscribe() {
  if (kind_ != 1 || !camera_) return;
  const bool on = visible_ && !paused_;
  if (on)
    camera_->put_HistogramCallback(&LiveHistogramCallback,
                                   reinterpret_cast<void*>(static_cast<uintptr_t>(handle_)));
  else
    camera_->put_HistogramCallback(nullptr, nullptr);
  subscribed_ = on;
}

intptr_t CHistogramPane::OnLiveHistogram(uintptr_t block, intptr_t format) {
  auto* counts = reinterpret_cast<uint32_t*>(block);
  if (block == kFetchPendingCounts) {
    const PendingCounts p = TakePending(static_cast<WindowHandle>(format), true);
    counts = p.block;
    format = static_cast<intptr_t>(p.format);
    if (!counts) return 0;
  }
  if (counts && !LiveHistogramFormatAccepted(static_cast<uint32_t>(format))) {
    std::free(counts);
    return 0;
  }
  if (camera_) {
    control_->SetData(counts, static_cast<unsigned>(format));
    if (counts) ++blocksShown_;
  } else if (counts) {
    ++droppedBlocks_;
  }
  std::free(counts);
  return 0;
}

void CHistogramPane::OnCommand(wxCommandEvent& event) {
  switch (event.GetId()) {
    case ID_HISTOGRAM_LINEAR:
    case ID_HISTOGRAM_LOG: {
      const bool linear = event.GetId() == ID_HISTOGRAM_LINEAR;
      control_->SetLinear(linear);
      CameraProfile().WriteInt("Histogram", "Linear", linear ? 1 : 0);
      break;
    }
    case ID_HISTOGRAM_PAUSE:
      paused_ = !paused_;
      Subscribe();
      break;
    default: event.Skip();
  }
}

void CHistogramPane::OnUpdateCommand(wxUpdateUIEvent& event) {
  switch (event.GetId()) {
    case ID_HISTOGRAM_LINEAR: event.Check(control_->IsLinear()); break;
    case ID_HISTOGRAM_LOG: event.Check(!control_->IsLinear()); break;
    case ID_HISTOGRAM_PAUSE: event.Check(paused_); break;
    default: event.Skip();
  }
}

void CHistogramPane::OnShow(wxShowEvent& event) {
  event.Skip();
  // Shows of the pane's own children pass by here too.
  if (event.GetEventObject() != this) return;
  visible_ = event.IsShown();
  Subscribe();
}

void CHistogramPane::OnPaint(wxPaintEvent&) {
  wxPaintDC dc(this);
  // A one-pixel frame around the graph.
  wxRect frame = control_->GetRect();
  frame.Inflate(1);
  dc.SetPen(wxPen(wxSystemSettings::GetColour(wxSYS_COLOUR_BTNSHADOW)));
  dc.SetBrush(*wxTRANSPARENT_BRUSH);
  dc.DrawRectangle(frame);
}

void InstallHistogramPane() {
  FrameHost::RegisterPaneFactory(kHistogramPaneId, [](wxWindow* parent) -> wxWindow* {
    return new CHistogramPane(parent);
  });
}
