/*
 * Shows the pictures of the chosen folder as a grid of thumbnails in a tab, where they can be
 * selected, dragged, sorted and opened. The frame passes commands and status texts to the grid,
 * and both share one state that holds the settings and the context with its item list. A folder
 * change or a timed refresh reloads that list, lays out the cells and then sets the worker going
 * from the first visible item. The worker answers with posted messages, which the grid turns into
 * repaints or a delayed sort. The context must exist before a tab opens, and it can go before the
 * tab does, so handlers test for it first.
 */
#include "app/view/ui/browse_view.h"

#include <wx/control.h>
#include <wx/accel.h>
#include <wx/dcbuffer.h>
#include <wx/dcmemory.h>
#include <wx/menu.h>
#include <wx/settings.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <iterator>

#include "app/resources/menus/frame_menus.h"
#include "app/controls/frame_hooks.h"
#include "app/layers/engine/layer_events.h"
#include "app/services/undo_history.h"
#include "app/controls/menu_loader.h"
#include "app/services/app_services.h"
#include "app/controls/theme.h"
#include "app/view/ui/folders_pane.h"
#include "app/view/ui/scope_view.h"
#include "platform/lirrak/lirrak.h"
#include "platform/pixstore/pixstore.h"
#include "platform/ui/accessible_lists.h"
#include "platform/ui/window_message.h"

namespace {

// The view the worker posts to; 0 while there is none.
std::atomic<WindowHandle> g_viewHandle{0};
// True once InitBrowse has run, even if the worker did not start. SaveBrowseSettings clears it so
// that a later InitBrowse builds a new context.
bool g_initialised = false;

wxString Text(const char* key) { return wxString::FromUTF8(lirrak_string(key)); }

// A file name for the screen; names that are not UTF-8 are shown as the
// file system's encoding gives them.
wxString DisplayName(const std::string& name) {
  // FromUTF8 returns an empty string for bytes that are not valid UTF-8, so an empty result from a
  // name that is not empty means the conversion failed.
  wxString s = wxString::FromUTF8(name);
  if (s.empty() && !name.empty()) s = wxString(name.c_str(), *wxConvFileName);
  return s;
}

// The extension comes without its dot. The fallback wraps it in a file name, so "tif" is looked up
// as "x.tif".
bool ExtensionEnabled(const std::string& ext) {
  if (AppServices* app = TheAppServices()) return app->FormatTable().IsFormatEnabled(ext) != 0;
  // No application (tests): what the image-file library reads.
  return Pixstore_GetExtFmt(("x." + ext).c_str()) != 0;
}

// A posted message is handled after the caller's string may be gone, so the path travels as a heap
// copy. Once the post succeeds the copy belongs to the receiver; if it fails it is freed here.
// True means that the request was queued, not that the picture opened.
bool PostOpenImagePath(const std::string& path) {
  FrameHost* main = FrameHost::Instance();
  if (!main) return false;
  char* copy = ::strdup(path.c_str());
  if (!copy) return false;
  if (!PostWindowMessage(main, WM_OPEN_IMAGE_PATH, reinterpret_cast<uintptr_t>(copy), 0)) {
    std::free(copy);
    return false;
  }
  return true;
}

// On macOS ControlDown reports the Command key and RawControlDown the Control key, so either one
// extends the selection there. Elsewhere the two are the same key.
bool CtrlDown(const wxMouseEvent& e) { return e.ControlDown() || e.RawControlDown(); }

// The rectangle between two corners given in any order.
wxRect Between(const wxPoint& a, const wxPoint& b) {
  // The two-point constructor counts both corners as inside. Corners (30,5) and (10,20) give a
  // rectangle at (10,5) that is 21 wide and 16 high, and equal corners give 1 by 1, not an empty
  // one. The click test in UpdateBand relies on this.
  return wxRect(wxPoint(std::min(a.x, b.x), std::min(a.y, b.y)), wxPoint(std::max(a.x, b.x), std::max(a.y, b.y)));
}

// The grid as a screen reader finds it: a list of the files by name, the
// selected ones selected; activating one opens it, as a double click does.
void ExposeBrowseItems(CBrowseView* view) {
  cxui::AccessibleItemSource source;
  source.role = cxui::AccessibleItemsRole::List;
  source.name = Text("ids_browse");
  // The list is read at the time of the call, so the reader gets the items and selection of that
  // moment rather than those of construction.
  source.items = [view] {
    std::vector<cxui::AccessibleItem> out;
    BrowseContext* context = view->State().context.get();
    if (!context) return out;
    const BrowseItemList& items = context->Items();
    for (size_t i = 0; i < items.size(); ++i) {
      cxui::AccessibleItem item;
      item.key = items[i]->path;
      item.name = DisplayName(items[i]->Name());
      item.selected = items[i]->selected;
      item.rect = view->CellRect(i);
      // Cells are kept in logical coordinates; the reader needs them relative to the window as it
      // is scrolled now.
      view->CalcScrolledPosition(item.rect.x, item.rect.y, &item.rect.x, &item.rect.y);
      out.push_back(std::move(item));
    }
    return out;
  };
  source.actions = {"activate"};
  source.act = [view](const std::string& key, int) {
    BrowseContext* context = view->State().context.get();
    if (!context) return;
    // The item is looked up again by its path, as the list may have been reloaded or sorted since
    // the key was handed out. A key that is no longer there does nothing.
    for (const auto& item : context->Items())
      if (item->path == key) {
        PostOpenImagePath(item->Source());
        return;
      }
  };
  cxui::ExposeDrawnItems(view, std::move(source));
}

}  // namespace

