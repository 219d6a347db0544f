// The EDF wizard under Xvfb: choosing open images of one size, grabbing
// frames of one size, the page order of each source and method, the option
// pages' stored values and the alignment angle, and what Finish hands on.
#include "app/multiimage/ui/edf_wizard.h"

#include <gtest/gtest.h>
#include <wx/frame.h>

#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "platform/lirrak/lirrak.h"
#include "platform/ui/message_box.h"
#include "support/gui_support.h"
#include "tests/app/multiimage/ui/edf_ui_support.h"

using namespace edfui;

namespace {

// Which page a wizard shows, by name.
std::string PageName(CEdfPropertySheet* sheet) {
  // Compares the current page by pointer with the sheet's own pages. Any other page gives "?",
  // which fails the comparison with an expected name and shows up in the failure text.
  wxWizardPage* p = sheet->GetCurrentPage();
  if (p == sheet->selectPage) return "select";
  if (p == sheet->capturePage) return "capture";
  if (p == sheet->methodPage) return "method";
  if (p == sheet->pyramidPage) return "pyramid";
  if (p == sheet->stackPage) return "stack";
  if (p == sheet->referencePage) return "reference";
  if (p == sheet->alignPage) return "align";
  return "?";
}

// Null when the dialog is of another class. The lambdas below use the result unchecked, so the
// dialog the driver passes them has to be the wizard itself.
CEdfPropertySheet* Sheet(wxDialog* d) { return dynamic_cast<CEdfPropertySheet*>(d); }

// Open images of the given sizes, owned by the test as windows own theirs.
struct Windows {
  // Pairs are width and height, and each image is 24-bit. The struct owns what it creates, so it
  // must not be copied: both copies would free the same pointers.
  explicit Windows(const std::vector<std::pair<int, int>>& sizes) {
    for (auto [w, h] : sizes) images.push_back(CreateDib(w, h, 24));
  }
  ~Windows() {
    for (PackedDib* p : images) std::free(p);
  }
  // Hands out the address of each slot in `images`, not the image pointer itself. The vector must
  // therefore not grow or move while a sheet uses the result. Names carry a full path so that the
  // page has to cut it down to "slice0.png".
  std::vector<EdfSourceImage> Pairs() {
    std::vector<EdfSourceImage> pairs;
    for (size_t i = 0; i < images.size(); ++i)
      pairs.push_back({"C:\\pictures\\slice" + std::to_string(i) + ".png", &images[i]});
    return pairs;
  }
  std::vector<PackedDib*> images;
};

// The entries in the order shown, as UTF-8, so that a whole list compares with a vector in one
// check.
std::vector<std::string> Items(wxListBox* list) {
  std::vector<std::string> out;
  for (unsigned i = 0; i < list->GetCount(); ++i) out.push_back(list->GetString(i).utf8_string());
  return out;
}

}  // namespace

