#pragma once
// The application's profile: values by section and name below
// Software\<company>\<application>\<application>\<section> in the settings
// store, read as the platform's profile calls read them (an int is a DWORD
// taken as signed; a value of another type reads as missing). No wx here.
#include <cstdint>
#include <string>

class AppProfile {
 public:
  AppProfile() = default;
  // `registryKey` is "<company>\\<application>", `profileName` the
  // application name.
  AppProfile(std::string registryKey, std::string profileName);

  bool IsSet() const { return !registryKey_.empty() && !profileName_.empty(); }
  const std::string& RegistryKey() const { return registryKey_; }
  const std::string& ProfileName() const { return profileName_; }

  // "Software\\<company>\\<application>\\<application>"
  std::string ProfileKeyPath() const;
  // The key of one section.
  std::string SectionPath(const std::string& section) const;

  int32_t GetInt(const std::string& section, const std::string& name, int32_t def) const;
  std::string GetString(const std::string& section, const std::string& name, const std::string& def) const;
  bool WriteInt(const std::string& section, const std::string& name, int32_t value) const;
  bool WriteString(const std::string& section, const std::string& name, const std::string& value) const;
  bool DeleteValue(const std::string& section, const std::string& name) const;

 private:
  std::string registryKey_;
  std::string profileName_;
};
