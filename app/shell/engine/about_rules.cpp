/*
 * Turns configuration strings into the lines and the link of an About box, with no state kept
 * between calls; the link's target is settled first and then put through the scheme test,
 * whichever input it came from.
 */
#include "app/shell/engine/about_rules.h"

namespace {

// Lowers only the ASCII capitals of s, so the prefix has to be given in lower case to match.
bool StartsWithNoCase(const std::string& s, const char* prefix) {
  size_t i = 0;
  for (; prefix[i]; ++i) {
    if (i >= s.size()) return false;
    char c = s[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != prefix[i]) return false;
  }
  return true;
}

}  // namespace

std::string AboutProductText(const std::string& appDisplayName, const std::string& company,
                             const std::string& appName) {
  if (!appDisplayName.empty()) return appDisplayName;
  if (!company.empty() && appName.compare(0, company.size(), company) == 0) return appName;
  return company + " " + appName;
}

std::string AboutVersionText(const std::string& label, const std::string& configuredVersion) {
  const std::string version =
      configuredVersion.empty() ? std::string("4.2.5170.20150321") : configuredVersion + ".5170.20150321";
  return label + ": x64, " + version;
}

bool IsWebAddress(const std::string& target) {
  // A scheme alone is refused: the 7 or 8 characters of the prefix need at least one more after
  // them.
  return (StartsWithNoCase(target, "http://") && target.size() > 7) ||
         (StartsWithNoCase(target, "https://") && target.size() > 8);
}

AboutLink MakeAboutLink(const std::string& url, const std::string& display, const std::string& resourceText) {
  AboutLink link;
  if (url == "0" || display == "0") {
    link.visible = false;
    return link;
  }
  if (url.empty()) {
    link.text = display;
    link.target = display;
  } else if (!display.empty()) {
    link.text = display;
    link.target = url;
  } else {
    link.text = resourceText;
    link.target = url;
  }
  // When url and display are both empty there is no text, so the link ends up hidden as well.
  link.visible = !link.text.empty();
  link.opens = IsWebAddress(link.target);
  return link;
}

std::string AboutCopyText(const std::vector<std::string>& texts) {
  std::string out;
  for (const std::string& t : texts)
    if (!t.empty()) out += t + "\n";
  return out;
}
