#pragma once
// Printing an image window: the printout (header, footer, the picture or
// the live frame, its layers and the measurement table), Print (57607) with
// the print dialog, and Print Preview (57609) in a preview frame with its
// own control bar. A running live stream is paused for the job and resumed
// afterwards, also when the job fails or is cancelled and when the preview
// closes. UI thread only.
#include <wx/print.h>
#include <wx/weakref.h>

#include <ctime>
#include <string>

#include "app/services/app_settings.h"
#include "app/view/engine/print_layout.h"
#include "app/view/ui/scope_view.h"

inline constexpr int ID_FILE_PRINT = 57607;
inline constexpr int ID_FILE_PRINT_PREVIEW = 57609;

// Pauses the view's running live stream for printing (kinds 1 and 2): true
// when this call paused it. A stream already paused stays as it is.
bool PauseStreamForPrinting(CScopeView& view);
// Resumes a stream PauseStreamForPrinting paused.
void ResumeStreamAfterPrinting(CScopeView& view);

class CScopePrintout : public wxPrintout {
 public:
  // `holdPause`: the stream stays paused until the printout goes (a
  // preview renders pages many times; it resumes when it closes).
  CScopePrintout(CScopeView& view, const PrintSettings& settings, bool holdPause = false);
  ~CScopePrintout() override;

  void OnPreparePrinting() override;
  void OnBeginPrinting() override;
  void OnEndPrinting() override;
  bool HasPage(int page) override;
  void GetPageInfo(int* minPage, int* maxPage, int* pageFrom, int* pageTo) override;
  bool OnPrintPage(int page) override;

  int PageCount();
  const PrintJobMetrics& Metrics();
  // The header and footer lines of a page as printed (empty: none).
  std::string HeaderText(int page);
  std::string FooterText(int page);
  bool PausedStream() const { return paused_; }
  // Pauses a running stream now, for as long as the printout lives (the
  // preview's printout).
  void HoldStream();

 private:
  bool ContentSize(int32_t* w, int32_t* h) const;
  void Prepare();
  wxFont MakePrintFont() const;
  void PrintHeaderFooter(wxDC& dc, wxRect& d, int page);
  void PrintImage(wxDC& dc, const wxRect& dest, bool withLayers);
  void PrintRows(wxDC& dc, const wxRect& d, int32_t top, int32_t n, bool atTop, bool heading, int32_t dataRow);

  CScopeView& view_;
  // Cleared when the view goes first (a preview outliving its window).
  wxWeakRef<CScopeView> alive_;
  PrintSettings settings_;
  bool holdPause_ = false;
  bool paused_ = false;
  bool prepared_ = false;
  std::time_t printTime_ = 0;
  PrintJobMetrics metrics_;
  int32_t pages_ = 1;
  int32_t imageWidth_ = 0;  // printed size
  int32_t lineHeight_ = 0;
  int32_t textHeight_ = 0;
  double fontPixels_ = 0;  // wx pixel size giving the print font on the DC
};

// The print settings in force (the application's, or the defaults).
PrintSettings CurrentPrintSettings();

// Print (57607): the print dialog, then the job. Nothing without content.
void RunViewPrint(CScopeView& view);
// Print preview (57609): a preview frame over the main frame. False (the
// failure is shown) when the preview cannot be made; nothing without content
// or in full screen.
bool RunViewPrintPreview(CScopeView& view);
// Prints without a dialog to a PostScript file; false when the job failed.
// `pages` gets the job's page count.
bool PrintViewToFile(CScopeView& view, const PrintSettings& settings, const std::string& path, int* pages);

// Binds 57607 and 57609 on the view.
void BindViewPrintCommands(CScopeView& view);
