/*
 * Stores and fetches integer settings below one registry key held for the whole process.
 * OpenPddllKey must succeed in making the key before reads or writes reach the registry; until
 * then reads hand back the fallback and writes return 0.
 */
#include "app/process/dialogs/pddll_settings.h"

#include <algorithm>
#include <memory>

#include "platform/registry/registry.h"

namespace {
// Null means closed; the readers and writers test this pointer.
std::unique_ptr<reg::Key> g_key;
std::string g_company, g_application;
}  // namespace

int OpenPddllKey(const std::string& company, const std::string& application) {
  // While a key is open, another call keeps it and its names, even if the words differ.
  if (g_key) return 1;
  g_company = company;
  g_application = application;
  g_key = reg::Key::Create("SOFTWARE\\" + company + "\\" + application + "\\pddll");
  return 1;
}

void ClosePddllKey() { g_key.reset(); }
bool IsPddllKeyOpen() { return g_key != nullptr; }
const std::string& PddllCompany() { return g_company; }
const std::string& PddllApplication() { return g_application; }

int ReadPddllSetting(const char* subkey, const char* name, int* out, int fallback) {
  if (g_key && subkey && name) {
    if (auto sub = g_key->OpenSubkey(subkey)) {
      if (auto v = sub->GetDword(name)) {
        // The cast brings negative settings back: -1 is stored as 0xFFFFFFFF.
        if (out) *out = static_cast<int>(*v);
        return 1;
      }
    }
  }
  if (out) *out = fallback;
  return 0;
}

int WritePddllSetting(const char* subkey, const char* name, int value) {
  if (!g_key || !subkey || !name) return 0;
  auto sub = g_key->CreateSubkey(subkey);
  if (!sub) return 0;
  return sub->SetDword(name, static_cast<uint32_t>(value)) ? 1 : 0;
}

int ReadPddllClamped(const char* subkey, const char* name, int fallback, int lo, int hi) {
  int v = fallback;
  ReadPddllSetting(subkey, name, &v, fallback);
  // The fallback is clamped too, so a default outside lo..hi is not returned as given.
  return std::clamp(v, lo, hi);
}
