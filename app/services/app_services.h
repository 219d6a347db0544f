#pragma once
// AppServices: what the subsystems ask of the running application, without
// wx: what start-up read and keeps for the run (configuration, identity,
// profile, settings), the edition, the file-format table, the open image
// views, the recent-file list and whether the live picture fills the screen.
// The application object (app/shell) is the one implementation in the
// program; a test that runs a subsystem without it makes a fake. Either
// registers itself for the run by being made, so TheAppServices() is the
// latest one alive, or null before start-up (windows then keep their
// defaults). UI thread only.
#include <string>

#include "app/services/app_documents.h"
#include "app/services/app_identity.h"
#include "app/services/app_profile.h"
#include "app/services/app_settings.h"
#include "app/services/exml_config.h"

class AppServices {
 public:
  AppServices();
  virtual ~AppServices();
  AppServices(const AppServices&) = delete;
  AppServices& operator=(const AppServices&) = delete;

  virtual const ExmlConfig& Config() const = 0;
  virtual const AppIdentity& Identity() const = 0;
  virtual const AppProfile& Profile() const = 0;
  virtual const AppSettings& Settings() const = 0;
  virtual AppSettings& MutableSettings() = 0;
  virtual bool IsAstronomy() const = 0;
  virtual FileFormatTable& FormatTable() = 0;
  virtual OpenViewList& OpenViews() = 0;
  virtual void AddToRecentFileList(const std::string& path) = 0;
  virtual bool InFullScreen() const = 0;
};

// The services of the run, or null.
AppServices* TheAppServices();
// Makes `services` the ones of the run again (the application object does
// at every start-up).
void SetAppServices(AppServices* services);