// The selection page keeps one size: the first chosen image fixes it, a
// mismatch stops the walk with the offending name, a window already chosen
// is skipped silently, and Next needs two images.
TEST(EdfWizardTest, SelectionPageChoosesImagesOfOneSize) {
  const struct {
    const char* what;
    std::vector<std::pair<int, int>> sizes;
    std::vector<std::string> script;  // "all", "add i j...", "del i", "clear"
    std::vector<std::string> chosen;
    std::vector<std::string> messages;
    // One style for every message of the case; 0 where no message is expected and nothing is
    // compared with it.
    UINT style;
    // Whether Next is on after the script, which needs at least two chosen images.
    bool next;
  } cases[] = {
      {"two sizes", {{40, 30}, {41, 30}}, {"all"}, {"slice0.png"}, {"slice1.png"}, MB_OK, false},
      {"second differs, third added after",
       {{40, 30}, {40, 31}, {40, 30}},
       {"all", "add 2"},
       {"slice0.png", "slice2.png"},
       {"slice1.png"},
       MB_OK,
       true},
      {"add of a chosen window", {{40, 30}, {40, 30}}, {"add 0", "add 0", "add 0 1"}, {"slice0.png", "slice1.png"}, {},
       0, true},
      {"mismatch through Add>>", {{40, 30}, {12, 30}, {40, 30}}, {"add 2 1 0"}, {"slice0.png"}, {"slice1.png"},
       MB_ICONINFORMATION, false},
      {"delete and clear", {{40, 30}, {40, 30}, {40, 30}}, {"all", "del 0", "del 1"}, {"slice1.png"}, {}, 0, false},
      {"clear", {{40, 30}, {40, 30}}, {"all", "clear"}, {}, {}, 0, false},
  };
  wxFrame parent(nullptr, wxID_ANY, "EDF");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Declared before the sheet, so the images are freed only after the sheet that points at them
    // is gone.
    Windows windows(c.sizes);
    MessageBoxTestHook boxes;
    CEdfPropertySheet sheet(&parent, "EDF", 1, TestProfile("EdfSelect"));
    // The candidates go in before DoModal, because the driver's first checks already expect the
    // open list to be full.
    sheet.selectPage->AddSourceImages(windows.Pairs());
    ModalDriver driver([&](wxDialog* d) {
      CEdfPropertySheet* s = Sheet(d);
      // A failed ASSERT in here returns from this lambda only, not from the test.
      ASSERT_EQ(PageName(s), "select");
      EXPECT_FALSE(NextEnabled(d)) << "no image chosen yet";
      EXPECT_FALSE(BackEnabled(d));
      auto* open = Control<wxListBox>(s->selectPage, IDC_EDF_OPEN_LIST);
      auto* selected = Control<wxListBox>(s->selectPage, IDC_EDF_SELECTED_LIST);
      ASSERT_EQ(open->GetCount(), c.sizes.size());
      EXPECT_EQ(open->GetString(0), "slice0.png") << "the name after the last backslash";
      EXPECT_FALSE(Control<wxButton>(s->selectPage, IDC_EDF_ADD)->IsEnabled());
      // Each step is a verb followed by list positions, counted when the step runs. In "delete and
      // clear", "del 0" takes slice0 out of three; "del 1" then means the second of the remaining
      // two, slice2, and slice1 is left.
      for (const std::string& step : c.script) {
        std::istringstream words(step);
        std::string verb;
        words >> verb;
        std::vector<int> items;
        for (int i; words >> i;) items.push_back(i);
        if (verb == "all") Click(Control<wxButton>(s->selectPage, IDC_EDF_ADD_ALL));
        if (verb == "clear") Click(Control<wxButton>(s->selectPage, IDC_EDF_CLEAR_SELECTED));
        if (verb == "add" || verb == "del") {
          // Positions after "add" count in the open list, those after "del" in the chosen list.
          wxListBox* list = verb == "add" ? open : selected;
          list->DeselectAll();
          // The page takes the selection in list order, whatever order it was made in: "add 2 1 0"
          // keeps slice0, stops at slice1, which is 12 wide, and does not get to slice2 although
          // its size would fit.
          for (int i : items) list->SetSelection(i);
          // Selecting from code sends no event in wxWidgets, so it is sent by hand; the page needs
          // it to bring its buttons up to date before the click.
          Send(list, wxEVT_LISTBOX);
          Click(Control<wxButton>(s->selectPage, verb == "add" ? IDC_EDF_ADD : IDC_EDF_DELETE));
        }
      }
      EXPECT_EQ(Items(selected), c.chosen);
      wxArrayInt picked;
      EXPECT_EQ(open->GetSelections(picked), 0) << "the candidates' selection is cleared";
      EXPECT_EQ(NextEnabled(d), c.next);
      EXPECT_EQ(Control<wxButton>(s->selectPage, IDC_EDF_CLEAR_SELECTED)->IsEnabled(), !c.chosen.empty());
      // Next is pressed only where it is on. Leaving the page this way is what fills `sources`,
      // and the Cancel that follows does not empty it again.
      if (c.next) {
        Next(d);
        EXPECT_EQ(PageName(s), "method");
      }
      Click(Control<wxButton>(d, wxID_CANCEL));
    });
    EXPECT_EQ(sheet.DoModal(), wxID_CANCEL);
    ASSERT_EQ(boxes.Calls().size(), c.messages.size());
    for (size_t i = 0; i < c.messages.size(); ++i) {
      // Only the offending file name is looked for, so the wording around it may change.
      EXPECT_NE(boxes.Calls()[i].text.find(c.messages[i]), std::string::npos) << boxes.Calls()[i].text;
      EXPECT_EQ(boxes.Calls()[i].style, c.style);
    }
    if (c.next) {
      // Leaving the page took the chosen windows' images, in chosen order.
      ASSERT_EQ(sheet.sources.size(), c.chosen.size());
      // The same pointer, not a copy. `windows` still frees the image, so the sheet must leave
      // images from the selection page alone.
      EXPECT_EQ(sheet.sources[0], windows.images[0]);
    }
  }
}

