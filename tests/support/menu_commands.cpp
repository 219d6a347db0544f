/*
 * Flattens a menu resource's tree into a list of its commands by recursive descent, each entry
 * carrying the labels that lead to it.
 */
#include "support/menu_commands.h"

#include "app/resources/menus/frame_menus.h"

namespace cxtest {

namespace {

void Walk(int resource, const std::vector<MenuNode>& nodes, const std::string& prefix, std::vector<MenuCommand>* out) {
  for (const MenuNode& node : nodes) {
    const std::string path = prefix.empty() ? node.label : prefix + " > " + node.label;
    switch (node.kind) {
      case MenuNode::Separator:
        break;
      case MenuNode::Popup:
        // A popup adds no entry of its own; its label lives on only as the prefix of its
        // children's paths, so an empty popup leaves no trace.
        Walk(resource, node.items, path, out);
        break;
      case MenuNode::Command:
      case MenuNode::Check:
        out->push_back({resource, node.id, path, node.kind == MenuNode::Check});
        break;
    }
  }
}

}  // namespace

std::vector<MenuCommand> MenuCommands(int resourceId) {
  std::vector<MenuCommand> out;
  Walk(resourceId, MenuResource(resourceId), "", &out);
  return out;
}

std::vector<int> PopupMenuResources() {
  std::vector<int> out;
  for (int id : MenuResourceIds())
    if (id != 128 && id != 129) out.push_back(id);
  return out;
}

}  // namespace cxtest
