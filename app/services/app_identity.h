#pragma once
// The application's identity (names, web address, SDK library names), the
// registry profile formed from it, and the check that decides whether the
// saved window layout may be restored. No wx here.
#include <cstdint>
#include <string>

#include "app/services/app_profile.h"

struct ExmlConfig;

struct AppIdentity {
  std::string appName;
  std::string appDisplayName;
  std::string companyName;
  std::string url;
  std::string urlDisplay;
  std::string versionText;
  std::string vexolarLibrary;
  std::string jorvaneLibrary;
};

// Built-in defaults.
inline constexpr const char* kDefaultCompanyName = "Nambrix";
inline constexpr const char* kDefaultUrl = "https://www.nambrix.com";
inline constexpr const char* kDefaultVexolarLibrary = "libvexolar.so";
inline constexpr const char* kDefaultJorvaneLibrary = "libjorvane.so";
const char* DefaultAppName(bool astronomy);

// The configuration's identity with every empty item filled by its default.
AppIdentity MakeAppIdentity(const ExmlConfig& config);

// Registry key "<company>\\<application>" and profile name <application>.
AppProfile MakeAppProfile(const AppIdentity& identity);

// The saved docking layout belongs to this version of the windows.
inline constexpr int32_t kUiVersion = 7;
// Written by the Reset Window Layout command and recognised at the next
// start. One value for both sides, so a reset is never missed.
inline constexpr uint32_t kResetLayoutMark = 0x73827757u;

// Ui/UiVersion must be 7, Ui/ResetLayout must not carry the reset mark (it
// is cleared when it does) and Ui/UiLangName (default `currentLanguage`) must
// equal the language in use.
bool IsSavedLayoutCurrent(const AppProfile& profile, const std::string& currentLanguage);

// The start-up step around the check: a current layout loses only the saved
// toolbar, keyboard and command customisations (under Workspace and
// WorkspaceSmall); a layout that is not current is deleted whole and the
// version and language are written. Returns the answer of the check.
bool ApplySavedLayoutCheck(const AppProfile& profile, const std::string& currentLanguage);

// The Reset Window Layout command's mark.
void MarkLayoutForReset(const AppProfile& profile);

// The language code as it may be handed on as part of a file name: 1 to 16
// letters, digits, '-' or '_', or "auto". Anything else reads as "auto".
std::string SanitizeLanguageCode(const std::string& code);
