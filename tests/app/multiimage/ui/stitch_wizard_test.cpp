/*
 * Runs the stitching wizard through its three routes (open images, browser, live video) and checks
 * pages, button states, handed options and stored profile values. The first four tests intercept
 * the modal call: a script plays the user on the sheet and no real dialog loop runs. The last one
 * shows the dialog for real and walks its pages from a queued callback. The fixture points the
 * wizard at a private profile, so a test must write stored values before it builds the sheet.
 * Snapped frames pass from the fake live window to the video page and then to the test, which
 * frees what it takes.
 */
#include "app/multiimage/ui/stitch_wizard.h"

#include <gtest/gtest.h>
#include <wx/button.h>
#include <wx/choice.h>
#include <wx/listbox.h>
#include <wx/slider.h>
#include <wx/stattext.h>
#include <wx/testing.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/win/dib.h"
#include "support/gui_support.h"
#include "tests/app/multiimage/ui/wizard_overlaps.h"

namespace {

using cxtest::PumpEvents;

// Gives each test its own profile path (StitchTest0, StitchTest1 and so on), so values one test
// stores are not read back by the next.
std::atomic<int> profileCounter{0};

// Acts on the wizard as a user would while it is "shown", then closes it.
struct WizardActions : wxExpectModalBase<CStitchPropertySheet, WizardActions> {
  // The script's return value only ends the intercepted modal call. Page changes and Finish have
  // to be made by the script itself, because no user events arrive while it runs.
  explicit WizardActions(std::function<int(CStitchPropertySheet*)> act) : act_(std::move(act)) {}
  int OnInvoked(CStitchPropertySheet* sheet) const override { return act_(sheet); }
  std::function<int(CStitchPropertySheet*)> act_;
};

// Sends the event straight to the handler, so it would also reach a disabled button. Tests that
// care whether a user could press it check IsEnabled separately.
void Click(wxWindow* button) {
  wxCommandEvent e(wxEVT_BUTTON, button->GetId());
  e.SetEventObject(button);
  button->GetEventHandler()->ProcessEvent(e);
}

// SetSelection sends no event, so the list event is sent by hand once all items are marked. The
// list must allow multiple selection for more than one index to stay marked.
void Pick(wxListBox* list, std::vector<int> items) {
  for (int i : items) list->SetSelection(i);
  wxCommandEvent e(wxEVT_LISTBOX, list->GetId());
  e.SetEventObject(list);
  list->GetEventHandler()->ProcessEvent(e);
}

// SetValue is silent as well. The event carries the value too, so a handler may read either the
// event or the slider.
void Slide(wxSlider* slider, int value) {
  slider->SetValue(value);
  wxCommandEvent e(wxEVT_SLIDER, slider->GetId());
  e.SetEventObject(slider);
  e.SetInt(value);
  slider->GetEventHandler()->ProcessEvent(e);
}

// Fills whole rows, padding included, with one level, so the first byte of the bits is enough to
// tell frames apart later. The caller owns the block and releases it with std::free.
PackedDib* Frame(int w, int h, uint8_t level) {
  PackedDib* dib = CreateDib(w, h, 24);
  std::memset(DibBits(dib), level, DibStride(w, 24) * uint64_t(h));
  return dib;
}

// A live window that gives the queued pictures one by one (null: none now).
struct FakeLive : StitchFrameSource {
  // Owns only the frames not yet snapped; the destructor frees what is left.
  std::vector<PackedDib*> queue;
  // Zero by zero means that no picture size is known yet.
  wxSize size{0, 0};
  ~FakeLive() override {
    for (PackedDib* p : queue) std::free(p);
  }
  // The frame leaves the queue before it is returned, so ownership passes to the caller and the
  // destructor cannot free it a second time.
  PackedDib* SnapFrameWithScale() override {
    if (queue.empty()) return nullptr;
    PackedDib* p = queue.front();
    queue.erase(queue.begin());
    return p;
  }
  wxSize LivePictureSize() const override { return size; }
};

class StitchWizardTest : public ::testing::Test {
 protected:
  void SetUp() override {
    profile_ = AppProfile("StitchTest" + std::to_string(profileCounter++) + "\\Corvalux", "Corvalux");
    SetStitchProfileForTests(&profile_);
  }
  void TearDown() override {
    // Detach the profile first: profile_ is a member and dies with the fixture, and the wizard
    // code must not keep a pointer to it.
    SetStitchProfileForTests(nullptr);
    PumpEvents();
  }
  // Each candidate holds the address of an element of slots_. A second call reassigns the vector
  // and may leave earlier candidates dangling, so call it once per sheet in use.
  std::vector<ImageCandidate> Windows(size_t n) {
    slots_.assign(n, nullptr);
    std::vector<ImageCandidate> out;
    for (size_t i = 0; i < n; ++i) out.push_back({"image" + std::to_string(i + 1) + ".png", &slots_[i]});
    return out;
  }