BrowseState& TheBrowseState() {
  static BrowseState state;
  return state;
}

bool InitBrowse() {
  BrowseState& s = TheBrowseState();
  // Later calls do not try again; they only report whether a context exists.
  if (g_initialised) return bool(s.context);
  g_initialised = true;
  std::string company = "Corvalux";
  bool astronomy = false;
  if (AppServices* app = TheAppServices()) {
    if (!app->Config().companyName.empty()) company = app->Config().companyName;
    astronomy = app->IsAstronomy();
    const AppProfile& p = app->Profile();
    // A stored value outside the known keys is pulled to the nearest one: 9 becomes 4 and -1
    // becomes 0.
    s.sortKey = std::clamp(p.GetInt("browse", "sortby", 0), 0, 4);
    s.descending = p.GetInt("browse", "sortmode", 0) == 1;
    s.large = p.GetInt("browse", "bLargemode", 1) != 0;
  }
  const wxSize ppi = wxGetDisplayPPI();
  // A display that reports no resolution is treated as 96 dots per inch.
  s.metrics = BrowseMetrics::Scaled(ppi.x > 0 ? ppi.x : 96);
  BrowseContext::Hooks hooks;
  hooks.formatEnabled = &ExtensionEnabled;
  // The hooks never touch the view; they post to its handle, so the work is done where the window
  // handles its messages. The first parameter tells the two notices apart: 1 is a single finished
  // item, with its id in the second, and 0 is the end of a pass. With no view open the notice is
  // dropped.
  hooks.itemReady = [](uint64_t id) {
    if (WindowHandle h = g_viewHandle.load()) PostWindowMessage(h, WM_THUMBNAILS_READY, 1, intptr_t(id));
  };
  hooks.passComplete = [] {
    if (WindowHandle h = g_viewHandle.load()) PostWindowMessage(h, WM_THUMBNAILS_READY, 0, 0);
  };
  std::optional<ThumbCache> cache(ThumbCache(ThumbCacheFolder(company)));
  // Without a cache folder the browser still works; it decodes every time.
  if (!cache->Prepare()) cache.reset();
  s.context = std::make_unique<BrowseContext>(std::move(hooks), std::move(cache), astronomy);
  return s.context->Start();
}

// The sort order and the thumbnail size live in the shared state, not in the context, so they can
// still be written after the context is destroyed.
void SaveBrowseSettings() {
  BrowseState& s = TheBrowseState();
  // The worker ends with the main window; a later start begins afresh.
  s.context.reset();
  g_initialised = false;
  if (AppServices* app = TheAppServices()) {
    const AppProfile& p = app->Profile();
    p.WriteInt("browse", "sortby", s.sortKey);
    p.WriteInt("browse", "sortmode", s.descending ? 1 : 0);
    p.WriteInt("browse", "bLargemode", s.large ? 1 : 0);
  }
}

bool OpenBrowseFrame() {
  BrowseState& s = TheBrowseState();
  FrameHost* main = FrameHost::Instance();
  if (!main) return false;
  // Create sets this pointer and the frame's destructor clears it, so there is one browser tab at
  // a time and a second request brings it to the front.
  if (s.frame) {
    if (main->GetActiveChild() != s.frame) s.frame->Activate();
    return true;
  }
  InitBrowse();
  // The context alone decides here: without it the grid would have no list to show.
  if (!s.context) return false;
  MdiDocumentFrame* made = main->CreateDocumentFrame(
      [&s](FrameHost* parent) -> MdiDocumentFrame* {
        auto* frame = new CBrowseFrame;
        if (!frame->Create(parent, s)) {
          frame->Destroy();
          return nullptr;
        }
        return frame;
      },
      131);
  return made != nullptr;
}

// ---------------------------------------------------------------- frame

CBrowseFrame::~CBrowseFrame() {
  BrowseState& s = TheBrowseState();
  // The pointer is cleared only if it still means this frame, so that destroying a frame which
  // never registered, or has been replaced, leaves the current one in place.
  if (s.frame == this) s.frame = nullptr;
  if (FrameHost* main = FrameHost::Instance()) PostWindowMessage(main, WM_STATUS_LAYOUT_DEFAULT, 0, 0);
}

