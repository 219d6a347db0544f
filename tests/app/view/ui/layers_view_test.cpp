// The layers of an image window: shapes built through the model show in the
// window, a change marks it, and every own-format variant carries the layer
// block into a window opened anew unchanged and unmarked. The layer surface
// draws point crosses, arrow heads of their fixed size and text at the
// zoomed font size.
#include <gtest/gtest.h>
#include <wx/dcmemory.h>
#include <wx/graphics.h>
#include <wx/image.h>
#include <wx/region.h>
#include <wx/testing.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <functional>
#include <set>

#include "app/layers/engine/circle_shape.h"
#include "app/layers/engine/layer_blob.h"
#include "app/layers/engine/layer_document.h"
#include "app/layers/engine/layer_settings.h"
#include "app/layers/engine/point_rect_shapes.h"
#include "app/layers/engine/text_scalebar_shapes.h"
#include "app/layers/ui/wx_layer_canvas.h"
#include "app/shell/ui/main_frame.h"
#include "app/controls/frame_hooks.h"
#include "app/shell/ui/scope_app.h"
#include "app/view/engine/image_file_io.h"
#include "app/view/engine/zvq_file.h"
#include "app/view/ui/image_windows.h"
#include "app/view/ui/scope_frame.h"
#include "app/view/ui/test_main_frame.h"
#include "platform/ui/message_box.h"
#include "platform/win/dib.h"
#include "platform/win/utf16.h"
#include "support/gui_support.h"
#include "support/own_format_file.h"
#include "support/test_env.h"

namespace fs = std::filesystem;

namespace {

using cxtest::PumpEvents;
using cxtest::PumpUntil;

std::atomic<int> profileCounter{0};

PackedDib* GreyImage(int32_t w, int32_t h, uint8_t level) {
  PackedDib* dib = CreateDib(w, h, 24);
  if (dib) std::memset(DibBits(dib), level, DibStride(w, 24) * static_cast<uint64_t>(h));
  return dib;
}

// One shape of each class built here, in two layers.
void BuildShapes(LayerDocument& d) {
  CLayer* a = d.AddLayer(u"Measure");
  a->AddShape(std::make_unique<PointShape>(POINT{40, 40}));
  for (int32_t st : {kRectRectangle, kRectEllipse, kRectLine, kRectVertical, kRectHorizontal, kRectArrow}) {
    auto r = std::make_unique<RectShape>(st, POINT{60 + 20 * st, 60});
    r->rect.right = r->rect.left + (st == kRectVertical ? 0 : 60);
    r->rect.bottom = 60 + (st == kRectHorizontal ? 0 : 40);
    r->SetName(u"R");
    if (st == kRectArrow) r->endArrow = 1;  // filled head
    a->AddShape(std::move(r));
  }
  auto dim = std::make_unique<RectShape>(kRectThreePoint, POINT{60, 200});
  dim->rect.right = 160;
  dim->rect.bottom = 210;
  dim->AddPlacementPoint({100, 240});
  a->AddShape(std::move(dim));
  CLayer* b = d.AddLayer(u"Notes");
  auto text = std::make_unique<TextShape>(POINT{220, 40});
  text->rect.right = 380;
  text->rect.bottom = 110;
  text->bPen = 1;
  text->font.lfHeight = -16;
  text->text = u"Zelle\r\nB";
  b->AddShape(std::move(text));
  b->AddShape(std::make_unique<ScalebarShape>(POINT{300, 260}, int32_t(100)));
}

class LayersViewTest : public ::testing::Test {
 protected:
  void SetUp() override {
    CScopeView::SetAstronomyEdition(false);
    test_ = wxApp::GetInstance();
    app_ = new CScopeApp;
    wxApp::SetInstance(test_);
    InstallImageWindows();
    main_ = new CMainFrame;
    ASSERT_TRUE(cxtest::LoadTestMainFrame(main_, "Layers" + std::to_string(profileCounter++)));
    dir_ = cxtest::MakeScratchDir("layers");
    boxes_ = std::make_unique<MessageBoxTestHook>(std::vector<int>{}, IDOK);
    CreateLabelFont();
  }
  void TearDown() override {
    if (boxes_)
      for (const auto& call : boxes_->Calls()) ADD_FAILURE() << "unexpected message: " << call.text;
    boxes_.reset();
    CScopeFrame::SetSaveQuestion(nullptr);
    SetImageWindowRoad({});
    if (main_) main_->Destroy();
    PumpEvents();
    delete app_;
    wxApp::SetInstance(test_);
  }

