/*
 * Checks the answers ShowMessageBox gives, first from a hook and then through a real dialog. A
 * MessageBoxTestHook in scope supplies answers from the list it was built with and keeps the text,
 * caption and style of the calls it took; once it goes out of scope, the hook around it answers
 * again. The last test sets no such hook, so a wxMessageDialog runs and its wx answer comes back
 * as an ID value.
 */
#include "platform/ui/message_box.h"

#include <gtest/gtest.h>
#include <wx/frame.h>
#include <wx/msgdlg.h>
#include <wx/testing.h>

namespace {

TEST(MessageBoxTest, HookRecordsTextsAndAnswersInOrder) {
  MessageBoxTestHook hook({IDNO, IDYES});
  EXPECT_EQ(ShowMessageBox(nullptr, "Save changes?", "Corvalux", MB_YESNOCANCEL | MB_ICONQUESTION), IDNO);
  EXPECT_EQ(ShowMessageBox(nullptr, wxString::FromUTF8("Größe"), "Corvalux", MB_YESNO), IDYES);
  // Queue used up: OK boxes are answered OK, the others with the default.
  EXPECT_EQ(ShowMessageBox(nullptr, "Failed", "Corvalux", MB_OK | MB_ICONERROR), IDOK);
  EXPECT_EQ(ShowMessageBox(nullptr, "Again?", "Corvalux", MB_YESNOCANCEL), IDCANCEL);
  // Asserted, since the indexing below needs these entries to exist.
  ASSERT_EQ(hook.Calls().size(), 4u);
  EXPECT_EQ(hook.Calls()[0].text, "Save changes?");
  EXPECT_EQ(hook.Calls()[0].caption, "Corvalux");
  EXPECT_EQ(hook.Calls()[0].style, MB_YESNOCANCEL | MB_ICONQUESTION);
  EXPECT_EQ(hook.Calls()[1].text, "Größe");
  EXPECT_EQ(hook.Calls()[2].style, MB_OK | MB_ICONERROR);
}

TEST(MessageBoxTest, InnermostHookAnswers) {
  MessageBoxTestHook outer({IDYES});
  {
    MessageBoxTestHook inner({IDNO});
    EXPECT_EQ(ShowMessageBox(nullptr, "x", "c", MB_YESNO), IDNO);
    EXPECT_EQ(inner.Calls().size(), 1u);
  }
  EXPECT_EQ(ShowMessageBox(nullptr, "y", "c", MB_YESNO), IDYES);
  // One call, not two: the inner hook kept "x" to itself.
  EXPECT_EQ(outer.Calls().size(), 1u);
}

// Without our hook the real wxMessageDialog runs; wx's modal-dialog test hook
// answers it, and the wx answer maps to ours.
TEST(MessageBoxTest, RealDialogAnsweredThroughWxTestingHooks) {
  struct Case {
    UINT style;
    int wxAnswer;
    int expected;
  };
  const Case cases[] = {
      {MB_YESNO | MB_ICONQUESTION, wxID_YES, IDYES},
      {MB_YESNO, wxID_NO, IDNO},
      {MB_YESNOCANCEL | MB_ICONWARNING, wxID_CANCEL, IDCANCEL},
      {MB_OK | MB_ICONERROR, wxID_OK, IDOK},
      {MB_OKCANCEL, wxID_CANCEL, IDCANCEL},
  };
  wxFrame* frame = new wxFrame(nullptr, wxID_ANY, "owner");
  for (const Case& c : cases) {
    // 0 is none of the expected answers, so a call that set nothing fails.
    int got = 0;
    wxTEST_DIALOG(got = ShowMessageBox(frame, "Question", "Corvalux", c.style),
                  wxExpectModal<wxMessageDialog>(c.wxAnswer));
    EXPECT_EQ(got, c.expected) << "style " << c.style;
  }
  frame->Destroy();
}

}  // namespace