bool CBrowseFrame::Create(wxAuiMDIParentFrame* parent, BrowseState& state) {
  if (!MdiDocumentFrame::Create(parent, wxID_ANY, Text("ids_browse"), wxDefaultPosition, wxDefaultSize,
                                wxDEFAULT_FRAME_STYLE & ~wxSYSTEM_MENU))
    return false;
  // Registered only after the base window exists; a failed creation therefore leaves the shared
  // state unchanged.
  state.frame = this;
  view_ = new CBrowseView(this, state);
  auto* sizer = new wxBoxSizer(wxVERTICAL);
  sizer->Add(view_, 1, wxEXPAND);
  SetSizer(sizer);
  Bind(wxEVT_ACTIVATE, &CBrowseFrame::OnActivate, this);
  // The browser's commands, from the main menu (through the active tab) and
  // from the grid's context menu.
  Bind(wxEVT_MENU, [this](wxCommandEvent& e) {
    bool enabled = false, checked = false;
    const int id = WxIdToCommand(e.GetId());
    // CommandState returns false for a command that is not the browser's, and the event then goes
    // on to other handlers. A browser command that is disabled at the moment stops here without
    // running.
    if (!view_ || !view_->CommandState(id, enabled, checked)) {
      e.Skip();
      return;
    }
    // EDF reached with nothing to fuse (a key or a click before the menu
    // caught up with the selection) says what it needs.
    if (enabled || id == ID_BROWSE_EDF) view_->RunCommand(id);
  });
  Bind(wxEVT_UPDATE_UI, [this](wxUpdateUIEvent& e) {
    const int id = WxIdToCommand(e.GetId());
    // The status bar asks for its texts through the same update events as the menus. These ids are
    // panes, not commands, so they are answered before CommandState is asked.
    if (id == 141 || id == 142 || id == 144) {
      if (view_) e.SetText(view_->StatusPaneText(id));
      return;
    }
    bool enabled = false, checked = false;
    if (!view_ || !view_->CommandState(id, enabled, checked)) {
      e.Skip();
      return;
    }
    e.Enable(enabled);
    if (e.IsCheckable()) e.Check(checked);
  });
  // Keys of commands the menu bar does not carry while the grid has the
  // focus: Refresh (F5) and clearing the thumbnail cache.
  wxAcceleratorEntry keys[] = {
      wxAcceleratorEntry(wxACCEL_NORMAL, WXK_F5, ID_BROWSE_REFRESH),
      wxAcceleratorEntry(wxACCEL_CTRL | wxACCEL_ALT | wxACCEL_SHIFT, 'C', ID_BROWSE_CLEAR_CACHE),
  };
  SetAcceleratorTable(wxAcceleratorTable(int(std::size(keys)), keys));
  // Closing the tab: Close, File > Close, and Close All But This.
  for (int id : {31101, 57602})
    Bind(wxEVT_MENU, [this](wxCommandEvent&) { Close(); }, CommandToWxId(id));
  Bind(wxEVT_MENU, [this](wxCommandEvent&) {
    if (FrameHost* main = FrameHost::Instance()) main->CloseAllDocuments(this);
  }, 31097);
  Layout();
  return true;
}

// While the browser is active no picture is current: the undo pane and the
// layer panes show nothing.
void ClearCurrentImageView() {
  CScopeView::SetCurrentView(nullptr);
  if (undo::UndoHistory* h = undo::TheUndoHistory()) {
    h->SetCurrentOwner(nullptr);
    if (h->PaneList()) h->PaneList()->DeleteAllRows();
  }
  SetActiveLayerDocument(0);
}

void CBrowseFrame::OnActivate(wxActivateEvent& e) {
  // Skipped first so that the framework's own handling of tab activation still takes place.
  e.Skip();
  if (e.GetActive()) ClearCurrentImageView();
  if (FrameHost* main = FrameHost::Instance()) SendWindowMessage(main, WM_STATUS_LAYOUT_BROWSE, e.GetActive() ? 1 : 0, 0);
}

// ---------------------------------------------------------------- view

