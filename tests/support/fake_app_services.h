#pragma once
// An AppServices for tests that run a subsystem without the application
// object: it holds its own configuration, identity, profile and settings,
// and registers itself while it lives, as the application object does.
#include <string>
#include <vector>

#include "app/services/app_services.h"

namespace cxtest {

class FakeAppServices : public AppServices {
 public:
  ExmlConfig config;
  AppIdentity identity;
  AppProfile profile;
  AppSettings settings;
  FileFormatTable formats;
  OpenViewList views;
  bool astronomy = false;
  bool fullScreen = false;
  std::vector<std::string> recent;  // what AddToRecentFileList was given

  const ExmlConfig& Config() const override { return config; }
  const AppIdentity& Identity() const override { return identity; }
  const AppProfile& Profile() const override { return profile; }
  const AppSettings& Settings() const override { return settings; }
  AppSettings& MutableSettings() override { return settings; }
  bool IsAstronomy() const override { return astronomy; }
  FileFormatTable& FormatTable() override { return formats; }
  OpenViewList& OpenViews() override { return views; }
  void AddToRecentFileList(const std::string& path) override { recent.push_back(path); }
  bool InFullScreen() const override { return fullScreen; }
};

}  // namespace cxtest
