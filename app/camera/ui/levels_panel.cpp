/*
 * Shows a camera's histogram and lets the user edit the low and high level of one channel or of
 * all three colours. Camera callbacks copy their tables into a two-slot handoff block under its
 * lock and post the slot number; the dialog's message handler passes the tables to the graph.
 * Edits read the camera's range, change it, write it back and then show what the camera reports.
 * OnCameraDetach has to run while the context still names the camera that leaves, since it returns
 * early otherwise.
 */
#include "app/camera/ui/levels_panel.h"

#include <wx/button.h>
#include <wx/choice.h>
#include <wx/spinbutt.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "app/camera/ui/camera_pane.h"
#include "app/camera/ui/camera_profile.h"
#include "app/shell/ui/buddy_spin.h"
#include "platform/lirrak/lirrak.h"
#include "platform/ui/window_handle.h"

namespace {

wxString Text(const char* key) { return wxString::FromUTF8(lirrak_string(key)); }

// Blocks handed to cameras live as long as the process (see the header).
std::vector<std::unique_ptr<HistogramHandoff>>& Handoffs() {
  // The blocks are held by pointer so that their addresses stay the same when the vector grows;
  // cameras keep those addresses as callback context.
  static std::vector<std::unique_ptr<HistogramHandoff>> blocks;
  return blocks;
}

// Writes a number into a field only when it shows something else, so that a
// field that already shows it is not rewritten under the user's caret.
void SetUIntIfChanged(wxTextCtrl* field, unsigned value) {
  const wxString text = wxString::Format("%u", value);
  // ChangeValue, unlike SetValue, sends no text event, so showing a number does not look like
  // typing.
  if (field->GetValue() != text) field->ChangeValue(text);
}

// The channel's low and high; channel 4 the widest of the three colours.
void ChannelRange(const uint16_t low[4], const uint16_t high[4], int channel, uint16_t* lo, uint16_t* hi) {
  // Lows of 10, 20, 5 and highs of 200, 250, 180 give 5 and 250. Entry 3 belongs to grey and is
  // left out.
  if (channel == CHistogramGraph::kAllColours) {
    *lo = std::min({low[0], low[1], low[2]});
    *hi = std::max({high[0], high[1], high[2]});
  } else {
    const int c = std::clamp(channel, 0, 3);
    *lo = low[c];
    *hi = high[c];
  }
}

}  // namespace

// Each call adds a new block. The caller gets a plain pointer and must not delete it.
HistogramHandoff* NewHistogramHandoff() {
  Handoffs().push_back(std::make_unique<HistogramHandoff>());
  return Handoffs().back().get();
}

// Copies the four tables under the lock and posts after releasing it. The tables are stored as
// grey, red, green, blue, while the level arrays are indexed blue, green, red, grey, so an index
// of one cannot be used for the other. If one table is null the whole set is dropped.
void HistogramPanelCallback(const float grey[256], const float red[256], const float green[256],
                            const float blue[256], void* context) {
  auto* h = static_cast<HistogramHandoff*>(context);
  if (!h || !grey || !red || !green || !blue) return;
  int post = -1;
  WindowHandle window = 0;
  {
    std::lock_guard<std::mutex> guard(h->lock);
    if (!h->window) return;
    // Slot 0 when it is free; else slot 1, whose older data the newer
    // replaces without another message (the UI shows the newest).
    const int slot = h->filled[0] ? 1 : 0;
    HistogramSet& s = h->slots[slot];
    std::memcpy(s.tables[0], grey, sizeof s.tables[0]);
    std::memcpy(s.tables[1], red, sizeof s.tables[1]);
    std::memcpy(s.tables[2], green, sizeof s.tables[2]);
    std::memcpy(s.tables[3], blue, sizeof s.tables[3]);
    // A slot that was already full has its message posted or about to be, so only a slot going
    // from empty to full needs one.
    if (!h->filled[slot]) {
      h->filled[slot] = true;
      post = slot;
      window = h->window;
      h->mostPending = std::max(h->mostPending, ++h->pending);
    }
  }
  if (post >= 0 && !PostWindowMessage(window, WM_CAMERA_HISTOGRAM, static_cast<uintptr_t>(post), 0)) {
    // Nobody will fetch this slot, so the mark and the count are taken back; a slot left full
    // would never be posted for again.
    std::lock_guard<std::mutex> guard(h->lock);
    h->filled[post] = false;
    --h->pending;
  }
}