  CScopeFrame* OpenFile(const fs::path& path) {
    EXPECT_EQ(1, app_->OpenFileInFrame(path.string()));
    PumpEvents();
    auto* f = dynamic_cast<CScopeFrame*>(main_->ActiveDocument());
    EXPECT_NE(nullptr, f);
    if (f) PumpUntil([&] { return f->view.image != nullptr; });
    return f;
  }

  void WriteZvq(const fs::path& path, const std::vector<uint8_t>& blob, int32_t variant) {
    PackedDib* image = GreyImage(400, 300, 0xC0);
    ZvqSaveOptions options;
    options.ownFormatVariant = variant;
    std::string error;
    ASSERT_EQ(1, WriteZvqFile(blob, image, path, options, &error)) << error;
    std::free(image);
  }

  wxAppConsole* test_ = nullptr;
  CScopeApp* app_ = nullptr;
  CMainFrame* main_ = nullptr;
  fs::path dir_;
  std::unique_ptr<MessageBoxTestHook> boxes_;
};

TEST_F(LayersViewTest, EveryOwnFormatVariantCarriesTheLayersUnchanged) {
  WriteZvq(dir_ / "plain.zvq", cxtest::EmptyLayerBlob(), kZvqPlain);
  CScopeFrame* f = OpenFile(dir_ / "plain.zvq");
  ASSERT_NE(nullptr, f);
  ASSERT_TRUE(f->view.layers);
  EXPECT_EQ(f->view.layers->imageBounds, (RECT{0, 0, 400, 300})) << "the image bounds reach the layers";
  EXPECT_EQ("plain.zvq", f->GetTitle());
  BuildShapes(*f->view.layers);
  f->view.layers->CallModified();  // what the drawing tools do after a change
  EXPECT_EQ("plain.zvq*", f->GetTitle()) << "a change sets the mark";
  std::vector<uint8_t> blob;
  ASSERT_TRUE(WriteLayerBlob(*f->view.layers, blob, 0, 0));
  f->view.Refresh();
  PumpEvents();
  cxtest::SaveScreenshot(main_, "layers_in_view");

  for (int32_t variant : {kZvqPlain, kZvqBzip2, kZvqJpeg}) {
    const fs::path path = dir_ / ("copy" + std::to_string(variant) + ".zvq");
    WriteZvq(path, blob, variant);
    CScopeFrame* g = OpenFile(path);
    ASSERT_NE(nullptr, g) << variant;
    ASSERT_TRUE(g->view.layers);
    std::vector<uint8_t> again;
    ASSERT_TRUE(WriteLayerBlob(*g->view.layers, again, 0, 0));
    EXPECT_EQ(again, blob) << "variant " << variant;
    EXPECT_EQ(g->GetTitle(), wxString::FromUTF8(path.filename().string())) << "no modified mark after opening";
    EXPECT_EQ(g->view.layers->LayerCount(), 2);
  }
}

// Renders a document on a white bitmap at a zoom.
wxImage Render(LayerDocument& d, int32_t num, int32_t den, int w, int h) {
  d.selection->zoomNumerator = num;
  d.selection->zoomDenominator = den;
  wxBitmap bitmap(w, h, 24);
  {
    wxMemoryDC dc(bitmap);
    dc.SetBackground(*wxWHITE_BRUSH);
    dc.Clear();
    WxLayerCanvas canvas(dc);
    PaintLayersGdi(&d, &canvas, false, 0, 0);
  }
  return bitmap.ConvertToImage();
}

// The colour within a small tolerance (the toolkit may blend line ends).
bool IsColour(const wxImage& img, int x, int y, COLORREF c) {
  auto near = [](int a, int b) { return std::abs(a - b) <= 24; };
  return near(img.GetRed(x, y), GetRValue(c)) && near(img.GetGreen(x, y), GetGValue(c)) &&
         near(img.GetBlue(x, y), GetBValue(c));
}

// A filled annulus fills the ring between its circles and leaves the hole
// and the outside as they were, whichever circle was placed first.
TEST_F(LayersViewTest, FilledAnnulusPaintsOnlyItsRing) {
  for (bool innerFirst : {true, false}) {
    SCOPED_TRACE(innerFirst ? "inner circle placed first" : "outer circle placed first");
    LayerDocument d(0x778);
    d.CreateSelection();
    d.imageBounds = RECT{0, 0, 400, 300};
    CLayer* layer = d.AddLayer(u"Ring");
    auto ring = std::make_unique<Circle>(kCircleAnnulus, POINT{200, 150});
    ring->p[1] = innerFirst ? POINT{240, 150} : POINT{280, 150};  // radius 40 or 80
    ring->p[2] = innerFirst ? POINT{200, 230} : POINT{200, 190};
    ring->count = 3;
    ring->bBrush = 1;
    ring->logbrush.lbColor = RGB(0, 160, 0);
    layer->AddShape(std::move(ring));
    const wxImage img = Render(d, 1, 1, 400, 300);
    const COLORREF fill = RGB(0, 160, 0), white = RGB(255, 255, 255);
    // Probes off the diameter lines and the labels that cross the centre.
    EXPECT_TRUE(IsColour(img, 180, 175, white)) << "the hole stays open";
    EXPECT_TRUE(IsColour(img, 222, 128, white)) << "the hole stays open";
    for (POINT q : {POINT{250, 100}, POINT{150, 200}, POINT{150, 100}, POINT{250, 200}})
      EXPECT_TRUE(IsColour(img, q.x, q.y, fill)) << "the ring at " << q.x << "," << q.y;
    EXPECT_TRUE(IsColour(img, 300, 150, white)) << "outside the outer circle";
    EXPECT_TRUE(IsColour(img, 270, 220, white)) << "the corner of the outer box";
    bool outline = false;
    for (int x = 276; x <= 283; ++x)
      outline = outline || (!IsColour(img, x, 150, white) && !IsColour(img, x, 150, fill));
    EXPECT_TRUE(outline) << "the outer outline is drawn over the ring's edge";
  }
}

TEST_F(LayersViewTest, SurfaceDrawsCrossesArrowHeadsAndZoomedText) {
  LayerDocument d(0x777);
  d.CreateSelection();
  d.imageBounds = RECT{0, 0, 400, 300};
  BuildShapes(d);
  const wxImage img = Render(d, 2, 1, 800, 600);
  // The point at (40, 40) is a cross of arms 8 image pixels long at zoom 2.
  const COLORREF pointColour = LayerDefaults.point.logpen.lopnColor;
  EXPECT_TRUE(IsColour(img, 80, 80, pointColour));
  EXPECT_TRUE(IsColour(img, 80, 65, pointColour));
  EXPECT_TRUE(IsColour(img, 95, 80, pointColour));
  EXPECT_FALSE(IsColour(img, 80, 99, pointColour));
  EXPECT_FALSE(IsColour(img, 90, 90, pointColour));
  // The arrow runs from (180, 60) to (240, 100), zoom 2: tip (480, 200). Its
  // filled head reaches 16 pixels back along the line, 8 to each side.
  const COLORREF arrowColour = LayerDefaults.arrow.logpen.lopnColor;
  const double len = std::hypot(120.0, 80.0);
  const double ux = 120 / len, uy = 80 / len;
  auto probe = [&](double back, double side) {
    const int x = int(std::lround(480 - ux * back - uy * side));
    const int y = int(std::lround(200 - uy * back + ux * side));
    return IsColour(img, x, y, arrowColour);
  };
  EXPECT_TRUE(probe(12, 4));
  EXPECT_TRUE(probe(12, -4));
  EXPECT_FALSE(probe(12, 10)) << "no wider than 8 pixels to each side";
  EXPECT_FALSE(probe(30, 5)) << "no longer than 16 pixels";
  // The text of lfHeight -16 gets a font 43 pixels high at zoom 2 (96 DPI).
  auto* text = static_cast<TextShape*>(d.layers[1]->shapes[0].get());
  EXPECT_EQ(text->ZoomedFontHeight(96), -43);
  CanvasFont f;
  f.height = -43;
  EXPECT_EQ(WxLayerCanvas::MakeFont(f).GetPixelSize().y, 43);
  const fs::path out = cxtest::ArtifactDir() / "layers_all_shapes.png";
  fs::create_directories(out.parent_path());
  if (!wxImage::FindHandler(wxBITMAP_TYPE_PNG)) wxImage::AddHandler(new wxPNGHandler);
  EXPECT_TRUE(img.SaveFile(wxString::FromUTF8(out.string()), wxBITMAP_TYPE_PNG));
}

// Labels are painted from layouts kept between paints. Whatever the font,
// colour, alignment or the DC's mapping, and whether the label is drawn the
// first time or again, it measures what the toolkit measures and paints the
// pixels the toolkit paints for the same text at the same place.
struct LabelPaintCase {
  const char* what;
  CanvasFont font;
  COLORREF colour;
  std::u16string text;
  uint32_t align;
};

struct DcMapping {
  const char* what;
  wxPoint deviceOrigin;
  double userScale;
  std::vector<wxRect> clip;  // device pixels; none: unclipped
};

wxRegion ClipRegion(const std::vector<wxRect>& boxes) {
  wxRegion region;
  for (const wxRect& b : boxes) region.Union(b);
  return region;
}

TEST_F(LayersViewTest, KeptLabelLayoutsMeasureAndPaintAsTheToolkitDoes) {
  CanvasFont plain;
  plain.height = -16;
  CanvasFont big = plain;
  big.height = -43;
  big.weight = 700;
  CanvasFont small = plain;
  small.height = -9;
  small.italic = true;
  CanvasFont serif = plain;
  serif.face = u"Serif";
  const LabelPaintCase cases[] = {
      {"an area label", plain, RGB(0, 0, 0), u"12.500 \u00b5m\u00b2", 0},
      {"bold and large, centred", big, RGB(255, 0, 0), u"A=3.1416 mm\u00b2", DT_CENTER | DT_VCENTER},
      {"small italic, right and bottom", small, RGB(12, 200, 77), u"\u00c5ngstr\u00f6m \u03b1\u03b2\u03b3", DT_RIGHT | DT_BOTTOM},
      {"another face", serif, RGB(30, 60, 250), u"Name=42.0\u00b0", DT_CENTER},
      {"one character", plain, RGB(0, 0, 0), u"x", DT_BOTTOM},
  };
  // The same labels again under another mapping: a size kept from the
  // first DC would be wrong in a scaled one.
  const DcMapping mappings[] = {
      {"plain", wxPoint(0, 0), 1.0, {}},
      {"moved origin", wxPoint(-7, 5), 1.0, {}},
      {"scaled", wxPoint(0, 0), 2.0, {}},
      // Clips that cut through the labels: what is outside stays as it was.
      {"clipped", wxPoint(0, 0), 1.0, {wxRect(0, 0, 262, 300)}},
      {"clipped to two boxes, moved origin", wxPoint(3, -2), 1.0, {wxRect(30, 20, 80, 200), wxRect(150, 45, 400, 90)}},
  };
  const RECT box{40, 30, 280, 110};
  for (const DcMapping& m : mappings) {
    for (const LabelPaintCase& c : cases) {
      SCOPED_TRACE(std::string(m.what) + ": " + c.what);
      wxBitmap kept(600, 300, 24), toolkit(600, 300, 24);
      SIZE measured{}, again{};
      wxCoord w = 0, h = 0;
      {
        wxMemoryDC dc(kept);
        dc.SetBackground(*wxWHITE_BRUSH);
        dc.Clear();
        dc.SetDeviceOrigin(m.deviceOrigin.x, m.deviceOrigin.y);
        dc.SetUserScale(m.userScale, m.userScale);
        if (!m.clip.empty()) dc.SetDeviceClippingRegion(ClipRegion(m.clip));
        WxLayerCanvas canvas(dc);
        ASSERT_TRUE(canvas.SetFont(c.font));
        canvas.SetTextColor(c.colour);
        ASSERT_TRUE(canvas.MeasureText(c.text, measured));
        canvas.DrawText(c.text, box, DT_SINGLELINE | DT_NOPREFIX | c.align);
        // Drawn once more lower down, from the kept layout.
        ASSERT_TRUE(canvas.MeasureText(c.text, again));
        canvas.DrawText(c.text, RECT{box.left, box.top + 20, box.right, box.bottom + 20}, DT_SINGLELINE | c.align);
      }
      {
        wxMemoryDC dc(toolkit);
        dc.SetBackground(*wxWHITE_BRUSH);
        dc.Clear();
        dc.SetDeviceOrigin(m.deviceOrigin.x, m.deviceOrigin.y);
        dc.SetUserScale(m.userScale, m.userScale);
        if (!m.clip.empty()) dc.SetDeviceClippingRegion(ClipRegion(m.clip));
        dc.SetBackgroundMode(wxBRUSHSTYLE_TRANSPARENT);
        dc.SetFont(WxLayerCanvas::MakeFont(c.font));
        dc.SetTextForeground(ColourOf(c.colour));
        const wxString text = wxString::FromUTF8(Utf8FromWide(c.text));
        dc.GetTextExtent(text, &w, &h);
        for (int dy : {0, 20}) {
          int x = box.left, y = box.top + dy;
          if (c.align & DT_CENTER) x = box.left + (box.right - box.left - w) / 2;
          if (c.align & DT_RIGHT) x = box.right - w;
          if (c.align & DT_VCENTER) y = box.top + dy + (box.bottom - box.top - h) / 2;
          if (c.align & DT_BOTTOM) y = box.bottom + dy - h;
          dc.DrawText(text, x, y);
        }
      }
      EXPECT_EQ(measured.cx, w);
      EXPECT_EQ(measured.cy, h);
      EXPECT_EQ(again.cx, w);
      EXPECT_EQ(again.cy, h);
      const wxImage a = kept.ConvertToImage(), b = toolkit.ConvertToImage();
      ASSERT_EQ(a.GetWidth(), b.GetWidth());
      const size_t bytes = size_t(a.GetWidth()) * size_t(a.GetHeight()) * 3;
      size_t differing = 0;
      for (size_t i = 0; i < bytes; ++i) differing += a.GetData()[i] != b.GetData()[i];
      EXPECT_EQ(differing, 0u) << "bytes that differ from the toolkit's own text";
      size_t inked = 0;
      for (size_t i = 0; i < bytes; ++i) inked += a.GetData()[i] != 255;
      EXPECT_GT(inked, 0u) << "the label was painted";
    }
  }
}

// A label the surface keeps (its layout and the coverage it paints) is
// found by font and text and made for one state of the surface. One after
// the other on the same surface, a changed value, a changed font, another
// mapping and a way back to an earlier one each paint the text and the
// font of that step, as the toolkit paints them.
TEST_F(LayersViewTest, KeptLabelsFollowChangedTextsFontsAndMappings) {
  CanvasFont plain;
  plain.height = -16;
  CanvasFont taller = plain;
  taller.height = -17;
  CanvasFont bold = plain;
  bold.weight = 700;
  struct Step {
    const char* what;
    CanvasFont font;
    std::u16string text;
    wxPoint origin;
    double scale;
    bool unsmoothed = false;  // the DC draws its text unsmoothed
  } steps[] = {
      {"first paint", plain, u"12.50 \u00b5m", wxPoint(0, 0), 1.0},
      {"a changed value of the same length", plain, u"12.51 \u00b5m", wxPoint(0, 0), 1.0},
      {"the same text one pixel taller", taller, u"12.51 \u00b5m", wxPoint(0, 0), 1.0},
      {"the same text in bold", bold, u"12.51 \u00b5m", wxPoint(0, 0), 1.0},
      {"a moved origin", bold, u"12.51 \u00b5m", wxPoint(5, 7), 1.0},
      {"zoomed", bold, u"12.51 \u00b5m", wxPoint(0, 0), 2.0},
      {"back to the first mapping", bold, u"12.51 \u00b5m", wxPoint(0, 0), 1.0},
      {"back to the first value and font", plain, u"12.50 \u00b5m", wxPoint(0, 0), 1.0},
      {"the DC's text unsmoothed", plain, u"12.50 \u00b5m", wxPoint(0, 0), 1.0, true},
      {"smoothed again", plain, u"12.50 \u00b5m", wxPoint(0, 0), 1.0},
      {"a blank label", plain, u"   ", wxPoint(0, 0), 1.0},
  };
  wxBitmap kept(300, 100, 24), toolkit(300, 100, 24);
  for (const Step& k : steps) {
    SCOPED_TRACE(k.what);
    {
      wxMemoryDC dc(kept);
      dc.SetBackground(*wxWHITE_BRUSH);
      dc.Clear();
      dc.SetDeviceOrigin(k.origin.x, k.origin.y);
      dc.SetUserScale(k.scale, k.scale);
      if (k.unsmoothed) dc.GetGraphicsContext()->SetAntialiasMode(wxANTIALIAS_NONE);
      WxLayerCanvas canvas(dc);
      ASSERT_TRUE(canvas.SetFont(k.font));
      canvas.SetTextColor(RGB(0, 0, 160));
      canvas.DrawText(k.text, RECT{10, 10, 200, 40}, DT_SINGLELINE | DT_LEFT);
    }
    {
      wxMemoryDC dc(toolkit);
      dc.SetBackground(*wxWHITE_BRUSH);
      dc.Clear();
      dc.SetDeviceOrigin(k.origin.x, k.origin.y);
      dc.SetUserScale(k.scale, k.scale);
      if (k.unsmoothed) dc.GetGraphicsContext()->SetAntialiasMode(wxANTIALIAS_NONE);
      dc.SetBackgroundMode(wxBRUSHSTYLE_TRANSPARENT);
      dc.SetFont(WxLayerCanvas::MakeFont(k.font));
      dc.SetTextForeground(ColourOf(RGB(0, 0, 160)));
      dc.DrawText(wxString::FromUTF8(Utf8FromWide(k.text)), 10, 10);
    }
    const wxImage a = kept.ConvertToImage(), b = toolkit.ConvertToImage();
    const size_t bytes = size_t(a.GetWidth()) * size_t(a.GetHeight()) * 3;
    size_t differing = 0;
    for (size_t i = 0; i < bytes; ++i) differing += a.GetData()[i] != b.GetData()[i];
    EXPECT_EQ(differing, 0u) << "bytes that differ from the toolkit's own text";
  }
}

// The surface hands pens, brushes, fonts and text colours to the DC only
// when a drawing needs them. Whatever was set, put back or overwritten in
// between, each drawing uses what was set last, and the DC has its own
// back when the surface goes.
struct CanvasStateCase {
  const char* what;
  std::function<void(WxLayerCanvas&)> draw;
  wxRect where;          // where the drawing lands
  COLORREF shows;        // a colour some pixel there has
  COLORREF never;        // a colour no pixel there has
};

TEST_F(LayersViewTest, EachDrawingUsesWhatWasSetLast) {
  const COLORREF red = RGB(220, 0, 0), green = RGB(0, 170, 0), blue = RGB(0, 0, 230), white = RGB(255, 255, 255);
  const CanvasPen redPen{PS_SOLID, 1, red}, greenPen{PS_SOLID, 1, green}, bluePen{PS_SOLID, 1, blue};
  CanvasFont label;
  label.height = -24;
  CanvasFont small = label;
  small.height = -9;
  const CanvasStateCase cases[] = {
      {"the second of two pens", [&](WxLayerCanvas& c) {
         c.SetPen(redPen);
         c.SetPen(bluePen);
         c.Line({10, 20}, {190, 20});
       }, wxRect(10, 15, 180, 10), blue, red},
      {"a pen put back after another one drew", [&](WxLayerCanvas& c) {
         c.SetPen(greenPen);
         c.Line({10, 60}, {190, 60});
         c.SetPen(redPen);
         c.Line({10, 20}, {190, 20});
       }, wxRect(10, 15, 180, 10), red, green},
      {"a line after an inverted outline", [&](WxLayerCanvas& c) {
         c.SetPen(redPen);
         c.Line({10, 120}, {190, 120});
         c.SetInvert(true);
         c.Rectangle(RECT{10, 50, 190, 90});
         c.SetInvert(false);
         c.Line({10, 20}, {190, 20});
       }, wxRect(10, 15, 180, 10), red, RGB(0, 0, 0)},
      {"a line after a ring fill", [&](WxLayerCanvas& c) {
         c.SetPen(bluePen);
         c.SetBrush(CanvasBrush{true, green});
         c.FillRing(RECT{10, 40, 110, 140}, RECT{40, 70, 80, 110});
         c.Line({120, 20}, {190, 20});
       }, wxRect(120, 15, 70, 10), blue, green},
      {"an outline after a filled one", [&](WxLayerCanvas& c) {
         c.SetBrush(CanvasBrush{true, green});
         c.Rectangle(RECT{10, 100, 60, 140});
         c.SetBrush(CanvasBrush{false, green});
         c.Rectangle(RECT{10, 10, 190, 90});
       }, wxRect(20, 20, 160, 60), white, green},
      {"the second of two fills", [&](WxLayerCanvas& c) {
         c.SetBrush(CanvasBrush{true, red});
         c.SetBrush(CanvasBrush{true, blue});
         const POINT tri[3] = {{10, 90}, {100, 10}, {190, 90}};
         c.Polygon(tri, 3);
       }, wxRect(90, 50, 20, 20), blue, red},
      {"a fill after an arc", [&](WxLayerCanvas& c) {
         c.SetPen(redPen);
         c.SetBrush(CanvasBrush{true, green});
         c.ArcClockwise(RECT{120, 100, 190, 140}, {190, 120}, {120, 120});
         c.Ellipse(RECT{10, 10, 110, 90});
       }, wxRect(40, 35, 40, 30), green, white},
      {"lines of text in the last colour", [&](WxLayerCanvas& c) {
         c.SetFont(label);
         c.SetTextColor(red);
         c.SetTextColor(blue);
         c.DrawText(u"Hg\r\nHg", RECT{10, 10, 190, 140}, DT_LEFT);
       }, wxRect(10, 10, 180, 130), blue, red},
      {"a label in the last colour", [&](WxLayerCanvas& c) {
         c.SetFont(small);
         c.SetTextColor(red);
         c.SetFont(label);
         c.SetTextColor(green);
         c.DrawText(u"Hg 12.5", RECT{10, 10, 190, 140}, DT_SINGLELINE | DT_LEFT);
       }, wxRect(10, 10, 180, 130), green, red},
  };
  for (const CanvasStateCase& k : cases) {
    SCOPED_TRACE(k.what);
    wxBitmap bitmap(200, 150, 24);
    const wxPen dcPen(*wxCYAN, 3);
    const wxFont dcFont = *wxSMALL_FONT;
    {
      wxMemoryDC dc(bitmap);
      dc.SetBackground(*wxWHITE_BRUSH);
      dc.Clear();
      dc.SetPen(dcPen);
      dc.SetBrush(*wxYELLOW_BRUSH);
      dc.SetFont(dcFont);
      dc.SetTextForeground(*wxLIGHT_GREY);
      {
        WxLayerCanvas canvas(dc);
        k.draw(canvas);
      }
      EXPECT_EQ(dc.GetPen().GetColour(), *wxCYAN);
      EXPECT_EQ(dc.GetPen().GetWidth(), 3);
      EXPECT_EQ(dc.GetBrush().GetColour(), *wxYELLOW);
      EXPECT_EQ(dc.GetFont(), dcFont);
      EXPECT_EQ(dc.GetTextForeground(), *wxLIGHT_GREY);
    }
    const wxImage img = bitmap.ConvertToImage();
    bool shows = false, never = false;
    for (int y = k.where.GetTop(); y <= k.where.GetBottom(); ++y) {
      for (int x = k.where.GetLeft(); x <= k.where.GetRight(); ++x) {
        shows = shows || IsColour(img, x, y, k.shows);
        never = never || IsColour(img, x, y, k.never);
      }
    }
    EXPECT_TRUE(shows);
    EXPECT_FALSE(never);
  }
}

// What a canvas set and then measured is measured in its last font, whether
// the text is one the surface keeps a layout for or one it hands to the
// toolkit (an underlined font).
TEST_F(LayersViewTest, TextIsMeasuredInTheFontSetLast) {
  CanvasFont big;
  big.height = -40;
  CanvasFont small = big;
  small.height = -10;
  CanvasFont underlined = big;
  underlined.underline = true;
  struct Case {
    const char* what;
    CanvasFont first, last;
    std::u16string text;
  } cases[] = {
      {"kept layout, small then big", small, big, u"Hg 12.5"},
      {"kept layout, big then small", big, small, u"Hg 12.5"},
      {"toolkit text, underlined after small", small, underlined, u"Hg 12.5"},
  };
  wxBitmap bitmap(100, 100, 24);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    wxMemoryDC dc(bitmap);
    wxCoord w = 0, h = 0;
    dc.SetFont(WxLayerCanvas::MakeFont(c.last));
    dc.GetTextExtent(wxString::FromUTF8(Utf8FromWide(c.text)), &w, &h);
    dc.SetFont(*wxSMALL_FONT);
    WxLayerCanvas canvas(dc);
    ASSERT_TRUE(canvas.SetFont(c.first));
    SIZE first{};
    ASSERT_TRUE(canvas.MeasureText(c.text, first));
    ASSERT_TRUE(canvas.SetFont(c.last));
    SIZE last{};
    ASSERT_TRUE(canvas.MeasureText(c.text, last));
    EXPECT_EQ(last.cx, w);
    EXPECT_EQ(last.cy, h);
    EXPECT_NE(first.cy, last.cy);
  }
}


