// What dropped files turn into, by edition and by whether a live window is
// open.
#include "app/shell/engine/drop_rules.h"

#include <gtest/gtest.h>

namespace {

DropContext Context(bool astronomy, bool live) {
  DropContext c;
  c.astronomy = astronomy;
  c.liveFrameExists = live;
  c.isImageFormat = [](const std::string& p) {
    return PathMatchesSpec(p, "*.jpg") || PathMatchesSpec(p, "*.png") || PathMatchesSpec(p, "*.tif");
  };
  return c;
}

TEST(DropRules, EachPathBecomesTheRequestOfItsKind) {
  const struct {
    const char* path;
    bool astronomy;
    DropAction action;
  } cases[] = {
      {"/data/slide.JPG", false, DropAction::kOpenImage},
      {"/data/slide.zvq", false, DropAction::kOpenImage},
      {"/data/moon.ser", false, DropAction::kIgnore},  // SER is the astronomy edition's own
      {"/data/moon.SER", true, DropAction::kOpenImage},
      {"/data/slide.zvq", true, DropAction::kIgnore},
      {"/data/clip.avi", false, DropAction::kOpenVideo},
      {"/data/clip.H265", true, DropAction::kOpenVideo},
      {"/data/clip.3gpp", false, DropAction::kOpenVideo},
      {"/data/notes.txt", false, DropAction::kIgnore},
      // FITS opens as an image in the astronomy edition, as File Open does,
      // though the image-file library does not know the extension.
      {"/data/m31.fits", true, DropAction::kOpenImage},
      {"/data/m31.FIT", true, DropAction::kOpenImage},
      {"/data/m31.fits", false, DropAction::kIgnore},
      {"", false, DropAction::kIgnore},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(ClassifyDroppedPath(c.path, Context(c.astronomy, false)), c.action);
    // A live window changes nothing here: the main frame ignores the video request then.
    EXPECT_EQ(ClassifyDroppedPath(c.path, Context(c.astronomy, true)), c.action);
  }
}

TEST(DropRules, DragIsAcceptedWhenOnePathQualifies) {
  const std::vector<std::string> mixed = {"/a/notes.txt", "/a/shot.jpg", "/a/clip.avi"};
  const std::vector<std::string> videoOnly = {"/a/notes.txt", "/a/clip.mkv"};
  const std::vector<std::string> fits = {"/a/m31.fit"};
  const std::vector<std::string> none = {"/a/notes.txt", "/a/readme"};
  EXPECT_TRUE(DropAcceptsFiles(mixed, Context(false, false)));
  EXPECT_TRUE(DropAcceptsFiles(mixed, Context(false, true)));
  EXPECT_TRUE(DropAcceptsFiles(videoOnly, Context(false, false)));
  EXPECT_FALSE(DropAcceptsFiles(videoOnly, Context(false, true)));
  EXPECT_TRUE(DropAcceptsFiles(fits, Context(true, false)));
  EXPECT_FALSE(DropAcceptsFiles(fits, Context(false, false)));
  EXPECT_FALSE(DropAcceptsFiles(none, Context(true, false)));
  EXPECT_FALSE(DropAcceptsFiles({}, Context(false, false)));
}

}  // namespace