// Carries no state, only the news that something changed: the dialog reads the current mode itself
// when the message arrives.
void ChromeChangedCallback(void* context) {
  auto* h = static_cast<HistogramHandoff*>(context);
  if (!h) return;
  WindowHandle window = 0;
  {
    std::lock_guard<std::mutex> guard(h->lock);
    window = h->window;
  }
  if (window && IsWindowHandleAlive(window)) PostWindowMessage(window, WM_CAMERA_CHROME, 0, 0);
}

// Builds the controls, then publishes the window handle, then binds the events. Each edit is made
// before its spin button, which takes the edit as its buddy.
CCameraHistogramDlg::CCameraHistogramDlg(wxWindow* parent, const CameraContext& context, CCameraPane* pane)
    : CCameraBaseDlg(parent, context, pane), handoff_(NewHistogramHandoff()) {
  SetName("IDD_CAMERAHISTOGRAM");
  SetClientSize(DuSize(180, 155));
  SetMinSize(GetSize());
  graph_ = new CHistogramGraph(this, IDC_LEVELS_GRAPH, this);
  graph_->SetSize(wxRect(Du(2, 2), DuSize(176, 99)));
  graph_->SetName("graph");
  channel_ = new wxChoice(this, IDC_LEVELS_CHANNEL, Du(2, 103), DuSize(81, 13));
  channel_->SetName("channel");
  scale_ = new wxChoice(this, IDC_LEVELS_SCALE, Du(2, 117), DuSize(81, 13));
  scale_->SetName("scale");
  AddLabel(IDC_LEVELS_LEFT_LABEL, "Left:", 100, 105, 36, 8, "leftlabel", true);
  low_ = new wxTextCtrl(this, IDC_LEVELS_LOW, wxString(), Du(142, 103), DuSize(25, 12), wxTE_PROCESS_ENTER);
  low_->SetName("low");
  lowSpin_ = new CBuddySpin(this, IDC_LEVELS_LOW_SPIN, low_, Du(167, 103), wxDefaultSize, wxSP_VERTICAL | wxSP_ARROW_KEYS);
  lowSpin_->SetName("lowspin");
  AddLabel(IDC_LEVELS_RIGHT_LABEL, "Right:", 100, 119, 36, 8, "rightlabel", true);
  high_ = new wxTextCtrl(this, IDC_LEVELS_HIGH, wxString(), Du(142, 117), DuSize(25, 12), wxTE_PROCESS_ENTER);
  high_->SetName("high");
  highSpin_ = new CBuddySpin(this, IDC_LEVELS_HIGH_SPIN, high_, Du(167, 117), wxDefaultSize, wxSP_VERTICAL | wxSP_ARROW_KEYS);
  highSpin_->SetName("highspin");
  defaults_ = new wxButton(this, IDC_LEVELS_DEFAULTS, "Defaults", Du(4, 135), DuSize(78, 15));
  defaults_->SetName("defaults");
  auto_ = new wxButton(this, IDC_LEVELS_AUTO, "Auto", Du(98, 135), DuSize(78, 15));
  auto_->SetName("auto");
  layout_ = {{IDC_LEVELS_GRAPH, kAnchorStretch, {}},          {IDC_LEVELS_CHANNEL, kAnchorStretchHalf, {}},
             {IDC_LEVELS_SCALE, kAnchorStretchHalf, {}},      {IDC_LEVELS_DEFAULTS, kAnchorStretchHalf, {}},
             {IDC_LEVELS_AUTO, kAnchorHalfToRight, {}},       {IDC_LEVELS_LOW, kAnchorRight, {}},
             {IDC_LEVELS_HIGH, kAnchorRight, {}},             {IDC_LEVELS_LOW_SPIN, kAnchorRight, {}},
             {IDC_LEVELS_HIGH_SPIN, kAnchorRight, {}},        {IDC_LEVELS_LEFT_LABEL, kAnchorRightNotPastMiddle, {}},
             {IDC_LEVELS_RIGHT_LABEL, kAnchorRightNotPastMiddle, {}}};
  {
    std::lock_guard<std::mutex> guard(handoff_->lock);
    // From here on callbacks can post to this window; the lock is needed because they read the
    // handle under it.
    handoff_->window = GetWindowHandle(this);
  }
  channel_->Bind(wxEVT_CHOICE, [this](wxCommandEvent&) { OnChannel(); });
  scale_->Bind(wxEVT_CHOICE, [this](wxCommandEvent&) {
    const int sel = scale_->GetSelection();
    if (sel < 0) return;
    CameraProfile().WriteInt("CameraHistogram", "Type", sel);
    // Entry 0 is linear and entry 1 logarithmic, the order in which InitControls appends them; the
    // profile stores the same number.
    graph_->linear = sel == 0;
    graph_->Refresh(true);
  });
  // Typing alone changes nothing on the camera here: a number is applied on Return or by a spin
  // step.
  low_->Bind(wxEVT_TEXT_ENTER, [this](wxCommandEvent&) { ApplyEdit(true); });
  high_->Bind(wxEVT_TEXT_ENTER, [this](wxCommandEvent&) { ApplyEdit(false); });
  // A step has written the edit already: apply it as Return would.
  lowSpin_->Bind(wxEVT_SPIN, [this](wxSpinEvent&) { ApplyEdit(true); });
  highSpin_->Bind(wxEVT_SPIN, [this](wxSpinEvent&) { ApplyEdit(false); });
  defaults_->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) {
    IVexolar* camera = Sdk();
    if (!Usable() || !camera) return;
    uint16_t low[4] = {0, 0, 0, 0}, high[4] = {255, 255, 255, 255};
    // The full range 0 to 255 goes to all four entries, whichever channel is selected.
    camera->put_LevelRange(low, high);
    ShowLevelRange();
    graph_->Refresh(false);
  });
  auto_->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) {
    IVexolar* camera = Sdk();
    if (!Usable() || !camera) return;
    camera->LevelRangeAuto();
    // The automatic call hands back no numbers, so the fields are filled by reading the range
    // again.
    ShowLevelRange();
    graph_->Refresh(false);
  });
  BindWindowMessage(this, WM_CAMERA_HISTOGRAM, [this](uintptr_t wp, intptr_t) {
    OnHistogramMessage(static_cast<int>(wp));
    return intptr_t(0);
  });
  BindWindowMessage(this, WM_CAMERA_CHROME, [this](uintptr_t, intptr_t) {
    // The message may arrive after the camera was changed or detached, so the check is made now
    // and not when it was posted.
    if (Usable()) RefreshChrome();
    return intptr_t(0);
  });
}

