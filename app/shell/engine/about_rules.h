#pragma once
// What the About box shows, decided without windows: the product line, the
// version line, the web link and the lines Ctrl+C copies. No wx here.
#include <string>
#include <vector>

// The product: the display name when the configuration gives one; else the
// application name alone when it begins with the company name, else
// "company application".
std::string AboutProductText(const std::string& appDisplayName, const std::string& company,
                             const std::string& appName);

// "label: x64, version": the configured version with ".5170.20150321"
// appended, or "4.2.5170.20150321" when none is configured.
std::string AboutVersionText(const std::string& label, const std::string& configuredVersion);

// The web link from the configuration's address and display text: hidden
// when either is "0"; without an address it shows (and targets) the display
// text; with both it shows the display text and targets the address; with
// the address alone it keeps the resource's text. `opens` is true only for
// an http:// or https:// target: anything else is shown as plain text, so
// the box never hands a file path or a command to the desktop.
struct AboutLink {
  bool visible = true;
  std::string text;
  std::string target;
  bool opens = false;
};
AboutLink MakeAboutLink(const std::string& url, const std::string& display, const std::string& resourceText);
bool IsWebAddress(const std::string& target);

// The copy of the box: each non-empty text followed by a line break.
std::string AboutCopyText(const std::vector<std::string>& texts);