CBrowseView::CBrowseView(wxWindow* parent, BrowseState& state)
    : wxScrolledCanvas(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxWANTS_CHARS | wxBORDER_NONE | wxVSCROLL),
      state_(state) {
  state_.view = this;
  // wxAutoBufferedPaintDC in OnPaint requires this style. It also stops the background from being
  // erased separately, which would flicker.
  SetBackgroundStyle(wxBG_STYLE_PAINT);
  // One scroll unit is 8 pixels. Scroll and GetViewStart count in these units, while cells and
  // layout sizes are in pixels.
  SetScrollRate(8, 8);
  ShowScrollbars(wxSHOW_SB_NEVER, wxSHOW_SB_DEFAULT);
  Bind(wxEVT_PAINT, &CBrowseView::OnPaint, this);
  Bind(wxEVT_SIZE, &CBrowseView::OnSize, this);
  Bind(wxEVT_LEFT_DOWN, &CBrowseView::OnLeftDown, this);
  Bind(wxEVT_LEFT_UP, &CBrowseView::OnLeftUp, this);
  Bind(wxEVT_MOTION, &CBrowseView::OnMotion, this);
  Bind(wxEVT_LEFT_DCLICK, &CBrowseView::OnLeftDClick, this);
  Bind(wxEVT_RIGHT_UP, &CBrowseView::OnRightUp, this);
  Bind(wxEVT_KEY_DOWN, &CBrowseView::OnKeyDown, this);
  Bind(wxEVT_MOUSE_CAPTURE_LOST, &CBrowseView::OnCaptureLost, this);
  // The two timers share this window as owner, and their ids, 1 and 2, lead each to its own
  // handler.
  refreshTimer_.SetOwner(this, 1);
  spotTimer_.SetOwner(this, 2);
  Bind(wxEVT_TIMER, &CBrowseView::OnRefreshTimer, this, 1);
  // Runs every 300000 ms, that is every five minutes, and gives the cache a random number from 0
  // to 255. Without a cache there is nothing to check.
  Bind(wxEVT_TIMER, [this](wxTimerEvent&) {
    if (state_.context && state_.context->Cache()) state_.context->Cache()->SpotCheck(std::rand() & 0xff);
  }, 2);
  BindWindowMessage(this, WM_THUMBNAILS_READY, [this](uintptr_t wp, intptr_t lp) {
    OnThumbnailsReady(wp, lp);
    return intptr_t(0);
  });
  BindWindowMessage(this, WM_CHANGE_CURRENT_FOLDER, [this](uintptr_t, intptr_t) {
    ChangeFolder();
    return intptr_t(0);
  });
  InstallBrowseDropTarget(this);
  ExposeBrowseItems(this);
  // Published after the message handlers are bound, so a notice from the worker finds its handler
  // in place.
  g_viewHandle = GetWindowHandle(this);
  refreshTimer_.Start(refreshPeriod_);
  spotTimer_.Start(300000);
  ready_ = true;
  // The first folder is loaded by a posted message, so the reading starts from the event loop and
  // not inside the constructor.
  PostWindowMessage(this, WM_CHANGE_CURRENT_FOLDER, 0, 0);
}

CBrowseView::~CBrowseView() {
  refreshTimer_.Stop();
  spotTimer_.Stop();
  // Cleared before the items go, so the worker's hooks stop posting to a window that is being
  // destroyed.
  g_viewHandle = 0;
  if (state_.view == this) state_.view = nullptr;
  if (state_.context) {
    // The worker goes idle; the items leave with the window.
    BrowseItemList gone;
    auto lk = state_.context->BeginChange();
    // The swap empties the shared list under the lock. The lock is declared after the local list
    // and so is released first; the items are then freed without holding up the worker.
    gone.swap(state_.context->Items());
  }
}

// Takes the folder from the folders pane and starts at the top, whereas Reload reads the current
// folder again and leaves the scroll position alone. In both, the layout must come before
// ResumeWorker, which works out the first visible item from it.
void CBrowseView::ChangeFolder() {
  if (!state_.context) return;
  std::string folder = state_.selectedFolder ? state_.selectedFolder() : std::string();
  state_.context->Reload(folder, state_.sortKey, state_.descending);
  bitmaps_.clear();
  Scroll(0, 0);
  LayoutItems();
  ResumeWorker();
}

void CBrowseView::Reload() {
  if (!state_.context) return;
  state_.context->Reload(state_.context->Folder(), state_.sortKey, state_.descending);
  bitmaps_.clear();
  LayoutItems();
  ResumeWorker();
}

// The caller must have checked the context. The index is remembered so that AfterScroll can tell
// whether the view has moved since.
void CBrowseView::ResumeWorker() {
  int x = 0, y = 0;
  CalcUnscrolledPosition(0, 0, &x, &y);
  lastFirstVisible_ = FirstVisibleIndex(y, layout_.cellHeight, layout_.columns);
  state_.context->Resume(lastFirstVisible_);
}

// Called from painting as well as from the keys, because scrolling by wheel or scroll bar also
// ends in a repaint. It tells the worker of a new first item only while a pass is running, and
// stays quiet while that item is the same.
void CBrowseView::AfterScroll() {
  if (!state_.context || state_.context->PassComplete()) return;
  int x = 0, y = 0;
  CalcUnscrolledPosition(0, 0, &x, &y);
  const int first = FirstVisibleIndex(y, layout_.cellHeight, layout_.columns);
  if (first == lastFirstVisible_) return;
  lastFirstVisible_ = first;
  state_.context->ScrolledTo(first);
}

void CBrowseView::LayoutItems() {
  if (!state_.context) return;
  BrowseItemList& items = state_.context->Items();
  const int period = BrowseRefreshPeriodMs(items.size());
  // Starting a timer begins its wait again, so this happens only when the period changes;
  // otherwise frequent resizing could keep putting the refresh off.
  if (period != refreshPeriod_) {
    refreshPeriod_ = period;
    refreshTimer_.Start(period);
  }
  const wxSize client = GetClientSize();
  const int vbar = wxSystemSettings::GetMetric(wxSYS_VSCROLL_X, this);
  // Whether the scroll bar is showing is judged from the width lost between window and client
  // area. With a bar 16 pixels wide, a loss of 8 or more counts as shown. If the system gives no
  // width, any loss counts and the layout assumes 16.
  const bool showsVBar = GetSize().x - client.x >= std::max(1, vbar / 2);
  std::vector<BrowseItem::Cell> cells;
  layout_ = LayoutBrowseGrid(int(items.size()), state_.metrics, state_.large, client.x, client.y, showsVBar, false,
                             vbar > 0 ? vbar : 16, 0, &cells);
  for (size_t i = 0; i < items.size() && i < cells.size(); ++i) items[i]->cell = cells[i];
  SetVirtualSize(layout_.totalWidth, layout_.totalHeight);
  Refresh();
}