// The page order of every source, and what each page offers: Back, Next or
// Finish; Finish hands on the method, alignment and options and writes
// what the pages keep.
TEST(EdfWizardTest, PagesFollowTheSourceAndTheMethod) {
  // Kind 0 starts at the method page, 1 at the selection page and 2 at the capture page. Methods 0
  // and 1 go on to the pyramid and alignment pages, method 2 to the reference page, which is its
  // last. Back is off on the method page after capturing but on after selecting.
  const struct {
    int kind;
    int method;
    std::vector<std::string> pages;
    std::vector<bool> back;
  } cases[] = {
      {0, 0, {"method", "pyramid", "align"}, {false, true, true}},
      {0, 1, {"method", "pyramid", "align"}, {false, true, true}},
      {0, 2, {"method", "reference"}, {false, true}},
      {1, 0, {"select", "method", "pyramid", "align"}, {false, true, true, true}},
      {1, 2, {"select", "method", "reference"}, {false, true, true}},
      {2, 1, {"capture", "method", "pyramid", "align"}, {false, false, true, true}},
      {2, 2, {"capture", "method", "reference"}, {false, false, true}},
  };
  wxFrame parent(nullptr, wxID_ANY, "EDF");
  for (const auto& c : cases) {
    SCOPED_TRACE("kind " + std::to_string(c.kind) + " method " + std::to_string(c.method));
    Windows windows({{32, 24}, {32, 24}});
    // Every case needs a profile without earlier values: the second case stores method 1, and the
    // third still expects to find 0 selected.
    const AppProfile profile = TestProfile("EdfPages");
    CEdfPropertySheet sheet(&parent, "EDF", c.kind, profile, [] { return CreateDib(32, 24, 24); });
    if (c.kind == 1) sheet.selectPage->AddSourceImages(windows.Pairs());
    std::vector<std::string> seen;
    ModalDriver driver([&](wxDialog* d) {
      CEdfPropertySheet* s = Sheet(d);
      // Walks the expected pages and does on each what it needs before Next can be pressed; a page
      // out of order shows up in `seen`.
      for (size_t i = 0; i < c.pages.size(); ++i) {
        seen.push_back(PageName(s));
        EXPECT_EQ(BackEnabled(d), c.back[i]) << PageName(s);
        const std::string page = PageName(s);
        if (page == "select") Click(Control<wxButton>(s->selectPage, IDC_EDF_ADD_ALL));
        if (page == "capture") {
          Click(Control<wxButton>(s->capturePage, IDC_EDF_CAPTURE));
          EXPECT_FALSE(NextEnabled(d)) << "one frame is not a series";
          Click(Control<wxButton>(s->capturePage, IDC_EDF_CAPTURE));
          EXPECT_EQ(Label(s->capturePage, IDC_EDF_CAPTURED), "2");
        }
        if (page == "method") {
          auto* list = Control<wxChoice>(s->methodPage, IDC_EDF_METHOD);
          ASSERT_EQ(list->GetCount(), 3u) << "methods 0 to 2";
          EXPECT_EQ(list->GetSelection(), 0) << "the stored method";
          // The choice has to be made before Next, since it decides which page follows.
          Choose(list, c.method);
        }
        if (page == "align") Pick(Control<wxRadioButton>(s->alignPage, IDC_EDF_ALIGN_SHIFT_SCALE));
        const bool last = i + 1 == c.pages.size();
        EXPECT_EQ(NextButton(d)->GetLabel().Contains("Finish"), last) << page;
        ASSERT_TRUE(NextEnabled(d)) << page;
        Next(d);
      }
    });
    ASSERT_EQ(sheet.DoModal(), ID_WIZFINISH);
    EXPECT_EQ(seen, c.pages);
    EXPECT_EQ(sheet.method, c.method);
    EXPECT_EQ(profile.GetInt("Edf", "Method", -1), c.method);
    // option0 has two meanings: with method 2 it is the automatic reference box as 0 or 1,
    // otherwise the first pyramid slider. The alignment page is not visited with method 2, so the
    // radio button is not picked and the mode stays 0.
    if (c.method == 2) {
      EXPECT_EQ(sheet.options.option0, 1) << "automatic reference, checked by default";
      EXPECT_EQ(profile.GetInt("Edf", "AutoRef", -1), 1);
      EXPECT_EQ(sheet.alignment, 0) << "the stored mode";
    } else {
      EXPECT_EQ(sheet.alignment, 1);
      EXPECT_EQ(profile.GetInt("EdfAlign", "AutoAlign", -1), 1);
      EXPECT_EQ(sheet.options.option0, 107);
      EXPECT_EQ(sheet.options.option1, 125);
      EXPECT_EQ(sheet.options.option2, 93);
      EXPECT_EQ(sheet.options.maxAngle, 10);
    }
    if (c.kind == 2) {
      EXPECT_EQ(sheet.frameHeader.biWidth, 32);
      EXPECT_EQ(sheet.frameHeader.biHeight, 24);
      // Captured frames belong to the sheet until they are taken. From here on the test owns them
      // and has to free each one.
      std::vector<PackedDib*> frames = sheet.TakeFrames();
      EXPECT_EQ(frames.size(), 2u);
      EXPECT_TRUE(sheet.sources.empty()) << "handed on, freed once by the taker";
      for (PackedDib* f : frames) std::free(f);
    }
  }
}