CCameraHistogramDlg::~CCameraHistogramDlg() {
  // Callbacks still running post to nobody from now on.
  std::lock_guard<std::mutex> guard(handoff_->lock);
  // Only the handle is cleared and the block stays, because a camera may still hold its address as
  // callback context.
  handoff_->window = 0;
  handoff_->filled[0] = handoff_->filled[1] = false;
}

void CCameraHistogramDlg::InitControls() {
  lowSpin_->SetRange(0, 255);
  highSpin_->SetRange(0, 255);
  // Three digits are enough for 255 but also allow 999; ApplyEdit caps such a number.
  low_->SetMaxLength(3);
  high_->SetMaxLength(3);
  scale_->Append(Text("ids_linear"));
  scale_->Append(Text("ids_log"));
  // A missing entry reads as 0, linear; any other stored number selects the logarithmic entry.
  const int32_t type = CameraProfile().GetInt("CameraHistogram", "Type", 0);
  graph_->linear = type == 0;
  graph_->Refresh(false);
  scale_->SetSelection(type != 0 ? 1 : 0);
  InitPanel("IDD_CAMERAHISTOGRAM");
}

bool CCameraHistogramDlg::Usable() const { return context_.cameraObject && context_.cameraKind == kCameraSdk; }

// Without a pane, or when the pane does not list the group, the panel counts as collapsed.
bool CCameraHistogramDlg::GroupExpanded() const {
  if (!pane_) return false;
  const int index = pane_->GroupIndexOf(CameraPanel::Histogram);
  return index >= 0 && !pane_->IsGroupCollapsed(index);
}

// Enables the controls for an SDK camera only. The colour mode is read before histograms are
// requested, so the graph has its channel set when the first tables come.
void CCameraHistogramDlg::OnCameraAttach() {
  if (!Initialised()) return;
  const bool usable = Usable();
  for (wxWindow* w : {static_cast<wxWindow*>(low_), static_cast<wxWindow*>(high_), static_cast<wxWindow*>(lowSpin_),
                      static_cast<wxWindow*>(highSpin_), static_cast<wxWindow*>(defaults_), static_cast<wxWindow*>(auto_),
                      static_cast<wxWindow*>(channel_), static_cast<wxWindow*>(scale_)})
    w->Enable(usable);
  if (!usable) {
    graph_->enabled = false;
    graph_->Refresh(false);
    return;
  }
  graph_->enabled = true;
  RefreshChrome();
  // The context is the handoff block and not the dialog, so a late report still finds valid
  // memory.
  Sdk()->put_ChromeCallback(&ChromeChangedCallback, handoff_);
  RequestHistogram();
}

