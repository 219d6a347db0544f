/*
 * Hands out random one-use numbers for live windows and trades them back for the window handle.
 * LiveWindowDragData issues a token and packs it into drag data; DragTokenOf reads it back out for
 * RedeemDragToken. One mutex guards the shared table.
 */
#include "app/controls/drag_token.h"

#include <cstring>
#include <map>
#include <mutex>
#include <random>

namespace {

// Only a handful of drags can be under way; the oldest tokens go first.
constexpr size_t kMaxTokens = 16;

// windows and order hold the same tokens, so each insert or erase has to touch both.
struct TokenTable {
  std::mutex lock;
  std::map<uint64_t, WindowHandle> windows;
  std::map<uint64_t, uint64_t> order;  // issue number -> token
  uint64_t issued = 0;
  std::mt19937_64 random{std::random_device{}()};
};

TokenTable& Table() {
  static TokenTable table;
  return table;
}

}  // namespace

uint64_t IssueDragToken(WindowHandle window) {
  if (!window) return 0;
  TokenTable& t = Table();
  std::lock_guard<std::mutex> hold(t.lock);
  uint64_t token;
  // 0 means no token to callers, and a number already in use would replace another entry.
  do token = t.random();
  while (token == 0 || t.windows.count(token));
  t.windows[token] = window;
  t.order[++t.issued] = token;
  // order is sorted by issue number, so a 17th token pushes out the lowest.
  while (t.windows.size() > kMaxTokens && !t.order.empty()) {
    t.windows.erase(t.order.begin()->second);
    t.order.erase(t.order.begin());
  }
  return token;
}

WindowHandle RedeemDragToken(uint64_t token) {
  if (!token) return 0;
  TokenTable& t = Table();
  std::lock_guard<std::mutex> hold(t.lock);
  auto it = t.windows.find(token);
  if (it == t.windows.end()) return 0;
  const WindowHandle window = it->second;
  t.windows.erase(it);
  for (auto o = t.order.begin(); o != t.order.end(); ++o)
    if (o->second == token) {
      t.order.erase(o);
      break;
    }
  // The token is spent by now, even when the window turns out to be gone.
  return IsWindowHandleAlive(window) ? window : 0;
}

std::vector<uint8_t> LiveWindowDragData(WindowHandle window, int32_t still) {
  std::vector<uint8_t> data(sizeof(uint64_t) + sizeof(int32_t), 0);
  const uint64_t token = IssueDragToken(window);
  std::memcpy(data.data(), &token, sizeof token);
  std::memcpy(data.data() + sizeof token, &still, sizeof still);
  return data;
}

uint64_t DragTokenOf(const void* data, size_t size) {
  if (!data || size < sizeof(uint64_t) + sizeof(int32_t)) return 0;
  uint64_t token;
  std::memcpy(&token, data, sizeof token);
  return token;
}
