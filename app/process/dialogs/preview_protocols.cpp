/*
 * Runs picture engines for dialogs against the image slot of a view and reports the results
 * through host callbacks. DialogPreview relies on the host to restore the unprocessed picture
 * before each run, PrivateCopyPreview keeps its own copy for that, and RunDirect runs once without
 * a preview. The slot belongs to the caller and must outlive the preview objects.
 */
#include "app/process/dialogs/preview_protocols.h"

#include <cstdlib>
#include <cstring>

void DialogPreview::Preview(const std::function<void(PackedDib*)>& engine) {
  if (!slot_) return;
  if (host_.restoreImage) host_.restoreImage(host_.owner);
  // The slot is read only after the restore, since the callback may have put another block there.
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
  // Without a commit callback the engine's success still counts, though no step is recorded.
  if (!host.commitStep) return 1;
  const std::string text = label ? label() : std::string();
  host.commitStep(host.owner, text.c_str(), *slot);
  return 1;
}

PrivateCopyPreview::PrivateCopyPreview(PackedDib** slot, const PreviewHost& host) : slot_(slot), host_(host) {
  if (!slot_ || !*slot_) return;
  // A size of 0 or a failed allocation leaves saved_ null, which Ok() reports and PutBack refuses.
  size_ = DibBlockSize(*slot_);
  if (size_ == 0) return;
  saved_ = std::malloc(size_);
  if (saved_) std::memcpy(saved_, *slot_, size_);
}

PrivateCopyPreview::~PrivateCopyPreview() { std::free(saved_); }

bool PrivateCopyPreview::PutBack() {
  if (!saved_ || !slot_) return false;
  auto* fresh = static_cast<PackedDib*>(std::malloc(size_));
  if (!fresh) return false;
  std::memcpy(fresh, saved_, size_);
  // The old block is released with free, so the slot must hold a malloc block, and pointers to it
  // taken earlier are stale afterwards.
  std::free(*slot_);
  *slot_ = fresh;
  return true;
}

bool PrivateCopyPreview::Preview(const std::function<void(PackedDib**)>& engine) {
  if (!PutBack()) return false;
  if (engine) engine(slot_);
  if (host_.refresh) host_.refresh(host_.owner);
  return true;
}

void PrivateCopyPreview::Cancel() {
  // The history's picture comes first; the private copy steps in when the callback is absent or
  // returns 0.
  if (!(host_.restoreImage && host_.restoreImage(host_.owner))) PutBack();
  if (host_.refresh) host_.refresh(host_.owner);
}

int PrivateCopyPreview::Commit(const std::string& label) {
  if (!slot_ || !*slot_ || !host_.commitStep) return 0;
  return host_.commitStep(host_.owner, label.c_str(), *slot_) ? 1 : 0;
}
