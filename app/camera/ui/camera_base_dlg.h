#pragma once
// The base of every camera panel of the side bar: a child panel built in
// code that reads the side bar's camera context, translates itself once,
// and keeps its listed controls in place as the side bar changes width.
// UI thread only.
#include <wx/panel.h>

#include <functional>
#include <vector>

#include "app/camera/engine/camera_context.h"
#include "app/camera/engine/panel_layout.h"
#include "app/camera/engine/slider_marks.h"

class wxBitmapBundle;
class wxButton;
class wxSlider;
class wxStaticText;

class CCameraPane;

// The drawing of an icon resource of the side bar (camera_icons.h), greyed
// where the resource is a disabled image; invalid when there is none.
wxBitmapBundle CameraIconBundle(int resource);
// An image button: `icon` beside its caption, `disabledIcon` while it is
// disabled.
void SetButtonIcons(wxButton* button, int icon, int disabledIcon);

class CCameraBaseDlg : public wxPanel, public CameraPanelEvents {
 public:
  // One row of a colour panel: its slider and value text, and its range.
  struct ColourRowIds {
    int slider, text, lo, hi;
  };

  // Panels only read the context; the side bar writes it.
  CCameraBaseDlg(wxWindow* parent, const CameraContext& context, CCameraPane* pane);

  // First initialisation once the controls exist: translation, measuring
  // the listed controls, then the first attach.
  void InitPanel(const char* translationName);
  bool Initialised() const { return initialised_; }
  virtual void RecalcLayout();

  const std::vector<LayoutEntry>& Layout() const { return layout_; }

 protected:
  // The SDK camera of the context (null for other kinds).
  IVexolar* Sdk() const;
  // Network cameras: whether the record offers a parameter, and its read
  // (false, value untouched, when nothing was read) and write.
  bool NetSupported(int id) const;
  bool NetGet(int id, int* value) const;
  void NetPut(int id, int value) const;
  // Binds a slider: every change of its value (drag, key, click) calls
  // `moved` with the position; a thumb drag sets `mark` and its release
  // clears it and then calls `released` (either may be null).
  void BindSlider(wxSlider* slider, DragMark* mark, std::function<void(int)> moved, std::function<void()> released);
  // A labelled slider row of a template: label, right-aligned value text
  // and the slider below, in dialog units.
  wxSlider* AddSlider(int id, int x, int y, int w, int h, int lo, int hi, const char* name);
  wxStaticText* AddLabel(int id, const char* text, int x, int y, int w, int h, const char* name, bool right = false);
  // The five rows of the colour panels ("Hue:", "Saturation:", "Brightness:",
  // "Contrast:", "Gamma:"; each a label `labelWidth` units wide, its value
  // text at the right and its slider below) and the Defaults button
  // `defaultsId` under them, with their layout entries. `ids` gives each
  // row's slider, text and range; the sliders report to `moved` and
  // `released` with their row.
  wxButton* AddColourRows(const ColourRowIds (&ids)[5], int labelWidth, int defaultsId, wxSlider* (&sliders)[5],
                          wxStaticText* (&texts)[5], DragMark (&marks)[5], std::function<void(int, int)> moved,
                          std::function<void(int)> released);
  // Change a text or a slider position only when it differs: cameras
  // report the same values many times a second, and every change is an
  // event for the toolkit and for accessibility clients.
  static void ShowText(wxWindow* control, const wxString& text);
  static void ShowPosition(wxSlider* slider, int position);
  // The rectangle of a listed control in panel coordinates.
  static PanelRect RectOf(const wxWindow* control);
  LayoutEntry* EntryOf(int controlId);
  // Controls of one row (left to right) that share the panel's width with
  // their gaps kept, instead of each following an anchor; measured at
  // initialisation like the layout entries. Each is at least as wide as its
  // text needs (its best size: buttons of such a row are made exact-fit),
  // the rest of the width shared equally. A panel too narrow for the texts
  // breaks the row into lines `lineStep` dialog units apart and grows by
  // the lines it added: such a row is the panel's last.
  void AddSharedRow(std::vector<int> controlIds, int lineStep = 16);
  // An explanation (a static text) that breaks its lines at its present
  // width: in a panel narrower than drawn it takes the lines it needs, and
  // the controls below it and the panel grow down by what it added.
  void AddWrappedText(int controlId);
  // Width of the panel when it was measured.
  int InitialWidth() const { return initialWidth_; }
  // Position in dialog units of the template the panel is drawn after.
  wxPoint Du(int x, int y) const { return ConvertDialogToPixels(wxPoint(x, y)); }
  wxSize DuSize(int w, int h) const { return ConvertDialogToPixels(wxSize(w, h)); }

  const CameraContext& context_;
  CCameraPane* pane_;
  std::vector<LayoutEntry> layout_;

 private:
  void OnSize(wxSizeEvent& event);
  // Places the shared rows for the panel's width and grows or shrinks the
  // panel by the lines they take beyond their first.
  void PlaceSharedRows(int width);
  // Breaks the wrapped texts for their present widths and moves what lies
  // below each down by the height it added; returns the height added.
  int PlaceWrappedTexts();

  struct WrappedText {
    int id = 0;
    wxString text;                  // as translated, without line breaks
    wxRect rect;                    // as measured
    std::vector<std::pair<wxWindow*, wxRect>> below;  // as measured
  };
  std::vector<WrappedText> wrappedTexts_;

  struct SharedRow {
    std::vector<int> ids;
    std::vector<PanelRect> rects;  // as measured; empty: a control is missing
    int lineStep = 0;              // dialog units
  };
  std::vector<SharedRow> sharedRows_;
  bool initialised_ = false;
  int initialWidth_ = 0;
  int initialHeight_ = 0;  // client height as drawn, before rows broke into lines
  int lastWidth_ = 0;
};