// The cell without its margin, in logical coordinates. A cell from 0 to 100 with a margin of 4
// gives a start of 4 and a width of 92. The context must exist and the index must be in range.
wxRect CBrowseView::CellRect(size_t index) const {
  const BrowseItem::Cell& c = state_.context->Items()[index]->cell;
  const int m = state_.metrics.Margin(state_.large);
  return wxRect(c.left + m, c.top + m, c.right - c.left - 2 * m, c.bottom - c.top - 2 * m);
}

// Returns -1 when no cell is hit. The margins between cells count as empty ground, so a press
// there starts a selection band.
int CBrowseView::ItemAt(const wxPoint& logical) const {
  if (!state_.context) return -1;
  const size_t n = state_.context->Items().size();
  for (size_t i = 0; i < n; ++i)
    if (CellRect(i).Contains(logical)) return int(i);
  return -1;
}

namespace {

// What a file the worker could make no thumbnail of shows: a framed sheet
// torn across, so it reads as a picture that failed, not as one still
// waiting.
wxBitmap BrokenPictureBitmap(int size) {
  static wxBitmap made[2];
  // One picture is kept for each thumbnail size and drawn on first use. Size 32 uses the first
  // slot, with a side of 21 pixels, and size 96 the second, with a side of 64.
  wxBitmap& b = made[size > 32 ? 1 : 0];
  if (b.IsOk()) return b;
  const int side = size * 2 / 3;
  wxBitmap bitmap(side, side, 24);
  {
    // The inner block ends the DC before the bitmap is copied, as a bitmap should not be shared
    // while it is still selected into a DC.
    wxMemoryDC dc(bitmap);
    dc.SetBackground(*wxWHITE_BRUSH);
    dc.Clear();
    dc.SetBrush(*wxTRANSPARENT_BRUSH);
    dc.SetPen(wxPen(wxColour(128, 128, 128), 1));
    dc.DrawRectangle(0, 0, side, side);
    dc.SetPen(wxPen(wxColour(200, 40, 40), std::max(1, side / 16)));
    // For a side of 64 a third is 21, so the tear runs from (10,21) through the centre (32,32) to
    // (54,43).
    const int third = side / 3;
    dc.DrawLine(third / 2, third, side / 2, side / 2);
    dc.DrawLine(side / 2, side / 2, side - third / 2, side - third);
  }
  b = bitmap;
  return b;
}

}  // namespace

wxBitmap CBrowseView::ThumbBitmap(const BrowseItem& item) {
  // Under the list lock (the caller's): the thumbnail rows are the worker's.
  const bool large = state_.large;
  // A kept bitmap is reused only if both the item's version and the thumbnail size match;
  // otherwise it is built again and replaces the old one.
  auto it = bitmaps_.find(item.id);
  if (it != bitmaps_.end() && it->second.version == item.version && it->second.large == large) return it->second.bitmap;
  const int w = large ? item.largeWidth : item.smallWidth, h = large ? item.largeHeight : item.smallHeight;
  const std::vector<uint8_t>& rows = large ? item.large : item.small;
  // Rows that are missing or too short are never read. An item the worker has finished with then
  // shows the broken picture; one still waiting gives an invalid bitmap, which OnPaint leaves out.
  // Neither is stored, so the next paint looks again.
  if (w <= 0 || h <= 0 || rows.size() < DibStride(w, 24) * uint64_t(h))
    return item.done ? BrokenPictureBitmap(large ? 96 : 32) : wxBitmap();
  wxImage img(w, h, false);
  unsigned char* d = img.GetData();
  const uint64_t stride = DibStride(w, 24);
  for (int y = 0; y < h; ++y) {
    // The thumbnail is stored as a DIB, with the bottom row first and blue before red, while
    // wxImage wants the top row first and red before blue. With a height of 3, the first output
    // row is read from stored row 2. The stride steps over the padding at the end of a row.
    const uint8_t* s = rows.data() + stride * uint64_t(h - 1 - y);
    for (int x = 0; x < w; ++x, d += 3) {
      d[0] = s[3 * x + 2];
      d[1] = s[3 * x + 1];
      d[2] = s[3 * x];
    }
  }
  CachedBitmap& c = bitmaps_[item.id];
  c.version = item.version;
  c.large = large;
  c.bitmap = wxBitmap(img);
  return c.bitmap;
}