void CCameraHistogramDlg::OnCameraDetach() {
  IVexolar* camera = Sdk();
  if (!Usable() || !camera) return;
  // The camera that goes keeps no request of this panel: no histograms for
  // a panel that now shows another camera, no chrome reports either.
  camera->put_ChromeCallback(nullptr, nullptr);
  IVexolarInternal* internal = nullptr;
  if (SUCCEEDED(camera->QueryInterface(IID_IVexolarInternal, reinterpret_cast<void**>(&internal))) && internal) {
    // Mode 0 is also what RequestHistogram sends for a collapsed group.
    internal->GetHistogramEx(&HistogramPanelCallback, handoff_, 0);
    internal->Release();
  }
  requestedMode_ = 0;
  {
    std::lock_guard<std::mutex> guard(handoff_->lock);
    // Tables already copied belong to the old camera. With the slots marked empty, messages still
    // queued for them draw nothing.
    handoff_->filled[0] = handoff_->filled[1] = false;
  }
}

void CCameraHistogramDlg::OnBusyChanged(bool, uint32_t bits) {
  if (Usable() && (bits & (kBusyRecordingBit | kBusySizeChangedEvent))) RequestHistogram();
}

// Tells the camera which mode the panel needs, 3 while its group is expanded and 0 otherwise, so
// it has to run again when that state changes. If the internal interface cannot be had,
// requestedMode_ keeps its old value.
void CCameraHistogramDlg::RequestHistogram() {
  IVexolar* camera = Sdk();
  if (!Usable() || !camera) return;
  IVexolarInternal* internal = nullptr;
  if (FAILED(camera->QueryInterface(IID_IVexolarInternal, reinterpret_cast<void**>(&internal))) || !internal) return;
  const int mode = GroupExpanded() ? 3 : 0;
  internal->GetHistogramEx(&HistogramPanelCallback, handoff_, mode);
  internal->Release();
  requestedMode_ = mode;
}

void CCameraHistogramDlg::OnHistogramMessage(int slot) {
  if (slot < 0 || slot > 1) return;
  std::lock_guard<std::mutex> guard(handoff_->lock);
  // The counter follows messages, not full slots, so it goes down even when the slot was emptied
  // in the meantime.
  if (handoff_->pending > 0) --handoff_->pending;
  if (!handoff_->filled[slot]) return;
  // The lock stays held so that no callback overwrites the tables while the graph takes them;
  // SetHistogram must therefore not lead back to this lock.
  graph_->SetHistogram(handoff_->slots[slot]);
  handoff_->filled[slot] = false;
  ++histogramsShown_;
}

void CCameraHistogramDlg::RefreshChrome() {
  IVexolar* camera = Sdk();
  if (!camera) return;
  // A camera without the colour flag is always grey; for the others the graph's present state is
  // the starting value for the query.
  int grey = graph_->grey ? 1 : 0;
  if (context_.colorFlag) camera->get_Chrome(&grey);
  else grey = 1;
  graph_->grey = grey != 0;
  // Grey forces channel 3. On the way back to colour, 3 becomes all colours, while a colour
  // channel such as 1 is kept.
  graph_->channel = graph_->grey ? 3 : (graph_->channel == 3 ? CHistogramGraph::kAllColours : graph_->channel);
  // The old curves belong to the previous mode, so the graph is emptied until new tables arrive.
  graph_->SetHistogram(HistogramSet{});
  channel_->Clear();
  if (graph_->grey) {
    channel_->Append(Text("ids_corvalux_camerapane_gray"));
    channel_->SetSelection(0);
  } else {
    // The order matters: entries 0 to 2 are used directly as channel numbers, and entry 3 stands
    // for kAllColours.
    for (const char* key : {"ids_blue", "ids_green", "ids_red", "ids_corvalux_camerapane_rgb"})
      channel_->Append(Text(key));
    channel_->SetSelection(graph_->channel == CHistogramGraph::kAllColours ? 3 : graph_->channel);
  }
  ShowLevelRange();
}