  AppProfile profile_;
  std::vector<PackedDib*> slots_;
};

TEST_F(StitchWizardTest, ImagesChosenOnceNextNeedsTwoAndFinishHandsTheOptionsOver) {
  CStitchPropertySheet sheet(nullptr, Windows(3), wxString());
  EXPECT_EQ("Stitch", sheet.GetTitle());
  StitchOptions handed;
  int calls = 0;
  sheet.SetFinishCallback([&](const StitchOptions& o) {
    handed = o;
    ++calls;
  });
  std::vector<std::string> chosen;
  // DoModal has to run inside the macro, where the script is installed, so its result is carried
  // out through r.
  const int answer = [&] {
    int r = 0;
    wxTEST_DIALOG(r = sheet.DoModal(), WizardActions([&](CStitchPropertySheet* s) {
      CStitchImagePage* page = s->ImagePage();
      EXPECT_EQ(page, s->GetCurrentPage());
      EXPECT_FALSE(s->NextButton()->IsEnabled());
      EXPECT_TRUE(s->FinishButton()->IsEnabled());
      EXPECT_FALSE(page->AddButton()->IsEnabled());
      Pick(page->AvailableList(), {1});
      Click(page->AddButton());
      EXPECT_FALSE(s->NextButton()->IsEnabled());  // one image only
      Click(page->AddAllButton());                   // the second window is not listed again
      EXPECT_EQ(3u, page->SelectedList()->GetCount());
      EXPECT_TRUE(s->NextButton()->IsEnabled());
      // Two of the three entries go, which leaves one, below the two that Next needs.
      Pick(page->SelectedList(), {2, 0});
      Click(page->RemoveButton());
      EXPECT_EQ(1u, page->SelectedList()->GetCount());
      EXPECT_FALSE(s->NextButton()->IsEnabled());
      Click(page->AddAllButton());
      for (const ImageCandidate& c : page->Selection().Selected()) chosen.push_back(c.name);
      // Through both option pages and back again.
      Click(s->NextButton());
      EXPECT_EQ(s->Option1Page(), s->GetCurrentPage());
      EXPECT_TRUE(s->BackButton()->IsEnabled());
      // SetSelection sends no event here, so the 4 expected below can only arrive if the wizard
      // reads the combo itself.
      s->Option1Page()->Choice(1)->SetSelection(4);
      Click(s->NextButton());
      EXPECT_EQ(s->Option2Page(), s->GetCurrentPage());
      Slide(s->Option2Page()->Slider(3), 0);
      EXPECT_EQ("0", s->Option2Page()->ValueLabel(3)->GetLabel());
      s->Finish();
      return wxID_OK;
    }));
    return r;
  }();
  // The script returned wxID_OK, yet the answer is the wizard's own finish code, set by the Finish
  // call.
  EXPECT_EQ(ID_WIZFINISH, answer);
  EXPECT_EQ(1, calls);
  EXPECT_EQ((std::vector<std::string>{"image1.png", "image2.png", "image3.png"}), chosen);
  EXPECT_EQ(4, handed.warpType);
  EXPECT_EQ(0, handed.blendStrength);  // stored and handed as 0; the engine reads it as 5
  EXPECT_EQ(0, handed.featureFinder);
  // The fallback of -1 lies outside the stored values, so a missing entry cannot pass for a stored
  // 0.
  EXPECT_EQ(4, profile_.GetInt("Stitch", "Wraptype", -1));
  EXPECT_EQ(0, profile_.GetInt("Stitch", "blendstrength", -1));
}

TEST_F(StitchWizardTest, StoredValuesOutOfRangeShowClampedAndDefaultsRestore) {
  // Four stored values against their ranges: 9 shows as 6, the last warp type; 0 for matchconf
  // shows as 1, its minimum; 0 is a valid blend strength and stays; -2 for the seam finder shows
  // as 0.
  profile_.WriteInt("Stitch", "Wraptype", 9);
  profile_.WriteInt("Stitch", "matchconf", 0);
  profile_.WriteInt("Stitch", "blendstrength", 0);
  profile_.WriteInt("Stitch", "SeamFinder", -2);
  CStitchPropertySheet sheet(nullptr, wxString("Stitch"));
  CStitchOption1Page* first = sheet.Option1Page();
  CStitchOption2Page* second = sheet.Option2Page();
  EXPECT_EQ(6, first->Choice(1)->GetSelection());  // transverse Mercator
  EXPECT_EQ("Transverse Mercator", first->Choice(1)->GetStringSelection());
  EXPECT_EQ(0, first->Choice(2)->GetSelection());
  EXPECT_EQ(1, second->Slider(0)->GetValue());
  EXPECT_EQ("1", second->ValueLabel(0)->GetLabel());
  EXPECT_EQ(0, second->Slider(3)->GetValue());
  EXPECT_EQ("0", second->ValueLabel(3)->GetLabel());
  // Every combo shows translated texts, never a raw key.
  for (size_t i = 0; i < 5; ++i)
    for (unsigned j = 0; j < first->Choice(i)->GetCount(); ++j)
      EXPECT_EQ(wxNOT_FOUND, first->Choice(i)->GetString(j).Find("ids_")) << i << " " << j;
  wxTEST_DIALOG(sheet.DoModal(), WizardActions([&](CStitchPropertySheet* s) {
    // The browser's wizard starts on the first option page: no Back.
    EXPECT_EQ(first, s->GetCurrentPage());
    EXPECT_FALSE(s->BackButton()->IsEnabled());
    EXPECT_TRUE(s->NextButton()->IsEnabled());
    // Both option pages have a defaults button with id 1092, so the search starts at the page and
    // not at the sheet.
    Click(first->FindWindow(1092));
    Click(s->NextButton());
    Click(second->FindWindow(1092));
    EXPECT_EQ(65, second->Slider(0)->GetValue());
    EXPECT_EQ("5", second->ValueLabel(3)->GetLabel());
    return wxID_CANCEL;
  }));
  // Leaving the first page wrote its defaults; a cancel writes nothing more.
  EXPECT_EQ(1, profile_.GetInt("Stitch", "Wraptype", -1));
  EXPECT_EQ(2, profile_.GetInt("Stitch", "SeamFinder", -1));
  // Still the 0 written at the start: neither the clamped 1 nor the default 65 shown on the second
  // page was stored, since that page was cancelled.
  EXPECT_EQ(0, profile_.GetInt("Stitch", "matchconf", -1));
}

TEST_F(StitchWizardTest, SnappedFramesShowAsThumbnailsAndGoOnlyWhenTaken) {
  FakeLive live;
  // The three levels identify the frames, so the end of the test can tell which one was deleted.
  for (uint8_t level : {40, 120, 200}) live.queue.push_back(Frame(64, 48, level));
  CStitchPropertySheet sheet(nullptr, &live, wxString());
  CStitchvideoPage* page = sheet.VideoPage();
  ASSERT_NE(nullptr, page);
  // No picture size yet: items keep the list's own height.
  const int plain = page->List()->GetCharHeight() + 4;
  std::vector<PackedDib*> taken;
  wxTEST_DIALOG(sheet.DoModal(), WizardActions([&](CStitchPropertySheet* s) {
    EXPECT_FALSE(page->ResetButton()->IsEnabled());
    EXPECT_FALSE(s->NextButton()->IsEnabled());
    Click(page->SnapButton());
    EXPECT_EQ("1", page->CountLabel()->GetLabel());
    EXPECT_EQ(plain, page->List()->ItemHeight(0));
    // The size becomes known only after the first snap, so item 0 keeps the plain height while
    // items 1 and 2 are scaled to 640 by 480.
    live.size = wxSize(640, 480);
    Click(page->SnapButton());
    Click(page->SnapButton());
    EXPECT_EQ("3", page->CountLabel()->GetLabel());
    // With a picture size each thumbnail keeps the picture's aspect.
    const int m = CStitchvideoPage::Margin();
    EXPECT_EQ(StitchThumbItemHeight(page->List()->GetClientSize().x, m, 640, 480, plain), page->List()->ItemHeight(1));
    Click(page->SnapButton());  // nothing to snap now: nothing changes
    EXPECT_EQ("3", page->CountLabel()->GetLabel());
    EXPECT_TRUE(s->NextButton()->IsEnabled());
    // Delete key on the current item.
    page->List()->SetSelection(1);
    // Removes the middle frame, level 120, which leaves 40 and 200 in that order.
    page->OnDeleteCurrent();
    EXPECT_EQ("2", page->CountLabel()->GetLabel());
    page->List()->SetSelection(wxNOT_FOUND);
    page->OnDeleteCurrent();  // no current item: nothing goes
    EXPECT_EQ(2u, page->Frames().Count());
    // The intercepted modal call does not show the sheet, so it is shown here just long enough to
    // paint for the screenshot.
    s->Show();
    s->SetSize(s->FromDIP(wxSize(560, 520)));
    page->List()->RefreshAll();
    PumpEvents();
    cxtest::SaveScreenshot(s, "stitch_wizard_video_page");
    s->Hide();
    s->Finish();
    return wxID_OK;
  }));
  EXPECT_EQ(2u, page->Frames().Count());
  // Take hands the frames over, so from here on the test must free them.
  taken = page->Frames().Take();
  ASSERT_EQ(2u, taken.size());
  EXPECT_EQ(40, DibBits(taken[0])[0]);
  EXPECT_EQ(200, DibBits(taken[1])[0]);
  for (PackedDib* f : taken) std::free(f);
}

TEST_F(StitchWizardTest, ResetFreesEveryFrameAndDisablesItself) {
  FakeLive live;
  live.size = wxSize(320, 240);
  for (int i = 0; i < 2; ++i) live.queue.push_back(Frame(32, 24, 90));
  CStitchPropertySheet sheet(nullptr, &live, wxString());
  CStitchvideoPage* page = sheet.VideoPage();
  wxTEST_DIALOG(sheet.DoModal(), WizardActions([&](CStitchPropertySheet*) {
    Click(page->SnapButton());
    Click(page->SnapButton());
    EXPECT_TRUE(page->ResetButton()->IsEnabled());
    Click(page->ResetButton());
    EXPECT_EQ("0", page->CountLabel()->GetLabel());
    EXPECT_FALSE(page->ResetButton()->IsEnabled());
    EXPECT_EQ(0u, page->List()->GetItemCount());
    // Both queued frames are already used, so this snap gets null and the count must stay at 0.
    Click(page->SnapButton());  // the queue is empty
    return wxID_CANCEL;
  }));
  EXPECT_EQ(0u, page->Frames().Count());
}

// Every page of every route keeps the wizard's buttons clear of its
// controls and inside the dialog, shown for real at the toolkit's fonts:
// the open-images route (its image page, then the option pages), the
// browser's (the option pages alone) and the live route.
TEST_F(StitchWizardTest, TheButtonsOverlapNoControlOnAnyPageOfAnyRoute) {
  FakeLive live;
  live.size = wxSize(640, 480);
  for (uint8_t level : {60, 160}) live.queue.push_back(Frame(64, 48, level));
  // One way to open the wizard, with the number of pages a full walk must visit.
  struct Route {
    const char* what;
    const char* shot;
    std::function<CStitchPropertySheet*()> make;
    size_t pages;
  };
  const Route routes[] = {
      {"open images", "images", [&] { return new CStitchPropertySheet(nullptr, Windows(4), wxString()); }, 3},
      {"browser", "browser", [&] { return new CStitchPropertySheet(nullptr, wxString()); }, 2},
      {"live video", "live", [&] { return new CStitchPropertySheet(nullptr, &live, wxString()); }, 3},
  };
  for (const Route& route : routes) {
    SCOPED_TRACE(route.what);
    std::unique_ptr<CStitchPropertySheet> sheet(route.make());
    size_t seen = 0;
    bool acted = false;
    // Queued before DoModal, which blocks, so the callback runs inside the modal loop. The
    // captured locals outlive it because DoModal returns only after Finish.
    wxTheApp->CallAfter([&] {
      CStitchPropertySheet* s = sheet.get();
      EXPECT_TRUE(cxtest::PumpUntil([&] { return s->IsShown() && s->IsModal(); }));
      while (s->GetCurrentPage()) {
        PumpEvents();
        ++seen;
        for (const std::string& overlap : StitchButtonOverlaps(s)) ADD_FAILURE() << "page " << seen << ": " << overlap;
        cxtest::SaveScreenshot(s, std::string("stitch_wizard_") + route.shot + "_page" + std::to_string(seen));
        // What Next needs on a source page.
        if (s->ImagePage() == s->GetCurrentPage()) Click(s->ImagePage()->AddAllButton());
        if (s->VideoPage() && s->VideoPage() == s->GetCurrentPage()) {
          Click(s->VideoPage()->SnapButton());
          Click(s->VideoPage()->SnapButton());
        }
        wxWizardPage* before = s->GetCurrentPage();
        // The limit on seen stops a wizard that keeps offering pages; the page count checked below
        // would then fail instead of the test hanging.
        if (!s->HasNextPage(before) || seen > 4) break;
        EXPECT_TRUE(s->NextButton()->IsEnabled());
        Click(s->NextButton());
        // If Next was refused the page is unchanged, and going on would loop on it.
        if (s->GetCurrentPage() == before) break;
      }
      acted = true;
      s->Finish();
    });
    EXPECT_EQ(ID_WIZFINISH, sheet->DoModal());
    EXPECT_TRUE(acted);
    EXPECT_EQ(route.pages, seen);
    // Only the live route has a video page. Its frames remain there after Finish and are taken and
    // freed here.
    if (CStitchvideoPage* page = sheet->VideoPage()) {
      for (PackedDib* f : page->Frames().Take()) std::free(f);
    }
  }
}

}  // namespace
