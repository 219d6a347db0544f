// The Image menu's commands on an image view under Xvfb: every command the
// picture allows, with its dialog answered by a test driver. A changed
// value shows in the view at once; Cancel puts the exact bytes back and
// records nothing; OK leaves the engine's result of the final values (as
// run on a copy), one step under the command's label, and Undo gives the
// original bytes back.
#include "app/view/ui/view_analysis_commands.h"
#include "app/view/ui/view_process_commands.h"

#include <gtest/gtest.h>
#include <wx/button.h>
#include <wx/choice.h>
#include <wx/clrpicker.h>
#include <wx/frame.h>
#include <wx/modalhook.h>
#include <wx/radiobut.h>
#include <wx/slider.h>
#include <wx/textctrl.h>
#include <wx/toolbar.h>

#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "app/layers/engine/layer_document.h"
#include "app/layers/engine/point_rect_shapes.h"
#include "app/process/dialogs/pddll_settings.h"
#include "app/process/engine/colour_adjust.h"
#include "app/process/engine/colour_quantize.h"
#include "app/process/engine/dib_basic.h"
#include "app/process/engine/dib_rotate.h"
#include "app/process/ui/adjust_dialogs.h"
#include "app/process/ui/curve_dialog.h"
#include "app/process/ui/filter_sheet.h"
#include "app/process/engine/edge_filters.h"
#include "app/process/engine/tone_curve.h"
#include <wx/bookctrl.h>
#include "app/process/ui/chooser_dialogs.h"
#include "app/process/ui/profile_window.h"
#include "app/process/ui/pseudo_color_dialog.h"
#include "app/process/ui/range_dialog.h"
#include "app/process/ui/threshold_dialog.h"
#include "app/process/engine/range.h"
#include "app/process/engine/threshold.h"
#include "app/process/engine/dib_access.h"
#include "app/process/engine/pseudo_colour.h"
#include "app/services/app_documents.h"
#include "app/services/undo_history.h"
#include "app/view/ui/scope_view.h"
#include "platform/ui/message_box.h"
#include "app/controls/colour_controls.h"
#include "support/gui_support.h"
#include "support/test_env.h"

namespace {

using Bytes = std::vector<uint8_t>;

Bytes BytesOf(const PackedDib* d) {
  const auto* p = reinterpret_cast<const uint8_t*>(d);
  return Bytes(p, p + DibBlockSize(d));
}

// Fixtures: every pixel different enough that each command shows.
PackedDib* Colour24() {
  PackedDib* d = CreateDib(40, 30, 24);
  const uint64_t stride = DibStride(40, 24);
  for (int y = 0; y < 30; ++y)
    for (int x = 0; x < 40; ++x) {
      uint8_t* p = DibBits(d) + uint64_t(y) * stride + uint64_t(x) * 3;
      p[0] = uint8_t(20 + x * 5);
      p[1] = uint8_t(30 + y * 6);
      p[2] = uint8_t((x * 7 + y * 3) % 200 + 30);
    }
  return d;
}

PackedDib* Grey8() {
  PackedDib* d = CreateDib(40, 30, 8);
  auto* table = reinterpret_cast<RGBQUAD*>(reinterpret_cast<uint8_t*>(d) + d->biSize);
  for (int i = 0; i < 256; ++i) table[i] = RGBQUAD{uint8_t(i), uint8_t(i), uint8_t(i), 0};
  const uint64_t stride = DibStride(40, 8);
  for (int y = 0; y < 30; ++y)
    for (int x = 0; x < 40; ++x) DibBits(d)[uint64_t(y) * stride + uint64_t(x)] = uint8_t(10 + x * 4 + y * 2);
  return d;
}

PackedDib* Bits1() {
  PackedDib* d = CreateDib(40, 30, 1);
  auto* table = reinterpret_cast<RGBQUAD*>(reinterpret_cast<uint8_t*>(d) + d->biSize);
  table[0] = RGBQUAD{0, 0, 0, 0};
  table[1] = RGBQUAD{255, 255, 255, 0};
  const uint64_t stride = DibStride(40, 1);
  for (int y = 0; y < 30; ++y)
    for (int x = 0; x < 40; ++x)
      if ((x / 3 + y / 2) % 2) DibBits(d)[uint64_t(y) * stride + uint64_t(x / 8)] |= uint8_t(0x80 >> (x % 8));
  return d;
}

// Answers the next modal dialog with `drive` instead of showing it.
class DialogDriver : public wxModalDialogHook {
 public:
  explicit DialogDriver(std::function<int(wxDialog*)> drive) : drive_(std::move(drive)) { Register(); }
  ~DialogDriver() override { Unregister(); }
  int Enter(wxDialog* dialog) override {
    ++opened;
    return drive_ ? drive_(dialog) : wxID_CANCEL;
  }
  void Exit(wxDialog*) override {}
  int opened = 0;

