/*
 * Gives the side bar's panels their shared layout, control building and camera access. A derived
 * panel creates its controls, lists those that follow the width, and then calls InitPanel, which
 * translates before it measures so that translated texts are what the layout sees. After that, a
 * size event with a new width runs OnSize, then RecalcLayout, which places anchored controls,
 * shared rows and wrapped texts in that order, each step reading sizes the earlier ones left.
 * Shared rows and wrapped texts start from the rectangles measured at initialisation, not from the
 * last layout, so a panel made wide again returns to its drawn height.
 */
#include "app/camera/ui/camera_base_dlg.h"

#include <wx/button.h>
#include <wx/slider.h>

#include <algorithm>
#include <string>
#include <wx/stattext.h>

#include "app/camera/engine/camera_icons.h"
#include "app/camera/ui/camera_pane.h"
#include "app/services/sdk_libraries.h"
#include "app/controls/app_icons.h"
#include "app/controls/theme.h"
#include "platform/lirrak/lirrak.h"

// The context is held by reference, so a panel sees what the side bar writes there later. Size
// events that arrive before InitPanel are let through without a layout.
CCameraBaseDlg::CCameraBaseDlg(wxWindow* parent, const CameraContext& context, CCameraPane* pane)
    : wxPanel(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL | wxNO_BORDER),
      context_(context),
      pane_(pane) {
  Bind(wxEVT_SIZE, &CCameraBaseDlg::OnSize, this);
}

// A greyed icon is made from one bitmap at the bundle's default size, while a plain one keeps the
// whole bundle. Callers test IsOk, as an unknown resource gives an invalid bundle.
wxBitmapBundle CameraIconBundle(int resource) {
  const CameraIconImage image = CameraIcon(resource);
  if (!image.name) return wxBitmapBundle();
  const wxBitmapBundle bundle = IconBundle(image.name);
  if (!image.greyed || !bundle.IsOk()) return bundle;
  return wxBitmapBundle(bundle.GetBitmap(bundle.GetDefaultSize()).ConvertToDisabled());
}

// Without a normal image the button is left as it was, and the disabled image is not tried either.
void SetButtonIcons(wxButton* button, int icon, int disabledIcon) {
  const wxBitmapBundle normal = CameraIconBundle(icon);
  if (!button || !normal.IsOk()) return;
  button->SetBitmap(normal);
  const wxBitmapBundle disabled = CameraIconBundle(disabledIcon);
  if (disabled.IsOk()) button->SetBitmapDisabled(disabled);
}

namespace {
// Each index is paired at its call with the function type of that entry. Change the two together:
// nothing here would notice an entry called with another function's signature.
constexpr size_t kJorvaneGetParaIndex = 10;
constexpr size_t kJorvanePutParaIndex = 18;
}  // namespace

// The camera kind tells what the untyped object pointer refers to, so it is tested before the
// cast. Callers must expect null.
IVexolar* CCameraBaseDlg::Sdk() const {
  return context_.cameraKind == kCameraSdk ? static_cast<IVexolar*>(context_.cameraObject) : nullptr;
}

// Answers from the record in the context without asking the camera. The range test comes first
// because `id` indexes the record's array.
bool CCameraBaseDlg::NetSupported(int id) const {
  return context_.cameraKind == kCameraNetwork && id >= 0 && id < static_cast<int>(kNetParamCount) &&
         context_.netRecord.params[id].unsupported == 0;
}

bool CCameraBaseDlg::NetGet(int id, int* value) const {
  if (context_.cameraKind != kCameraNetwork || !context_.cameraObject) return false;
  const auto get = SdkEntry<decltype(&Jorvane_get_Para)>(TheSdkLibraries().jorvane, kJorvaneGetParaIndex);
  if (!get) return false;
  int v = 0;
  // A negative result is a failure. Reading into a local keeps the caller's value untouched until
  // the read has succeeded.
  if (get(static_cast<HJorvane>(context_.cameraObject), static_cast<uint32_t>(id), &v) < 0) return false;
  *value = v;
  return true;
}