// Outlines and fills are drawn unsmoothed: every pixel a drawing touches
// takes the pen's or the brush's colour whole, so thin lines stay one
// colour wide at any slope. The DC smooths again once the surface is gone,
// for whatever the window draws after the layers.
struct UnsmoothedCase {
  const char* what;
  std::function<void(WxLayerCanvas&)> draw;
};

TEST_F(LayersViewTest, ShapesAreDrawnUnsmoothedAndTheDcSmoothsAgainAfterwards) {
  const COLORREF pen = RGB(200, 30, 40), fill = RGB(20, 150, 60);
  const CanvasPen thin{PS_SOLID, 1, pen}, wide{PS_SOLID, 5, pen}, dashed{PS_DASHDOTDOT, 3, pen};
  const UnsmoothedCase cases[] = {
      {"a shallow line", [&](WxLayerCanvas& c) {
         c.SetPen(thin);
         c.Line({5, 10}, {195, 47});
       }},
      {"a steep wide line", [&](WxLayerCanvas& c) {
         c.SetPen(wide);
         c.Line({20, 5}, {61, 140});
       }},
      {"a dashed slanted polyline", [&](WxLayerCanvas& c) {
         c.SetPen(dashed);
         const POINT pts[4] = {{10, 130}, {70, 20}, {130, 120}, {190, 15}};
         c.Polyline(pts, 4);
       }},
      {"an ellipse outline", [&](WxLayerCanvas& c) {
         c.SetPen(thin);
         c.Ellipse(RECT{13, 17, 187, 131});
       }},
      {"a filled ellipse", [&](WxLayerCanvas& c) {
         c.SetPen(thin);
         c.SetBrush(CanvasBrush{true, fill});
         c.Ellipse(RECT{30, 20, 171, 121});
       }},
      {"a filled self-crossing polygon", [&](WxLayerCanvas& c) {
         c.SetPen(thin);
         c.SetBrush(CanvasBrush{true, fill});
         const POINT star[5] = {{100, 5}, {160, 140}, {10, 50}, {190, 50}, {40, 140}};
         c.Polygon(star, 5);
       }},
      {"a clockwise arc", [&](WxLayerCanvas& c) {
         c.SetPen(wide);
         c.ArcClockwise(RECT{20, 10, 180, 140}, {180, 75}, {20, 75});
       }},
      {"a filled ring", [&](WxLayerCanvas& c) {
         c.SetBrush(CanvasBrush{true, fill});
         c.FillRing(RECT{10, 5, 190, 145}, RECT{60, 40, 140, 110});
       }},
  };
  auto colours = [](const wxImage& img) {
    std::set<uint32_t> seen;
    const unsigned char* p = img.GetData();
    for (size_t i = 0, n = size_t(img.GetWidth()) * size_t(img.GetHeight()); i < n; ++i, p += 3)
      seen.insert(uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2]);
    return seen;
  };
  auto rgb = [](COLORREF c) { return uint32_t(GetRValue(c)) << 16 | uint32_t(GetGValue(c)) << 8 | GetBValue(c); };
  const std::set<uint32_t> allowed = {rgb(pen), rgb(fill), 0xFFFFFFu};
  for (const UnsmoothedCase& k : cases) {
    SCOPED_TRACE(k.what);
    wxBitmap bitmap(200, 150, 24), after(200, 150, 24);
    {
      wxMemoryDC dc(bitmap);
      dc.SetBackground(*wxWHITE_BRUSH);
      dc.Clear();
      WxLayerCanvas canvas(dc);
      k.draw(canvas);
    }
    const std::set<uint32_t> seen = colours(bitmap.ConvertToImage());
    EXPECT_GT(seen.size(), 1u) << "the drawing left pixels";
    for (uint32_t c : seen) EXPECT_TRUE(allowed.count(c)) << "a blended colour " << std::hex << c;
    // The same DC draws smoothed again once the surface is gone.
    {
      wxMemoryDC dc(after);
      dc.SetBackground(*wxWHITE_BRUSH);
      dc.Clear();
      { WxLayerCanvas canvas(dc); k.draw(canvas); }
      dc.SetPen(wxPen(ColourOf(pen), 1));
      dc.DrawLine(5, 140, 195, 103);
    }
    const wxImage img = after.ConvertToImage();
    size_t blended = 0;
    for (int x = 5; x < 195; ++x)
      for (int y = 100; y < 145; ++y) {
        const uint32_t c = uint32_t(img.GetRed(x, y)) << 16 | uint32_t(img.GetGreen(x, y)) << 8 | img.GetBlue(x, y);
        blended += !allowed.count(c);
      }
    EXPECT_GT(blended, 0u) << "the toolkit's own line after the surface is smoothed";
  }
}

}  // namespace