 private:
  std::function<int(wxDialog*)> drive_;
};

void MoveSlider(wxDialog* d, int id, int value) {
  auto* s = dynamic_cast<wxSlider*>(d->FindWindow(id));
  ASSERT_NE(s, nullptr) << id;
  s->SetValue(value);
  wxScrollEvent e(wxEVT_SCROLL_CHANGED, id, value, wxHORIZONTAL);
  e.SetEventObject(s);
  s->GetEventHandler()->ProcessEvent(e);
}

void ClickRadio(wxDialog* d, int id) {
  auto* r = dynamic_cast<wxRadioButton*>(d->FindWindow(id));
  ASSERT_NE(r, nullptr) << id;
  r->SetValue(true);
  wxCommandEvent e(wxEVT_RADIOBUTTON, id);
  e.SetEventObject(r);
  e.SetInt(1);
  r->GetEventHandler()->ProcessEvent(e);
}

void TypeText(wxDialog* d, int id, const char* text) {
  auto* t = dynamic_cast<wxTextCtrl*>(d->FindWindow(id));
  ASSERT_NE(t, nullptr) << id;
  t->SetValue(text);
}

void ClickButton(wxDialog* d, int id) {
  auto* b = dynamic_cast<wxButton*>(d->FindWindow(id));
  ASSERT_NE(b, nullptr) << id;
  wxCommandEvent e(wxEVT_BUTTON, id);
  e.SetEventObject(b);
  b->GetEventHandler()->ProcessEvent(e);
}

bool OkEnabled(wxDialog* d) {
  wxWindow* ok = d->FindWindow(wxID_OK);
  return ok && ok->IsEnabled();
}

int Press(wxDialog* d, int id) {
  auto* b = dynamic_cast<wxButton*>(d->FindWindow(id));
  if (!b) return wxID_NONE;
  wxCommandEvent e(wxEVT_BUTTON, id);
  e.SetEventObject(b);
  b->GetEventHandler()->ProcessEvent(e);
  return d->GetReturnCode();
}

struct Command {
  const char* name;
  int id;
  // Changes a value in the open dialog (null: the command has none).
  std::function<void(wxDialog*, const PackedDib*)> change;
  // Whether the change shows in the view before OK (and OK stays
  // disabled until a value changed).
  bool previews;
  // The engine's result of the final values on a copy; 0 when it refuses.
  std::function<int(PackedDib**)> engine;
  // The label the step must carry.
  std::function<std::string(const PackedDib* before, const PackedDib* after)> label;
};

std::vector<Command> Commands() {
  auto fixed = [](const char* t) { return [t](const PackedDib*, const PackedDib*) { return std::string(t); }; };
  return {
      {"flip horizontal", ID_PD_FLIP_HORIZONTAL, nullptr, false, [](PackedDib** d) { return DibFlipHorizontal(*d); },
       fixed("Flip Horizontal")},
      {"flip vertical", ID_PD_FLIP_VERTICAL, nullptr, false, [](PackedDib** d) { return DibFlipVertical(*d); },
       fixed("Flip Vertical")},
      {"gray scale", ID_PD_GRAY, nullptr, false, [](PackedDib** d) { return DibToGray(d); }, fixed("Gray Scale")},
      {"invert", ID_PD_INVERT, nullptr, false, [](PackedDib** d) { return DibInvert(*d); }, fixed("Invert")},
      {"rotate 90", ID_PD_ROTATE_90, nullptr, false, [](PackedDib** d) { return DibRotate(d, 90, 3); },
       fixed("Rotate 90°")},
      {"rotate 180", ID_PD_ROTATE_180, nullptr, false, [](PackedDib** d) { return DibRotate(d, 180, 3); },
       fixed("Rotate 180°")},
      {"rotate 270", ID_PD_ROTATE_270, nullptr, false, [](PackedDib** d) { return DibRotate(d, 270, 3); },
       fixed("Rotate 270°")},
      {"auto level", ID_PD_AUTO_LEVEL, nullptr, false,
       [](PackedDib** d) { return DibAutoLevel(*d, 0.005, 0.995); }, fixed("Auto Level")},
      {"auto contrast", ID_PD_AUTO_CONTRAST, nullptr, false,
       [](PackedDib** d) { return DibAutoContrast(*d, 0.005, 0.995); }, fixed("Auto Contrast")},
      {"brightness contrast", ID_PD_BRIGHTNESS_CONTRAST,
       [](wxDialog* d, const PackedDib*) {
         MoveSlider(d, IDC_BC_BRIGHTNESS, 50);
         MoveSlider(d, IDC_BC_CONTRAST, 20);
       },
       true,
       [](PackedDib** d) {
         DibBrightness(*d, 50);
         DibContrast(*d, 20);
         return 1;
       },
       fixed("Brightness/Contrast")},
      {"color", ID_PD_ADJUST_COLOR, [](wxDialog* d, const PackedDib*) { MoveSlider(d, IDC_COLOR_SLIDER1, 30); },
       true, [](PackedDib** d) { return DibAdjustColor(*d, 0, 30, 0, 0); }, fixed("Color")},
      {"hms", ID_PD_HMS, [](wxDialog* d, const PackedDib*) { MoveSlider(d, IDC_HMS_HIGHLIGHT, -40); }, true,
       [](PackedDib** d) { return DibAdjustHms(*d, -40, 0, 0); }, fixed("Highlight/Midtone/Shadow")},
      {"gamma", ID_PD_GAMMA, [](wxDialog* d, const PackedDib*) { MoveSlider(d, IDC_GAMMA_SLIDER, 15); }, true,
       [](PackedDib** d) { return DibGamma(*d, 1.5); }, fixed("Gamma: 1.5")},
      {"color quantize", ID_PD_COLOR_QUANTIZE,
       [](wxDialog* d, const PackedDib* image) { ClickRadio(d, image->biBitCount == 24 ? IDC_QUANT_4 : IDC_QUANT_24); },
       false,
       [](PackedDib** d) { return DibColorQuantize(d, (*d)->biBitCount == 24 ? 4 : 24); },
       [](const PackedDib* before, const PackedDib*) {
         return std::string("Color Quantize: ") + (before->biBitCount == 24 ? "4" : "24") + " bits";
       }},
      {"filter color", ID_PD_FILTER_COLOR, [](wxDialog* d, const PackedDib*) { ClickRadio(d, IDC_CHANNEL_GREEN); },
       false, [](PackedDib** d) { return DibFilterColor(*d, kChannelGreen); }, fixed("Filter Color: Green")},
      {"extract color", ID_PD_EXTRACT_COLOR, [](wxDialog* d, const PackedDib*) { ClickRadio(d, IDC_CHANNEL_BLUE); },
       false,
       [](PackedDib** d) {
         const PackedDib* before = *d;
         return DibExtractColor(d, kChannelBlue) || *d != before ? 1 : 0;
       },
       fixed("Extract Color: Blue")},
      {"rotate arbitrary", ID_PD_ROTATE_ANY,
       [](wxDialog* d, const PackedDib*) {
         TypeText(d, IDC_ROTATE_ANGLE, "30");
         ClickRadio(d, IDC_ROTATE_CCW);
       },
       false, [](PackedDib** d) { return DibRotate(d, -30.0f, 0); }, fixed("Rotate CCW: 30.00")},
      {"pseudo color", ID_PD_PSEUDO_COLOR,
       [](wxDialog* d, const PackedDib*) {
         auto* button = dynamic_cast<CColorButton*>(d->FindWindow(IDC_PSEUDO_START));
         ASSERT_NE(button, nullptr);
         button->SetColor(RGB(0, 200, 0));
         wxColourPickerEvent e(button, IDC_PSEUDO_START, wxColour(0, 200, 0));
         button->GetEventHandler()->ProcessEvent(e);
       },
       true,
       [](PackedDib** d) {
         cx::process::DibAccess a;
         cx::process::OpenDib(*d, &a);
         const std::vector<RGBQUAD> ramp = PseudoColorRamp(0x00C800, 0x4080FF, a.paletteEntries);
         return DibPseudoColor(*d, ramp.data(), ramp.size());
       },
       fixed("Pseudo Color")},
      {"binary", ID_PD_BINARY, [](wxDialog* d, const PackedDib*) { TypeText(d, IDC_THRESHOLD_EDIT, "100"); }, true,
       [](PackedDib** d) { return DibBinaryThreshold(d, 100); }, fixed("Binary: 100")},
      // Invert stays on for the limits typed after it and for OK.
      {"range", ID_PD_RANGE,
       [](wxDialog* d, const PackedDib*) {
         ClickButton(d, IDC_RANGE_INVERT);
         TypeText(d, IDC_RANGE_LOW, "50");
       },
       true,
       [](PackedDib** d) {
         DibInvert(*d);
         int32_t low = 50, high = 255;
         return DibApplyRange(*d, &low, &high);
       },
       fixed("Range: 50 255")},
      {"scale", ID_PD_SCALE, [](wxDialog* d, const PackedDib*) { TypeText(d, IDC_SCALE_WIDTH, "20"); }, false,
       [](PackedDib** d) { return DibScale(d, 20, 15, 2); }, fixed("Scale: 20 × 15")},
      // The sheet changes the picture only by Apply or OK.
      {"filter", ID_PD_FILTER,
       [](wxDialog* d, const PackedDib*) {
         auto* sheet = dynamic_cast<CFilterSheet*>(d);
         ASSERT_NE(sheet, nullptr);
         sheet->GetBookCtrl()->SetSelection(kFilterPageEdge);
         ClickRadio(d, kEdgeRadioIds[1]);
       },
       false, [](PackedDib** d) { return DibRoberts(*d); }, fixed("Edge Filter")},
      // A point inserted at (128, 200) on the master curve.
      {"curve", ID_PD_CURVE,
       [](wxDialog* d, const PackedDib*) {
         auto* editor = dynamic_cast<CCurve3Ctrl*>(d->FindWindow(IDC_CURVE_EDITOR));
         ASSERT_NE(editor, nullptr);
         const wxPoint press(128 + 2, 255 - 200);
         editor->Stroke(&press, 1);
       },
       true,
       [](PackedDib** d) {
         int32_t tables[4][256];
         for (int c = 0; c < 4; ++c)
           for (int x = 0; x < 256; ++x) tables[c][x] = x;
         const CurvePoint points[] = {{0, 0}, {128, 200}, {255, 255}};
         BuildCurveTable(points, 3, tables[0]);
         return DibApplyCurve(*d, tables);
       },
       fixed("Curve")},
  };
}

class ViewProcessTest : public ::testing::Test {
 protected:
  void SetUp() override {
    undo::CreateUndoHistory();
    InstallStartupHostCallbacks(nullptr);
    ClosePddllKey();
    frame_ = new wxFrame(nullptr, wxID_ANY, "process", wxDefaultPosition, wxSize(500, 400));
    frame_->Show();
    cxtest::PumpEvents();
  }
  void TearDown() override {
    view_.reset();
    frame_->Destroy();
    cxtest::PumpEvents();
    undo::DestroyUndoHistory();
  }
  CScopeView& Open(PackedDib* image) {
    view_.reset();
    view_ = std::make_unique<CScopeView>(nullptr, kViewImage);
    EXPECT_TRUE(view_->Create(frame_));
    view_->SetSize(0, 0, 400, 300);
    view_->SetImage(image, "", 0);
    view_->flags &= ~kViewImageModified;
    return *view_;
  }
  undo::UndoClient* Client() { return undo::TheUndoHistory()->FindClient(view_.get()); }
  wxFrame* frame_ = nullptr;
  std::unique_ptr<CScopeView> view_;
};

TEST_F(ViewProcessTest, EveryImageCommandPreviewsCancelsCommitsAndUndoes) {
  struct Fixture {
    const char* name;
    PackedDib* (*make)();
  };
  const Fixture fixtures[] = {{"24-bit", &Colour24}, {"8-bit grey", &Grey8}, {"1-bit", &Bits1}};
  std::set<std::string> shot;
  int ran = 0;
  for (const Fixture& fx : fixtures) {
    for (const Command& cmd : Commands()) {
      SCOPED_TRACE(std::string(fx.name) + " / " + cmd.name);
      CScopeView& view = Open(fx.make());
      const Bytes original = BytesOf(view.image);
      if (!IsProcessCommandEnabled(cmd.id, GatherProcessFacts(view))) continue;
      ++ran;
      // The engine's answer on a copy of the same picture.
      PackedDib* copy = static_cast<PackedDib*>(std::malloc(original.size()));
      std::memcpy(copy, original.data(), original.size());
      const int engineResult = cmd.engine(&copy);
      const Bytes expected = BytesOf(copy);
      const std::string expectedLabel = cmd.label(reinterpret_cast<const PackedDib*>(original.data()), copy);
      std::free(copy);

      if (cmd.change) {
        // Cancel after a change: the exact bytes come back, nothing is
        // recorded and the picture is not marked modified.
        DialogDriver cancel([&](wxDialog* d) {
          // Pseudo Color shows its default ramp at once and may be confirmed.
          const bool asksFirst =
              (cmd.previews && cmd.id != ID_PD_PSEUDO_COLOR && cmd.id != ID_PD_BINARY && cmd.id != ID_PD_RANGE &&
               cmd.id != ID_PD_CURVE) || cmd.id == ID_PD_ROTATE_ANY || cmd.id == ID_PD_SCALE;
          if (asksFirst) {
            EXPECT_FALSE(OkEnabled(d)) << "an untouched dialog can only be cancelled";
          }
          cmd.change(d, view.image);
          if (cmd.previews) {
            EXPECT_EQ(BytesOf(view.image), expected) << "the change shows in the view";
          }
          return Press(d, wxID_CANCEL);
        });
        EXPECT_EQ(RunViewProcessCommand(view, cmd.id), 0);
        EXPECT_EQ(cancel.opened, 1);
        EXPECT_EQ(BytesOf(view.image), original);
        EXPECT_EQ(Client()->items.size(), 1u);
        EXPECT_EQ(view.flags & kViewImageModified, 0u);
      }
      // OK (or the command itself): the engine's result and one step.
      int result = 0;
      {
        DialogDriver ok([&](wxDialog* d) {
          if (cmd.change) cmd.change(d, view.image);
          if (shot.insert(cmd.name).second) {
            d->Show();
            cxtest::PumpEvents();
            std::string name = std::string("process_dialog_") + cmd.name;
            for (char& c : name) c = c == ' ' ? '_' : c;
            cxtest::SaveScreenshot(d, name);
            d->Hide();
          }
          EXPECT_TRUE(OkEnabled(d));
          return Press(d, wxID_OK);
        });
        result = RunViewProcessCommand(view, cmd.id);
        EXPECT_EQ(ok.opened, cmd.change ? 1 : 0);
      }
      if (!engineResult) {
        // The engine refuses this picture: nothing changes, nothing is recorded.
        EXPECT_EQ(result, 0);
        EXPECT_EQ(BytesOf(view.image), original);
        EXPECT_EQ(Client()->items.size(), 1u);
        continue;
      }
      ASSERT_NE(result, 0);
      EXPECT_EQ(BytesOf(view.image), expected);
      ASSERT_EQ(Client()->items.size(), 2u);
      EXPECT_EQ(Client()->items.back().label, expectedLabel);
      EXPECT_NE(view.flags & kViewImageModified, 0u);
      // Undo gives the original back byte for byte.
      ASSERT_EQ(undo::TheUndoHistory()->UndoBackward(), 1);
      EXPECT_EQ(BytesOf(view.image), original);
    }
  }
  EXPECT_GT(ran, 30);
}

// Each preview of Range and Curve puts a fresh copy of the picture in the
// view and frees the one before: the dialog's parameter block holds the
// picture the view shows after every preview, never a freed one.
TEST_F(ViewProcessTest, RangeAndCurveBlocksHoldThePictureOfTheLastPreview) {
  struct Case {
    const char* name;
    int id;
    std::function<const PackedDib*(wxDialog*)> held;
    std::function<void(wxDialog*, int)> preview;  // exactly one preview
  };
  const Case cases[] = {
      {"range", ID_PD_RANGE, [](wxDialog* d) { return static_cast<CRangeDlg*>(d)->Params()->image; },
       [](wxDialog* d, int) { ClickButton(d, IDC_RANGE_INVERT); }},
      {"curve", ID_PD_CURVE, [](wxDialog* d) { return static_cast<CCurve3Dlg*>(d)->Params()->image; },
       [](wxDialog* d, int i) { static_cast<CCurve3Dlg*>(d)->SelectMode(i % 2 ? 0 : 1); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CScopeView& view = Open(Colour24());
    int checked = 0;
    DialogDriver drive([&](wxDialog* d) {
      EXPECT_TRUE(dynamic_cast<CRangeDlg*>(d) || dynamic_cast<CCurve3Dlg*>(d));
      EXPECT_EQ(c.held(d), view.image);
      for (int i = 0; i < 3; ++i) {
        const PackedDib* before = view.image;
        c.preview(d, i);
        // The copy is made before the picture it replaces is freed.
        EXPECT_NE(view.image, before) << "preview " << i;
        EXPECT_EQ(c.held(d), view.image) << "preview " << i;
      }
      ++checked;
      return Press(d, wxID_OK);
    });
    EXPECT_NE(RunViewProcessCommand(view, c.id), 0);
    EXPECT_EQ(checked, 1);
  }
}

TEST_F(ViewProcessTest, EnableRulesFollowThePicture) {
  CScopeView& grey = Open(Grey8());
  EXPECT_FALSE(IsProcessCommandEnabled(ID_PD_GRAY, GatherProcessFacts(grey)));
  EXPECT_TRUE(IsProcessCommandEnabled(ID_PD_INVERT, GatherProcessFacts(grey)));
  CScopeView& bits = Open(Bits1());
  EXPECT_FALSE(IsProcessCommandEnabled(ID_PD_FILTER, GatherProcessFacts(bits)));
  EXPECT_FALSE(IsProcessCommandEnabled(ID_PD_CROP, GatherProcessFacts(bits)));
  CScopeView& colour = Open(Colour24());
  EXPECT_TRUE(IsProcessCommandEnabled(ID_PD_GRAY, GatherProcessFacts(colour)));
  EXPECT_FALSE(IsProcessCommandEnabled(ID_PD_PSEUDO_COLOR, GatherProcessFacts(colour)));
  // A disabled command changes nothing when it is run anyway.
  CScopeView& g = Open(Grey8());
  const Bytes before = BytesOf(g.image);
  EXPECT_EQ(RunViewProcessCommand(g, ID_PD_GRAY), 0);
  EXPECT_EQ(BytesOf(g.image), before);
}

TEST_F(ViewProcessTest, CropCutsTheSelectionAndMovesTheShapes) {
  PackedDib* big = CreateDib(200, 120, 24);
  for (uint64_t i = 0; i < DibStride(200, 24) * 120; ++i) DibBits(big)[i] = uint8_t(i % 251);
  CScopeView& view = Open(big);
  const Bytes original = BytesOf(view.image);
  ASSERT_TRUE(view.layers);
  CLayer* layer = view.layers->AddLayer(u"shapes");
  ASSERT_NE(layer, nullptr);
  layer->AddShape(std::make_unique<PointShape>(POINT{50, 60}));
  view.flags |= kViewSelectionShown;
  const float selection[4] = {10.4f, 20.6f, 110.5f, 70.4f};
  std::memcpy(view.selectionRect, selection, sizeof selection);
  ASSERT_NE(RunViewProcessCommand(view, ID_PD_CROP), 0);
  EXPECT_EQ(view.image->biWidth, 101);
  EXPECT_EQ(view.image->biHeight, 49);
  EXPECT_EQ(view.cropOffset[0], 10);
  EXPECT_EQ(view.cropOffset[1], 21);
  EXPECT_EQ(view.flags & kViewSelectionShown, 0u);
  EXPECT_NE(view.flags & kViewImageModified, 0u);
  EXPECT_NE(view.flags & kViewLayersModified, 0u);
  ShapeGeometry g;
  layer->ShapeAt(0)->GetGeometry(g);
  EXPECT_EQ(g.points[0].x, 40);
  EXPECT_EQ(g.points[0].y, 39);
  ASSERT_EQ(Client()->items.size(), 2u);
  EXPECT_EQ(Client()->items.back().label, "Crop");
  EXPECT_EQ(Client()->items.back().cropOffsetX, 10);
  EXPECT_EQ(Client()->items.back().cropOffsetY, 21);
  // Undo: the whole picture and the offset come back.
  ASSERT_EQ(undo::TheUndoHistory()->UndoBackward(), 1);
  EXPECT_EQ(BytesOf(view.image), original);
  EXPECT_EQ(view.cropOffset[0], 0);
  // A selection one pixel across crops nothing.
  view.flags |= kViewSelectionShown;
  const float thin[4] = {10.0f, 10.0f, 11.2f, 60.0f};
  std::memcpy(view.selectionRect, thin, sizeof thin);
  EXPECT_EQ(RunViewProcessCommand(view, ID_PD_CROP), 0);
  EXPECT_EQ(BytesOf(view.image), original);
}

// The shapes measure the picture's content: undoing a crop puts them back
// where they were on the whole picture, redoing it moves them with the cut
// again, as often as the user goes back and forth.
TEST_F(ViewProcessTest, CropUndoAndRedoKeepTheShapesOnTheirPixels) {
  PackedDib* big = CreateDib(200, 120, 24);
  for (uint64_t i = 0; i < DibStride(200, 24) * 120; ++i) DibBits(big)[i] = uint8_t(i % 241);
  CScopeView& view = Open(big);
  ASSERT_TRUE(view.layers);
  CLayer* layer = view.layers->AddLayer(u"shapes");
  ASSERT_NE(layer, nullptr);
  auto rect = std::make_unique<RectShape>(kRectRectangle, POINT{30, 40});
  rect->rect = RECT{30, 40, 90, 80};
  Shape* box = layer->AddShape(std::move(rect));
  auto segment = std::make_unique<RectShape>(kRectLine, POINT{20, 25});
  segment->rect = RECT{20, 25, 150, 100};
  Shape* line = layer->AddShape(std::move(segment));
  ASSERT_NE(box, nullptr);
  ASSERT_NE(line, nullptr);
  const RECT boxAt = box->rect, lineAt = line->rect;
  auto shifted = [](RECT r, int dx, int dy) { return RECT{r.left - dx, r.top - dy, r.right - dx, r.bottom - dy}; };
  auto expectAt = [](const Shape* s, const RECT& want, const char* when) {
    EXPECT_EQ(s->rect.left, want.left) << when;
    EXPECT_EQ(s->rect.top, want.top) << when;
    EXPECT_EQ(s->rect.right, want.right) << when;
    EXPECT_EQ(s->rect.bottom, want.bottom) << when;
  };
  view.flags |= kViewSelectionShown;
  const float selection[4] = {10.0f, 21.0f, 170.0f, 110.0f};
  std::memcpy(view.selectionRect, selection, sizeof selection);
  ASSERT_NE(RunViewProcessCommand(view, ID_PD_CROP), 0);
  expectAt(box, shifted(boxAt, 10, 21), "cropped");
  expectAt(line, shifted(lineAt, 10, 21), "cropped");
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    ASSERT_EQ(undo::TheUndoHistory()->UndoBackward(), 1);
    EXPECT_EQ(view.image->biWidth, 200);
    expectAt(box, boxAt, "undone");
    expectAt(line, lineAt, "undone");
    EXPECT_EQ(view.cropOffset[0], 0);
    ASSERT_EQ(undo::TheUndoHistory()->UndoForward(), 1);
    EXPECT_EQ(view.image->biWidth, 160);
    expectAt(box, shifted(boxAt, 10, 21), "redone");
    expectAt(line, shifted(lineAt, 10, 21), "redone");
    EXPECT_EQ(view.cropOffset[0], 10);
    EXPECT_EQ(view.cropOffset[1], 21);
  }
}

TEST_F(ViewProcessTest, ScaleAndRotateRefuseBadValuesAndRememberTheirMethod) {
  OpenPddllKey("Nambrix", "Corvalux");
  CScopeView& view = Open(Colour24());
  const Bytes original = BytesOf(view.image);
  // A height of 0 is refused with a message; the dialog stays open.
  {
    MessageBoxTestHook boxes({IDOK});
    DialogDriver drive([&](wxDialog* d) {
      TypeText(d, IDC_SCALE_HEIGHT, "0");
      EXPECT_EQ(Press(d, wxID_OK), 0) << "the dialog stays";
      EXPECT_EQ(boxes.Calls().size(), 1u);
      return Press(d, wxID_CANCEL);
    });
    EXPECT_EQ(RunViewProcessCommand(view, ID_PD_SCALE), 0);
  }
  // The angle must be a finite number.
  {
    MessageBoxTestHook boxes({IDOK});
    DialogDriver drive([&](wxDialog* d) {
      TypeText(d, IDC_ROTATE_ANGLE, "inf");
      EXPECT_NE(Press(d, wxID_OK), wxID_OK);
      EXPECT_EQ(boxes.Calls().size(), 1u);
      return Press(d, wxID_CANCEL);
    });
    EXPECT_EQ(RunViewProcessCommand(view, ID_PD_ROTATE_ANY), 0);
  }
  EXPECT_EQ(BytesOf(view.image), original);
  // Bilinear chosen and confirmed becomes the next default; Cancel keeps it.
  {
    DialogDriver drive([&](wxDialog* d) {
      auto* c = dynamic_cast<wxChoice*>(d->FindWindow(IDC_SCALE_METHOD));
      c->SetSelection(0);
      wxCommandEvent e(wxEVT_CHOICE, IDC_SCALE_METHOD);
      e.SetEventObject(c);
      e.SetInt(0);
      c->GetEventHandler()->ProcessEvent(e);
      TypeText(d, IDC_SCALE_WIDTH, "80");
      return Press(d, wxID_OK);
    });
    EXPECT_NE(RunViewProcessCommand(view, ID_PD_SCALE), 0);
  }
  int method = -1;
  EXPECT_EQ(ReadPddllSetting("ImageScale", "Method", &method, 1), 1);
  EXPECT_EQ(method, 0);
  EXPECT_EQ(view.image->biWidth, 80);
  EXPECT_EQ(view.image->biHeight, 60);
  ClosePddllKey();
}

TEST_F(ViewProcessTest, LineProfileSamplesTheSelectedLineAndExportsIt) {
  // Red = x, green = y (from the top), blue 9.
  PackedDib* d = CreateDib(40, 20, 24);
  for (int y = 0; y < 20; ++y)
    for (int x = 0; x < 40; ++x) {
      uint8_t* p = DibBits(d) + (19 - y) * DibStride(40, 24) + x * 3;
      p[0] = 9;
      p[1] = uint8_t(y);
      p[2] = uint8_t(x);
    }
  CScopeView& view = Open(d);
  CLayer* layer = view.layers->AddLayer(u"lines");
  auto line = std::make_unique<RectShape>(kRectLine, POINT{0, 5});
  line->rect.right = 10;
  line->rect.bottom = 5;
  Shape* shape = line.get();
  layer->AddShape(std::move(line));
  // No line selected: nothing to sample.
  std::vector<uint32_t> samples;
  EXPECT_EQ(SampleLinePixels(view, &samples), 0);
  view.layers->selection->SelectShape(shape, false, false);
  ASSERT_TRUE(IsSingleLineSelected(view));
  ASSERT_EQ(SampleLinePixels(view, &samples), 1);
  ASSERT_EQ(samples.size(), 10u);
  EXPECT_EQ(samples[9], 0x00090509u);
  // The window follows the view and shows the ten samples.
  const void* opened = nullptr;
  static const void** s_opened = &opened;
  TheHostCallbacks().openDibAsDocument = [](const void* image) -> void* {
    *s_opened = image;
    return nullptr;
  };
  OnLineProfile(view);
  CProfileDlg* window = LineProfileWindow();
  ASSERT_NE(window, nullptr);
  EXPECT_TRUE(window->IsShown());
  EXPECT_EQ(window->SourceView(), &view);
  EXPECT_EQ(window->Graph()->Model().Count(), 10);
  EXPECT_TRUE(window->ToolBar()->GetToolEnabled(ID_PROFILE_EXPORT));
  cxtest::PumpEvents();
  cxtest::SaveScreenshot(window, "process_line_profile");
  // Capture hands a picture of the graph to the new-window road.
  window->RunCommand(ID_PROFILE_CAPTURE);
  EXPECT_NE(opened, nullptr);
  // Export: every column, one CRLF line per sample.
  const std::filesystem::path file = cxtest::MakeScratchDir("profile") / "line.txt";
  {
    SetProfilePathChooser([&](wxWindow*, const wxString&, const wxString& extension, wxString* path) {
      EXPECT_EQ(extension, ".txt");
      *path = wxString::FromUTF8(file.string());
      return true;
    });
    DialogDriver drive([&](wxDialog* dlg) { return Press(dlg, wxID_OK); });
    window->RunCommand(ID_PROFILE_EXPORT);
    EXPECT_EQ(drive.opened, 1);
    SetProfilePathChooser(nullptr);
  }
  const std::string text = cxtest::ReadFile(file);
  EXPECT_EQ(text.substr(0, 9), "0\t5\t9\t3\r\n");
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 10);
  // Moving the line to another length re-reads it; without a selection
  // the graph empties and its fit and export buttons go off.
  shape->rect.right = 20;
  view.OnLayerEvent(12);
  EXPECT_EQ(window->Graph()->Model().Count(), 20);
  view.layers->selection->Clear();
  view.OnLayerEvent(14);
  EXPECT_EQ(window->Graph()->Model().Count(), 0);
  EXPECT_FALSE(window->ToolBar()->GetToolEnabled(ID_PROFILE_EXPORT));
  // Closing only hides; a second command shows the same window.
  window->Close();
  EXPECT_FALSE(window->IsShown());
  OnLineProfile(view);
  EXPECT_EQ(LineProfileWindow(), window);
  // The view goes: the window no longer follows it.
  view_.reset();
  EXPECT_EQ(window->SourceView(), nullptr);
  window->Resample();
  DestroyLineProfileWindow();
  TheHostCallbacks().openDibAsDocument = nullptr;
}

// Puts one selected straight line from (x0, y) to (x1, y) on the view.
Shape* SelectLine(CScopeView& view, int x0, int x1, int y) {
  CLayer* layer = view.layers->AddLayer(u"lines");
  auto line = std::make_unique<RectShape>(kRectLine, POINT{x0, y});
  line->rect.right = x1;
  line->rect.bottom = y;
  Shape* shape = line.get();
  layer->AddShape(std::move(line));
  view.layers->selection->SelectShape(shape, false, false);
  return shape;
}

// The window shows the pixels the view has now, whatever changed them: an
// image command, Undo and Redo, a dialog's preview and its Cancel, a new
// picture; and it follows the view that becomes active, and only while a
// single line is selected there.
TEST_F(ViewProcessTest, LineProfileFollowsEveryChangeOfThePicture) {
  CScopeView& view = Open(Colour24());
  SelectLine(view, 0, 12, 5);
  OnLineProfile(view);
  CProfileDlg* window = LineProfileWindow();
  ASSERT_NE(window, nullptr);
  const auto shown = [&] { return window->Graph()->Model().Samples(); };
  const auto now = [](CScopeView& v) {
    std::vector<uint32_t> samples;
    SampleLinePixels(v, &samples);
    return samples;
  };
  const std::vector<uint32_t> original = now(view);
  ASSERT_EQ(original.size(), 12u);
  ASSERT_EQ(shown(), original);
  undo::UndoHistory* history = undo::TheUndoHistory();

  struct Step {
    const char* what;
    std::function<void()> run;
    bool changesPixels;
  };
  std::vector<uint32_t> duringPreview;
  const Step steps[] = {
      {"invert", [&] { ASSERT_EQ(RunViewProcessCommand(view, ID_PD_INVERT), 1); }, true},
      {"undo", [&] { ASSERT_EQ(history->UndoBackward(), 1); }, true},
      {"redo", [&] { ASSERT_EQ(history->UndoForward(), 1); }, true},
      {"undo again", [&] { ASSERT_EQ(history->UndoBackward(), 1); }, true},
      {"decolorization, a filter without a dialog", [&] { RunViewFilterCommand(view, 31021); }, true},
      {"undo the filter", [&] { ASSERT_EQ(history->UndoBackward(), 1); }, true},
      {"preview then cancel",
       [&] {
         DialogDriver drive([&](wxDialog* d) {
           MoveSlider(d, IDC_BC_BRIGHTNESS, 60);
           duringPreview = shown();
           EXPECT_EQ(duringPreview, now(view)) << "the preview shows in the profile";
           return Press(d, wxID_CANCEL);
         });
         RunViewProcessCommand(view, ID_PD_BRIGHTNESS_CONTRAST);
         EXPECT_EQ(drive.opened, 1);
         EXPECT_NE(duringPreview, original);
       },
       false},
      {"new picture",
       [&] {
         PackedDib* other = Colour24();
         DibInvert(other);
         DibFlipHorizontal(other);
         view.SetImage(other, "", 0);
       },
       true},
  };
  std::vector<uint32_t> last = original;
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    step.run();
    EXPECT_EQ(shown(), now(view));
    EXPECT_EQ(shown() != last, step.changesPixels);
    last = shown();
  }