void CBrowseView::OnPaint(wxPaintEvent&) {
  wxAutoBufferedPaintDC dc(this);
  DoPrepareDC(dc);
  AfterScroll();
  wxRect clip = GetUpdateRegion().GetBox();
  // DoPrepareDC has moved the origin by the scroll position, so drawing is in logical coordinates
  // and the update box has to be converted to match the cells.
  CalcUnscrolledPosition(clip.x, clip.y, &clip.x, &clip.y);
  dc.SetBackground(wxBrush(ThemeBackColour()));
  dc.SetPen(*wxTRANSPARENT_PEN);
  dc.SetBrush(wxBrush(ThemeBackColour()));
  dc.DrawRectangle(clip);
  if (!state_.context) return;
  dc.SetFont(GetFont());
  dc.SetBackgroundMode(wxBRUSHSTYLE_TRANSPARENT);
  const BrowseMetrics& m = state_.metrics;
  const bool large = state_.large;
  const int margin = m.Margin(large);
  const wxColour highlight = wxSystemSettings::GetColour(wxSYS_COLOUR_HIGHLIGHT);
  // Held for the whole loop because ThumbBitmap reads pixel rows that the worker writes. The band
  // below needs no items, so the lock is given up before it.
  auto lk = state_.context->LockList();
  const BrowseItemList& items = state_.context->Items();
  for (const auto& item : items) {
    const BrowseItem::Cell& c = item->cell;
    const wxRect cell(c.left, c.top, c.right - c.left, c.bottom - c.top);
    if (!cell.Intersects(clip)) continue;
    const wxRect inner = wxRect(cell).Deflate(margin);
    if (item->selected) {
      dc.SetBrush(wxBrush(highlight));
      dc.DrawRectangle(inner);
      dc.SetTextForeground(*wxWHITE);
    } else {
      dc.SetTextForeground(ThemeTextColour());
    }
    const wxBitmap bmp = ThumbBitmap(*item);
    wxRect label;
    if (large) {
      // Large mode puts the name under a 96 pixel square in which the thumbnail is centred: one 64
      // pixels wide starts 16 pixels in.
      label = wxRect(c.left + m.largeMargin, c.bottom - m.largeLabel - m.largeMargin, cell.width - 2 * m.largeMargin,
                     m.largeLabel);
      if (bmp.IsOk())
        dc.DrawBitmap(bmp, c.left + m.largeMargin + (96 - bmp.GetWidth()) / 2,
                      c.top + m.largeMargin + (96 - bmp.GetHeight()) / 2);
    } else {
      // Small mode puts the name to the right of a 32 pixel square, with one margin before the
      // square and one after it.
      label = wxRect(c.left + 2 * m.smallMargin + 32, c.top + m.smallMargin, c.right - m.smallMargin - (c.left + 2 * m.smallMargin + 32),
                     cell.height - 2 * m.smallMargin);
      if (bmp.IsOk())
        dc.DrawBitmap(bmp, c.left + m.smallMargin + (32 - bmp.GetWidth()) / 2,
                      c.top + m.smallMargin + (32 - bmp.GetHeight()) / 2);
    }
    const wxString name = DisplayName(item->Name());
    const wxString shown = wxControl::Ellipsize(name, dc, wxELLIPSIZE_END, std::max(1, label.width));
    dc.DrawLabel(shown, label, (large ? wxALIGN_CENTRE_HORIZONTAL : wxALIGN_LEFT) | wxALIGN_CENTRE_VERTICAL);
  }
  lk.unlock();
  if (banding_) {
    // The band is drawn in the buffered paint (there is no XOR drawing).
    const wxRect band = Between(anchor_, current_);
    dc.SetBrush(*wxTRANSPARENT_BRUSH);
    dc.SetPen(wxPen(ThemeTextColour(), 1, wxPENSTYLE_DOT));
    dc.DrawRectangle(band);
  }
}

void CBrowseView::OnSize(wxSizeEvent& e) {
  e.Skip();
  LayoutItems();
}

// Takes positions in the list and marks those cells for repainting. Positions beyond the end are
// ignored, and the cells are converted from logical to window coordinates.
void CBrowseView::RefreshCells(const std::vector<size_t>& changed) {
  const auto& items = state_.context->Items();
  for (size_t i : changed) {
    if (i >= items.size()) continue;
    const BrowseItem::Cell& c = items[i]->cell;
    wxRect r(c.left, c.top, c.right - c.left, c.bottom - c.top);
    CalcScrolledPosition(r.x, r.y, &r.x, &r.y);
    RefreshRect(r, false);
  }
}

