/*
 * Forms the application's names from the configuration, derives the registry profile from them and
 * decides at start-up whether the saved window layout is kept. MakeAppIdentity comes first,
 * because the company and application names make up the profile's key. MarkLayoutForReset leaves a
 * mark in that profile for a later ApplySavedLayoutCheck to find.
 */
#include "app/services/app_identity.h"

#include "app/services/exml_config.h"
#include "platform/registry/registry.h"

const char* DefaultAppName(bool astronomy) { return astronomy ? "Corvalux Astro" : "Corvalux"; }

AppIdentity MakeAppIdentity(const ExmlConfig& c) {
  AppIdentity id;
  id.appName = c.appName.empty() ? DefaultAppName(c.astronomyEdition) : c.appName;
  id.appDisplayName = c.appDisplayName;
  id.companyName = c.companyName.empty() ? kDefaultCompanyName : c.companyName;
  id.url = c.url.empty() ? kDefaultUrl : c.url;
  // Falls back to id.url, so it must follow the line that fills it.
  id.urlDisplay = c.urlDisplay.empty() ? id.url : c.urlDisplay;
  id.versionText = c.versionText;
  id.vexolarLibrary = c.vexolarLibrary.empty() ? kDefaultVexolarLibrary : c.vexolarLibrary;
  id.jorvaneLibrary = c.jorvaneLibrary.empty() ? kDefaultJorvaneLibrary : c.jorvaneLibrary;
  return id;
}

AppProfile MakeAppProfile(const AppIdentity& identity) {
  return AppProfile(identity.companyName + "\\" + identity.appName, identity.appName);
}

bool IsSavedLayoutCurrent(const AppProfile& profile, const std::string& currentLanguage) {
  if (profile.GetInt("Ui", "UiVersion", 0) != kUiVersion) return false;
  if (static_cast<uint32_t>(profile.GetInt("Ui", "ResetLayout", 0)) == kResetLayoutMark) {
    // The mark is cleared as soon as it is seen, so one command causes one reset.
    profile.WriteInt("Ui", "ResetLayout", 0);
    return false;
  }
  // A profile without a stored language counts as matching.
  return profile.GetString("Ui", "UiLangName", currentLanguage) == currentLanguage;
}

bool ApplySavedLayoutCheck(const AppProfile& profile, const std::string& currentLanguage) {
  // Without a profile nothing is deleted or written.
  if (!profile.IsSet()) return true;
  const bool current = IsSavedLayoutCurrent(profile, currentLanguage);
  const std::string base = profile.ProfileKeyPath();
  for (const char* ws : {"Workspace", "WorkspaceSmall"}) {
    if (current) {
      for (const char* sub : {"Keyboard-0", "MFCToolBarParameters", "MFCToolBar-1", "CommandManager"})
        reg::Key::DeleteTree(base + "\\" + ws + "\\" + sub);
    } else {
      reg::Key::DeleteTree(base + "\\" + ws);
    }
  }
  // Written only after a reset, so that the next start finds a matching version and language.
  if (!current) {
    profile.WriteInt("Ui", "UiVersion", kUiVersion);
    profile.WriteString("Ui", "UiLangName", currentLanguage);
  }
  return current;
}

void MarkLayoutForReset(const AppProfile& profile) {
  profile.WriteInt("Ui", "ResetLayout", static_cast<int32_t>(kResetLayoutMark));
}

std::string SanitizeLanguageCode(const std::string& code) {
  // The test of each character also shuts out dots and slashes: "../x" reads as "auto".
  if (code.empty() || code.size() > 16) return "auto";
  for (char c : code) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
    if (!ok) return "auto";
  }
  return code;
}
