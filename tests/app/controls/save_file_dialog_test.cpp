#include "app/controls/save_file_dialog.h"

#include <gtest/gtest.h>

namespace {

// The name a save writes for what was typed, by the dialog's extension rule.
TEST(SaveFileName, DefaultExtensionByEachRule) {
  SaveFileRequest anyExtension;
  anyExtension.extension = ".dng";
  SaveFileRequest workbook;
  workbook.extension = ".xlsx";
  workbook.keptExtensions = {".xlsx", ".csv"};
  SaveFileRequest firstFilter;
  firstFilter.extension = ".bmp";
  firstFilter.keptExtensions = {".bmp"};
  firstFilter.extensionFilter = 0;
  const struct {
    const SaveFileRequest* request;
    const char* typed;
    int filter;
    const char* written;
  } cases[] = {
      {&anyExtension, "/d/run2", 0, "/d/run2.dng"},
      {&anyExtension, "/d/run2", 1, "/d/run2.dng"},
      {&anyExtension, "/d/run2.raw", 0, "/d/run2.raw"},
      // A dot in a folder's name is no extension.
      {&anyExtension, "/d.x/run2", 0, "/d.x/run2.dng"},
      {&anyExtension, "", 0, ""},
      {&workbook, "/d/a", 0, "/d/a.xlsx"},
      {&workbook, "/d/a.CSV", 0, "/d/a.CSV"},
      {&workbook, "/d/a.Xlsx", 0, "/d/a.Xlsx"},
      {&workbook, "/d/a.b", 0, "/d/a.b.xlsx"},
      {&firstFilter, "/d/run2", 0, "/d/run2.bmp"},
      {&firstFilter, "/d/RUN2.BMP", 0, "/d/RUN2.BMP"},
      {&firstFilter, "/d/run2.png", 0, "/d/run2.png.bmp"},
      // Under "All Files" the name is written as typed.
      {&firstFilter, "/d/run2", 1, "/d/run2"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(c.written, SaveFileName(c.typed, *c.request, c.filter)) << c.typed << " filter " << c.filter;
}

}  // namespace