// Fills both fields from the camera's range for the selected channel. If the read fails, the
// fields keep their numbers.
void CCameraHistogramDlg::ShowLevelRange() {
  IVexolar* camera = Sdk();
  if (!Usable() || !camera) return;
  uint16_t low[4] = {0, 0, 0, 0}, high[4] = {255, 255, 255, 255};
  if (FAILED(camera->get_LevelRange(low, high))) return;
  uint16_t lo = 0, hi = 255;
  ChannelRange(low, high, graph_->channel, &lo, &hi);
  SetUIntIfChanged(low_, lo);
  SetUIntIfChanged(high_, hi);
  // The up-downs stand where the edits say, for the keyboard's steps too.
  lowSpin_->SyncFromBuddy();
  highSpin_->SyncFromBuddy();
}

void CCameraHistogramDlg::OnChannel() {
  IVexolar* camera = Sdk();
  if (!Usable() || !camera) return;
  const int sel = channel_->GetSelection();
  if (graph_->grey) {
    graph_->channel = 3;
  } else if (sel >= 0) {
    const int channel = sel == 3 ? CHistogramGraph::kAllColours : sel;
    // On a change to all colours the three ranges are made equal: lows 10, 20, 5 and highs 200,
    // 250, 180 become 5 to 250 for each. The grey entry goes back as it was read, and choosing the
    // same entry again writes nothing.
    if (channel == CHistogramGraph::kAllColours && graph_->channel != channel) {
      uint16_t low[4] = {0, 0, 0, 0}, high[4] = {255, 255, 255, 255};
      if (SUCCEEDED(camera->get_LevelRange(low, high))) {
        const uint16_t lo = std::min({low[0], low[1], low[2]}), hi = std::max({high[0], high[1], high[2]});
        for (int j = 0; j < 3; ++j) {
          low[j] = lo;
          high[j] = hi;
        }
        camera->put_LevelRange(low, high);
      }
    }
    graph_->channel = channel;
  }
  ShowLevelRange();
  graph_->Refresh(false);
}

// Applies the low field (left) or the high field to the selected channel. Empty or non-numeric
// text is ignored and stays in the field.
void CCameraHistogramDlg::ApplyEdit(bool left) {
  IVexolar* camera = Sdk();
  if (!Usable() || !camera) return;
  unsigned long number = 0;
  const wxString text = (left ? low_ : high_)->GetValue().Strip(wxString::both);
  if (text.empty() || !text.ToULong(&number)) return;
  // Capped before narrowing to 16 bits: 300 becomes 255.
  const auto value = static_cast<uint16_t>(std::min<unsigned long>(number, 255));
  uint16_t low[4] = {0, 0, 0, 0}, high[4] = {255, 255, 255, 255};
  if (FAILED(camera->get_LevelRange(low, high))) return;
  uint16_t oldLow[4], oldHigh[4];
  std::copy(low, low + 4, oldLow);
  std::copy(high, high + 4, oldHigh);
  const int channel = graph_->channel;
  if (channel == CHistogramGraph::kAllColours) {
    uint16_t a = value;
    // The typed value is paired with the opposite end of the widest range, then put in order. A
    // low of 220 against a highest high of 200 gives 200 to 220 for all three colours.
    uint16_t b = left ? std::max({high[0], high[1], high[2]}) : std::min({low[0], low[1], low[2]});
    if (b < a) std::swap(a, b);
    for (int j = 0; j < 3; ++j) {
      low[j] = a;
      high[j] = b;
    }
  } else {
    const int c = std::clamp(channel, 0, 3);
    if (left) {
      low[c] = value;
      // A low typed above the high trades places with it, so low <= high holds for this channel.
      if (high[c] < low[c]) std::swap(low[c], high[c]);
    } else {
      high[c] = value;
      if (high[c] < low[c]) std::swap(low[c], high[c]);
    }
  }
  camera->put_LevelRange(low, high);
  // Reading back replaces a capped or swapped number in the fields with the one in force.
  ShowLevelRange();
  if (!std::equal(low, low + 4, oldLow) || !std::equal(high, high + 4, oldHigh)) graph_->Refresh(false);
}

bool CCameraHistogramDlg::GetLevelRange(uint16_t low[4], uint16_t high[4]) {
  IVexolar* camera = Sdk();
  return Usable() && camera && SUCCEEDED(camera->get_LevelRange(low, high));
}

bool CCameraHistogramDlg::SetLevelRange(const uint16_t low[4], const uint16_t high[4]) {
  IVexolar* camera = Sdk();
  if (!Usable() || !camera) return false;
  // The camera's call takes arrays that are not const, so it gets copies.
  uint16_t l[4], h[4];
  std::copy(low, low + 4, l);
  std::copy(high, high + 4, h);
  if (FAILED(camera->put_LevelRange(l, h))) return false;
  ShowLevelRange();
  return true;
}
