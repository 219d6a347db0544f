// The program: the application object under wx's entry point. Start-up
// failures have shown their message already and end with exit code 0.
#include <wx/app.h>

#include "app/shell/ui/program_parts.h"
#include "app/shell/ui/scope_app.h"

int main(int argc, char** argv) {
  InstallProgramParts();
  wxApp::SetInstance(new CScopeApp);
  const int rc = wxEntry(argc, argv);
  return CScopeApp::StartupEnded() ? 0 : rc;
}
