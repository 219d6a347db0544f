#pragma once
// The printer and page setup of the run: File > Print Setup changes it, and
// every print and print preview starts from it. UI thread only.
#include <wx/cmndata.h>

wxPrintData& ThePrintSetup();
