/*
 * Keeps one wxPrintData, created on the first call and shared by reference, so a caller's changes
 * are seen by later callers.
 */
#include "app/controls/print_setup.h"

wxPrintData& ThePrintSetup() {
  static wxPrintData data;
  return data;
}
