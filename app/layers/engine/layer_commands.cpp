/*
 * Renames a shape with a name obtained from an installed callback; while none is installed, a
 * rename returns false and leaves the shape alone.
 */
#include "app/layers/engine/layer_commands.h"

#include "app/layers/engine/shape.h"

namespace {
ShapeNameAskFn& Asker() {
  static ShapeNameAskFn ask;
  return ask;
}
}  // namespace

void SetShapeNameAsker(ShapeNameAskFn ask) { Asker() = std::move(ask); }

std::u16string CutWideText(std::u16string text, size_t max) {
  if (text.size() <= max) return text;
  size_t n = max;
  // A high surrogate at the cut would lose its partner.
  if (n > 0 && text[n - 1] >= 0xD800 && text[n - 1] <= 0xDBFF) --n;
  text.resize(n);
  return text;
}

bool RenameShape(Shape* shape) {
  if (!shape || !Asker()) return false;
  std::u16string name = shape->Name();
  if (!Asker()(name)) return false;
  name = CutWideText(std::move(name), kShapeRenameMax);
  // Compared after the cut, so an edit beyond the limit counts as no change.
  if (name == shape->Name()) return false;
  shape->SetName(name);
  shape->NotifyChanged(kNotifyName);
  shape->MarkModified();
  return true;
}