// The pyramid page: its captions name what each slider does; stored values
// are shown clamped; each method keeps its own values; Defaults differ per
// method; leaving writes the method's keys.
TEST(EdfWizardTest, PyramidPageKeepsValuesPerMethod) {
  wxFrame parent(nullptr, wxID_ANY, "EDF");
  const AppProfile profile = TestProfile("EdfPyd");
  // The digit at the end of a key is the method. Both values lie outside the sliders' range, so
  // method 1 should show 240 for 300 and 10 for 5; its third value is left unset.
  profile.WriteInt("EdfPyd", "Brightness1", 300);
  profile.WriteInt("EdfPyd", "Foreground1", 5);
  CEdfPropertySheet sheet(&parent, "EDF", 0, profile);
  // Reads the three value labels in the order of option0, option1 and option2.
  const auto values = [&] {
    std::vector<std::string> v;
    for (int id : {1141, 1177, 1182}) v.push_back(Label(sheet.pyramidPage, id));
    return v;
  };
  ModalDriver driver([&](wxDialog* d) {
    CEdfPropertySheet* s = Sheet(d);
    // The label before each slider.
    const auto captionOf = [&](int sliderId) {
      wxWindow* slider = s->pyramidPage->FindWindow(sliderId);
      const wxWindowList& children = s->pyramidPage->GetChildren();
      wxWindow* before = nullptr;
      for (wxWindow* w : children) {
        // Children are visited in the order they were added, so `before` holds the neighbour just
        // ahead of the slider. An id that is not on the page would never match and would give the
        // last child's label.
        if (w == slider) break;
        before = w;
      }
      return before ? before->GetLabel().utf8_string() : std::string();
    };
    Next(d);
    ASSERT_EQ(PageName(s), "pyramid");
    EXPECT_EQ(captionOf(1421), "Total Brightness:") << "the first slider sets the output brightness";
    EXPECT_EQ(captionOf(1423), "Detail Clarity:") << "the second the finest detail";
    EXPECT_EQ(captionOf(1425), "Background Brightness:");
    EXPECT_EQ(values(), (std::vector<std::string>{"107", "125", "93"}));
    Slide(Control<wxSlider>(s->pyramidPage, 1421), 200);
    EXPECT_EQ(Label(s->pyramidPage, 1141), "200");
    // Going back stores the values just as going on does. That is how the 200 survives the visit
    // to method 1 below.
    Back(d);
    EXPECT_EQ(profile.GetInt("EdfPyd", "Brightness0", -1), 200) << "written when the page was left";
    Choose(Control<wxChoice>(s->methodPage, IDC_EDF_METHOD), 1);
    Next(d);
    EXPECT_EQ(values(), (std::vector<std::string>{"240", "10", "93"})) << "method 1's values, clamped";
    Click(Control<wxButton>(s->pyramidPage, IDC_EDF_DEFAULTS));
    // An unset third value reads 93 for method 1 as well, while its Defaults button gives 90, so
    // the two sets of numbers differ on purpose in these checks.
    EXPECT_EQ(values(), (std::vector<std::string>{"110", "150", "90"}));
    Back(d);
    EXPECT_EQ(profile.GetInt("EdfPyd", "Foreground1", -1), 150);
    Next(d);
    EXPECT_EQ(values(), (std::vector<std::string>{"110", "150", "90"})) << "same method: the sliders stay";
    Back(d);
    Choose(Control<wxChoice>(s->methodPage, IDC_EDF_METHOD), 0);
    Next(d);
    EXPECT_EQ(values(), (std::vector<std::string>{"200", "125", "93"})) << "method 0's stored values again";
    Next(d);
    Next(d);  // Finish
  });
  ASSERT_EQ(sheet.DoModal(), ID_WIZFINISH);
  EXPECT_EQ(sheet.method, 0);
  EXPECT_EQ(sheet.options.option0, 200);
  EXPECT_EQ(sheet.options.option1, 125);
  EXPECT_EQ(sheet.options.option2, 93);
}

