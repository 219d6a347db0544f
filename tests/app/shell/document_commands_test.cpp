// Which commands wait for which kind of active document window.
#include <gtest/gtest.h>

#include <set>

#include "app/shell/engine/document_commands.h"

TEST(DocumentCommands, EachCommandWaitsForItsWindow) {
  using K = ActiveDocumentKind;
  struct Case {
    int command;
    K active;
    bool allowed;
  };
  const Case cases[] = {
      {30895, K::None, false},     // Invert without a picture
      {30895, K::Other, false},    // ... with the browser active
      {30895, K::Picture, true},   // the picture's view decides
      {30895, K::Live, true},      // so does the live window's
      {57603, K::None, false},     // Save
      {30236, K::Picture, false},  // full screen is the live picture's
      {30236, K::Live, true},
      {31246, K::Other, false},    // start/pause
      {30801, K::None, false},     // the device dialogs wait for a live window
      {30802, K::Picture, false},  // ... in front
      {30802, K::Live, true},      // which decides
      {31458, K::Other, false},    // the reticle's centre, with the browser
      {30927, K::None, false},     // a measuring group: only its view's rule
      {30927, K::Picture, false},  // ... enables it
      {31446, K::Picture, false},  // a SER step, with a plain picture
      {57601, K::None, true},      // Open needs no window
      {31405, K::None, true},      // Batch Save has its own rule
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    EXPECT_EQ(CommandAllowedFor(c.command, c.active), c.allowed);
  }
  // A command is of one kind only.
  std::set<int> picture(PictureWindowCommands().begin(), PictureWindowCommands().end());
  EXPECT_EQ(picture.size(), PictureWindowCommands().size());
  std::set<int> live(LiveWindowCommands().begin(), LiveWindowCommands().end());
  for (int id : LiveWindowCommands()) EXPECT_EQ(picture.count(id), 0u) << id;
  for (int id : OwnRuleCommands()) EXPECT_EQ(picture.count(id) + live.count(id), 0u) << id;
}