// The write's result is dropped, and without a camera or a library entry the call does nothing.
void CCameraBaseDlg::NetPut(int id, int value) const {
  if (context_.cameraKind != kCameraNetwork || !context_.cameraObject) return;
  const auto put = SdkEntry<decltype(&Jorvane_put_Para)>(TheSdkLibraries().jorvane, kJorvanePutParaIndex);
  if (put) put(static_cast<HJorvane>(context_.cameraObject), static_cast<uint32_t>(id), value);
}

// Right and bottom are the edges just past the control: x 10 with width 50 gives right 60.
PanelRect CCameraBaseDlg::RectOf(const wxWindow* control) {
  const wxRect r = control->GetRect();
  return {r.x, r.y, r.x + r.width, r.y + r.height};
}

// The pointer goes into `layout_`, so adding an entry afterwards can leave it dangling.
LayoutEntry* CCameraBaseDlg::EntryOf(int controlId) {
  for (LayoutEntry& e : layout_)
    if (e.controlId == controlId) return &e;
  return nullptr;
}

void CCameraBaseDlg::InitPanel(const char* translationName) {
  for (wxWindow* child : GetChildren()) ThemeChildWindow(child, false);
  lirrak_dialog(this, translationName);
  // `lastWidth_` starts at the measured width, so a first size event that brings the same width
  // causes no layout.
  initialWidth_ = lastWidth_ = GetClientSize().x;
  initialHeight_ = GetClientSize().y;
  // Entries of controls that do not exist keep an empty rectangle and are
  // skipped at layout.
  for (LayoutEntry& e : layout_)
    if (const wxWindow* control = FindWindow(e.controlId)) e.rect = RectOf(control);
  for (SharedRow& row : sharedRows_) {
    row.rects.clear();
    for (int id : row.ids) {
      const wxWindow* control = FindWindow(id);
      if (!control) {
        // A row is measured whole or not at all: one missing control empties it, and
        // PlaceSharedRows then skips the row.
        row.rects.clear();
        break;
      }
      row.rects.push_back(RectOf(control));
    }
  }
  for (WrappedText& w : wrappedTexts_) {
    const wxWindow* control = FindWindow(w.id);
    if (!control) continue;
    w.text = control->GetLabel();
    // Kept without breaks, so that a later, wider layout can join lines that a narrow one had
    // split.
    w.text.Replace("\n", " ");
    w.rect = control->GetRect();
    w.below.clear();
    // GetBottom is the last row inside the rectangle: a text at y 20 with height 16 ends at 35,
    // and controls starting at 35 or lower are moved with it. Controls beside the text stay out.
    for (wxWindow* child : GetChildren())
      if (child != control && child->GetRect().y >= w.rect.GetBottom()) w.below.emplace_back(child, child->GetRect());
  }
  // The translated texts may already want more room than the row has.
  PlaceSharedRows(initialWidth_);
  // Set after the first placing, so a size event caused by that placing does not start a second
  // layout. The attach comes last and finds the panel measured.
  initialised_ = true;
  OnCameraAttach();
}

void CCameraBaseDlg::RecalcLayout() {
  const int width = GetClientSize().x;
  for (const LayoutEntry& e : layout_) {
    wxWindow* control = FindWindow(e.controlId);
    if (!control || e.rect == PanelRect{}) continue;
    const PanelRect r = AnchorRect(e, RectOf(control), width, initialWidth_);
    // A side bar still being laid out can hand a panel a width of a pixel
    // or two; anchored controls then shrink to nothing, never below.
    control->SetSize(r.left, r.top, std::max(0, r.Width()), std::max(0, r.bottom - r.top));
  }
  // Follows the anchors, because a wrapped text breaks at the width its anchor has just given it.
  PlaceSharedRows(width);
  Refresh();
}

