#include "app/process/dialogs/preview_protocols.h"

void DialogPreview::Preview(const std::function<void(PackedDib*)>& engine) {
  if (!slot_) return;
  if (host_.restoreImage) host_.restoreImage(host_.owner);
  if (*slot_ && engine) engine(*slot_);
  ++previews_;
  if (host_.refresh) host_.refresh(host_.owner);
}

void DialogPreview::Restore() {
  if (host_.restoreImage) host_.restoreImage(host_.owner);
  if (host_.refresh) host_.refresh(host_.owner);
}

int DialogPreview::Commit(const std::string& label) {
  if (!slot_ || !*slot_ || !host_.commitStep) return 0;
  return host_.commitStep(host_.owner, label.c_str(), *slot_) ? 1 : 0;
}

int RunDirect(PackedDib** slot, const PreviewHost& host, const std::function<int(PackedDib**)>& engine,
              const std::function<std::string()>& label) {
  if (!slot || !*slot || !engine) return 0;
  if (!engine(slot)) return 0;
  if (!host.commitStep) return 1;
  const std::string text = label ? label() : std::string();
  host.commitStep(host.owner, text.c_str(), *slot);
  return 1;
}
