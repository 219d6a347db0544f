// The Histogram window under Xvfb: a dragged range reads out from its
// anchor, the read-outs empty when the button is released, the channel
// choice repaints, and the picture is left as it was.
#include "app/process/ui/histogram_dialog.h"

#include <gtest/gtest.h>
#include <wx/choice.h>
#include <wx/frame.h>
#include <wx/modalhook.h>
#include <wx/stattext.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <vector>

#include "support/gui_support.h"

namespace {

// While registered, this hook has Enter run for a modal dialog before its loop starts. Any result
// other than wxID_NONE becomes what ShowModal returns and the loop is skipped, so the callback
// must show the dialog itself and do all its work before it returns.
class DialogDriver : public wxModalDialogHook {
 public:
  explicit DialogDriver(std::function<int(wxDialog*)> drive) : drive_(std::move(drive)) { Register(); }
  ~DialogDriver() override { Unregister(); }
  int Enter(wxDialog* d) override {
    ++opened;
    return drive_(d);
  }
  void Exit(wxDialog*) override {}
  int opened = 0;

 private:
  std::function<int(wxDialog*)> drive_;
};

// The event goes straight to the handler, not through the queue, so the read-outs can be checked
// as soon as this returns.
void Mouse(wxWindow* w, wxEventType type, int x, bool left) {
  wxMouseEvent e(type);
  e.SetEventObject(w);
  e.SetPosition(wxPoint(x, 10));
  e.SetLeftDown(left);
  w->GetEventHandler()->ProcessEvent(e);
}

wxString TextOf(wxDialog* d, int id) {
  auto* t = dynamic_cast<wxStaticText*>(d->FindWindow(id));
  return t ? t->GetLabel() : wxString("<missing>");
}

TEST(HistogramDialog, DragReadsTheRangeAndChangesNothing) {
  auto* frame = new wxFrame(nullptr, wxID_ANY, "histogram");
  frame->Show();
  PackedDib* image = CreateDib(256, 3, 24);
  // Each of the three rows is the same ramp, so row order does not matter and every level from 0
  // to 255 occurs exactly three times, 768 pixels in total.
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 256; ++x) {
      uint8_t* p = DibBits(image) + y * DibStride(256, 24) + x * 3;
      p[0] = p[1] = p[2] = uint8_t(x);
    }
  const uint64_t size = DibBlockSize(image);
  std::vector<uint8_t> before(reinterpret_cast<uint8_t*>(image), reinterpret_cast<uint8_t*>(image) + size);
  DialogDriver drive([&](wxDialog* d) {
    d->Show();
    cxtest::PumpEvents();
    auto* dlg = dynamic_cast<CHisDlg*>(d);
    EXPECT_NE(dlg, nullptr);
    if (!dlg) return wxID_CANCEL;
    EXPECT_EQ(TextOf(d, IDC_HIS_PIXELS), "768");
    CHisGraph* graph = dlg->Graph();
    const int w = graph->InsideWidth();
    // Inverts LevelAt by search, giving the first x that maps to the level, or -1 when no column
    // does; the test thus holds for whatever width the graph gets.
    auto column = [w](int level) {
      for (int x = 0; x <= w; ++x)
        if (HistogramSelection::LevelAt(x, w) == level) return x;
      return -1;
    };
    Mouse(graph, wxEVT_LEFT_DOWN, column(100), true);
    Mouse(graph, wxEVT_MOTION, column(150), true);
    // This move crosses back over the anchor at 100, yet the expected range keeps the 150 reached
    // before: 80 to 150 is 71 levels, and 71 * 3 pixels gives 213.
    Mouse(graph, wxEVT_MOTION, column(80), true);
    EXPECT_EQ(TextOf(d, IDC_HIS_LEVEL), "80...150");
    EXPECT_EQ(TextOf(d, IDC_HIS_COUNT), "213");
    cxtest::PumpEvents();
    cxtest::SaveScreenshot(d, "process_histogram_drag");
    Mouse(graph, wxEVT_LEFT_UP, column(80), false);
    EXPECT_EQ(TextOf(d, IDC_HIS_LEVEL), "");
    EXPECT_EQ(TextOf(d, IDC_HIS_COUNT), "");
    // Another channel: the choice takes it.
    auto* choice = dynamic_cast<wxChoice*>(d->FindWindow(IDC_HIS_CHANNEL));
    EXPECT_EQ(choice->GetCount(), 4u);
    choice->SetSelection(2);
    // SetSelection sends no event in wxWidgets, so the choice event is built and sent by hand.
    wxCommandEvent pick(wxEVT_CHOICE, IDC_HIS_CHANNEL);
    pick.SetEventObject(choice);
    pick.SetInt(2);
    choice->GetEventHandler()->ProcessEvent(pick);
    EXPECT_EQ(dlg->Model().Channel(), 2);
    d->Hide();
    return wxID_CANCEL;
  });
  EXPECT_EQ(PdHistogram(&image, frame), 1);
  EXPECT_EQ(drive.opened, 1);
  EXPECT_EQ(std::memcmp(image, before.data(), size), 0);
  PackedDib* none = nullptr;
  EXPECT_EQ(PdHistogram(&none, frame), 0);
  std::free(image);
  frame->Destroy();
  cxtest::PumpEvents();
}

}  // namespace
