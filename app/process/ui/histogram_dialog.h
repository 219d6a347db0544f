#pragma once
// The Histogram window of a picture: the chosen channel as bars above a
// colour reference strip, and the level, count and percentile under the
// mouse or of a dragged range. It changes nothing; Escape or the close box
// ends it.
#include <wx/dialog.h>

#include "app/process/dialogs/histogram_logic.h"

class wxChoice;
class wxStaticText;

inline constexpr int IDC_HIS_CHANNEL = 1143;
inline constexpr int IDC_HIS_GRAPH = 1234;
inline constexpr int IDC_HIS_REF = 1014;
inline constexpr int IDC_HIS_LEVEL = 1021;
inline constexpr int IDC_HIS_COUNT = 1033;
inline constexpr int IDC_HIS_PIXELS = 1096;
inline constexpr int IDC_HIS_PERCENTILE = 1105;

class CHisDlg;

// The bar graph: paints buffered; the dragged band is drawn inverted.
class CHisGraph : public wxWindow {
 public:
  CHisGraph(CHisDlg* owner, HistogramSelection* model);
  // Inside width (client width less the border).
  int InsideWidth() const;

 private:
  void OnPaint(wxPaintEvent& event);
  void OnMouse(wxMouseEvent& event);
  CHisDlg* owner_;
  HistogramSelection* model_;
  int bandFrom_ = -1, bandTo_ = -1;  // inverted columns while dragging
};

class CRefGraph : public wxWindow {
 public:
  CRefGraph(wxWindow* parent, const HistogramSelection* model);

 private:
  void OnPaint(wxPaintEvent& event);
  const HistogramSelection* model_;
};

class CHisDlg : public wxDialog {
 public:
  CHisDlg(wxWindow* parent, const PackedDib* image);
  void ShowTexts(const HistogramTexts& texts);
  HistogramSelection& Model() { return model_; }
  CHisGraph* Graph() const { return graph_; }

 private:
  HistogramSelection model_;
  CHisGraph* graph_ = nullptr;
  CRefGraph* ref_ = nullptr;
  wxChoice* channel_ = nullptr;
  wxStaticText* level_ = nullptr;
  wxStaticText* count_ = nullptr;
  wxStaticText* percentile_ = nullptr;
};

// Runs the Histogram window on the slot's picture; always 1 (0 without one).
int PdHistogram(PackedDib** slot, wxWindow* parent);