void CCameraBaseDlg::PlaceSharedRows(int width) {
  int added = 0;
  for (const SharedRow& row : sharedRows_) {
    if (row.rects.empty()) continue;
    std::vector<int32_t> needs;
    for (int id : row.ids) {
      // The lookup needs no null test here: rectangles exist only if InitPanel found every control
      // of the row, and the controls are expected to live as long as the panel.
      wxWindow* control = FindWindow(id);
      // The toolkit caches best sizes; the caption may have changed since the last layout.
      control->InvalidateBestSize();
      needs.push_back(control->GetBestSize().x);
    }
    const int step = DuSize(0, row.lineStep).y;
    int32_t lines = 1;
    const std::vector<PanelRect> placed = ShareRowByNeeds(row.rects, needs, width, initialWidth_, step, &lines);
    for (size_t i = 0; i < placed.size(); ++i)
      if (wxWindow* control = FindWindow(row.ids[i]))
        control->SetSize(placed[i].left, placed[i].top, placed[i].Width(), placed[i].bottom - placed[i].top);
    // Only lines beyond the first add height: three lines with a step of 26 pixels add 52.
    added += (lines - 1) * step;
  }
  added += PlaceWrappedTexts();
  if (sharedRows_.empty() && wrappedTexts_.empty()) return;
  // Counted from the drawn height, so the panel shrinks again: 200 plus 52 gives 252, and back in
  // one line it is 200.
  const int height = initialHeight_ + added;
  if (height == GetClientSize().y) return;
  const wxSize frame = GetSize() - GetClientSize();
  // The side bar's sizer goes by the minimum size, so SetSize alone would be undone at its next
  // layout. The size event this raises keeps the width, and OnSize ignores it.
  SetMinSize(wxSize(GetMinSize().x, height + frame.y));
  SetSize(wxSize(GetSize().x, height + frame.y));
  // The side bar lays its column out again once this size event is over.
  if (pane_) pane_->PanelHeightChanged();
}

int CCameraBaseDlg::PlaceWrappedTexts() {
  int added = 0;
  for (const WrappedText& w : wrappedTexts_) {
    auto* text = dynamic_cast<wxStaticText*>(FindWindow(w.id));
    if (!text || w.rect.IsEmpty()) continue;
    const int width = text->GetSize().x;
    if (width <= 0) continue;
    // Wrap only inserts breaks into the present label, so the unbroken text is put back first.
    text->SetLabel(w.text);
    text->Wrap(width);
    text->InvalidateBestSize();
    const int grow = std::max(0, text->GetBestSize().y - w.rect.height);
    text->SetSize(wxSize(width, w.rect.height + grow));
    // Controls the layout placed keep their place across; only their rows
    // move.
    for (const auto& [child, rect] : w.below) {
      const wxRect now = child->GetRect();
      // Rows are set from the measured top, not the present one. With two texts growing by 10 and
      // 20, a control below both is first moved by 10, then placed at 30. This needs the texts to
      // be added from top to bottom.
      child->SetSize(now.x, rect.y + added + grow, now.width, now.height);
    }
    added += grow;
  }
  return added;
}

// Call before InitPanel, which fills in the text and rectangles; an entry that was not measured is
// skipped.
void CCameraBaseDlg::AddWrappedText(int controlId) { wrappedTexts_.push_back({controlId, {}, {}, {}}); }

void CCameraBaseDlg::AddSharedRow(std::vector<int> controlIds, int lineStep) {
  sharedRows_.push_back({std::move(controlIds), {}, lineStep});
}

void CCameraBaseDlg::OnSize(wxSizeEvent& event) {
  event.Skip();
  const int width = event.GetSize().x;
  // Ignoring changes of height alone ends the loop in which a layout sets the panel's height and
  // so raises another size event.
  if (!initialised_ || width <= 0 || width == lastWidth_) return;
  lastWidth_ = width;
  RecalcLayout();
}

// `mark` is captured as a bare pointer and must live as long as the slider. The scroll events are
// skipped so that the toolkit still handles them.
void CCameraBaseDlg::BindSlider(wxSlider* slider, DragMark* mark, std::function<void(int)> moved,
                                std::function<void()> released) {
  slider->Bind(wxEVT_SLIDER, [slider, moved](wxCommandEvent&) {
    if (moved) moved(slider->GetValue());
  });
  slider->Bind(wxEVT_SCROLL_THUMBTRACK, [mark](wxScrollEvent& e) {
    e.Skip();
    if (mark) mark->OnSliderAction(SliderAction::ThumbTrack);
  });
  slider->Bind(wxEVT_SCROLL_THUMBRELEASE, [mark, released](wxScrollEvent& e) {
    e.Skip();
    if (mark) mark->OnSliderAction(SliderAction::ThumbRelease);
    if (released) released();
  });
}