// The alignment page: the angle shown for stored and chosen slider
// positions, the slider usable in mode 2 only, and what Finish stores.
TEST(EdfWizardTest, AlignmentPageShowsAndStoresTheMaximumAngle) {
  wxFrame parent(nullptr, wxID_ANY, "EDF");
  // The unit comes from the string table, so the expected label follows the text the page itself
  // shows.
  const std::string deg = lirrak_string("ids_angle_sym1");
  const struct {
    int stored;  // MaxAngleP in the profile, 0 for none
    int storedMode;
    std::string shown;
    // Slider positions and the angle each one shows. The scale is not even: the middle, 101, gives
    // 1.0, and the upper half runs on to 10.0. The last move is the one that Finish stores.
    std::vector<std::pair<int, std::string>> moves;
    int finishMode;
    int maxAngle;
    int storedAfter;
  } cases[] = {
      {0, 2, "1.0", {{1, "0.1"}, {101, "1.0"}, {102, "1.0"}, {201, "10.0"}}, 2, 100, 201},
      {250, 2, "1.0", {{150, "5.4"}}, 2, 54, 150},
      {-1, 0, "1.0", {}, 0, 10, -1},
      {201, 1, "10.0", {}, 1, 100, 201},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.stored));
    const AppProfile profile = TestProfile("EdfAlign");
    // Only -1 leaves the key unset. 0 is written like any other value; it lies outside the
    // slider's 1 to 201, as 250 does, and both show 1.0.
    if (c.stored >= 0) profile.WriteInt("EdfAlign", "MaxAngleP", c.stored);
    profile.WriteInt("EdfAlign", "AutoAlign", c.storedMode);
    CEdfPropertySheet sheet(&parent, "EDF", 0, profile);
    ModalDriver driver([&](wxDialog* d) {
      CEdfPropertySheet* s = Sheet(d);
      Next(d);
      Next(d);
      ASSERT_EQ(PageName(s), "align");
      EXPECT_EQ(Label(s->alignPage, IDC_EDF_ANGLE_VALUE), c.shown + deg);
      auto* slider = Control<wxSlider>(s->alignPage, IDC_EDF_ANGLE_SLIDER);
      EXPECT_EQ(slider->GetMin(), 1);
      EXPECT_EQ(slider->GetMax(), 201);
      EXPECT_EQ(slider->IsEnabled(), c.storedMode == 2);
      EXPECT_EQ(s->alignPage->FindWindow(IDC_EDF_ANGLE_CAPTION)->IsEnabled(), c.storedMode == 2);
      for (const auto& [position, text] : c.moves) {
        Slide(slider, position);
        EXPECT_EQ(Label(s->alignPage, IDC_EDF_ANGLE_VALUE), text + deg) << "position " << position;
      }
      // The index is the alignment mode: 0 none, 1 shift and scale, 2 rotation.
      const int radio[3] = {IDC_EDF_ALIGN_NONE, IDC_EDF_ALIGN_SHIFT_SCALE, IDC_EDF_ALIGN_ROTATE};
      Pick(Control<wxRadioButton>(s->alignPage, radio[c.finishMode]));
      EXPECT_EQ(slider->IsEnabled(), c.finishMode == 2);
      Next(d);
    });
    ASSERT_EQ(sheet.DoModal(), ID_WIZFINISH);
    EXPECT_EQ(sheet.alignment, c.finishMode);
    EXPECT_EQ(profile.GetInt("EdfAlign", "AutoAlign", -1), c.finishMode);
    // The angle is handed on in tenths of the number shown, so 5.4 becomes 54. It is filled in for
    // modes 0 and 1 too.
    EXPECT_EQ(sheet.options.maxAngle, c.maxAngle);
    // The -1 here is the fallback for a missing key: finishing in mode 0 with nothing stored
    // leaves the key unwritten.
    EXPECT_EQ(profile.GetInt("EdfAlign", "MaxAngleP", -1), c.storedAfter);
  }
}