  // A second view with its own line: activating it moves the window to it,
  // and a change of the first view's picture leaves the window alone.
  auto second = std::make_unique<CScopeView>(nullptr, kViewImage);
  ASSERT_TRUE(second->Create(frame_));
  second->SetImage(Grey8(), "", 0);
  SelectLine(*second, 3, 30, 7);
  second->ActivateView();
  EXPECT_EQ(window->SourceView(), second.get());
  EXPECT_EQ(shown(), now(*second));
  EXPECT_EQ(shown().size(), 27u);
  ASSERT_EQ(RunViewProcessCommand(view, ID_PD_INVERT), 1);
  EXPECT_EQ(shown(), now(*second)) << "the window follows only its view";
  view.ActivateView();
  EXPECT_EQ(window->SourceView(), &view);
  EXPECT_EQ(shown(), now(view));
  // Without a single selected line a change of the picture keeps the last
  // curves.
  view.layers->selection->Clear();
  const std::vector<uint32_t> afterClear = shown();
  ASSERT_EQ(history->UndoBackward(), 1);
  EXPECT_EQ(shown(), afterClear);
  second.reset();
  DestroyLineProfileWindow();
}

// The view under the window closes: the window follows nothing, its graph
// is empty and nothing of the closed picture can be exported or saved; a
// new view brings it back.
TEST_F(ViewProcessTest, ClosingTheViewEmptiesTheLineProfileAndTurnsExportAndSaveOff) {
  CScopeView& view = Open(Colour24());
  SelectLine(view, 0, 12, 5);
  OnLineProfile(view);
  CProfileDlg* window = LineProfileWindow();
  ASSERT_NE(window, nullptr);
  ASSERT_EQ(window->Graph()->Model().Count(), 12);
  EXPECT_TRUE(window->ToolBar()->GetToolEnabled(ID_PROFILE_EXPORT));
  EXPECT_TRUE(window->ToolBar()->GetToolEnabled(ID_PROFILE_SAVEAS));
  view_.reset();
  EXPECT_EQ(window->SourceView(), nullptr);
  EXPECT_EQ(window->Graph()->Model().Count(), 0);
  EXPECT_TRUE(window->Graph()->Model().Samples().empty());
  EXPECT_FALSE(window->ToolBar()->GetToolEnabled(ID_PROFILE_EXPORT));
  EXPECT_FALSE(window->ToolBar()->GetToolEnabled(ID_PROFILE_SAVEAS));
  EXPECT_FALSE(window->ToolBar()->GetToolEnabled(ID_PROFILE_BESTFIT));
  cxtest::PumpEvents();
  cxtest::SaveScreenshot(window, "line_profile_after_close");
  // A command that arrives all the same asks nothing (a question that
  // comes is cancelled).
  int asked = 0;
  SetProfilePathChooser([&](wxWindow*, const wxString&, const wxString&, wxString*) {
    ++asked;
    return false;
  });
  {
    DialogDriver drive([](wxDialog*) { return wxID_CANCEL; });
    window->RunCommand(ID_PROFILE_SAVEAS);
    window->RunCommand(ID_PROFILE_EXPORT);
    EXPECT_EQ(drive.opened, 0);
  }
  SetProfilePathChooser(nullptr);
  EXPECT_EQ(asked, 0);
  // The next view with a line fills it again.
  CScopeView& next = Open(Colour24());
  SelectLine(next, 0, 7, 3);
  OnLineProfile(next);
  EXPECT_EQ(window->SourceView(), &next);
  EXPECT_EQ(window->Graph()->Model().Count(), 7);
  EXPECT_TRUE(window->ToolBar()->GetToolEnabled(ID_PROFILE_SAVEAS));
  DestroyLineProfileWindow();
}

}  // namespace