// The thumb stands at `lo` until a panel sets a position.
wxSlider* CCameraBaseDlg::AddSlider(int id, int x, int y, int w, int h, int lo, int hi, const char* name) {
  auto* slider = new wxSlider(this, id, lo, lo, hi, Du(x, y), DuSize(w, h), wxSL_HORIZONTAL);
  slider->SetName(name);
  return slider;
}

wxStaticText* CCameraBaseDlg::AddLabel(int id, const char* text, int x, int y, int w, int h, const char* name,
                                       bool right) {
  // Without wxST_NO_AUTORESIZE a new text would resize the label, and a right-aligned value would
  // lose its edge when "0" becomes "180".
  auto* label = new wxStaticText(this, id, text, Du(x, y), DuSize(w, h),
                                 right ? wxALIGN_RIGHT | wxST_NO_AUTORESIZE : wxST_NO_AUTORESIZE);
  label->SetName(name);
  return label;
}

// Call before InitPanel, as the layout entries added here still have empty rectangles. Both
// callbacks must be set: the wrappers given to BindSlider count as set even around an empty
// function, which would throw when called.
wxButton* CCameraBaseDlg::AddColourRows(const ColourRowIds (&ids)[5], int labelWidth, int defaultsId,
                                        wxSlider* (&sliders)[5],
                                        wxStaticText* (&texts)[5], DragMark (&marks)[5],
                                        std::function<void(int, int)> moved, std::function<void(int)> released) {
  static constexpr const char* kLabels[5] = {"Hue:", "Saturation:", "Brightness:", "Contrast:", "Gamma:"};
  static constexpr int kLabelIds[5] = {1390, 1109, 1392, 1198, 1193};
  static constexpr const char* kNames[5] = {"hue", "saturation", "brightness", "contrast", "gamma"};
  // Each pair holds the top of the label and the top of the slider in dialog units: Saturation has
  // its label at 33 and its slider at 46.
  static constexpr int kRows[5][2] = {{3, 18}, {33, 46}, {63, 77}, {93, 106}, {123, 137}};
  for (int i = 0; i < 5; ++i) {
    const ColourRowIds& q = ids[i];
    AddLabel(kLabelIds[i], kLabels[i], 2, kRows[i][0], labelWidth, 8, (std::string(kNames[i]) + "label").c_str());
    texts[i] = AddLabel(q.text, "0", 150, kRows[i][0], 20, 8, (std::string(kNames[i]) + "text").c_str(), true);
    sliders[i] = AddSlider(q.slider, 2, kRows[i][1], 172, 12, q.lo, q.hi, kNames[i]);
    BindSlider(sliders[i], &marks[i], [moved, i](int v) { moved(i, v); }, [released, i] { released(i); });
    // The caption gets no entry and keeps its place at the left; the value text follows the right
    // edge and the slider stretches.
    layout_.push_back({q.text, kAnchorRight, {}});
    layout_.push_back({q.slider, kAnchorStretch, {}});
  }
  auto* defaults = new wxButton(this, defaultsId, "Defaults", Du(52, 156), DuSize(76, 14));
  defaults->SetName("defaults");
  layout_.push_back({defaultsId, kAnchorCentre, {}});
  return defaults;
}

void CCameraBaseDlg::ShowText(wxWindow* control, const wxString& text) {
  if (control->GetLabel() != text) control->SetLabel(text);
}

void CCameraBaseDlg::ShowPosition(wxSlider* slider, int position) {
  if (slider->GetValue() == position) return;
  // The toolkit keeps the thumb of a disabled slider where it was drawn
  // last when the value changes (a camera read while auto exposure is off
  // left the exposure target's thumb at the far left under the value 120),
  // so a disabled slider takes its value while enabled for the moment.
  if (slider->IsThisEnabled()) {
    // SetValue raises no slider event, so showing a camera's value does not write it back.
    slider->SetValue(position);
    return;
  }
  // IsThisEnabled looks at the slider's own flag and not at a disabled parent, so the flag
  // restored below is the one that was changed here.
  slider->Enable(true);
  slider->SetValue(position);
  slider->Enable(false);
}
