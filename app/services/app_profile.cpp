/*
 * Turns a section and a value name into one access to the settings store. The object holds just
 * two strings, and each call checks that both are set, builds the section's path and looks the key
 * up again. A read gives the caller's default at the first step that fails, while a write or
 * delete reports false.
 */
#include "app/services/app_profile.h"

#include "platform/registry/registry.h"

AppProfile::AppProfile(std::string registryKey, std::string profileName)
    : registryKey_(std::move(registryKey)), profileName_(std::move(profileName)) {}

std::string AppProfile::ProfileKeyPath() const {
  return "Software\\" + registryKey_ + "\\" + profileName_;
}

std::string AppProfile::SectionPath(const std::string& section) const {
  return ProfileKeyPath() + "\\" + section;
}

int32_t AppProfile::GetInt(const std::string& section, const std::string& name, int32_t def) const {
  if (!IsSet()) return def;
  auto key = reg::Key::Open(SectionPath(section));
  if (!key) return def;
  auto v = key->GetDword(name);
  // The cast mirrors the one in WriteInt, so a negative number survives the trip: -1 is stored as
  // 0xFFFFFFFF and comes back as -1.
  return v ? static_cast<int32_t>(*v) : def;
}

std::string AppProfile::GetString(const std::string& section, const std::string& name,
                                  const std::string& def) const {
  if (!IsSet()) return def;
  auto key = reg::Key::Open(SectionPath(section));
  if (!key) return def;
  auto v = key->GetString(name);
  return v ? *v : def;
}

bool AppProfile::WriteInt(const std::string& section, const std::string& name, int32_t value) const {
  if (!IsSet()) return false;
  auto key = reg::Key::Create(SectionPath(section));
  return key && key->SetDword(name, static_cast<uint32_t>(value));
}

bool AppProfile::WriteString(const std::string& section, const std::string& name, const std::string& value) const {
  if (!IsSet()) return false;
  auto key = reg::Key::Create(SectionPath(section));
  return key && key->SetString(name, value);
}

bool AppProfile::DeleteValue(const std::string& section, const std::string& name) const {
  if (!IsSet()) return false;
  // Open rather than Create, so deleting from a section that has no key fails.
  auto key = reg::Key::Open(SectionPath(section));
  return key && key->DeleteValue(name);
}
