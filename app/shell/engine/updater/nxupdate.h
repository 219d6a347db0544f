#pragma once
// The update checker: once per start it asks the maker's update server for
// the newest setup, downloads it in the background into the user's data
// folder, checks it by MD5 and keeps a record of it in the settings store;
// at a later start the About box offers to run it. Nothing about updates is
// ever shown to the user; a diagnostic log is written instead.
//
// Every transfer goes over HTTPS with the certificate and the host name
// checked: the setup that is downloaded here is run later, so neither the
// manifest (which carries the setup's MD5) nor the setup may come over a
// connection anyone on the way could rewrite. Plain http:// addresses are
// refused with a log line, and redirects are followed only to https://.
//
// No wx here.
#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <string>

// The verified earlier download the About box offers: version (cut to 31
// characters) and the setup's full path (cut to 259), both wide and
// zero-ended. Zeroed by nxupdate_init; filled by nxupdate_update.
struct UpdateReadyRecord {
  char16_t version[32];
  char16_t setupPath[260];
};
static_assert(sizeof(UpdateReadyRecord) == 584);

// Sets the running version (and the product word "Corvalux"), zeroes the
// ready record and opens the log when "nxupdate.log" already exists in the
// "Corvalux" folder of the user's documents folder (the file is emptied).
// UI thread, before nxupdate_update.
void nxupdate_init(const char* version);

// Starts the update check for the manifest at `address`. A null address or
// one whose first character is '0' does nothing more than log. When an
// earlier download is still valid and newer than the running version, it
// becomes the ready record. Then one background worker fetches the manifest
// and downloads what is needed; it is never waited for. Returns whether a
// worker was started. UI thread.
bool nxupdate_update(const char* address);

// Runs a valid, newer earlier download: opens the setup with the desktop's
// default application and, when that launch succeeds, removes the record.
// UI thread.
void nxupdate_check();

// Set by the worker when the verified earlier download is still the newest
// version on the server.
bool nxupdate_update_ready();
const UpdateReadyRecord& nxupdate_ready_record();
// What the About box asks before it shows its "Software upgrade" button: the
// flag is set and the record names a version.
bool nxupdate_offers_update();

// How transfers are made. The defaults suit the real server; tests point
// `caFile` at their own certificate (empty: the system's trust store) and
// shorten the timeouts so nothing waits long.
struct UpdaterTransferSettings {
  std::string caFile;
  long connectTimeoutSeconds = 30;
  // A transfer slower than one byte per second for this long is abandoned.
  long lowSpeedSeconds = 60;
  // The manifest as a whole must arrive within this time.
  long manifestTimeoutSeconds = 120;
};
void nxupdate_set_transfer_settings(const UpdaterTransferSettings& settings);
UpdaterTransferSettings nxupdate_transfer_settings();

// Opens a file with the desktop's default application; true when the launch
// succeeded. The default runs xdg-open with the path as its one argument;
// tests replace it. Passing an empty function restores the default.
using UpdaterShellOpen = std::function<bool(const std::filesystem::path& file)>;
void nxupdate_set_shell_open(UpdaterShellOpen open);

// Waits until no worker runs any more; false when one still runs after
// `timeout`. The program never waits for its worker; tests do.
bool nxupdate_wait_idle(std::chrono::milliseconds timeout);
