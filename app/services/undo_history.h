#pragma once
// The undo/redo history service: one linear history of image states per
// registered owner (an image view). The service stores opaque blocks (packed
// DIB copies) and hands them back through the owner's callbacks; the undo
// pane mirrors the current owner's history through UndoPaneList. UI thread
// only.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace undo {

constexpr size_t kMaxLabelChars = 79;
constexpr size_t kMaxTitleChars = 259;

enum UndoKind : int32_t { kImageState = 0, kCountState = 1 };

struct UndoItem {
  int32_t kind = kImageState;
  uint64_t size = 0;
  void* data = nullptr;  // malloc'd, owned by the item
  int32_t cropOffsetX = 0;
  int32_t cropOffsetY = 0;
  std::string label;
};

// The owner's five callbacks.
struct UndoCallbacks {
  // Shows the state of item `index`; non-zero when restored.
  std::function<int(void* owner, const std::string& label, const void* data, uint64_t size, int32_t kind,
                    int32_t cropOffsetX, int32_t cropOffsetY, int32_t index)>
      restoreItem;
  // Replaces the owner's image by a copy of the block; non-zero when done.
  std::function<int(void* owner, const void* data, uint64_t size)> restoreImageBlock;
  // Opens a copy of the block as a new image window.
  std::function<void(const void* data)> openAsDocument;
  // A new malloc'd copy of the owner's current image, or null; the size goes
  // to `size`.
  std::function<void*(void* owner, uint64_t* size)> copyImageBlock;
  // Removes the counted objects at the given zero-based positions.
  std::function<void(void* owner, int32_t kind, const int32_t* positions, int32_t count)> restoreSegmentation;
};

// The pane's list: row i stands for item i with a check box (current item
// only), the 1-based number and the label.
class UndoPaneList {
 public:
  virtual ~UndoPaneList() = default;
  virtual void DeleteAllRows() = 0;
  virtual void InsertRow(int row, const std::string& number, const std::string& label) = 0;
  virtual void DeleteRow(int row) = 0;
  virtual void SetRowNumber(int row, const std::string& number) = 0;
  virtual void SetChecked(int row, bool checked) = 0;
  virtual int RowCount() const = 0;
};

struct UndoClient {
  void* owner = nullptr;
  int32_t current = -1;
  std::string title;
  std::vector<UndoItem> items;
  UndoCallbacks callbacks;
};

class UndoHistory {
 public:
  // `memoryCap`: bytes of image copies one owner may hold before its oldest
  // steps (never the base) are dropped; 0 picks a default from the machine's
  // memory.
  explicit UndoHistory(uint64_t memoryCap = 0);
  ~UndoHistory();
  UndoHistory(const UndoHistory&) = delete;
  UndoHistory& operator=(const UndoHistory&) = delete;

  // How the size of a kind-0 block is found (default: the packed DIB's
  // block size from its header).
  void SetBlockSizeFunction(std::function<uint64_t(const void*)> fn) { blockSize_ = std::move(fn); }
  void SetMemoryCap(uint64_t bytes) { memoryCap_ = bytes; }
  uint64_t MemoryCap() const { return memoryCap_; }

  void SetPaneList(UndoPaneList* list) { paneList_ = list; }
  UndoPaneList* PaneList() const { return paneList_; }
  void SetCurrentOwner(void* owner) { currentOwner_ = owner; }
  void* CurrentOwner() const { return currentOwner_; }

  void RegisterUndoClient(const std::string& title, void* owner, UndoCallbacks callbacks);
  void UnregisterUndoClient(void* owner);

  // 1 recorded, 0 not. The caller keeps its block. A step whose copy cannot
  // be made changes nothing (the redo items stay).
  int PushUndoStep(void* owner, const std::string& label, const void* data, int32_t kind);
  int CommitStep(void* owner, const std::string& label, const void* data) {
    return PushUndoStep(owner, label, data, kImageState);
  }
  void SetUndoBaseImage(void* owner, const void* image);
  int RestoreImage(void* owner);
  void UndoStep(void* owner);
  void ShowUndoHistory(void* owner);

  int UndoBackward();
  int UndoForward();
  int CanUndoForward() const;
  int SelectUndoItem(int row);

  void FillUndoBaseImage(UndoClient* client);
  void RemoveImageUndoItems(UndoClient* client, const std::vector<int>& selectedRows);
  void RemoveCountUndoItems(UndoClient* client, const std::vector<int>& selectedRows);
  // The pane's remove command: picks the rule by the kind of item 0.
  void RemoveSelectedItems(void* owner, const std::vector<int>& selectedRows);

  UndoClient* FindClient(void* owner);
  const UndoClient* FindClient(void* owner) const;
  const std::vector<std::unique_ptr<UndoClient>>& Clients() const { return clients_; }
  // Bytes of image copies held by an owner's items.
  uint64_t HeldBytes(void* owner) const;

 private:
  void MarkCurrentRow(const UndoClient& c);
  void RenumberRows(const UndoClient& c, int fromRow);
  bool IsShown(const UndoClient& c) const { return paneList_ && c.owner == currentOwner_; }
  int Restore(UndoClient& c, int index);
  void EnforceMemoryCap(UndoClient& c);

  std::vector<std::unique_ptr<UndoClient>> clients_;
  void* currentOwner_ = nullptr;
  UndoPaneList* paneList_ = nullptr;
  uint64_t memoryCap_ = 0;
  std::function<uint64_t(const void*)> blockSize_;
};

// The one service of the program, created at start-up; null before. The
// free functions act on it and do nothing (or return 0) while it is null.
UndoHistory* TheUndoHistory();
void CreateUndoHistory(uint64_t memoryCap = 0);
void DestroyUndoHistory();

}  // namespace undo
