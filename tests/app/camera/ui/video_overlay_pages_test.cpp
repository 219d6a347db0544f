// The video overlay pages against the engine's marker store: what each
// type shows and keeps, the rotation in thousandths of a degree (kept as
// stored while its field is hidden), the astronomy edition's text page and
// capture page, and the sheet applying only the pages that were shown.
#include "app/camera/ui/video_overlay_pages.h"

#include <gtest/gtest.h>
#include <wx/bookctrl.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/frame.h>
#include <wx/statbmp.h>
#include <wx/textctrl.h>

#include <string>

#include "app/shell/ui/colour_controls.h"
#include "app/shell/ui/theme.h"
#include "support/gui_support.h"

namespace {

MarkerGeoRecord StoredGeo() {
  MarkerGeoRecord r{};
  r.type = 4;
  r.colour = 0x00FF00;
  r.flags = 1;
  r.value1 = 11;
  r.value2 = 12;
  r.value3 = 13;
  r.value4 = 14;
  r.x = -7;
  r.y = 9;
  r.rotation = 45500;
  return r;
}

class OverlayPagesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    frame = new wxFrame(nullptr, wxID_ANY, "overlay");
    frame->Show();
    const MarkerGeoRecord geo = StoredGeo();
    marker_set_markergeo(&geo);
  }
  void TearDown() override {
    frame->Destroy();
    cxtest::PumpEvents();
  }
  wxFrame* frame = nullptr;
};

TEST_F(OverlayPagesTest, MarkerTypesShowTheirValuesAndKeepTheRest) {
  CMarkerGeoPage page(frame);
  EXPECT_EQ(page.Rotation()->GetValue(), "45");
  EXPECT_TRUE(page.Rotation()->IsShown());
  EXPECT_EQ(page.Value(3)->GetValue(), "14");
  struct Case {
    int type;
    int shownValues;
    bool rotation;
    bool offsets;
    const char* icon;  // the picture beside the type list ("" none)
  } cases[] = {{0, 0, false, false, ""},
               {1, 2, true, true, "marker_cross"},
               {2, 2, true, true, "marker_rectangle"},
               {3, 1, false, true, "marker_circle"},
               {4, 4, true, true, "marker_cross_rectangle"},
               {5, 3, true, true, "marker_cross_circle"}};
  // The stored type (a cross and rectangle) shows its picture from the start.
  EXPECT_EQ(page.TypeIconName(), "marker_cross_rectangle");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    page.Type()->SetSelection(c.type);
    page.LayoutForType(c.type);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(page.Value(i)->IsShown(), i < c.shownValues) << i;
    EXPECT_EQ(page.Rotation()->IsShown(), c.rotation);
    EXPECT_EQ(page.X()->IsShown(), c.offsets);
    EXPECT_EQ(page.Colour()->IsEnabled(), c.offsets);
    EXPECT_EQ(page.TypeIconName(), c.icon);
    EXPECT_EQ(page.TypeIcon()->GetId(), 1126);
    EXPECT_EQ(page.TypeIcon()->IsShown(), c.type != 0);
    EXPECT_EQ(page.TypeIcon()->GetBitmap().IsOk(), c.type != 0);
  }
  // Circle: only the radius is read; the cross height and rectangle values
  // stay in the record and show again for cross and rectangle.
  page.Type()->SetSelection(3);
  page.LayoutForType(3);
  page.Value(0)->SetValue("30");
  ASSERT_TRUE(page.Apply());
  MarkerGeoRecord stored = marker_get_markergeo();
  EXPECT_EQ(stored.type, 3);
  EXPECT_EQ(stored.value1, 30);
  EXPECT_EQ(stored.value2, 12);
  EXPECT_EQ(stored.value4, 14);
  // The rotation field is hidden for a circle: the stored rotation stays.
  EXPECT_EQ(stored.rotation, 45500);
  page.Type()->SetSelection(4);
  page.LayoutForType(4);
  EXPECT_EQ(page.Value(1)->GetValue(), "12");
  EXPECT_EQ(page.Value(3)->GetValue(), "14");
}

