#pragma once
// Window benchmarks start the toolkit once, before their first window, the
// way the program does at start-up (an application object, then its
// initialisation), so what they measure runs as it runs for a user.
#include <wx/app.h>
#include <wx/init.h>

#include <string>

inline bool StartBenchToolkit(int& argc, char** argv) {
  wxApp::SetInstance(new wxApp);
  if (!wxEntryStart(argc, argv)) return false;
  return wxTheApp->CallOnInit();
}

// For benchmarks that start the toolkit lazily, inside their first case.
inline bool StartBenchToolkit(const char* programName) {
  static std::string name;
  static int argc = 1;
  static char* argv[] = {nullptr, nullptr};
  name = programName;
  argv[0] = name.data();
  return StartBenchToolkit(argc, argv);
}