void CBrowseView::OnLeftDown(wxMouseEvent& e) {
  SetFocus();
  if (!state_.context) return;
  const wxPoint p = CalcUnscrolledPosition(e.GetPosition());
  auto& items = state_.context->Items();
  const int hit = ItemAt(p);
  const bool ctrl = CtrlDown(e);
  std::vector<size_t> changed;
  if (hit >= 0) {
    BrowseItem& item = *items[size_t(hit)];
    // A plain press on an unselected item makes it the only selected one. On an item already
    // selected it changes nothing, so that several items can be dragged together. With Ctrl the
    // press switches that item alone, and switching it off prepares no drag.
    if (!item.selected) {
      if (!ctrl)
        for (size_t i = 0; i < items.size(); ++i)
          if (items[i]->selected && int(i) != hit) {
            items[i]->selected = false;
            changed.push_back(i);
          }
      item.selected = true;
      changed.push_back(size_t(hit));
      pendingDrag = true;
    } else if (ctrl) {
      item.selected = false;
      changed.push_back(size_t(hit));
    } else {
      pendingDrag = true;
    }
    dragStart = e.GetPosition();
    RefreshCells(changed);
    return;
  }
  banding_ = true;
  anchor_ = current_ = p;
  bandStart_.clear();
  for (const auto& it : items) bandStart_.push_back(it->selected);
  // With the mouse captured, the band keeps following the pointer outside the window and the
  // release is still received.
  if (!HasCapture()) CaptureMouse();
}

// Applies the band to the selection, both while it is dragged and, with final set, on release.
// Without Ctrl the selection becomes what the band touches now, so shrinking it deselects items
// again. With Ctrl items are only added.
void CBrowseView::UpdateBand(const wxPoint& current, bool ctrl, bool final) {
  auto& items = state_.context->Items();
  const wxRect oldBand = Between(anchor_, current_);
  current_ = current;
  const wxRect band = Between(anchor_, current_);
  // Both corners count, so a width of 2 means the pointer moved one pixel. A release that close to
  // the press is a click: plain, it selects what lies under it and clears the rest, which on empty
  // ground clears everything; with Ctrl it switches the item under it.
  const bool click = final && band.width <= 2 && band.height <= 2;
  std::vector<size_t> changed;
  for (size_t i = 0; i < items.size(); ++i) {
    BrowseItem& item = *items[i];
    bool select = item.selected;
    if (click) {
      const bool under = CellRect(i).Contains(current_);
      select = ctrl ? (under ? !item.selected : item.selected) : under;
    } else {
      const bool touched = CellRect(i).Intersects(band);
      if (touched) select = true;
      else if (!ctrl) select = false;
    }
    if (select != item.selected) {
      item.selected = select;
      changed.push_back(i);
    }
  }
  RefreshCells(changed);
  // Covers the old band as well as the new one, or the previous outline would stay on the screen.
  // The extra 2 pixels take in the edge of the lines.
  wxRect dirty = oldBand.Union(band).Inflate(2);
  CalcScrolledPosition(dirty.x, dirty.y, &dirty.x, &dirty.y);
  RefreshRect(dirty, false);
}

void CBrowseView::OnMotion(wxMouseEvent& e) {
  if (!state_.context) return;
  if (banding_ && e.LeftIsDown()) {
    wxPoint p = e.GetPosition();
    const wxSize client = GetClientSize();
    // The band is held inside the client area while dragging: a pointer at -40 counts as 1. The
    // inner max keeps the range valid for a very small window.
    p.x = std::clamp(p.x, 1, std::max(1, client.x - 1));
    p.y = std::clamp(p.y, 1, std::max(1, client.y - 1));
    UpdateBand(CalcUnscrolledPosition(p), CtrlDown(e), false);
    return;
  }
  if (pendingDrag && e.LeftIsDown()) {
    const int dx = std::abs(e.GetPosition().x - dragStart.x), dy = std::abs(e.GetPosition().y - dragStart.y);
    // A drag starts beyond half the system's distance, but never below 2 pixels. With a system
    // value of 4 the limit is 2, so a move of 3 pixels starts it.
    const int tx = std::max(2, wxSystemSettings::GetMetric(wxSYS_DRAG_X, this) / 2);
    const int ty = std::max(2, wxSystemSettings::GetMetric(wxSYS_DRAG_Y, this) / 2);
    if (dx > tx || dy > ty) {
      // Cleared before the drag begins, so one press cannot start a second drag.
      pendingDrag = false;
      StartDrag();
    }
  }
}

void CBrowseView::OnLeftUp(wxMouseEvent& e) {
  pendingDrag = false;
  if (!banding_) return;
  if (HasCapture()) ReleaseMouse();
  // The last update must run while the band's corners are still current. The flag is cleared after
  // it and the window repainted, since OnPaint draws the band for as long as the flag is set.
  UpdateBand(CalcUnscrolledPosition(e.GetPosition()), CtrlDown(e), true);
  banding_ = false;
  Refresh(false);
}

// wxWidgets expects a window that captures the mouse to handle losing it. The band disappears, and
// the selection stays as the last movement left it.
void CBrowseView::OnCaptureLost(wxMouseCaptureLostEvent&) {
  banding_ = false;
  Refresh(false);
}

void CBrowseView::OpenItem(const BrowseItem& item) { PostOpenImagePath(item.Source()); }