TEST_F(OverlayPagesTest, ShownRotationIsWrittenInWholeDegrees) {
  CMarkerGeoPage page(frame);
  ASSERT_TRUE(page.Apply());
  MarkerGeoRecord stored = marker_get_markergeo();
  EXPECT_EQ(stored.rotation, 45000);
  EXPECT_EQ(stored.x, -7);
  EXPECT_EQ(stored.colour, 0x00FF00u);
  EXPECT_EQ(stored.flags, 1u);
  // Texts that are no numbers read as 0; the automatic colour is written
  // as its colour.
  page.Rotation()->SetValue("abc");
  page.X()->SetValue("x");
  page.Colour()->SetColor(kDefaultColorRef);
  page.Scale()->SetValue(false);
  ASSERT_TRUE(page.Apply());
  stored = marker_get_markergeo();
  EXPECT_EQ(stored.rotation, 0);
  EXPECT_EQ(stored.x, 0);
  EXPECT_EQ(stored.colour, 0x0000FFu);
  EXPECT_EQ(stored.flags, 0u);
}

TEST_F(OverlayPagesTest, TextPageByEdition) {
  MarkerTxtRecord r = marker_get_markertxt();
  r.position = 3;
  r.showScale = 1;
  r.scaleColour = 0x123456;
  r.dateTime = 0;
  marker_set_markertxt(&r);
  for (bool astronomy : {false, true}) {
    SCOPED_TRACE(astronomy ? "astronomy" : "microscopy");
    marker_set_markertxt(&r);
    CMarkerTxtPage page(frame, astronomy);
    EXPECT_EQ(page.Position()->GetSelection(), 2);
    EXPECT_EQ(page.ShowScale()->IsEnabled(), !astronomy);
    EXPECT_EQ(page.ShowMagnification()->IsEnabled(), !astronomy);
    EXPECT_EQ(page.ScaleColour() != nullptr, !astronomy);
    EXPECT_FALSE(page.DateColour()->IsEnabled());
    EXPECT_EQ(page.Date()->GetCount(), 4u);
    ASSERT_TRUE(page.Apply());
    const MarkerTxtRecord out = marker_get_markertxt();
    EXPECT_EQ(out.position, 3);
    EXPECT_EQ(out.showScale, astronomy ? 0 : 1);
    EXPECT_EQ(out.scaleColour, 0x123456u);
  }
}

TEST_F(OverlayPagesTest, CapturePageLeavesTheMeasurementKeyAloneInAstronomy) {
  const AppProfile profile("TestCo\\OverlayApp", "OverlayApp");
  profile.WriteInt("Settings", "CaptureWithMeasurement", 1);
  marker_set_captureafter(0);
  {
    CVideoMsicPage page(frame, true, profile);
    EXPECT_FALSE(page.WithMeasurement()->IsShown());
    page.CaptureAfter()->SetValue(true);
    page.WithMeasurement()->SetValue(false);
    ASSERT_TRUE(page.Apply());
    EXPECT_EQ(marker_get_captureafter(), 1);
    EXPECT_EQ(profile.GetInt("Settings", "CaptureWithMeasurement", -1), 1);
  }
  CVideoMsicPage page(frame, false, profile);
  EXPECT_TRUE(page.WithMeasurement()->GetValue());
  page.WithMeasurement()->SetValue(false);
  ASSERT_TRUE(page.Apply());
  EXPECT_EQ(profile.GetInt("Settings", "CaptureWithMeasurement", -1), 0);
}

TEST_F(OverlayPagesTest, SheetAppliesOnlyThePagesShown) {
  CVideoOverlaySheet sheet(frame, false);
  EXPECT_EQ(sheet.GetBookCtrl()->GetPageCount(), 2u);
  EXPECT_EQ(sheet.GetBookCtrl()->GetPage(0), sheet.TextPage());
  sheet.MarkerPage()->Rotation()->SetValue("90");
  ASSERT_TRUE(sheet.ApplyShownPages());
  EXPECT_EQ(marker_get_markergeo().rotation, 45500);  // the marker page was never shown
  sheet.GetBookCtrl()->SetSelection(1);
  cxtest::PumpEvents();
  EXPECT_TRUE(sheet.Shown(1));
  ASSERT_TRUE(sheet.ApplyShownPages());
  EXPECT_EQ(marker_get_markergeo().rotation, 90000);
  cxtest::SaveScreenshot(&sheet, "video-overlay-sheet");
}

}  // namespace
