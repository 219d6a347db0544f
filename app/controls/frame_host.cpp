/*
 * Holds the frame's shared instance pointer and pane factory table, and derives the frame's
 * settings from the configuration.
 */
#include "app/controls/frame_host.h"

#include "app/services/exml_config.h"

FrameHost* FrameHost::instance_ = nullptr;

std::map<int, FrameHost::PaneFactory>& FrameHost::PaneFactories() {
  static std::map<int, PaneFactory> factories;
  return factories;
}

// A second factory for the same pane id replaces the first.
void FrameHost::RegisterPaneFactory(int paneId, PaneFactory factory) { PaneFactories()[paneId] = std::move(factory); }

MainFrameSettings MainFrameSettings::FromConfig(const ExmlConfig& config) {
  MainFrameSettings s;
  s.astronomy = config.astronomyEdition;
  s.appName = config.appName;
  s.companyName = config.companyName;
  s.showCompanyOnMainWindow = config.showCompanyOnMainWindow;
  // Both names are needed: "Acme" and "Scope" give the key "Acme\Scope" and profile "Scope";
  // otherwise both stay empty.
  if (!config.companyName.empty() && !config.appName.empty()) {
    s.registryKey = config.companyName + "\\" + config.appName;
    s.profileName = config.appName;
  }
  return s;
}