void CBrowseView::OnLeftDClick(wxMouseEvent&) {
  if (!state_.context) return;
  const auto& items = state_.context->Items();
  // Opens nothing unless exactly one item is selected, so a double click within a larger selection
  // does not open a whole group.
  if (BrowseSelectedCount(items) != 1) return;
  for (const auto& it : items)
    if (it->selected) OpenItem(*it);
}

void CBrowseView::ShowContextMenu(const wxPoint& at) {
  const bool astronomy = FrameHost::Instance() && FrameHost::Instance()->IsAstronomy();
  std::unique_ptr<wxMenu> menu(LoadPopupMenuResource(astronomy ? 469 : 428));
  if (!menu) return;
  // PopupMenu returns after the menu has closed, so the menu can be freed at the end of this
  // method.
  PopupMenu(menu.get(), at);
}

void CBrowseView::OnRightUp(wxMouseEvent& e) { ShowContextMenu(e.GetPosition()); }

void CBrowseView::OnKeyDown(wxKeyEvent& e) {
  int x = 0, y = 0;
  GetViewStart(&x, &y);
  int ux = 1, uy = 1;
  GetScrollPixelsPerUnit(&ux, &uy);
  // The height of one row in scroll units: a cell 120 pixels high at 8 pixels a unit is 15. The
  // page keys therefore move by a single row, not by a windowful.
  const int row = std::max(1, layout_.cellHeight / std::max(1, uy));
  switch (e.GetKeyCode()) {
    case WXK_PAGEUP: Scroll(x, std::max(0, y - row)); break;
    case WXK_PAGEDOWN: Scroll(x, y + row); break;
    case WXK_HOME: Scroll(x, 0); break;
    case WXK_END: Scroll(x, layout_.totalHeight / std::max(1, uy)); break;
    case WXK_DELETE: DeleteSelection(e.ShiftDown()); break;
    // The arrow keys are consumed without effect; if they were skipped, the canvas could scroll by
    // them.
    case WXK_LEFT: case WXK_RIGHT: case WXK_UP: case WXK_DOWN: break;
    default: e.Skip(); return;
  }
  AfterScroll();
}

void CBrowseView::OnRefreshTimer(wxTimerEvent&) {
  // The folder is compared again only between passes, as a refresh may change the list that a
  // running pass is walking through.
  if (!ready_ || !state_.context || !state_.context->PassComplete()) return;
  const auto r = state_.context->Refresh();
  if (!r) return;
  if (r->listChanged) {
    bitmaps_.clear();
    LayoutItems();
    listChanged_ = true;
  } else if (r->itemChanged) {
    Refresh();
  }
  // Reached only when Refresh reported something; the worker then starts a new pass from the first
  // visible item.
  ResumeWorker();
}

void CBrowseView::OnThumbnailsReady(uintptr_t wp, intptr_t lp) {
  if (!state_.context) return;
  const auto& items = state_.context->Items();
  if (wp == 1) {
    // The item is found by id, not by position, because the list may have changed between the
    // posting and the arrival. An id that is gone is ignored.
    for (size_t i = 0; i < items.size(); ++i)
      if (items[i]->id == uint64_t(lp)) {
        RefreshCells({i});
        break;
      }
    return;
  }
  // At the end of a pass a postponed sort is made with the key and direction in force now. Keys
  // from kSortSize upward are sorted again after each pass even if nothing was postponed.
  if (ready_ && (sortPending_ || state_.sortKey >= kSortSize)) Sort(state_.sortKey, state_.descending, sortForce_);
}

void CBrowseView::Sort(int key, bool descending, bool force) {
  // Only between passes: a running pass walks the list by position. The
  // order asked for meanwhile is kept and made when the pass completes, or
  // the grid would stay in the old order under a checked menu item.
  if (!state_.context->PassComplete()) {
    sortPending_ = true;
    // A forced request stays forced when an unforced one follows it before the pass ends.
    sortForce_ = sortForce_ || force;
    return;
  }
  sortPending_ = sortForce_ = false;
  bool changed;
  {
    auto lk = state_.context->LockList();
    changed = SortBrowseItems(state_.context->Items(), key, descending);
  }
  // A cell belongs to a position, not to an item, so a new order needs a new layout. It is done
  // after the lock is released.
  if (changed || force) LayoutItems();
}

std::vector<std::string> CBrowseView::SelectedPaths() const {
  std::vector<std::string> out;
  if (!state_.context) return out;
  for (const auto& it : state_.context->Items())
    if (it->selected) out.push_back(it->path);
  return out;
}

wxString CBrowseView::StatusPaneText(int pane) const {
  if (!state_.context) return wxString();
  // The texts are made from items the worker may be filling in, so the list stays locked until
  // they are built.
  auto lk = state_.context->LockList();
  const BrowseItemList& items = state_.context->Items();
  switch (pane) {
    case 141: return wxString::FromUTF8(BrowseStatusName(items));
    case 142: return wxString::FromUTF8(BrowseStatusCounts(items));
    case 144: return wxString::FromUTF8(BrowseStatusFormat(items, lirrak_string("ids_corvalux_browse_waiting")));
    default: return wxString();
  }
}
