#pragma once
// How a processing command shows its effect in the view while its dialog is
// open, and how it ends: the undo history holds the unprocessed picture, so
// each preview first takes that back, runs the engine on it and repaints;
// Cancel takes it back and repaints; OK leaves the last result for the
// command to record as one step. Commands without a preview run the engine
// once and record a step only when the engine reports success.
#include <cstdint>
#include <functional>
#include <string>

#include "platform/win/dib.h"

// The view's side, as the host callbacks reach it.
struct PreviewHost {
  void* owner = nullptr;
  int (*restoreImage)(void* owner) = nullptr;
  void (*refresh)(void* owner) = nullptr;
  int (*commitStep)(void* owner, const char* label, const void* image) = nullptr;
  // Drops the owner's last step and shows the one before (the filter sheet's Undo).
  void (*undoStep)(void* owner) = nullptr;
};

class DialogPreview {
 public:
  DialogPreview(PackedDib** slot, const PreviewHost& host) : slot_(slot), host_(host) {}

  // Puts the unprocessed picture back, runs `engine` on it and repaints
  // (always: a value that changes nothing still has to show the picture
  // that was put back).
  void Preview(const std::function<void(PackedDib*)>& engine);
  // Puts the unprocessed picture back and repaints.
  void Restore();
  // Records the picture as it is now under `label`; 1 when recorded.
  int Commit(const std::string& label);
  PackedDib* Image() const { return slot_ ? *slot_ : nullptr; }
  // How many previews ran (tests).
  int Previews() const { return previews_; }

 private:
  PackedDib** slot_;
  PreviewHost host_;
  int previews_ = 0;
};

// The direct road: `engine` once on the slot; on success (nonzero) the step
// is recorded under the label `label()` gives (asked only then) and the
// result is 1; otherwise 0 and nothing is recorded.
int RunDirect(PackedDib** slot, const PreviewHost& host, const std::function<int(PackedDib**)>& engine,
              const std::function<std::string()>& label);

// The private-copy road (Binary, Range, Curve): the picture as the command
// found it is copied once; each preview puts a fresh block of that copy in
// the slot (made before the shown block is let go, so a failed allocation
// leaves the view's picture alone), runs the engine on it and repaints.
class PrivateCopyPreview {
 public:
  PrivateCopyPreview(PackedDib** slot, const PreviewHost& host);
  ~PrivateCopyPreview();
  PrivateCopyPreview(const PrivateCopyPreview&) = delete;
  PrivateCopyPreview& operator=(const PrivateCopyPreview&) = delete;
  // False when the copy could not be made (the command then does nothing).
  bool Ok() const { return saved_ != nullptr; }
  bool PutBack();
  // Puts the copy back, runs `engine` on the slot and repaints; false when
  // the copy could not be put back (nothing else happens then).
  bool Preview(const std::function<void(PackedDib**)>& engine);
  // After Cancel: the history's picture back, repainted.
  void Cancel();
  int Commit(const std::string& label);
  const PackedDib* Saved() const { return static_cast<const PackedDib*>(saved_); }

 private:
  PackedDib** slot_;
  PreviewHost host_;
  void* saved_ = nullptr;
  uint64_t size_ = 0;
};