// The capture page: the first frame fixes the size, one of another size is
// refused and freed, Clear lets a new size in; the reference page's box.
TEST(EdfWizardTest, CapturePageKeepsFramesOfOneSize) {
  wxFrame parent(nullptr, wxID_ANY, "EDF");
  // The first four are grabbed before Clear: the 50 x 30 frame is refused, so the count goes 1, 2,
  // 2, 3. The last two come after Clear, where 50 x 30 is accepted. A seventh press finds the list
  // used up.
  const std::vector<std::pair<int, int>> grabs = {{40, 30}, {40, 30}, {50, 30}, {40, 30}, {50, 30}, {50, 30}};
  size_t next = 0;
  int nulls = 0;
  const AppProfile profile = TestProfile("EdfCapture");
  MessageBoxTestHook boxes;
  // The return type is spelled out because the branches return nullptr and a pointer, from which
  // the compiler could not deduce one type.
  CEdfPropertySheet sheet(&parent, "EDF", 2, profile, [&]() -> PackedDib* {
    if (next >= grabs.size()) {
      ++nulls;
      return nullptr;
    }
    const auto [w, h] = grabs[next++];
    return CreateDib(w, h, 24);
  });
  ModalDriver driver([&](wxDialog* d) {
    CEdfPropertySheet* s = Sheet(d);
    wxWindow* page = s->capturePage;
    auto* capture = Control<wxButton>(page, IDC_EDF_CAPTURE);
    auto* clear = Control<wxButton>(page, IDC_EDF_CLEAR_FRAMES);
    EXPECT_FALSE(clear->IsEnabled());
    const std::vector<std::string> counts = {"1", "2", "2", "3"};
    for (const std::string& count : counts) {
      Click(capture);
      EXPECT_EQ(Label(page, IDC_EDF_CAPTURED), count);
    }
    EXPECT_EQ(boxes.Calls().size(), 1u) << "the frame of 50 x 30";
    Click(clear);
    EXPECT_EQ(Label(page, IDC_EDF_CAPTURED), "0");
    EXPECT_FALSE(NextEnabled(d));
    Click(capture);
    Click(capture);
    EXPECT_EQ(Label(page, IDC_EDF_CAPTURED), "2") << "a new first frame sets a new size";
    Click(capture);  // the grab yields nothing: ignored, no message
    EXPECT_EQ(nulls, 1);
    EXPECT_EQ(boxes.Calls().size(), 1u);
    Next(d);
    // Method 2 is chosen because it alone leads to the reference page.
    Choose(Control<wxChoice>(s->methodPage, IDC_EDF_METHOD), 2);
    Next(d);
    auto* automatic = Control<wxCheckBox>(s->referencePage, IDC_EDF_AUTO_REFERENCE);
    EXPECT_TRUE(automatic->GetValue());
    // SetValue sends no event, so the page has to read the box itself when it is left.
    automatic->SetValue(false);
    Next(d);
  });
  ASSERT_EQ(sheet.DoModal(), ID_WIZFINISH);
  ASSERT_EQ(boxes.Calls().size(), 1u);
  EXPECT_EQ(boxes.Calls()[0].text, lirrak_string("ids_corvalux_imagesizemismatch"));
  EXPECT_EQ(sheet.options.option0, 0);
  EXPECT_EQ(profile.GetInt("Edf", "AutoRef", -1), 0);
  EXPECT_EQ(sheet.frameHeader.biWidth, 50);
  EXPECT_EQ(sheet.sources.size(), 2u);
  // The sheet frees the frames it still holds (the ASan run checks).
}

// A cancelled wizard over live frames frees every frame it grabbed.
TEST(EdfWizardTest, CancelledCaptureFreesItsFrames) {
  wxFrame parent(nullptr, wxID_ANY, "EDF");
  int grabbed = 0;
  {
    // The inner block ends the sheet's life before the test does. The callback counts the grabs,
    // to show that each press made exactly one frame.
    CEdfPropertySheet sheet(&parent, "EDF", 2, TestProfile("EdfCancel"), [&] {
      ++grabbed;
      return CreateDib(16, 16, 24);
    });
    ModalDriver driver([&](wxDialog* d) {
      CEdfPropertySheet* s = Sheet(d);
      for (int i = 0; i < 3; ++i) Click(Control<wxButton>(s->capturePage, IDC_EDF_CAPTURE));
      // Moves the frames on into `sources` before the cancel, so the sheet is destroyed while it
      // still holds all three.
      Next(d);
      Click(Control<wxButton>(d, wxID_CANCEL));
    });
    EXPECT_EQ(sheet.DoModal(), wxID_CANCEL);
    EXPECT_EQ(sheet.sources.size(), 3u);
  }
  EXPECT_EQ(grabbed, 3);
}
