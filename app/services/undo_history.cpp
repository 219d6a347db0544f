/*
 * Keeps a linear undo history per registered owner and moves through it by calling back into the
 * owner. Recording a step cuts off the redo states and then trims old copies to the memory cap.
 * Moving to another state asks the owner to restore it first, and the index changes only after the
 * owner reports success. Clients are found by owner pointer, so registration has to come before
 * recording. While a pane list is set and the client belongs to the current owner, changes are
 * mirrored there with row numbers equal to item indexes.
 */
#include "app/services/undo_history.h"

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "platform/win/dib.h"

namespace undo {
namespace {

// The limit counts bytes, not characters. With a limit of 79 and a three-byte character at bytes
// 78 to 80, text[79] is a continuation byte, so n steps back to 78 and the whole character is left
// out.
std::string Cut(const std::string& text, size_t maxChars) {
  if (text.size() <= maxChars) return text;
  size_t n = maxChars;
  // Do not split a UTF-8 sequence.
  while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
  return text.substr(0, n);
}

// Assumes 4 GiB of memory when sysconf gives no answer, which makes a 1 GiB cap. The 256 MiB floor
// takes over below 1 GiB of memory.
uint64_t DefaultMemoryCap() {
  const long pages = sysconf(_SC_PHYS_PAGES);
  const long pageSize = sysconf(_SC_PAGE_SIZE);
  uint64_t physical = (pages > 0 && pageSize > 0) ? uint64_t(pages) * uint64_t(pageSize) : (uint64_t(4) << 30);
  // A quarter of the machine per image keeps a few histories from pushing
  // the system into swap.
  return std::max<uint64_t>(physical / 4, uint64_t(256) << 20);
}

// UndoItem has no destructor, so each path that drops an item must call this first or its block
// leaks. Items without a copy pass null, which free accepts.
void FreeItem(UndoItem& item) {
  std::free(item.data);
  item.data = nullptr;
  item.size = 0;
}

std::unique_ptr<UndoHistory> g_history;

}  // namespace

UndoHistory::UndoHistory(uint64_t memoryCap)
    : memoryCap_(memoryCap ? memoryCap : DefaultMemoryCap()),
      blockSize_([](const void* p) { return DibBlockSize(p); }) {}

UndoHistory::~UndoHistory() {
  for (auto& c : clients_)
    for (auto& item : c->items) FreeItem(item);
}

UndoClient* UndoHistory::FindClient(void* owner) {
  for (auto& c : clients_)
    if (c->owner == owner) return c.get();
  return nullptr;
}

const UndoClient* UndoHistory::FindClient(void* owner) const {
  for (const auto& c : clients_)
    if (c->owner == owner) return c.get();
  return nullptr;
}

uint64_t UndoHistory::HeldBytes(void* owner) const {
  const UndoClient* c = FindClient(owner);
  uint64_t total = 0;
  if (c)
    for (const auto& item : c->items) total += item.size;
  return total;
}

void UndoHistory::RegisterUndoClient(const std::string& title, void* owner, UndoCallbacks callbacks) {
  if (FindClient(owner)) return;  // keeps its history
  auto c = std::make_unique<UndoClient>();
  c->owner = owner;
  c->title = Cut(title, kMaxTitleChars);
  c->callbacks = std::move(callbacks);
  clients_.push_back(std::move(c));
}

void UndoHistory::UnregisterUndoClient(void* owner) {
  auto it = std::find_if(clients_.begin(), clients_.end(), [&](const auto& c) { return c->owner == owner; });
  if (it == clients_.end()) return;
  for (auto& item : (*it)->items) FreeItem(item);
  clients_.erase(it);
  // The pane must not keep acting on an owner that is gone.
  if (currentOwner_ == owner) currentOwner_ = nullptr;
  if (clients_.empty() && paneList_) paneList_->DeleteAllRows();
}

void UndoHistory::MarkCurrentRow(const UndoClient& c) {
  if (!IsShown(c)) return;
  const int rows = paneList_->RowCount();
  for (int r = 0; r < rows; ++r) paneList_->SetChecked(r, r == c.current);
}

void UndoHistory::RenumberRows(const UndoClient& c, int fromRow) {
  if (!IsShown(c)) return;
  const int rows = paneList_->RowCount();
  for (int r = std::max(fromRow, 0); r < rows; ++r) paneList_->SetRowNumber(r, std::to_string(r + 1));
}

int UndoHistory::PushUndoStep(void* owner, const std::string& label, const void* data, int32_t kind) {
  uint64_t size = 0;
  if (kind == kImageState) {
    if (!data) return 0;
    size = blockSize_(data);
    if (size == 0) return 0;
  }
  UndoClient* c = FindClient(owner);
  if (!c) return 0;

  UndoItem item;
  item.kind = kind;
  item.label = Cut(label, kMaxLabelChars);
  // The first item is stored without a copy, although an image step still needs a measurable block
  // to get this far. SetUndoBaseImage or FillUndoBaseImage can supply its data later.
  const bool isBase = c->items.empty();
  if (!isBase && kind == kImageState) {
    // Copy before anything changes, so a failed copy leaves the history
    // (redo steps included) as it was and the caller learns of it.
    item.data = std::malloc(size);
    if (!item.data) return 0;
    std::memcpy(item.data, data, size);
    item.size = size;
  }

  // A new step discards every later state.
  while (static_cast<int32_t>(c->items.size()) - 1 > c->current) {
    const int last = static_cast<int>(c->items.size()) - 1;
    if (IsShown(*c) && last < paneList_->RowCount()) paneList_->DeleteRow(last);
    FreeItem(c->items.back());
    c->items.pop_back();
  }

  // Moving the item copies the raw pointer, so the local item still holds it. The stored item owns
  // the block from here and the local one must not be freed.
  c->items.push_back(std::move(item));
  c->current = static_cast<int32_t>(c->items.size()) - 1;
  if (IsShown(*c)) {
    paneList_->InsertRow(c->current, std::to_string(c->current + 1), c->items.back().label);
    MarkCurrentRow(*c);
  }
  EnforceMemoryCap(*c);
  return 1;
}

// With a cap of 100 MB and a base plus three steps of 40 MB each, 160 MB is held; two passes each
// drop item 1, leaving the base and the newest step at 80 MB. The cap can still be exceeded when
// those two alone are larger.
void UndoHistory::EnforceMemoryCap(UndoClient& c) {
  // Drop the oldest steps after the base until the copies fit; the base and
  // the current state always stay.
  auto held = [&] {
    uint64_t total = 0;
    for (const auto& item : c.items) total += item.size;
    return total;
  };
  while (held() > memoryCap_ && c.items.size() > 2 && c.current > 1) {
    FreeItem(c.items[1]);
    c.items.erase(c.items.begin() + 1);
    --c.current;
    if (IsShown(c) && paneList_->RowCount() > 1) {
      paneList_->DeleteRow(1);
      RenumberRows(c, 1);
    }
  }
  MarkCurrentRow(c);
}

void UndoHistory::SetUndoBaseImage(void* owner, const void* image) {
  UndoClient* c = FindClient(owner);
  if (!c || c->items.size() != 1 || c->items[0].data || !image) return;
  const uint64_t size = blockSize_(image);
  if (size == 0) return;
  void* copy = std::malloc(size);
  if (!copy) return;
  std::memcpy(copy, image, size);
  c->items[0].data = copy;
  c->items[0].size = size;
}

// Takes over the block that copyImageBlock returns, which has to come from malloc because FreeItem
// releases it. A reported size of zero is replaced by the measured one.
void UndoHistory::FillUndoBaseImage(UndoClient* c) {
  if (!c || c->items.empty() || c->items[0].data || !c->callbacks.copyImageBlock) return;
  uint64_t size = 0;
  void* copy = c->callbacks.copyImageBlock(c->owner, &size);
  if (!copy) return;
  if (size == 0) size = blockSize_(copy);
  c->items[0].data = copy;
  c->items[0].size = size;
}

int UndoHistory::RestoreImage(void* owner) {
  UndoClient* c = FindClient(owner);
  if (!c || c->current < 0 || c->current >= static_cast<int32_t>(c->items.size())) return 0;
  const UndoItem& item = c->items[c->current];
  if (!c->callbacks.restoreImageBlock) return 0;
  return c->callbacks.restoreImageBlock(owner, item.data, item.size) ? 1 : 0;
}

// The owner gets references into the stored item, so its callback must not add or remove items of
// this client while it runs. Data is null and size zero for a count step or a base that has no
// copy.
int UndoHistory::Restore(UndoClient& c, int index) {
  if (!c.callbacks.restoreItem || index < 0 || index >= static_cast<int>(c.items.size())) return 0;
  const UndoItem& item = c.items[index];
  return c.callbacks.restoreItem(c.owner, item.label, item.data, item.size, item.kind, item.cropOffsetX,
                                 item.cropOffsetY, index)
             ? 1
             : 0;
}

// Drops the last item, which need not be the current one. With four items and current at 3, item 2
// is restored before item 3 goes; with current at 1, item 3 is a redo state and goes without a
// restore.
void UndoHistory::UndoStep(void* owner) {
  UndoClient* c = FindClient(owner);
  if (!c || c->items.size() < 2) return;
  const int last = static_cast<int>(c->items.size()) - 1;
  if (c->current == last) {
    // Restore the earlier state first; only when the owner shows it does the
    // history move and the last step go.
    if (!Restore(*c, last - 1)) return;
    c->current = last - 1;
  }
  FreeItem(c->items.back());
  c->items.pop_back();
  if (IsShown(*c) && last < paneList_->RowCount()) paneList_->DeleteRow(last);
  MarkCurrentRow(*c);
}

// Inserts rows without clearing the list, so it expects an empty one. The checks are set directly
// and so appear even for an owner that is not the current one, which MarkCurrentRow would skip.
void UndoHistory::ShowUndoHistory(void* owner) {
  UndoClient* c = FindClient(owner);
  if (!c || !paneList_) return;
  for (size_t i = 0; i < c->items.size(); ++i)
    paneList_->InsertRow(static_cast<int>(i), std::to_string(i + 1), c->items[i].label);
  const int rows = paneList_->RowCount();
  for (int r = 0; r < rows; ++r) paneList_->SetChecked(r, r == c->current);
}

int UndoHistory::UndoBackward() {
  UndoClient* c = FindClient(currentOwner_);
  if (!c || c->current <= 0) return 0;
  // The history moves only when the owner could show the earlier state.
  if (!Restore(*c, c->current - 1)) return 0;
  --c->current;
  MarkCurrentRow(*c);
  return 1;
}

int UndoHistory::UndoForward() {
  UndoClient* c = FindClient(currentOwner_);
  // For an empty history the signed cast gives -1, equal to current, so the call ends here.
  if (!c || c->current >= static_cast<int32_t>(c->items.size()) - 1) return 0;
  if (!Restore(*c, c->current + 1)) return 0;
  ++c->current;
  MarkCurrentRow(*c);
  return 1;
}

int UndoHistory::CanUndoForward() const {
  const UndoClient* c = FindClient(currentOwner_);
  if (!c) return 0;
  return c->current < static_cast<int32_t>(c->items.size()) - 1 ? 1 : 0;
}

int UndoHistory::SelectUndoItem(int row) {
  UndoClient* c = FindClient(currentOwner_);
  if (!c) return 0;
  // Choosing the current row restores nothing but counts as success. The marks are rewritten on
  // each path, so a refused choice leaves the check on the real current row.
  if (row == c->current) {
    MarkCurrentRow(*c);
    return 1;
  }
  if (row < 0 || row >= static_cast<int>(c->items.size())) {
    MarkCurrentRow(*c);
    return 0;
  }
  const int result = Restore(*c, row);
  if (result) c->current = row;
  MarkCurrentRow(*c);
  return result;
}

// Works from the highest row to the lowest, so erasing one never shifts those still to come. With
// current at 3 and rows 2 and 3 selected, newCurrent falls to 2 and then 1, and the restore target
// steps down from 3 to the same item 1. With only row 1 selected, the current item merely moves to
// index 2 and nothing is restored.
void UndoHistory::RemoveImageUndoItems(UndoClient* c, const std::vector<int>& selectedRows) {
  if (!c) return;
  std::vector<int> rows(selectedRows);
  std::sort(rows.begin(), rows.end(), std::greater<int>());
  rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
  const int oldCurrent = c->current;
  int newCurrent = c->current;
  bool currentRemoved = false;
  std::vector<int> removed;
  for (int r : rows) {
    if (r <= 0 || r >= static_cast<int>(c->items.size())) continue;  // the base always stays
    if (r == newCurrent) currentRemoved = true;
    if (r <= newCurrent && newCurrent > 0) --newCurrent;
    removed.push_back(r);
  }
  if (removed.empty()) {
    MarkCurrentRow(*c);
    return;
  }
  // When the shown state goes, the owner must show the one before it first;
  // if it cannot, nothing is removed.
  if (currentRemoved) {
    // Index of the new current item before removal: the nearest surviving
    // item below the old current one.
    int target = oldCurrent;
    while (target > 0 && std::find(removed.begin(), removed.end(), target) != removed.end()) --target;
    if (!Restore(*c, target)) {
      MarkCurrentRow(*c);
      return;
    }
  }
  for (int r : removed) {
    if (IsShown(*c) && r < paneList_->RowCount()) paneList_->DeleteRow(r);
    FreeItem(c->items[r]);
    c->items.erase(c->items.begin() + r);
  }
  c->current = newCurrent;
  RenumberRows(*c, removed.back());
  MarkCurrentRow(*c);
}

// Unlike image states, the items go first and the owner is told afterwards, with no way to refuse.
// Removing rows 5 and 2 passes positions 4 and 1, highest first, so deleting by index in that
// order does not shift the later ones.
void UndoHistory::RemoveCountUndoItems(UndoClient* c, const std::vector<int>& selectedRows) {
  if (!c) return;
  std::vector<int> rows(selectedRows);
  std::sort(rows.begin(), rows.end(), std::greater<int>());
  rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
  std::vector<int32_t> positions;
  for (int r : rows) {
    if (r <= 0 || r >= static_cast<int>(c->items.size())) continue;
    if (IsShown(*c) && r < paneList_->RowCount()) paneList_->DeleteRow(r);
    FreeItem(c->items[r]);
    c->items.erase(c->items.begin() + r);
    if (r <= c->current && c->current > 0) --c->current;
    positions.push_back(r - 1);  // row r stands for counted object r - 1
  }
  if (positions.empty()) return;
  if (c->callbacks.restoreSegmentation) {
    const int32_t kind = c->items[c->current].kind;
    c->callbacks.restoreSegmentation(c->owner, kind, positions.data(), static_cast<int32_t>(positions.size()));
  }
  RenumberRows(*c, positions.back() + 1);
  MarkCurrentRow(*c);
}

void UndoHistory::RemoveSelectedItems(void* owner, const std::vector<int>& selectedRows) {
  UndoClient* c = FindClient(owner);
  if (!c || c->items.empty()) return;
  if (c->items[0].kind == kImageState)
    RemoveImageUndoItems(c, selectedRows);
  else if (c->items[0].kind == kCountState)
    RemoveCountUndoItems(c, selectedRows);
}

UndoHistory* TheUndoHistory() { return g_history.get(); }
// Replaces an existing service, which frees its blocks and makes pointers taken from
// TheUndoHistory stale.
void CreateUndoHistory(uint64_t memoryCap) { g_history = std::make_unique<UndoHistory>(memoryCap); }
void DestroyUndoHistory() { g_history.reset(); }

}  // namespace undo
