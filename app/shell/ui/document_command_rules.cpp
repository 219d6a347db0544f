#include "app/shell/ui/document_command_rules.h"

#include "app/resources/menus/frame_menus.h"
#include "app/shell/engine/document_commands.h"
#include "app/shell/ui/main_frame.h"

namespace {

ActiveDocumentKind KindOf(const MdiDocumentFrame* doc) {
  if (!doc) return ActiveDocumentKind::None;
  switch (doc->FrameKind()) {
    case MdiDocumentFrame::Kind::Image: return ActiveDocumentKind::Picture;
    case MdiDocumentFrame::Kind::Video: return ActiveDocumentKind::Live;
    default: return ActiveDocumentKind::Other;
  }
}

}  // namespace

void BindDocumentCommandRules(CMainFrame& frame) {
  CMainFrame* main = &frame;
  auto rule = [main](wxUpdateUIEvent& e) {
    // A window that spoke for the command already has the last word.
    if (e.GetSetEnabled()) return;
    // Reached here, the active window said nothing: its handler takes the
    // command when it is of the kind the command needs. A menu keeps the
    // state it was last given, so it is given one either way.
    e.Enable(CommandAllowedFor(WxIdToCommand(e.GetId()), KindOf(main->ActiveDocument())));
  };
  for (const std::vector<int>* ids : {&PictureWindowCommands(), &LiveWindowCommands(), &OwnRuleCommands()})
    for (int id : *ids) main->Bind(wxEVT_UPDATE_UI, rule, CommandToWxId(id));
}
