/*
 * Table-driven checks of the rules behind the view's copy, edit, layer, path and counting
 * commands. The rules are called as plain functions: a test fills in facts about a view, asks for
 * one command and compares the answer, with no window involved. Records are often copied from an
 * earlier one and changed in a field or two, so the order in which they are built matters. EXPECT
 * lets the remaining rows run, and the row's text names the one that failed.
 */
#include "app/view/engine/view_commands.h"

#include <gtest/gtest.h>

#include <iterator>

namespace {

// The edges are rounded before the size is taken as their difference. In the first row 10.4 and
// 110.5 become 10 and 111, so the width is 101; rounding halves to even would give 110 and fail
// the row.
TEST(ViewCommandsTest, PictureCopyTakesTheRoundedSelectionInsideThePicture) {
  struct Case {
    const char* what;
    bool shown;
    float sel[4];
    int32_t width, height;
    PictureRect expected;
  };
  // A right edge of 700 in a picture 640 wide becomes 640, which leaves 640 - 600 = 40 columns. An
  // empty result is four zeros: 10.4 and 10.45 both round to 10, and that row expects a left of 0,
  // not 10.
  const Case cases[] = {
      {"rounded edges", true, {10.4f, 20.6f, 110.5f, 220.49f}, 1000, 800, {10, 21, 101, 199}},
      {"no selection shown", false, {10.4f, 20.6f, 110.5f, 220.49f}, 640, 480, {0, 0, 640, 480}},
      {"past the right and bottom edges", true, {600.f, 400.f, 700.f, 900.f}, 640, 480, {600, 400, 40, 80}},
      {"negative start", true, {-5.f, -0.6f, 10.f, 10.f}, 640, 480, {0, 0, 10, 10}},
      {"reversed corners", true, {50.f, 60.f, 10.f, 20.f}, 640, 480, {10, 20, 40, 40}},
      {"empty after rounding", true, {10.4f, 10.f, 10.45f, 30.f}, 640, 480, {0, 0, 0, 0}},
      {"no picture", true, {0.f, 0.f, 5.f, 5.f}, 0, 0, {0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    const PictureRect r = PictureCopyRect(c.shown, c.sel, c.width, c.height);
    EXPECT_EQ(r.left, c.expected.left) << c.what;
    EXPECT_EQ(r.top, c.expected.top) << c.what;
    EXPECT_EQ(r.width, c.expected.width) << c.what;
    EXPECT_EQ(r.height, c.expected.height) << c.what;
  }
}

// Base record for a plain image view. A currentLayer of -1 means that no layer is current, while 0
// is a real layer; fields not set here keep their defaults.
ViewCommandFacts Image(int32_t currentLayer, int32_t selected) {
  ViewCommandFacts f;
  f.kind = 0;
  f.hasImage = true;
  f.currentLayer = currentLayer;
  f.selectedShapes = selected;
  return f;
}

TEST(ViewCommandsTest, EditCommandsActOnShapesBeforeThePicture) {
  struct Case {
    const char* what;
    ViewCommandFacts facts;
    EditTarget cut, copy, paste, del;
  };
  // With two shapes selected and shapes on the clipboard, a plain image would send all four
  // commands to shapes. The astronomy flag alone must turn copy back to the picture and the other
  // three off.
  ViewCommandFacts astro = Image(0, 2);
  astro.astronomy = true;
  astro.clipboardHasShapes = true;
  ViewCommandFacts clip = Image(0, 0);
  clip.clipboardHasShapes = true;
  // The SER records build on each other. The first two differ only in serFrames, which shows that
  // the last remaining frame cannot be deleted; serShapes then adds a layer and a selection.
  ViewCommandFacts ser1 = Image(-1, 0);
  ser1.kind = 3, ser1.serOpen = true, ser1.serFrames = 1;
  ViewCommandFacts ser2 = ser1;
  ser2.serFrames = 2;
  ViewCommandFacts serShapes = ser2;
  serShapes.currentLayer = 0, serShapes.selectedShapes = 1;
  ViewCommandFacts live;
  live.kind = 1, live.liveCanGrab = true;
  ViewCommandFacts liveBusy;
  liveBusy.kind = 1;
  ViewCommandFacts noImage = Image(-1, 0);
  noImage.hasImage = false;
  ViewCommandFacts counting = Image(-1, 0);
  counting.counting = true;
  ViewCommandFacts countingShapes = Image(0, 1);
  countingShapes.counting = true;
  using T = EditTarget;
  // A current layer with nothing selected gives copy no target: it does not fall back to the
  // picture, which is copied when the layer is -1.
  const Case cases[] = {
      {"no layer: the picture", Image(-1, 0), T::kNothing, T::kPicture, T::kNothing, T::kNothing},
      {"current layer, nothing selected", Image(0, 0), T::kNothing, T::kNothing, T::kNothing, T::kNothing},
      {"current layer, shapes selected", Image(0, 2), T::kShapes, T::kShapes, T::kNothing, T::kShapes},
      {"clipboard offers shapes", clip, T::kNothing, T::kNothing, T::kShapes, T::kNothing},
      {"astronomy: only the picture", astro, T::kNothing, T::kPicture, T::kNothing, T::kNothing},
      {"SER of one frame", ser1, T::kNothing, T::kPicture, T::kNothing, T::kNothing},
      {"SER of two frames", ser2, T::kNothing, T::kPicture, T::kNothing, T::kSerFrame},
      {"SER deletes frames, not shapes", serShapes, T::kShapes, T::kShapes, T::kNothing, T::kSerFrame},
      {"live frame ready", live, T::kNothing, T::kPicture, T::kNothing, T::kNothing},
      {"live frame busy", liveBusy, T::kNothing, T::kNothing, T::kNothing, T::kNothing},
      {"no image", noImage, T::kNothing, T::kNothing, T::kNothing, T::kNothing},
      {"counting keeps the picture", counting, T::kNothing, T::kNothing, T::kNothing, T::kNothing},
      {"counting: shapes still copy", countingShapes, T::kShapes, T::kShapes, T::kNothing, T::kShapes},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(EditCommandTarget(ID_EDIT_CUT, c.facts), c.cut) << c.what;
    EXPECT_EQ(EditCommandTarget(ID_EDIT_COPY, c.facts), c.copy) << c.what;
    EXPECT_EQ(EditCommandTarget(ID_EDIT_PASTE, c.facts), c.paste) << c.what;
    EXPECT_EQ(EditCommandTarget(ID_EDIT_DELETE, c.facts), c.del) << c.what;
  }
}

TEST(ViewCommandsTest, LayerAndPathCommandsFollowTheirRules) {
  struct Case {
    const char* what;
    ViewCommandFacts facts;
    int id;
    bool enabled;
  };
  ViewCommandFacts one = Image(0, 1);
  ViewCommandFacts two = Image(0, 2);
  ViewCommandFacts noLayer = Image(-1, 1);
  // One selected shape and a total of 3 would otherwise enable both z order and export, so a
  // refusal can come only from the astronomy flag.
  ViewCommandFacts astro = Image(0, 1);
  astro.astronomy = true;
  astro.totalShapes = 3;
  // Export goes by the total number of shapes: it must be enabled here although no layer is
  // current and nothing is selected.
  ViewCommandFacts shapes = Image(-1, 0);
  shapes.totalShapes = 1;
  ViewCommandFacts fullScreen = shapes;
  fullScreen.fullScreen = true;
  ViewCommandFacts file = Image(-1, 0);
  file.path = "/data/pictures/a b.png";
  file.hasFile = true;
  ViewCommandFacts untitled = Image(-1, 0);
  untitled.path = "0001";
  ViewCommandFacts camera;
  camera.kind = 1;
  // Playback takes its path from videoPath and needs no hasFile, unlike the untitled record, which
  // is refused properties and folder for lack of it.
  ViewCommandFacts playback;
  playback.kind = 2;
  playback.videoPath = "/videos/run.mp4";
  const Case cases[] = {
      {"z order: one shape", one, ID_ZORDER_TOP, true},
      {"z order: two shapes", two, ID_ZORDER_DOWN, false},
      {"z order: no current layer", noLayer, ID_ZORDER_UP, false},
      {"z order: astronomy", astro, ID_ZORDER_BOTTOM, false},
      {"export: no shape", Image(0, 0), ID_EXPORT_IMAGE, false},
      {"export: a shape", shapes, ID_EXPORT_SPREADSHEET, true},
      {"export: astronomy", astro, ID_EXPORT_IMAGE, false},
      {"export: full screen", fullScreen, ID_EXPORT_IMAGE, false},
      {"path of a file", file, ID_COPY_FULL_PATH, true},
      {"properties of a file", file, ID_FILE_PROPERTIES, true},
      {"folder of a file", file, ID_OPEN_FOLDER, true},
      {"browse the folder of a file", file, ID_BROWSE_FOLDER, true},
      {"untitled: nothing to browse", untitled, ID_BROWSE_FOLDER, false},
      {"playback: a video is not browsed", playback, ID_BROWSE_FOLDER, false},
      {"untitled: copy the name", untitled, ID_COPY_FULL_PATH, true},
      {"untitled: no properties", untitled, ID_FILE_PROPERTIES, false},
      {"untitled: no folder", untitled, ID_OPEN_FOLDER, false},
      {"camera: no path", camera, ID_COPY_FULL_PATH, false},
      {"camera: no folder", camera, ID_OPEN_FOLDER, false},
      {"playback: the video's path", playback, ID_COPY_FULL_PATH, true},
      {"playback: the video's folder", playback, ID_OPEN_FOLDER, true},
      {"playback: properties", playback, ID_FILE_PROPERTIES, true},
  };
  for (const Case& c : cases) EXPECT_EQ(IsLayerCommandEnabled(c.id, c.facts), c.enabled) << c.what;
  EXPECT_EQ(ViewCommandPath(playback), "/videos/run.mp4");
  // The cut is at the last slash, except that the root keeps its own: "/a.png" gives "/", not an
  // empty string. Empty means that the name has no folder at all.
  EXPECT_EQ(ContainingFolder("/data/pictures/a b.png"), "/data/pictures");
  EXPECT_EQ(ContainingFolder("/a.png"), "/");
  EXPECT_EQ(ContainingFolder("0001"), "");
}

// A count result offers only the command of its own method, and that only
// while the method's dialog is not open again; an image window offers every
// method while nothing counts its 24-bit picture.
TEST(ViewCommandsTest, CountMethodCommandsFollowTheResultsOwnMethod) {
  // The position in this list is also the method number passed to result() and the position of the
  // bool column in Case. A new method must take the same place in all three, or rows are compared
  // with the wrong command.
  const int ids[] = {ID_COUNT_WATERSHED, ID_COUNT_OTSU_DARK, ID_COUNT_OTSU_BRIGHT,
                     ID_COUNT_RGB_HISTOGRAM, ID_COUNT_HSV_HISTOGRAM, ID_COUNT_COLOUR_CUBE};
  // Counting is on here too. An image with these flags would refuse every method, so the enabled
  // rows show that a result does not look at counting.
  auto result = [](int32_t method) {
    CountCommandFacts f;
    f.result = true, f.method = method, f.counting = true, f.countable = true;
    return f;
  };
  CountCommandFacts rgbReopened = result(3);
  rgbReopened.histogramOpen = true;
  CountCommandFacts cubeReopened = result(5);
  cubeReopened.colourCubeOpen = true;
  CountCommandFacts image;
  image.countable = true;
  CountCommandFacts imageCounting = image;
  imageCounting.counting = true;
  CountCommandFacts grey;
  struct Case {
    const char* what;
    CountCommandFacts facts;
    bool watershed, dark, bright, rgb, hsv, cube;
  };
  const Case cases[] = {
      {"watershed result", result(0), true, false, false, false, false, false},
      {"OTSU dark result", result(1), false, true, false, false, false, false},
      {"OTSU bright result", result(2), false, false, true, false, false, false},
      {"RGB ranges result", result(3), false, false, false, true, false, false},
      {"HSV ranges result", result(4), false, false, false, false, true, false},
      {"colour cube result", result(5), false, false, false, false, false, true},
      {"RGB result with its histogram open", rgbReopened, false, false, false, false, false, false},
      {"cube result with its cube open", cubeReopened, false, false, false, false, false, false},
      {"24-bit image", image, true, true, true, true, true, true},
      {"image with a counting window open", imageCounting, false, false, false, false, false, false},
      {"8-bit image or SER view", grey, false, false, false, false, false, false},
  };
  for (const Case& c : cases) {
    const bool expected[] = {c.watershed, c.dark, c.bright, c.rgb, c.hsv, c.cube};
    for (size_t i = 0; i < std::size(ids); ++i)
      EXPECT_EQ(IsCountMethodCommandEnabled(ids[i], c.facts), expected[i]) << c.what << ", command " << ids[i];
  }
  // The image facts enable all six methods, so this refusal can come only from the id.
  EXPECT_FALSE(IsCountMethodCommandEnabled(30260, image)) << "not a method command";
}

}  // namespace
