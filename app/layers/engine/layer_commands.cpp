#include "app/layers/engine/layer_commands.h"

#include "app/layers/engine/shape.h"

namespace {
ShapeNameAskFn& Asker() {
  static ShapeNameAskFn ask;
  return ask;
}
}  // namespace

void SetShapeNameAsker(ShapeNameAskFn ask) { Asker() = std::move(ask); }

bool RenameShape(Shape* shape) {
  if (!shape || !Asker()) return false;
  std::u16string name = shape->Name();
  if (!Asker()(name)) return false;
  if (name.size() > kShapeRenameMax) name.resize(kShapeRenameMax);
  if (name == shape->Name()) return false;
  shape->SetName(name);
  shape->NotifyChanged(kNotifyName);
  shape->MarkModified();
  return true;
}
