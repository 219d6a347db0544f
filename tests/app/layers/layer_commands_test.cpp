/*
 * Renames one shape through a replaceable asker function and checks the resulting name, the
 * notifications and the calls of the modified hook.
 */
#include "app/layers/engine/layer_commands.h"

#include <gtest/gtest.h>

#include "app/layers/engine/point_rect_shapes.h"
#include "layer_test_support.h"

namespace {

TEST(LayerCommandsTest, RenameKeepsUpTo62CharactersAndAnnouncesOnlyAChange) {
  ResetLayerLibrary();
  auto d = MakeTestDocument();
  Shape* s = d->currentLayer->AddShape(std::make_unique<PointShape>(POINT{3, 4}));
  s->SetName(u"old");
  struct Case {
    const char* what;
    bool ok;
    std::u16string answer;
    std::u16string name;
    std::vector<int32_t> codes;
  };
  // The limit counts UTF-16 units. 61 letters and a pair make 63, and a cut at 62 would split the
  // pair, so 61 remain; 60 letters and a pair fit exactly.
  const Case cases[] = {
      {"cancelled", false, u"new", u"old", {}},
      {"unchanged", true, u"old", u"old", {}},
      {"renamed", true, u"new", u"new", {16}},
      {"63 characters are cut to 62", true, std::u16string(63, u'x'), std::u16string(62, u'x'), {16}},
      {"emptied", true, u"", u"", {16}},
      {"a pair at the cut is left out whole", true, std::u16string(61, u'y') + u"\U0001F600",
       std::u16string(61, u'y'), {16}},
      {"a pair before the cut stays", true, std::u16string(60, u'z') + u"\U0001F600" + u"z",
       std::u16string(60, u'z') + u"\U0001F600", {16}},
  };
  int modified = 0;
  d->modified = [&](WindowHandle) { ++modified; };
  // Every case starts from the name the one before it left, so their order matters.
  for (const Case& c : cases) {
    std::u16string asked;
    SetShapeNameAsker([&](std::u16string& name) {
      asked = name;
      name = c.answer;
      return c.ok;
    });
    const std::u16string before = s->Name();
    const int modifiedBefore = modified;
    NotificationRecorder rec;
    EXPECT_EQ(RenameShape(s), !c.codes.empty()) << c.what;
    EXPECT_EQ(asked, before) << c.what;
    EXPECT_EQ(s->Name(), c.name) << c.what;
    EXPECT_EQ(rec.Codes(), c.codes) << c.what;
    EXPECT_EQ(modified - modifiedBefore, c.codes.empty() ? 0 : 1) << c.what;
  }
  // The last asker refers to variables of the finished loop and must not be called again.
  SetShapeNameAsker(nullptr);
  EXPECT_FALSE(RenameShape(s)) << "no dialog installed";
  ResetLayerLibrary();
}

}  // namespace
